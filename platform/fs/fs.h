#pragma once
// The file system of a machine: Windows paths of the desktop (`C:\Program Files\x`) or the
// device (`\My Documents\a.txt`) mapped into the host folder that holds the machine's files,
// with the semantics programs expect from Windows: names found without regard to case and
// kept as created, open and share modes, attributes, searches with `*` and `?`, FILETIMEs.
// docs/fs.md describes the mapping and its choices.
//
// Every call reports failure as a Windows error code in its result (see result.h).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs/filetime.h"
#include "platform/fs/metadata.h"
#include "platform/fs/path.h"
#include "platform/fs/result.h"

namespace platform::fs {

// Access rights.
inline constexpr std::uint32_t GENERIC_READ = 0x80000000;
inline constexpr std::uint32_t GENERIC_WRITE = 0x40000000;
// Share modes.
inline constexpr std::uint32_t FILE_SHARE_READ = 1;
inline constexpr std::uint32_t FILE_SHARE_WRITE = 2;
inline constexpr std::uint32_t FILE_SHARE_DELETE = 4;
// Creation dispositions.
inline constexpr std::uint32_t CREATE_NEW = 1;
inline constexpr std::uint32_t CREATE_ALWAYS = 2;
inline constexpr std::uint32_t OPEN_EXISTING = 3;
inline constexpr std::uint32_t OPEN_ALWAYS = 4;
inline constexpr std::uint32_t TRUNCATE_EXISTING = 5;
// Attributes.
inline constexpr std::uint32_t FILE_ATTRIBUTE_READONLY = 0x01;
inline constexpr std::uint32_t FILE_ATTRIBUTE_HIDDEN = 0x02;
inline constexpr std::uint32_t FILE_ATTRIBUTE_SYSTEM = 0x04;
inline constexpr std::uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr std::uint32_t FILE_ATTRIBUTE_ARCHIVE = 0x20;
inline constexpr std::uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;

enum class SeekOrigin : std::uint32_t { Begin = 0, Current = 1, End = 2 };

struct FileTimes {
  FileTime creation = 0;
  FileTime lastAccess = 0;
  FileTime lastWrite = 0;
};

struct FileInfo {
  std::uint32_t attributes = 0;
  FileTimes times;
  std::uint64_t size = 0;  // 0 for folders
};

struct FindData {
  std::uint32_t attributes = 0;
  FileTimes times;
  std::uint64_t size = 0;
  std::u16string name;  // as stored, with the case it was created in
};

struct DiskSpace {
  std::uint64_t freeToCaller = 0;
  std::uint64_t total = 0;
  std::uint64_t free = 0;
};

struct Options {
  // The desktop user whose temporary folder TempPath gives (C:\users\<user>\Temp).
  std::u16string userName = u"user";
  AttributeStore attributeStore = AttributeStore::Auto;
};

// An open file. Closing (or destroying) it releases its share mode.
class File {
 public:
  File() = default;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  bool IsOpen() const { return fd_ >= 0; }
  // The open found the file already there (CREATE_ALWAYS and OPEN_ALWAYS; the system says
  // so with ERROR_ALREADY_EXISTS).
  bool AlreadyExisted() const { return existed_; }
  const std::filesystem::path& HostPath() const { return hostPath_; }

  // Reads up to count bytes at the file position; 0 at the end. Needs GENERIC_READ.
  Result<std::size_t> Read(void* buffer, std::size_t count);
  // Writes all bytes at the file position. Needs GENERIC_WRITE; ERROR_DISK_FULL when the
  // disk fills up (what was written stays).
  Result<std::size_t> Write(const void* data, std::size_t count);
  // Moves the file position; gives the new position. Before the start: ERROR_NEGATIVE_SEEK.
  Result<std::uint64_t> Seek(std::int64_t distance, SeekOrigin origin);
  Result<std::uint64_t> Size() const;
  // Cuts or extends the file to the file position. Needs GENERIC_WRITE.
  Status SetEndOfFile();
  Status Flush();
  Result<FileInfo> Info() const;
  // Sets the times that are given (a time of 0 is not changed either). Needs GENERIC_WRITE.
  Status SetTimes(std::optional<FileTime> creation, std::optional<FileTime> lastAccess,
                  std::optional<FileTime> lastWrite);
  Status Close();

 private:
  friend class FileSystem;
  Status MarkChanged();

  int fd_ = -1;
  std::uint32_t access_ = 0;
  bool existed_ = false;
  bool archiveMarked_ = false;
  AttributeStore store_ = AttributeStore::Auto;
  std::filesystem::path hostPath_;
};

// A directory search: the matches are taken when the search starts, in the host's order.
class Find {
 public:
  const FindData& Current() const { return current_; }
  // Steps to the next match; ERROR_NO_MORE_FILES after the last one.
  Status Next();

 private:
  friend class FileSystem;
  std::filesystem::path folder_;
  std::vector<std::string> names_;
  std::size_t next_ = 0;
  FindData current_;
  AttributeStore store_ = AttributeStore::Auto;
};

class FileSystem {
 public:
  // root is the host folder that holds the machine's files (the desktop's drive_c, the
  // device's fs); it is created when missing. Throws std::filesystem::filesystem_error when
  // it cannot be.
  FileSystem(const std::filesystem::path& root, Flavor flavor, Options options = {});

