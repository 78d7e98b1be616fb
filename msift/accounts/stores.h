#pragma once
// The device's message stores as the account dialogs offer them.
#include <string>
#include <vector>

namespace msift::accounts {

// The display names of all stores of the device's message store session, in table order;
// empty when the session cannot be opened.
std::vector<std::u16string> StoreDisplayNames();

// The entry a store combo box preselects: the configured name; when it is not listed,
// "ActiveSync"; when that is not listed either, the last entry. -1 for an empty list.
int PreselectedStore(const std::vector<std::u16string>& names, const std::u16string& configured);

}  // namespace msift::accounts
