/*
 * Reads the Palm desktop's registry settings and user list, and registers install files and
 * conduits with HotSync. FindBase picks the registry base, and every other method works below it.
 * ReadPalmSettings must run first: it loads the last user, the desktop and HotSync folders and the
 * parsed users.dat. The user accessors and InstallPalmFile rely on that state. RegisterConduit
 * removes any conduit with the same creator id, then writes a new numbered key in one batch.
 */
#include "setup/device/palm.h"

#include <unistd.h>

#include <fstream>
#include <iterator>

#include "platform/text/text.h"
#include "setup/engine/variables.h"

namespace setup::device {

namespace reg = platform::registry;
namespace fs = platform::fs;
namespace text = platform::text;
using reg::Root;

namespace {

constexpr const char16_t* kBases[] = {u"Software\\U.S. Robotics", u"Software\\Palm Computing"};

// Cuts at the first null byte, then to kPalmFieldLength bytes: "Bob\0xyz" gives "Bob".
std::string Field(std::string_view bytes) {
  bytes = bytes.substr(0, bytes.find('\0'));
  return std::string(bytes.substr(0, kPalmFieldLength));
}

}  // namespace

std::vector<PalmUser> ParseUsersDat(std::string_view bytes) {
  std::vector<PalmUser> users;
  if (bytes.empty()) return users;
  // The first byte caps the number of records read, and the first record is read from offset 13.
  const unsigned count = static_cast<unsigned char>(bytes[0]);
  std::size_t p = 13;
  auto byte = [&bytes](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
  for (unsigned i = 0; i < count; ++i) {
    // A record needs five bytes (id, two skipped bytes, name length); a short record ends the list
    // with the users read so far.
    if (p + 5 > bytes.size()) break;
    PalmUser user;
    // The id is little-endian: bytes 0x2A 0x01 give 0x012A = 298.
    user.id = static_cast<std::uint16_t>(byte(p) | (byte(p + 1) << 8));
    std::size_t at = p + 4;
    const std::size_t nameLength = byte(at++);
    // The extra byte is the folder length that follows the name.
    if (at + nameLength + 1 > bytes.size()) break;
    user.name = Field(bytes.substr(at, nameLength));
    at += nameLength;
    const std::size_t folderLength = byte(at++);
    if (at + folderLength > bytes.size()) break;
    user.folder = Field(bytes.substr(at, folderLength));
    at += folderLength + 1;  // and the byte after the folder name
    users.push_back(std::move(user));
    // After the last counted record no marker is sought, so trailing bytes are ignored.
    if (i + 1 == count) break;
    // The next record follows the marker 0x01 0x80; without one the list ends here.
    std::size_t next = std::string_view::npos;
    // Takes the first 0x01 0x80 pair at or after the record's end, passing over any bytes in
    // between.
    for (std::size_t k = at; k + 1 < bytes.size(); ++k) {
      if (byte(k) == 0x01 && byte(k + 1) == 0x80) {
        next = k + 2;
        break;
      }
    }
    if (next == std::string_view::npos) break;
    p = next;
  }
  return users;
}

// Keeps four characters, pads with the character '0' and packs them big-endian: "ab" becomes
// "ab00" = 0x61623030.
std::uint32_t PackCreatorId(std::string_view creator) {
  std::string four(creator.substr(0, 4));
  while (four.size() < 4) four += '0';
  std::uint32_t id = 0;
  for (char c : four) id = (id << 8) | static_cast<unsigned char>(c);
  return id;
}

PalmHotSync::PalmHotSync(platform::machine::Machine& desktop, unsigned codePage,
                         std::function<std::u16string(std::u16string_view)> expand)
    : desktop_(desktop), codePage_(codePage), expand_(std::move(expand)) {
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd)) {
    auto windows = desktop_.Files().ToWindowsPath(cwd);
    // When the working directory has no Windows path, the host path goes under Z:, so /tmp/x gives
    // Z:/tmp/x\. If getcwd fails, the folder stays empty.
    hotSyncFolder_ = (windows ? *windows : u"Z:" + text::Utf8ToWide(cwd)) + u"\\";
  }
}

std::u16string PalmHotSync::Wide(std::string_view bytes) const { return text::AnsiToWide(bytes, codePage_); }

std::u16string PalmHotSync::Text(std::string_view packageText) const {
  std::u16string wide = Wide(packageText);
  // Without an expander the widened package text is used as it is.
  return expand_ ? expand_(wide) : wide;
}

