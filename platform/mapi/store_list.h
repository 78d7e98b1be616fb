#pragma once
// The device's message stores by name: the stores table read row by row, as every program
// that lists the stores or looks one up by its display name needs it.
#include <string>
#include <string_view>
#include <vector>

#include "platform/mapi/mapi.h"

namespace platform::mapi {

struct StoreEntry {
  std::u16string displayName;
  EntryId entryId;
};

// Every store of the session, in the order of the stores table. A row without a name or an
// entry id (a store removed while the table is read) is passed over.
HRESULT GetMsgStores(Session& session, std::vector<StoreEntry>& stores);

// The entry id of the first store of this display name (names compare exactly); fails with
// MAPI_E_NOT_FOUND when there is none.
HRESULT FindMsgStore(Session& session, std::u16string_view displayName, EntryId& entryId);

}  // namespace platform::mapi
