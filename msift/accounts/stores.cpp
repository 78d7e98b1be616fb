#include "msift/accounts/stores.h"

#include <memory>

#include "platform/mapi/mapi.h"

namespace msift::accounts {

namespace mapi = platform::mapi;

std::vector<std::u16string> StoreDisplayNames() {
  std::vector<std::u16string> names;
  std::unique_ptr<mapi::Session> session;
  if (mapi::FAILED(mapi::MAPIInitialize()) || mapi::FAILED(mapi::MAPILogonEx(session, mapi::MAPI_UNICODE))) return names;
  std::unique_ptr<mapi::Table> table;
  if (mapi::FAILED(session->GetMsgStoresTable(mapi::MAPI_UNICODE, table))) return names;
  table->SetColumns({mapi::PR_DISPLAY_NAME, mapi::PR_ENTRYID});
  for (;;) {
    mapi::SRowSet rows;
    if (mapi::FAILED(table->QueryRows(1, 0, rows)) || rows.empty()) break;
    const auto* name = mapi::FindProp(rows.front(), mapi::PR_DISPLAY_NAME);
    if (name && name->Unicode()) names.push_back(*name->Unicode());
  }
  return names;
}

int PreselectedStore(const std::vector<std::u16string>& names, const std::u16string& configured) {
  for (const std::u16string& wanted : {configured, std::u16string(u"ActiveSync")})
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i] == wanted) return static_cast<int>(i);
  return static_cast<int>(names.size()) - 1;
}

}  // namespace msift::accounts