std::u16string PalmHotSync::FindBase() {
  // The first base key present under the current user wins; an empty result means the desktop
  // software is absent.
  for (const char16_t* base : kBases) {
    if (desktop_.Registry().KeyExists(Root::CurrentUser, base)) return base;
  }
  return {};
}

bool PalmHotSync::ReadPalmSettings() {
  // All state is reset first, so a call after the software is gone leaves no stale users.
  present_ = true;
  users_.clear();
  current_ = 0;
  lastUser_.clear();
  const std::u16string base = FindBase();
  if (base.empty()) {
    present_ = false;
    return false;
  }
  auto& registry = desktop_.Registry();
  auto value = [&](const std::u16string& key, const char16_t* name) -> std::optional<std::u16string> {
    auto v = registry.QueryValue(Root::CurrentUser, base + key, name);
    if (!v) return std::nullopt;
    return engine::RegistryValueText(*v, codePage_);
  };
  if (auto last = value(u"\\Pilot Desktop\\Preferences", u"LastUserName")) lastUser_ = *last;
  if (auto path = value(u"\\Pilot Desktop\\Core", u"Path")) desktopFolder_ = *path;
  if (auto hotSync = value(u"\\Pilot Desktop\\Core", u"HotSyncPath")) {
    std::size_t slash = hotSync->find_last_of(u'\\');
    // Keeps the folder with its trailing backslash: C:\P\HotSync.exe gives C:\P\. A value with no
    // backslash clears the folder.
    hotSyncFolder_ = slash == std::u16string::npos ? std::u16string() : hotSync->substr(0, slash + 1);
  }
  // The user list.
  std::u16string file = desktopFolder_;
  if (!file.empty() && file.back() != u'\\') file += u'\\';
  file += u"users.dat";
  // The file is read only when it maps to a host path and exists; otherwise the list stays empty
  // and true is still returned.
  if (auto host = desktop_.Files().Resolve(file); host && desktop_.Files().FileExists(file)) {
    std::ifstream in(*host, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    users_ = ParseUsersDat(bytes);
    for (std::size_t i = 0; i < users_.size(); ++i) {
      // current_ marks the user matching LastUserName case-insensitively, else stays 0.
      if (text::EqualsIgnoreCase(Wide(users_[i].name), lastUser_)) {
        current_ = static_cast<int>(i);
        break;
      }
    }
  }
  return true;
}

std::u16string PalmHotSync::UserName(int index) const {
  // Out-of-range indexes, including any index before users are read, give an empty name.
  if (index < 0 || index >= PalmUserCount()) return {};
  return Wide(users_[static_cast<std::size_t>(index)].name);
}

std::u16string PalmHotSync::UserFolder(int index) const {
  if (index < 0 || index >= PalmUserCount()) return {};
  return Wide(users_[static_cast<std::size_t>(index)].folder);
}

std::uint16_t PalmHotSync::UserId(int index) const {
  if (index < 0 || index >= PalmUserCount()) return 0;
  return users_[static_cast<std::size_t>(index)].id;
}

int PalmHotSync::FindPalmUser(std::u16string_view name) const {
  for (int i = 0; i < PalmUserCount(); ++i) {
    // When names differ only in case, the first in list order is chosen.
    if (text::EqualsIgnoreCase(UserName(i), name)) return i;
  }
  return -1;
}

bool PalmHotSync::InstallPalmFile(std::u16string_view user, std::u16string_view desktopFile) {
  const int index = FindPalmUser(user);
  if (index < 0) return false;
  std::u16string folder = desktopFolder_;
  if (!folder.empty() && folder.back() != u'\\') folder += u'\\';
  folder += UserFolder(index) + u"\\Install";
  auto& files = desktop_.Files();
  (void)files.CreateDirectories(folder);  // it may exist already
  std::u16string_view name = desktopFile;
  // Only the part after the last backslash names the copy; forward slashes are not split.
  if (std::size_t slash = name.find_last_of(u'\\'); slash != std::u16string_view::npos) name = name.substr(slash + 1);
  // The copy is made before the registry is checked, so a false result can still leave the file in
  // place.
  if (!files.CopyFile(desktopFile, folder + u"\\" + std::u16string(name), false)) return false;
  const std::u16string base = FindBase();
  if (base.empty()) {
    present_ = false;
    return false;
  }
  const std::u16string manager = base + u"\\Pilot Desktop\\HotSync Manager";
  if (!desktop_.Registry().KeyExists(Root::CurrentUser, manager)) return false;
  desktop_.Registry().SetValue(Root::CurrentUser, manager,
                               reg::Dword(u"Install" + text::AsciiToWide(std::to_string(UserId(index))), 1));
  return true;
}

std::u16string PalmHotSync::FindFreeConduitSlot(const std::u16string& kind) {
  const std::u16string base = FindBase();
  if (base.empty()) return {};
  // Returns the first numbered key that is missing, so a gap left by a removed conduit is reused.
  for (unsigned n = 0;; ++n) {
    std::u16string key = base + u"\\Pilot Desktop\\" + kind + text::AsciiToWide(std::to_string(n));
    if (!desktop_.Registry().KeyExists(Root::CurrentUser, key)) return key;
  }
}

bool PalmHotSync::RemoveConduit(std::uint32_t creator, const std::u16string& kind) {
  const std::u16string base = FindBase();
  if (base.empty()) return true;
  auto& registry = desktop_.Registry();
  // Walks numbered keys up to the first missing one and removes only the first key whose Creator
  // matches; true when none matches or there is no base.
  for (unsigned n = 0;; ++n) {
    const std::u16string key = base + u"\\Pilot Desktop\\" + kind + text::AsciiToWide(std::to_string(n));
    if (!registry.KeyExists(Root::CurrentUser, key)) return true;
    auto value = registry.QueryValue(Root::CurrentUser, key, u"Creator");
    // Keys with no Creator value, or another id, are passed over.
    if (!value || reg::DataAsDword(*value) != creator) continue;
    bool ok = true;
    if (auto values = registry.Values(Root::CurrentUser, key)) {
      // Each delete runs before `&& ok`, so one failure does not stop the remaining deletions from
      // being tried.
      for (const auto& v : *values) ok = registry.DeleteValue(Root::CurrentUser, key, v.name) && ok;
    }
    return registry.DeleteKey(Root::CurrentUser, key) && ok;
  }
}

bool PalmHotSync::UnregisterConduit(std::string_view creator) {
  const std::uint32_t id = PackCreatorId(creator);
  const bool application = RemoveConduit(id, u"Application");
  const bool component = RemoveConduit(id, u"Component");
  // Both kinds are tried before the results are combined.
  return application && component;
}

bool PalmHotSync::RegisterConduit(const package::THotSyncConduit& c) {
  // Registering a creator again replaces its earlier entry instead of adding a second one.
  if (!UnregisterConduit(c.creator)) return false;
  const std::u16string slot = FindFreeConduitSlot(c.component ? u"Component" : u"Application");
  if (slot.empty()) return false;
  auto& registry = desktop_.Registry();
  std::vector<reg::Change> changes;
  auto set = [&](reg::Value v) { changes.push_back({reg::Change::Kind::SetValue, Root::CurrentUser, slot, std::move(v)}); };
  // Texts go in as the setup's single-byte calls hand them over: stored as UTF-16.
  auto string = [&](const char16_t* name, std::string_view value) {
    set(reg::WideString(name, Wide(text::WideToAnsi(Text(value), codePage_))));
  };
  // The key is created first in the batch so that the values after it have somewhere to go.
  changes.push_back({reg::Change::Kind::CreateKey, Root::CurrentUser, slot, {}});
  set(reg::Dword(u"Creator", PackCreatorId(c.creator)));
  // COM conduits name the fixed ComConduit.dll and also get COMClient.
  if (c.com) {
    string(u"Conduit", "ComConduit.dll");
  } else {
    string(u"Conduit", c.conduit);
  }
  if (!c.directory.empty()) string(u"Directory", c.directory);
  if (!c.remoteDatabase.empty()) string(u"Remote0", c.remoteDatabase);
  if (!c.file.empty()) string(u"File0", c.file);
  set(reg::Dword(u"Integrate", c.component ? 1 : 0));
  if (!c.name.empty()) string(u"Name", c.name);
  if (!c.information.empty()) string(u"Information", c.information);
  set(reg::Dword(u"Priority", c.priority));
  // Module is written only for application conduits.
  if (!c.component && !c.module.empty()) string(u"Module", c.module);
  if (c.com) string(u"COMClient", c.comClient);
  try {
    // A HiveError from the single Apply gives false; other exceptions reach the caller.
    registry.Apply(changes);
  } catch (const reg::HiveError&) {
    return false;
  }
  return true;
}

namespace {
// Holds the pointer passed to SetProgramPalm without owning it; the caller keeps the object alive.
PalmHotSync* gProgramPalm = nullptr;
}  // namespace

PalmHotSync* ProgramPalm() { return gProgramPalm; }
void SetProgramPalm(PalmHotSync* palm) { gProgramPalm = palm; }

}  // namespace setup::device
