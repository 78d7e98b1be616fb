/*
 * Lists the message stores of a MAPI session for the account dialogs and chooses which entry a
 * store combo box preselects.
 */
#include "msift/accounts/stores.h"

#include <memory>

#include "platform/mapi/mapi.h"
#include "platform/mapi/store_list.h"

namespace msift::accounts {

namespace mapi = platform::mapi;

std::vector<std::u16string> StoreDisplayNames() {
  std::vector<std::u16string> names;
  std::unique_ptr<mapi::Session> session;
  // If MAPIInitialize, the Unicode logon or GetMsgStores fails, the function returns the
  // still-empty list.
  if (mapi::FAILED(mapi::MAPIInitialize()) || mapi::FAILED(mapi::MAPILogonEx(session, mapi::MAPI_UNICODE))) return names;
  std::vector<mapi::StoreEntry> stores;
  if (mapi::FAILED(mapi::GetMsgStores(*session, stores))) return names;
  for (auto& store : stores) names.push_back(std::move(store.displayName));
  return names;
}

int PreselectedStore(const std::vector<std::u16string>& names, const std::u16string& configured) {
  // The configured name is searched across the whole list first, then "ActiveSync". With names
  // {"A", "ActiveSync", "B"} and configured "B", the result is 2.
  for (const std::u16string& wanted : {configured, std::u16string(u"ActiveSync")})
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i] == wanted) return static_cast<int>(i);
  return static_cast<int>(names.size()) - 1;
}

}  // namespace msift::accounts
