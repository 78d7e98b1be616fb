/*
 * Provides the folder and drive listings used for choosing folders, in two flavours.
 * DesktopFolders works through the machine's file system with Windows drive-letter paths.
 * HostFolders uses std::filesystem on the host, with "/" as its only drive. Both list the chosen
 * folder's ancestors from the root at increasing levels, marked as on the path, then the folder's
 * subfolders sorted case-insensitively one level deeper. Creating a folder first checks the name
 * with FolderNameProblem, and failures come back as message text.
 */
#include "setup/wizard/stock.h"

#include <algorithm>

#include "platform/fs/path.h"
#include "platform/machine/machine.h"
#include "platform/text/text.h"
#include "setup/engine/variables.h"
#include "setup/package/archive.h"

namespace setup::wizard {

namespace text = platform::text;
namespace pfs = platform::fs;

std::filesystem::path VolumeInFolder(const std::u16string& folder, const std::filesystem::path& expected,
                                     std::uint32_t disk) {
  // An empty folder gives an empty path. Otherwise the volume for disk is looked for in the folder
  // under the expected file's name.
  if (folder.empty()) return {};
  std::filesystem::path dir(text::WideToUtf8(folder));
  return package::NextVolumePath(dir / expected.filename(), disk);
}

// Bit i stands for the letter 'A'+i, so 0b101 lists A and C. The text is "X: label", cased as a
// whole, for example "c: system" in lower case; an absent label leaves "C: ".
std::vector<DriveEntry> DriveEntries(std::uint32_t logicalDrives, const std::function<std::u16string(char16_t)>& label,
                                     bool upperCase) {
  std::vector<DriveEntry> entries;
  for (int i = 0; i < 26; ++i) {
    if (!(logicalDrives & (1u << i))) continue;
    const char16_t letter = static_cast<char16_t>(u'A' + i);
    std::u16string text = std::u16string(1, letter) + u": " + (label ? label(letter) : std::u16string());
    entries.push_back({letter, upperCase ? text::ToUpper(text) : text::ToLower(text)});
  }
  return entries;
}

std::vector<DriveEntry> DesktopDriveEntries(platform::machine::Machine& desktop, bool upperCase) {
  return DriveEntries(
      desktop.Files().LogicalDrives(),
      [&desktop](char16_t letter) {
        std::string key = "volume-label-";
        // The key uses the lowercase letter, so drive C reads "volume-label-c".
        key += static_cast<char>(letter - u'A' + 'a');
        return text::Utf8ToWide(desktop.Setting(key));
      },
      upperCase);
}

// Gets the stored spelling by resolving to the host and back. A bare drive "C:" gets a backslash
// and becomes "C:\". An empty, missing or unmappable path gives nullopt.
std::optional<std::u16string> ExistingFolder(const pfs::FileSystem& files, std::u16string_view path) {
  if (path.empty() || !files.DirectoryExists(path)) return std::nullopt;
  auto host = files.Resolve(path);
  if (!host) return std::nullopt;
  auto windows = files.ToWindowsPath(*host);
  if (!windows) return std::nullopt;
  std::u16string folder = *windows;
  if (folder.size() == 2 && folder[1] == u':') folder += u'\\';
  return folder;
}

std::vector<DirectoryEntry> DirectoryEntries(const pfs::FileSystem& files, const std::u16string& folder) {
  std::vector<DirectoryEntry> entries;
  auto parsed = pfs::ParseWindowsPath(folder, pfs::Flavor::Desktop);
  // An unparsable or missing folder gives an empty list.
  if (!parsed || !files.DirectoryExists(folder)) return entries;
  std::u16string path = std::u16string(1, parsed->drive) + u":\\";
  entries.push_back({path, path, 0, true});
  int level = 0;
  for (const auto& name : parsed->names) {
    if (path.back() != u'\\') path += u'\\';
    path += name;
    entries.push_back({name, path, ++level, true});
  }
  // The stored spelling of the folders on the way down.
  if (auto stored = ExistingFolder(files, path)) {
    auto again = pfs::ParseWindowsPath(*stored, pfs::Flavor::Desktop);
    if (again && again->names.size() == parsed->names.size()) {
      // Names are replaced only when the stored path has as many parts. Paths are then rebuilt
      // from the deepest entry upward by cutting at the last backslash, adding one back at "C:".
      // The root entry stays as typed.
      for (std::size_t i = 0; i < again->names.size(); ++i) entries[i + 1].name = again->names[i];
      path = *stored;
      for (std::size_t i = entries.size(); i-- > 1;) {
        entries[i].path = path;
        path = path.substr(0, path.find_last_of(u'\\'));
        if (path.size() == 2) path += u'\\';
      }
    }
  }
  const std::u16string current = entries.back().path;
  std::vector<std::u16string> names;
  // The wildcard is appended with a separator unless the folder is a root ending in a backslash.
  if (auto find = files.FindFirst(current + (current.back() == u'\\' ? u"*" : u"\\*"))) {
    do {
      if (find->Current().attributes & pfs::FILE_ATTRIBUTE_DIRECTORY) names.push_back(find->Current().name);
    } while (find->Next());
  }
  // The stable sort keeps the listing order of names that are equal ignoring case.
  std::stable_sort(names.begin(), names.end(), [](const std::u16string& a, const std::u16string& b) {
    return engine::CompareIgnoreCase(a, b) < 0;
  });
  for (const auto& name : names) {
    entries.push_back({name, current + (current.back() == u'\\' ? u"" : u"\\") + name, level + 1, false});
  }
  return entries;
}

// An empty initial folder gives the list's current folder. An existing one gives its stored
// spelling. Any other gives the list's current folder with the flag set.
DirectoryStart StartDirectory(const pfs::FileSystem& files, const std::u16string& initial,
                              const std::u16string& listCurrent) {
  if (initial.empty()) return {listCurrent, false};
  if (auto folder = ExistingFolder(files, initial)) return {*folder, false};
  return {listCurrent, true};
}

std::u16string EmptyFieldMessage(const std::u16string& fieldCaption) {
  return u"You need to type a value in the field " + fieldCaption + u".";
}

std::optional<std::u16string> FolderNameProblem(std::u16string_view name) {
  if (name.empty()) return u"Type a name for the new folder.";
  if (name.front() == u'\\' || name.front() == u'/' || name.find(u':') != std::u16string_view::npos) {
    return u"\"" + std::u16string(name) + u"\" is not a folder name: it must not start with a drive or a backslash.";
  }
  bool any = false;
  std::size_t start = 0;
  // The <= lets the last part be examined. A trailing separator adds an empty final part, which is
  // skipped.
  while (start <= name.size()) {
    std::size_t end = name.find_first_of(u"\\/", start);
    if (end == std::u16string_view::npos) end = name.size();
    std::u16string_view part = name.substr(start, end - start);
    // "." and ".." are refused anywhere, so "a\.." fails while "a\b" is accepted as a nested name.
    if (part == u"." || part == u"..") {
      return u"\"" + std::u16string(name) + u"\" is not a folder name: \".\" and \"..\" are not allowed.";
    }
    if (!part.empty()) {
      any = true;
      auto clean = pfs::CleanName(part, pfs::Flavor::Desktop);
      if (!clean) {
        if (clean.error() == pfs::ERROR_FILENAME_EXCED_RANGE) {
          return u"The folder name \"" + std::u16string(part) + u"\" is too long.";
        }
        return u"\"" + std::u16string(part) +
               u"\" is not a folder name: a name cannot be empty, hold any of \\ / : * ? \" < > | or be a device "
               u"name such as CON.";
      }
    }
    start = end + 1;
  }
  if (!any) return u"Type a name for the new folder.";
  return std::nullopt;
}

NewFolder CreateNewFolder(const pfs::FileSystem& files, const std::u16string& current, std::u16string_view name) {
  if (auto problem = FolderNameProblem(name)) return {{}, *problem};
  std::u16string path = current;
  if (path.empty() || path.back() != u'\\') path += u'\\';
  path += name;
  while (!path.empty() && (path.back() == u'\\' || path.back() == u'/')) path.pop_back();
  if (files.FileExists(path)) return {{}, u"The folder " + path + u" could not be created: a file of that name exists."};
  if (auto status = files.CreateDirectories(path); !status) {
    return {{}, u"The folder " + path + u" could not be created (" + text::AsciiToWide(pfs::ErrorName(status.error())) +
                    u")."};
  }
  auto made = ExistingFolder(files, path);
  return {made ? *made : path, {}};
}

}  // namespace setup::wizard