  const std::filesystem::path& Root() const { return root_; }
  // Which path rules the files follow: drive letters on the desktop, one tree on the device.
  Flavor PathFlavor() const { return flavor_; }

  // --- paths ---
  // The host path of a Windows path. Existing names are found without regard to case and
  // come back as stored; names that do not exist keep the spelling given. Never leaves the
  // machine: ".." above the root is ERROR_BAD_PATHNAME, a symbolic link that leads outside
  // (or nowhere) ERROR_ACCESS_DENIED. On the desktop, drive C: is the root; another letter X:
  // exists when the root is named drive_c and a folder drive_x lies beside it.
  Result<std::filesystem::path> Resolve(std::u16string_view path) const;
  // The Windows path of a host path inside the machine ("C:\Program Files", "\Temp").
  // ERROR_PATH_NOT_FOUND when it is outside; ERROR_INVALID_NAME when a name in it is not one
  // Windows could have.
  Result<std::u16string> ToWindowsPath(const std::filesystem::path& hostPath) const;

  // --- files ---
  // Opens or creates a file. access: GENERIC_READ and/or GENERIC_WRITE (or 0, to read its
  // information only); share: FILE_SHARE_*; disposition: CREATE_NEW .. TRUNCATE_EXISTING;
  // attributes of a created file: FILE_ATTRIBUTE_READONLY/HIDDEN/SYSTEM/ARCHIVE (ARCHIVE is
  // always added). A conflict with the share mode of a handle open in any process is
  // ERROR_SHARING_VIOLATION; writing to (or CREATE_ALWAYS over) a read-only file, or opening
  // a folder, is ERROR_ACCESS_DENIED; CREATE_ALWAYS over a hidden or system file whose
  // attributes are not asked for again is ERROR_ACCESS_DENIED too.
  Result<File> Open(std::u16string_view path, std::uint32_t access, std::uint32_t share, std::uint32_t disposition,
                    std::uint32_t attributes = FILE_ATTRIBUTE_NORMAL) const;

  // --- attributes and information ---
  Result<std::uint32_t> GetAttributes(std::u16string_view path) const;
  // READONLY, HIDDEN, SYSTEM, ARCHIVE are kept; other bits are ignored. The root cannot be
  // changed (ERROR_ACCESS_DENIED).
  Status SetAttributes(std::u16string_view path, std::uint32_t attributes) const;
  Result<FileInfo> GetInfo(std::u16string_view path) const;
  bool Exists(std::u16string_view path) const;
  bool FileExists(std::u16string_view path) const;
  bool DirectoryExists(std::u16string_view path) const;

  // --- searches ---
  // Starts a search for "folder\pattern" and gives the first match. "." and ".." are never
  // returned. ERROR_PATH_NOT_FOUND when the folder does not exist; ERROR_FILE_NOT_FOUND when
  // nothing matches.
  Result<Find> FindFirst(std::u16string_view pattern) const;

  // --- folders and names ---
  // One folder; ERROR_ALREADY_EXISTS when the name exists, ERROR_PATH_NOT_FOUND when its
  // parent does not.
  Status CreateDirectory(std::u16string_view path) const;
  // The folder with all missing parents; succeeds when it exists already.
  Status CreateDirectories(std::u16string_view path) const;
  // An empty folder only (ERROR_DIR_NOT_EMPTY); a file is ERROR_DIRECTORY; a read-only
  // folder ERROR_ACCESS_DENIED.
  Status RemoveDirectory(std::u16string_view path) const;
  // A file only (a folder is ERROR_ACCESS_DENIED); a read-only file is ERROR_ACCESS_DENIED; a
  // file open without FILE_SHARE_DELETE is ERROR_SHARING_VIOLATION.
  Status DeleteFile(std::u16string_view path) const;
  // Renames a file or folder, also to another case of the same name. An existing target is
  // ERROR_ALREADY_EXISTS unless replaceExisting (files only; a read-only target is
  // ERROR_ACCESS_DENIED).
  Status MoveFile(std::u16string_view from, std::u16string_view to, bool replaceExisting) const;
  // Copies the contents, attributes and last write time. failIfExists: an existing target
  // is ERROR_FILE_EXISTS. A failed copy leaves no partial target.
  Status CopyFile(std::u16string_view from, std::u16string_view to, bool failIfExists) const;

  // --- the machine ---
  // The disk that holds the path.
  Result<DiskSpace> GetDiskFreeSpace(std::u16string_view path) const;
  // The temporary folder with a final backslash: "C:\users\<user>\Temp\" on the desktop,
  // "\Temp\" on the device; created when missing.
  Result<std::u16string> TempPath() const;
  // Bit 0 for A: .. bit 25 for Z: of the desktop's drives; 0 on the device.
  std::uint32_t LogicalDrives() const;

 private:
  struct Resolved {
    std::filesystem::path host;
    std::filesystem::path driveRoot;
    std::u16string lastName;  // the last name as given (empty for the root)
    bool isRoot = false;
  };
  Result<Resolved> ResolveFull(std::u16string_view path) const;
  std::optional<std::filesystem::path> DriveRoot(char16_t drive) const;

  std::filesystem::path root_;
  Flavor flavor_;
  Options options_;
};

}  // namespace platform::fs
