// The stores table read row by row.
#include "platform/mapi/store_list.h"

#include "platform/mapi/failure.h"
#include "platform/text/text.h"

namespace platform::mapi {

// Clears the output first, so any failure leaves it empty. Rows come 16 at a time until an empty
// batch, and a row lacking a Unicode display name or a binary entry id is skipped.
HRESULT GetMsgStores(Session& session, std::vector<StoreEntry>& stores) {
  stores.clear();
  std::unique_ptr<Table> table;
  HRESULT hr = session.GetMsgStoresTable(MAPI_UNICODE, table);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = table->SetColumns({PR_DISPLAY_NAME, PR_ENTRYID}))) return hr;
  std::vector<StoreEntry> found;
  for (;;) {
    SRowSet rows;
    if (FAILED(hr = table->QueryRows(16, 0, rows))) return hr;
    if (rows.empty()) break;
    for (const SRow& row : rows) {
      const auto* name = FindProp(row, PR_DISPLAY_NAME);
      const auto* id = FindProp(row, PR_ENTRYID);
      if (name && name->Unicode() && id && id->Bin()) found.push_back({*name->Unicode(), *id->Bin()});
    }
  }
  // Results are collected in a local vector and moved out only after every batch is read, so a
  // failure partway never leaves a partial list.
  stores = std::move(found);
  return S_OK;
}

HRESULT FindMsgStore(Session& session, std::u16string_view displayName, EntryId& entryId) {
  // Cleared first, so the entry id stays empty if listing fails or no store matches.
  entryId.clear();
  std::vector<StoreEntry> stores;
  HRESULT hr = GetMsgStores(session, stores);
  if (FAILED(hr)) return hr;
  return detail::Guard([&] {
    for (auto& store : stores) {
      // Names must be exactly equal, case included; the first matching store wins when several
      // share a name.
      if (store.displayName == displayName) {
        entryId = std::move(store.entryId);
        return S_OK;
      }
    }
    // The no-match case is raised inside Guard as a Failure with MAPI_E_NOT_FOUND and the name in
    // UTF-8.
    throw detail::Failure(MAPI_E_NOT_FOUND, "no message store named \"" + text::WideToUtf8(displayName) + "\"");
  });
}

}  // namespace platform::mapi