namespace setup::wizard {

namespace {

// Host paths and UTF-16 text are converted through UTF-8.
std::u16string HostText(const std::filesystem::path& path) { return platform::text::Utf8ToWide(path.string()); }
std::filesystem::path HostPath(std::u16string_view text) { return std::filesystem::path(platform::text::WideToUtf8(text)); }

}  // namespace

std::optional<std::u16string> DesktopFolders::Existing(std::u16string_view path) const {
  return ExistingFolder(desktop_.Files(), path);
}
std::vector<DirectoryEntry> DesktopFolders::Entries(const std::u16string& folder) const {
  return DirectoryEntries(desktop_.Files(), folder);
}
std::vector<DriveEntry> DesktopFolders::Drives(bool upperCase) const { return DesktopDriveEntries(desktop_, upperCase); }
std::u16string DesktopFolders::DriveRoot(char16_t letter) const { return std::u16string(1, letter) + u":\\"; }
char16_t DesktopFolders::DriveOf(const std::u16string& folder) const {
  // The letter is upper-cased; a folder without an "X:" prefix gives 0.
  return folder.size() >= 2 && folder[1] == u':' ? platform::text::ToUpper(folder[0]) : 0;
}
NewFolder DesktopFolders::Create(const std::u16string& current, std::u16string_view name) const {
  return CreateNewFolder(desktop_.Files(), current, name);
}

std::optional<std::u16string> HostFolders::Existing(std::u16string_view path) const {
  if (path.empty()) return std::nullopt;
  std::error_code ec;
  const std::filesystem::path host = HostPath(path);
  // Only absolute paths to existing directories count. canonical then resolves links and dots.
  if (!host.is_absolute() || !std::filesystem::is_directory(host, ec)) return std::nullopt;
  std::filesystem::path canonical = std::filesystem::canonical(host, ec);
  if (ec) return std::nullopt;
  return HostText(canonical);
}

std::vector<DirectoryEntry> HostFolders::Entries(const std::u16string& folder) const {
  std::vector<DirectoryEntry> entries;
  auto existing = Existing(folder);
  if (!existing) return entries;
  const std::filesystem::path current = HostPath(*existing);
  entries.push_back({u"/", u"/", 0, true});
  std::filesystem::path path("/");
  int level = 0;
  // Empty parts are skipped, so "/home/u" gives entries "home" at level 1 and "u" at level 2.
  for (const auto& part : current.relative_path()) {
    if (part.empty()) continue;
    path /= part;
    entries.push_back({HostText(part), HostText(path), ++level, true});
  }
  std::vector<std::u16string> names;
  std::error_code ec;
  // An iteration error stops the listing but keeps the names read so far.
  for (std::filesystem::directory_iterator it(current, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    if (it->is_directory(kind)) names.push_back(HostText(it->path().filename()));
  }
  std::stable_sort(names.begin(), names.end(), [](const std::u16string& a, const std::u16string& b) {
    return engine::CompareIgnoreCase(a, b) < 0;
  });
  for (const auto& name : names) entries.push_back({name, HostText(current / HostPath(name)), level + 1, false});
  return entries;
}

// The host has a single drive, "/", whatever the case flag.
std::vector<DriveEntry> HostFolders::Drives(bool) const { return {{u'/', u"/"}}; }

std::u16string HostFolders::DefaultFolder() const {
  std::error_code ec;
  auto current = std::filesystem::current_path(ec);
  // Falls back to "/" when the working directory cannot be read.
  return ec ? std::u16string(u"/") : HostText(current);
}

NewFolder HostFolders::Create(const std::u16string& current, std::u16string_view name) const {
  if (auto problem = FolderNameProblem(name)) return {{}, *problem};
  const std::filesystem::path path = HostPath(current) / HostPath(name);
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  // The message comes from the error code. Unlike the desktop version, no stored spelling is
  // looked up afterwards.
  if (ec) return {{}, u"The folder " + HostText(path) + u" could not be created (" + platform::text::Utf8ToWide(ec.message()) + u")."};
  return {HostText(path), {}};
}

// Walks up from the path to the first existing directory, so /home/u/new/x gives /home/u when only
// that exists. A relative or empty path falls back to the working directory.
std::u16string NearestHostFolder(const std::u16string& path) {
  std::filesystem::path folder = HostPath(path);
  std::error_code ec;
  while (!folder.empty() && folder.is_absolute()) {
    if (std::filesystem::is_directory(folder, ec)) return HostText(folder);
    // A root is its own parent, so the walk stops there.
    if (folder.parent_path() == folder) break;
    folder = folder.parent_path();
  }
  return HostFolders().DefaultFolder();
}

}  // namespace setup::wizard
