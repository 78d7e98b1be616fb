#pragma once
// The logic of the setup's small stock windows, without Qt: the volume the next-disk window
// looks for, the drive box and directory list of the directory window over the desktop
// machine's files, and the folder the new-folder window makes.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/fs/fs.h"

namespace platform::machine {
class Machine;
}

namespace setup::wizard {

// The volume `disk` looked for in the folder typed into the next-disk window: the folder,
// the name of the volume that was expected (without its extension) and the disk number as
// the extension (".002"). Empty when nothing is typed.
std::filesystem::path VolumeInFolder(const std::u16string& folder, const std::filesystem::path& expected,
                                     std::uint32_t disk);

// --- the drive box ---

struct DriveEntry {
  char16_t letter = 0;  // 'A'..'Z'
  std::u16string text;  // "c: SYSTEM"
};
// One entry per drive of the mask (bit 0 A: .. bit 25 Z:): the letter, ": " and the volume
// label, both lower case unless upperCase (the letter's case is the label's).
std::vector<DriveEntry> DriveEntries(std::uint32_t logicalDrives, const std::function<std::u16string(char16_t)>& label,
                                     bool upperCase);
// The desktop machine's drives, labelled by its settings "volume-label-c" .. "volume-label-z".
std::vector<DriveEntry> DesktopDriveEntries(platform::machine::Machine& desktop, bool upperCase);

// --- the directory list ---

// A folder that exists, spelled as stored ("C:\Program Files\App", "C:\" for a root);
// nothing when the path names no folder.
std::optional<std::u16string> ExistingFolder(const platform::fs::FileSystem& files, std::u16string_view path);

struct DirectoryEntry {
  std::u16string name;  // "C:\" for the root, else the folder's name
  std::u16string path;  // the folder the entry stands for
  int level = 0;        // indentation: 0 for the root
  bool open = false;    // on the way to the current folder (or the current folder itself)
};
// The list of an existing folder: its drive's root, the folders down to it, then its own
// subfolders (names sorted without regard to case).
std::vector<DirectoryEntry> DirectoryEntries(const platform::fs::FileSystem& files, const std::u16string& folder);

// --- where the folders come from ---

// The folder made in `current` for a typed name (missing parents included), or why not.
struct NewFolder {
  std::u16string path;   // the folder, on success
  std::u16string error;  // the message to show, on failure
  bool ok() const { return error.empty(); }
};


// The folders the directory window and its controls show: the desktop machine's (Windows
// paths, drive letters) or the host's own (the next-disk window's volumes are host files).
class FolderSource {
 public:
  virtual ~FolderSource() = default;
  virtual std::optional<std::u16string> Existing(std::u16string_view path) const = 0;
  virtual std::vector<DirectoryEntry> Entries(const std::u16string& folder) const = 0;
  virtual std::vector<DriveEntry> Drives(bool upperCase) const = 0;
  // The root of a drive of Drives(), and the drive a folder is on.
  virtual std::u16string DriveRoot(char16_t letter) const = 0;
  virtual char16_t DriveOf(const std::u16string& folder) const = 0;
  // Where the list starts when no folder is offered.
  virtual std::u16string DefaultFolder() const = 0;
  virtual NewFolder Create(const std::u16string& current, std::u16string_view name) const = 0;
};

class DesktopFolders : public FolderSource {
 public:
  explicit DesktopFolders(platform::machine::Machine& desktop) : desktop_(desktop) {}
  std::optional<std::u16string> Existing(std::u16string_view path) const override;
  std::vector<DirectoryEntry> Entries(const std::u16string& folder) const override;
  std::vector<DriveEntry> Drives(bool upperCase) const override;
  std::u16string DriveRoot(char16_t letter) const override;
  char16_t DriveOf(const std::u16string& folder) const override;
  std::u16string DefaultFolder() const override { return u"C:\\"; }
  NewFolder Create(const std::u16string& current, std::u16string_view name) const override;

 private:
  platform::machine::Machine& desktop_;
};

// The host's folders: one tree from "/", shown in the drive box as its only entry "/".
class HostFolders : public FolderSource {
 public:
  std::optional<std::u16string> Existing(std::u16string_view path) const override;
  std::vector<DirectoryEntry> Entries(const std::u16string& folder) const override;
  std::vector<DriveEntry> Drives(bool upperCase) const override;
  std::u16string DriveRoot(char16_t) const override { return u"/"; }
  char16_t DriveOf(const std::u16string&) const override { return u'/'; }
  // The program's current folder.
  std::u16string DefaultFolder() const override;
  NewFolder Create(const std::u16string& current, std::u16string_view name) const override;
};

// The nearest existing folder of a host path (the path itself when it is one); the program's
// current folder when none of it exists.
std::u16string NearestHostFolder(const std::u16string& path);

// --- the directory window ---

inline constexpr char16_t kInvalidDirectoryMessage[] = u"Invalid or not existent directory.";

// Where the directory window starts: the initial folder when it exists; else the list's
// current folder, with `invalid` set when an initial folder was given but names no folder.
struct DirectoryStart {
  std::u16string folder;
  bool invalid = false;
};
DirectoryStart StartDirectory(const platform::fs::FileSystem& files, const std::u16string& initial,
                              const std::u16string& listCurrent);

// --- the new-folder window ---

// "You need to type a value in the field Folder Name."
std::u16string EmptyFieldMessage(const std::u16string& fieldCaption);
// What is wrong with a typed folder name, or nothing when it can be made. The name may hold
// folders below each other ("Data\Logs"); each must be a name Windows allows.
std::optional<std::u16string> FolderNameProblem(std::u16string_view name);

NewFolder CreateNewFolder(const platform::fs::FileSystem& files, const std::u16string& current, std::u16string_view name);

}  // namespace setup::wizard
