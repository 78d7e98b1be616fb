#pragma once
// The device's contacts store: a folder of vCard files in the device machine, "contacts/"
// beside its "fs/" (like the device's object store, it is not a folder the device's own
// programs see as files). Each "*.vcf" file holds one or more cards; the store's order is
// the files' names in byte order, and each file's cards in their order, so the order stays
// the same from one reading to the next while nothing changes.
//
// Files are read whole up to 16 MiB; a larger file is skipped with a reason, like a card
// that cannot be read. Nothing here includes Qt or the window module.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/contacts/vcard.h"

namespace platform::contacts {

inline constexpr std::uintmax_t kMaxContactFileSize = 16u << 20;

// The contacts folder of a device machine's folder.
std::filesystem::path ContactsFolder(const std::filesystem::path& deviceRoot);

// One contact of the store, or a card of it that cannot be read.
struct StoredContact {
  std::string fileName;  // the file it is in
  std::size_t line = 0;  // the line of its BEGIN:VCARD (0 when the whole file is refused)
  std::uint32_t oid = 0; // a number that names it while its file and place stay the same
  std::optional<VCard> card;
  std::string error;  // "<file> line N: reason" when card is empty
};

// A file of the store: a name ending in ".vcf" (any case) that does not start with "." (the
// store's temporary files do).
bool IsContactFileName(std::string_view name);
// The store's "*.vcf" file names in the store's order. A missing folder has none.
std::vector<std::string> ContactFileNames(const std::filesystem::path& folder);
// Every card of the store in the store's order.
std::vector<StoredContact> ReadContacts(const std::filesystem::path& folder, unsigned fallbackCodePage);

// The number a change notification gives for a file of the store.
std::uint32_t FileOid(std::string_view fileName);

struct ImportResult {
  int imported = 0;
  std::vector<std::string> skipped;  // "line N: reason" for each card left out
};

// Adds every readable card of a multi-contact vCard text to the store, each as a file of its
// own holding the card's bytes as they are, named with the next free number ("000042.vcf")
// so imported cards come after the ones already there. Each file appears whole (written
// under a temporary name, then renamed). Throws std::filesystem::filesystem_error when the
// store cannot be written.
ImportResult ImportVCards(const std::filesystem::path& folder, std::string_view text, unsigned fallbackCodePage);

}  // namespace platform::contacts
