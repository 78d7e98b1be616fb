/*
 * Maps Windows-style file calls onto a host POSIX folder tree. Each path call first goes through
 * ResolveFull, which parses the Windows path, picks a drive root, matches names case-insensitively
 * and checks that symbolic links stay inside the drive. Attributes the host has no bits for
 * (hidden, system, archive, a folder's read-only) live in a MetadataStore keyed by host path and,
 * when open, by descriptor; a file's read-only state is the owner write bit. File wraps a
 * descriptor with the access asked for and sets archive on the first change, and Find holds the
 * matching names FindFirst collected and stats each one as Next reaches it.
 */
#include "platform/fs/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/fs/share.h"
#include "platform/text/text.h"

namespace platform::fs {

namespace {

namespace stdfs = std::filesystem;

// Bits the store keeps for files; read-only is left out because a file's read-only state comes
// from the host write bit instead.
constexpr std::uint32_t kKeptOnFiles = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
// Folders have no host bit for read-only, so the store keeps it for them.
constexpr std::uint32_t kKeptOnFolders = kKeptOnFiles | FILE_ATTRIBUTE_READONLY;

// What this module needs of a host file's status, creation time included where the host
// file system records it.
struct HostStat {
  mode_t mode = 0;
  std::uint64_t size = 0;
  std::timespec atime{}, mtime{};
  // Empty when statx did not report a birth time; InfoOf then falls back to the modification time.
  std::optional<std::timespec> btime;
};

// On failure out is left untouched and errno is as statx set it, which StatPath and StatFd rely
// on.
bool FromStatx(int rc, const struct statx& sx, HostStat& out) {
  if (rc != 0) return false;
  auto ts = [](const struct statx_timestamp& t) {
    std::timespec s{};
    s.tv_sec = static_cast<std::time_t>(t.tv_sec);
    s.tv_nsec = static_cast<long>(t.tv_nsec);
    return s;
  };
  out.mode = sx.stx_mode;
  out.size = sx.stx_size;
  out.atime = ts(sx.stx_atime);
  out.mtime = ts(sx.stx_mtime);
  // stx_mask tells which fields the file system filled in; birth time is optional there.
  if (sx.stx_mask & STATX_BTIME) out.btime = ts(sx.stx_btime);
  return true;
}

// false with errno set when the file cannot be looked at.
bool StatPath(const stdfs::path& file, HostStat& out, bool follow = true) {
  struct statx sx {};
  // With follow false, AT_SYMLINK_NOFOLLOW makes a symbolic link report on itself, so a dangling
  // link can still be seen.
  const int rc = statx(AT_FDCWD, file.c_str(), follow ? 0 : AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx);
  return FromStatx(rc, sx, out);
}

bool StatFd(int fd, HostStat& out) {
  struct statx sx {};
  // An empty path with AT_EMPTY_PATH looks at the descriptor itself, so the result matches the
  // open file even if its name has moved.
  const int rc = statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &sx);
  return FromStatx(rc, sx, out);
}

// Only regular files count; a folder or link without the write bit is never read-only here.
bool IsReadOnlyFile(const HostStat& st) { return S_ISREG(st.mode) && !(st.mode & S_IWUSR); }

// A folder gives DIRECTORY plus its stored bits, or DIRECTORY alone with no record. A file with no
// record defaults to ARCHIVE; READONLY comes from the mode. Example: stored HIDDEN with mode 0444
// gives HIDDEN | READONLY; stored 0 with a writable mode gives 0, reported as NORMAL.
std::uint32_t AttributesOf(const HostStat& st, const Metadata& data) {
  if (S_ISDIR(st.mode)) return FILE_ATTRIBUTE_DIRECTORY | (data.attributes.value_or(0) & kKeptOnFolders);
  std::uint32_t attributes = data.attributes.value_or(FILE_ATTRIBUTE_ARCHIVE) & kKeptOnFiles;
  if (!(st.mode & S_IWUSR)) attributes |= FILE_ATTRIBUTE_READONLY;
  return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

FileInfo InfoOf(const HostStat& st, const Metadata& data) {
  FileInfo info;
  info.attributes = AttributesOf(st, data);
  // Creation time prefers the stored value, then the host birth time, then the modification time.
  info.times.creation = data.created ? *data.created : FileTimeFromTimespec(st.btime.value_or(st.mtime));
  info.times.lastAccess = FileTimeFromTimespec(st.atime);
  info.times.lastWrite = FileTimeFromTimespec(st.mtime);
  // Folders always report size 0, whatever the host says.
  info.size = S_ISDIR(st.mode) ? 0 : st.size;
  return info;
}

// A missing file in an existing folder, or a missing folder on the way.
ErrorCode NotFound(const stdfs::path& host) {
  struct stat st {};
  // The parent of a/b/c is a/b; if it exists as a folder only the last name is missing.
  if (stat(host.parent_path().c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return ERROR_FILE_NOT_FOUND;
  return ERROR_PATH_NOT_FOUND;
}

ErrorCode ErrorAt(int err, const stdfs::path& host) { return err == ENOENT ? NotFound(host) : ErrorFromErrno(err); }

// A purely textual test on component boundaries, with no normalisation, so callers pass canonical
// or normalised paths. Example: root /r/c contains /r/c and /r/c/x but not /r/cx; a root ending in
// '/' contains anything that starts with it.
bool IsInside(const stdfs::path& p, const stdfs::path& root) {
  const std::string& s = p.native();
  const std::string& r = root.native();
  if (s == r) return true;
  if (s.size() <= r.size() || s.compare(0, r.size(), r) != 0) return false;
  return r.back() == '/' || s[r.size()] == '/';
}

// Whether a host name (UTF-8) equals name without regard to case. ASCII against ASCII is
// compared byte by byte, with no conversion: a folder of many files is scanned for every
// name created in it.
bool SameNameIgnoringCase(std::string_view hostName, std::u16string_view name) {
  // Either side holding a non-ASCII character sends the pair through the full UTF-16 conversion
  // and comparison.
  const bool asciiHost = std::all_of(hostName.begin(), hostName.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  const bool asciiName = std::all_of(name.begin(), name.end(), [](char16_t c) { return c < 0x80; });
  if (!asciiHost || !asciiName) return text::EqualsIgnoreCase(text::Utf8ToWide(hostName), name);
  // For ASCII, bytes and UTF-16 units count the same, so different lengths cannot match.
  if (hostName.size() != name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (text::ToLower(static_cast<char16_t>(hostName[i])) != text::ToLower(name[i])) return false;
  }
  return true;
}

// The host name in a folder that equals name without regard to case; the smallest one when
// several do (only host tools can make such twins).
std::optional<std::string> FindNameIgnoringCase(const stdfs::path& folder, std::u16string_view name, Flavor flavor) {
  // nullopt when the folder cannot be opened or nothing matches.
  DIR* dir = opendir(folder.c_str());
  if (!dir) return std::nullopt;
  std::optional<std::string> found;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view hostName = entry->d_name;
    // Names not below the best so far are skipped before the costlier comparison, leaving the
    // smallest by byte order.
    if (found && hostName >= *found) continue;
    if (!SameNameIgnoringCase(hostName, name)) continue;
    // A match that is not a valid Windows name for this flavor is never chosen.
    if (IsWindowsHostName(hostName, flavor)) found = std::string(hostName);
  }
  closedir(dir);
  return found;
}

// Whether a folder holds nothing but its attribute sidecar.
bool HoldsOnlySidecar(const stdfs::path& folder) {
  // false also when the folder cannot be opened; an empty folder gives false too.
  DIR* dir = opendir(folder.c_str());
  if (!dir) return false;
  bool sidecar = false, other = false;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    (name == kSidecarName ? sidecar : other) = true;
  }
  closedir(dir);
  return sidecar && !other;
}

// Repeats op while it fails with EINTR and returns the first other result, with errno as op left
// it.
template <typename Op>
ssize_t RetryOnInterrupt(Op op) {
  ssize_t n;
  do {
    n = op();
  } while (n < 0 && errno == EINTR);
  return n;
}

}  // namespace

// ===== File ==================================================================================

File::File(File&& other) noexcept { *this = std::move(other); }

// The old descriptor is closed first; other's is set to -1 so its destructor cannot close the
// descriptor now owned here. Self-assignment does nothing.
File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    access_ = other.access_;
    existed_ = other.existed_;
    archiveMarked_ = other.archiveMarked_;
    store_ = other.store_;
    hostPath_ = std::move(other.hostPath_);
  }
  return *this;
}

// Errors from close are dropped here; Close is the way to see them.
File::~File() {
  if (fd_ >= 0) close(fd_);
}

// A change of contents sets the archive attribute, as Windows does; once per handle.
Status File::MarkChanged() {
  // The flag is set before the store is touched, so a failing store is not retried on every later
  // write.
  if (archiveMarked_) return {};
  archiveMarked_ = true;
  const MetadataStore store(store_);
  Metadata data = store.Read(hostPath_, fd_);
  // No record means AttributesOf already reports ARCHIVE by default, and a set bit needs no write.
  if (!data.attributes || (*data.attributes & FILE_ATTRIBUTE_ARCHIVE)) return {};
  *data.attributes |= FILE_ATTRIBUTE_ARCHIVE;
  return store.Write(hostPath_, data, fd_);
}

// Loops until count bytes are read or the file ends, so a short result means end of file and 0
// means the position was already at the end; an error drops any bytes counted so far.
Result<std::size_t> File::Read(void* buffer, std::size_t count) {
  if (fd_ < 0) return Error{ERROR_INVALID_HANDLE};
  // access_ is the access the caller asked for; the host descriptor can always read, as Open
  // explains.
  if (!(access_ & GENERIC_READ)) return Error{ERROR_ACCESS_DENIED};
  auto* out = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = RetryOnInterrupt([&] { return read(fd_, out + done, count - done); });
    if (n < 0) return Error{ErrorFromErrno(errno)};
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

Result<std::size_t> File::Write(const void* data, std::size_t count) {
  if (fd_ < 0) return Error{ERROR_INVALID_HANDLE};
  if (!(access_ & GENERIC_WRITE)) return Error{ERROR_ACCESS_DENIED};
  (void)MarkChanged();
  const auto* in = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = RetryOnInterrupt([&] { return write(fd_, in + done, count - done); });
    if (n < 0) return Error{ErrorFromErrno(errno)};
    // A write of 0 bytes for a nonzero request makes no progress, so it is reported as a full disk
    // instead of looping.
    if (n == 0) return Error{ERROR_DISK_FULL};
    done += static_cast<std::size_t>(n);
  }
  return done;
}

Result<std::uint64_t> File::Seek(std::int64_t distance, SeekOrigin origin) {
  if (fd_ < 0) return Error{ERROR_INVALID_HANDLE};
  int whence = SEEK_SET;
  switch (origin) {
    case SeekOrigin::Begin: whence = SEEK_SET; break;
    case SeekOrigin::Current: whence = SEEK_CUR; break;
    case SeekOrigin::End: whence = SEEK_END; break;
    default: return Error{ERROR_INVALID_PARAMETER};
  }
  // A negative offset from the start is refused before asking the host.
  if (origin == SeekOrigin::Begin && distance < 0) return Error{ERROR_NEGATIVE_SEEK};
  const off_t pos = lseek(fd_, static_cast<off_t>(distance), whence);
  // lseek reports EINVAL when the resulting offset would be negative, which Windows calls a
  // negative seek. The result is the new position from the start.
  if (pos < 0) return Error{errno == EINVAL ? ERROR_NEGATIVE_SEEK : ErrorFromErrno(errno)};
  return static_cast<std::uint64_t>(pos);
}

Result<std::uint64_t> File::Size() const {
  if (fd_ < 0) return Error{ERROR_INVALID_HANDLE};
  struct stat st {};
  if (fstat(fd_, &st) != 0) return Error{ErrorFromErrno(errno)};
  return static_cast<std::uint64_t>(st.st_size);
}

// Truncates or extends the file to the current position, then marks the change.
Status File::SetEndOfFile() {
  if (fd_ < 0) return Error{ERROR_INVALID_HANDLE};
  if (!(access_ & GENERIC_WRITE)) return Error{ERROR_ACCESS_DENIED};
  const off_t pos = lseek(fd_, 0, SEEK_CUR);
  if (pos < 0 || ftruncate(fd_, pos) != 0) return Error{ErrorFromErrno(errno)};
  return MarkChanged();
}

Status File::Flush() {
  if (fd_ < 0) return Error{ERROR_INVALID_HANDLE};
  if (!(access_ & GENERIC_WRITE)) return Error{ERROR_ACCESS_DENIED};
  if (fsync(fd_) != 0) return Error{ErrorFromErrno(errno)};
  return {};
}

// The descriptor is passed to the store so the record is found even if the host name has moved.
Result<FileInfo> File::Info() const {
  if (fd_ < 0) return Error{ERROR_INVALID_HANDLE};
  HostStat st;
  if (!StatFd(fd_, st)) return Error{ErrorFromErrno(errno)};
  return InfoOf(st, MetadataStore(store_).Read(hostPath_, fd_));
}

Status File::SetTimes(std::optional<FileTime> creation, std::optional<FileTime> lastAccess,
                      std::optional<FileTime> lastWrite) {
  if (fd_ < 0) return Error{ERROR_INVALID_HANDLE};
  if (!(access_ & GENERIC_WRITE)) return Error{ERROR_ACCESS_DENIED};
  for (const auto& t : {creation, lastAccess, lastWrite}) {
    // The same upper bound FileTimeToSystemTime accepts.
    if (t && *t > 0x7FFF'FFFF'FFFF'FFFF) return Error{ERROR_INVALID_PARAMETER};
  }
  std::timespec times[2];
  // UTIME_OMIT leaves a time unchanged, so a missing or zero FileTime keeps the host's value.
  times[0].tv_nsec = times[1].tv_nsec = UTIME_OMIT;
  times[0].tv_sec = times[1].tv_sec = 0;
  if (lastAccess && *lastAccess != 0) times[0] = FileTimeToTimespec(*lastAccess);
  if (lastWrite && *lastWrite != 0) times[1] = FileTimeToTimespec(*lastWrite);
  // futimens is only called when at least one of the two times is given.
  if (times[0].tv_nsec != UTIME_OMIT || times[1].tv_nsec != UTIME_OMIT) {
    if (futimens(fd_, times) != 0) return Error{ErrorFromErrno(errno)};
  }
  // The host cannot set a birth time, so creation goes to the store; other stored fields are kept.
  if (creation && *creation != 0) {
    const MetadataStore store(store_);
    Metadata data = store.Read(hostPath_, fd_);
    data.created = *creation;
    return store.Write(hostPath_, data, fd_);
  }
  return {};
}

// A second Close gives INVALID_HANDLE. fd_ is -1 even when close fails, and EINTR is taken as
// success because the descriptor is not closed again.
Status File::Close() {
  if (fd_ < 0) return Error{ERROR_INVALID_HANDLE};
  const int rc = close(std::exchange(fd_, -1));
  if (rc != 0 && errno != EINTR) return Error{ErrorFromErrno(errno)};
  return {};
}

// ===== Find ==================================================================================

Status Find::Next() {
  // Names come from the snapshot FindFirst took; each call stats the next one and loads current_,
  // ending with NO_MORE_FILES.
  while (next_ < names_.size()) {
    const std::string& name = names_[next_++];
    const stdfs::path file = folder_ / name;
    HostStat st;
    // Following links first and then the link itself lets a dangling link still be listed; a name
    // gone from both is skipped.
    if (!StatPath(file, st) && !StatPath(file, st, false)) continue;  // gone since the search began
    const FileInfo info = InfoOf(st, MetadataStore(store_).Read(file));
    current_.attributes = info.attributes;
    current_.times = info.times;
    current_.size = info.size;
    current_.name = text::Utf8ToWide(name);
    return {};
  }
  return Error{ERROR_NO_MORE_FILES};
}

// ===== FileSystem: paths =====================================================================

FileSystem::FileSystem(const stdfs::path& root, Flavor flavor, Options options)
    : flavor_(flavor), options_(std::move(options)) {
  // The root is made if missing and canonicalised so later IsInside checks compare resolved paths;
  // both calls throw on failure.
  stdfs::create_directories(root);
  root_ = stdfs::canonical(root);
}

// Device flavor sends every letter to the root, and C always goes there. Another letter exists
// only when the root is named drive_c and a folder sibling exists. Example: root /m/drive_c and
// letter D give /m/drive_d.
std::optional<stdfs::path> FileSystem::DriveRoot(char16_t drive) const {
  if (flavor_ == Flavor::Device || drive == u'C') return root_;
  if (root_.filename() != "drive_c" || drive < u'A' || drive > u'Z') return std::nullopt;
  std::error_code ec;
  // drive - 'A' + 'a' gives the lowercase letter used in the sibling's name.
  const stdfs::path other = stdfs::canonical(root_.parent_path() / ("drive_" + std::string(1, static_cast<char>(drive - u'A' + 'a'))), ec);
  if (ec || !stdfs::is_directory(other, ec)) return std::nullopt;
  return other;
}

Result<FileSystem::Resolved> FileSystem::ResolveFull(std::u16string_view path) const {
  auto parsed = ParseWindowsPath(path, flavor_);
  if (!parsed) return Error{parsed.error()};
  const auto driveRoot = DriveRoot(parsed->drive);
  if (!driveRoot) return Error{ERROR_PATH_NOT_FOUND};

  Resolved out;
  out.driveRoot = *driveRoot;
  out.isRoot = parsed->names.empty();
  if (!out.isRoot) out.lastName = parsed->names.back();

  // Walk down while the names exist, taking each as the host spells it.
  stdfs::path current = *driveRoot, lastExisting = *driveRoot;
  // walking stops at the first name that does not exist; the rest are then appended as given.
  bool walking = true, sawLink = false;
  for (const auto& name : parsed->names) {
    stdfs::path candidate = current / text::WideToUtf8(name);
    if (walking) {
      struct stat st {};
      // lstat does not follow links, so each link on the way is noticed for the check below.
      bool exists = lstat(candidate.c_str(), &st) == 0;
      // The case-insensitive scan runs only when the exact name is missing, not on other errors
      // such as EACCES.
      if (!exists && errno == ENOENT) {
        if (auto found = FindNameIgnoringCase(current, name, flavor_)) {
          candidate = current / *found;
          exists = lstat(candidate.c_str(), &st) == 0;
        }
      }
      if (exists) {
        lastExisting = candidate;
        sawLink = sawLink || S_ISLNK(st.st_mode);
      } else {
        // The host path may end in names that do not exist yet, which lets Open and
        // CreateDirectory make them.
        walking = false;
      }
    }
    current = std::move(candidate);
  }
  // Names that do not exist cannot lead anywhere; symbolic links on the way can.
  if (sawLink) {
    // Only the deepest existing part is resolved, since missing names cannot be links. ELOOP
    // becomes CANT_RESOLVE_FILENAME; any other failure and any result outside the drive root
    // become ACCESS_DENIED.
    std::unique_ptr<char, decltype(&std::free)> real(realpath(lastExisting.c_str(), nullptr), &std::free);
    if (!real) return Error{errno == ELOOP ? ERROR_CANT_RESOLVE_FILENAME : ERROR_ACCESS_DENIED};
    if (!IsInside(real.get(), *driveRoot)) return Error{ERROR_ACCESS_DENIED};
  }
  out.host = std::move(current);
  return out;
}

Result<stdfs::path> FileSystem::Resolve(std::u16string_view path) const {
  auto resolved = ResolveFull(path);
  if (!resolved) return Error{resolved.error()};
  return std::move(resolved->host);
}

// Tries the lexically normal form, then the form with links resolved; the first drive root
// containing it wins, in letter order. Device flavor has one unnamed drive, so results start with
// a backslash.
Result<std::u16string> FileSystem::ToWindowsPath(const stdfs::path& hostPath) const {
  if (!hostPath.is_absolute()) return Error{ERROR_PATH_NOT_FOUND};
  std::vector<std::pair<char16_t, stdfs::path>> drives;
  if (flavor_ == Flavor::Device) {
    drives.emplace_back(0, root_);
  } else {
    for (char16_t letter = u'A'; letter <= u'Z'; ++letter) {
      if (auto root = DriveRoot(letter)) drives.emplace_back(letter, *root);
    }
  }
  std::error_code ec;
  // On error weakly_canonical gives an empty path, which the loop below skips.
  const stdfs::path forms[] = {hostPath.lexically_normal(), stdfs::weakly_canonical(hostPath, ec)};
  for (const auto& form : forms) {
    for (const auto& [letter, root] : drives) {
      // A trailing slash is dropped before the containment test, except for a bare "/".
      if (form.empty() || !IsInside(form.native().size() > 1 && form.native().back() == '/' ? form.parent_path() : form, root)) {
        continue;
      }
      // The root itself gives "C:\" or "\" alone, as its relative path is "." and is skipped.
      std::u16string out = letter ? std::u16string{letter, u':', u'\\'} : std::u16string(u"\\");
      bool first = true;
      for (const auto& part : form.lexically_relative(root)) {
        const std::string name = part.string();
        if (name.empty() || name == ".") continue;
        // One name the flavor cannot express fails the whole call; no other drive is tried.
        if (!IsWindowsHostName(name, flavor_)) return Error{ERROR_INVALID_NAME};
        if (!first) out += u'\\';
        out += text::Utf8ToWide(name);
        first = false;
      }
      return out;
    }
  }
  return Error{ERROR_PATH_NOT_FOUND};
}

// ===== FileSystem: files =====================================================================

Result<File> FileSystem::Open(std::u16string_view path, std::uint32_t access, std::uint32_t share,
                              std::uint32_t disposition, std::uint32_t attributes) const {
  // Access may hold only GENERIC_READ and GENERIC_WRITE, share only the three share flags,
  // disposition must lie from CREATE_NEW to TRUNCATE_EXISTING, and truncating needs write access.
  if ((access & ~(GENERIC_READ | GENERIC_WRITE)) || (share & ~(FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE)) ||
      disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING ||
      (disposition == TRUNCATE_EXISTING && !(access & GENERIC_WRITE))) {
    return Error{ERROR_INVALID_PARAMETER};
  }
  auto resolved = ResolveFull(path);
  if (!resolved) return Error{resolved.error()};
  const stdfs::path& host = resolved->host;

  // Every handle can read at the host, so that it can hold its share-mode locks.
  const bool truncates = disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING;
  // Truncating needs a writable descriptor even when the caller asked only to read.
  const bool writable = (access & GENERIC_WRITE) || truncates;
  // O_NONBLOCK keeps open from waiting on a FIFO; anything but a regular file is refused after the
  // stat below.
  const int flags = (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  File file;
  // Set before opening so that Close and the fail path work on this object.
  file.access_ = access;
  file.store_ = options_.attributeStore;
  file.hostPath_ = host;
  bool existed = false;
  // Opens an existing file, or creates one with O_EXCL. EEXIST means another process made it
  // meanwhile, so the next round opens it; after three rounds the call gives ACCESS_DENIED.
  for (int attempt = 0; file.fd_ < 0 && attempt < 3; ++attempt) {  // again if the file comes and goes meanwhile
    file.fd_ = open(host.c_str(), flags);
    if (file.fd_ >= 0) {
      // existed is true only when a plain open found the file; a file this call made leaves it
      // false.
      existed = true;
      break;
    }
    // EISDIR comes from opening a folder writable.
    if (errno == EISDIR) return Error{disposition == CREATE_NEW ? ERROR_FILE_EXISTS : ERROR_ACCESS_DENIED};
    if (errno != ENOENT) return Error{ErrorFromErrno(errno)};
    if (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING) return Error{NotFound(host)};
    // The mode 0666 is reduced by the process umask.
    file.fd_ = open(host.c_str(), flags | O_CREAT | O_EXCL, 0666);
    if (file.fd_ < 0 && errno != EEXIST) return Error{ErrorAt(errno, host)};
  }
  if (file.fd_ < 0) return Error{ERROR_ACCESS_DENIED};

  // From here on, a file this call created is removed again when the call fails.
  auto fail = [&](ErrorCode code) -> Result<File> {
    // Only a file this call created is removed; an existing file is just closed by File's
    // destructor.
    if (!existed) {
      (void)file.Close();
      unlink(host.c_str());
      MetadataStore(options_.attributeStore).Forget(host);
    }
    return Error{code};
  };
  HostStat st;
  if (!StatFd(file.fd_, st)) return fail(ErrorFromErrno(errno));
  // Reached when a folder was opened read-only, since that open succeeds.
  if (S_ISDIR(st.mode)) return fail(disposition == CREATE_NEW ? ERROR_FILE_EXISTS : ERROR_ACCESS_DENIED);
  if (!S_ISREG(st.mode)) return fail(ERROR_ACCESS_DENIED);

  const MetadataStore store(options_.attributeStore);
  if (existed) {
    // A file that existed is never touched for CREATE_NEW; the descriptor is closed and the file
    // kept.
    if (disposition == CREATE_NEW) return fail(ERROR_FILE_EXISTS);
    // A host read-only file refuses write and truncating access.
    if (writable && IsReadOnlyFile(st)) return fail(ERROR_ACCESS_DENIED);
    if (disposition == CREATE_ALWAYS) {
      // Overwriting a hidden or system file must ask for those attributes again.
      const std::uint32_t guarded = AttributesOf(st, store.Read(host, file.fd_)) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
      if ((attributes & guarded) != guarded) return fail(ERROR_ACCESS_DENIED);
    }
  }
  // Share locks are taken before truncating, so a conflicting handle stops the call before any
  // data is lost.
  if (Status s = share::Acquire(file.fd_, access, share); !s) return fail(s.error());
  // Only files that existed are truncated; new ones are already empty.
  if (existed && truncates && ftruncate(file.fd_, 0) != 0) return fail(ErrorFromErrno(errno));

  // New and overwritten files get the asked hidden and system bits plus ARCHIVE; an overwrite
  // keeps other stored fields such as the creation time.
  if (!existed || disposition == CREATE_ALWAYS) {
    Metadata data = existed ? store.Read(host, file.fd_) : Metadata{};
    data.attributes = (attributes & kKeptOnFiles) | FILE_ATTRIBUTE_ARCHIVE;
    if (Status s = store.Write(host, data, file.fd_); !s) return fail(s.error());
    // Clearing the write bits does not affect this descriptor, which was opened before the change
    // and can still write.
    if ((attributes & FILE_ATTRIBUTE_READONLY) && fchmod(file.fd_, (st.mode & 07777) & ~0222) != 0) {
      return fail(ErrorFromErrno(errno));
    }
    // The store already holds ARCHIVE, so the first Write skips MarkChanged's store access.
    file.archiveMarked_ = true;
  }
  // existed_ is true only when CREATE_ALWAYS or OPEN_ALWAYS found an existing file.
  file.existed_ = existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS);
  return Result<File>(std::move(file));
}

// ===== FileSystem: attributes and information ================================================

Result<FileInfo> FileSystem::GetInfo(std::u16string_view path) const {
  auto resolved = ResolveFull(path);
  if (!resolved) return Error{resolved.error()};
  HostStat st;
  if (!StatPath(resolved->host, st)) return Error{ErrorAt(errno, resolved->host)};
  // A drive root gets no stored record, so it reports DIRECTORY alone.
  const Metadata data = resolved->isRoot ? Metadata{} : MetadataStore(options_.attributeStore).Read(resolved->host);
  return InfoOf(st, data);
}

Result<std::uint32_t> FileSystem::GetAttributes(std::u16string_view path) const {
  auto info = GetInfo(path);
  if (!info) return Error{info.error()};
  return info->attributes;
}

Status FileSystem::SetAttributes(std::u16string_view path, std::uint32_t attributes) const {
  auto resolved = ResolveFull(path);
  if (!resolved) return Error{resolved.error()};
  // Drive roots cannot take attributes.
  if (resolved->isRoot) return Error{ERROR_ACCESS_DENIED};
  const stdfs::path& host = resolved->host;
  HostStat st;
  if (!StatPath(host, st)) return Error{ErrorAt(errno, host)};

  const MetadataStore store(options_.attributeStore);
  Metadata data = store.Read(host);
  if (S_ISDIR(st.mode)) {
    data.attributes = attributes & kKeptOnFolders;
    return store.Write(host, data);
  }
  // READONLY is dropped from the record here; the chmod below carries it.
  data.attributes = attributes & kKeptOnFiles;
  // The host wants write permission to change a file's extended attributes: lift read-only
  // while storing, then set the permission the attributes ask for.
  const mode_t mode = st.mode & 07777;
  // A read-only file has its owner write bit lifted first so the store can write.
  if (IsReadOnlyFile(st) && chmod(host.c_str(), mode | S_IWUSR) != 0) return Error{ErrorFromErrno(errno)};
  const Status stored = store.Write(host, data);
  // If storing failed the original mode is restored; otherwise READONLY clears every write bit and
  // its absence sets the owner write bit.
  const mode_t wanted = !stored ? mode : (attributes & FILE_ATTRIBUTE_READONLY) ? (mode & ~0222) : (mode | S_IWUSR);
  // A chmod error is reported only when storing succeeded; otherwise the store's error is
  // returned.
  if (chmod(host.c_str(), wanted) != 0 && stored) return Error{ErrorFromErrno(errno)};
  return stored;
}

// Any error, including a bad path, counts as not existing.
bool FileSystem::Exists(std::u16string_view path) const { return GetAttributes(path).ok(); }

bool FileSystem::FileExists(std::u16string_view path) const {
  auto attributes = GetAttributes(path);
  return attributes && !(*attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool FileSystem::DirectoryExists(std::u16string_view path) const {
  auto attributes = GetAttributes(path);
  return attributes && (*attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// ===== FileSystem: searches ==================================================================

Result<Find> FileSystem::FindFirst(std::u16string_view pattern) const {
  std::u16string_view folder, names;
  // The folder keeps its trailing separator; the rest is the pattern. On Desktop, "C:*.txt" splits
  // into "C:" and "*.txt".
  const std::size_t sep = pattern.find_last_of(u"\\/");
  if (sep != std::u16string_view::npos) {
    folder = pattern.substr(0, sep + 1);
    names = pattern.substr(sep + 1);
  } else if (flavor_ == Flavor::Desktop && pattern.size() >= 2 && pattern[1] == u':') {
    folder = pattern.substr(0, 2);
    names = pattern.substr(2);
  } else {
    names = pattern;
  }
  // A pattern ending in a separator names no files.
  if (names.empty()) return Error{ERROR_FILE_NOT_FOUND};
  if (Status s = CheckPattern(names); !s) return Error{s.error()};
  // With no folder given, the path "\" is resolved.
  auto resolved = ResolveFull(folder.empty() ? std::u16string_view(u"\\") : folder);
  if (!resolved) return Error{resolved.error()};

  DIR* dir = opendir(resolved->host.c_str());
  if (!dir) return Error{errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno)};
  Find find;
  find.folder_ = resolved->host;
  find.store_ = options_.attributeStore;
  // Names are collected in host directory order, unsorted, and filtered by pattern once, here.
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == ".." || !IsWindowsHostName(name, flavor_)) continue;
    if (MatchesPattern(text::Utf8ToWide(name), names)) find.names_.emplace_back(name);
  }
  closedir(dir);
  // Loads the first entry; if none match, or all vanished since, the search fails.
  if (!find.Next()) return Error{ERROR_FILE_NOT_FOUND};
  return Result<Find>(std::move(find));
}

// ===== FileSystem: folders and names =========================================================

Status FileSystem::CreateDirectory(std::u16string_view path) const {
  auto resolved = ResolveFull(path);
  if (!resolved) return Error{resolved.error()};
  if (resolved->isRoot) return Error{ERROR_ALREADY_EXISTS};
  if (mkdir(resolved->host.c_str(), 0777) != 0) {
    // A missing or non-folder parent gives PATH_NOT_FOUND; an existing name maps through
    // ErrorFromErrno.
    return Error{errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno)};
  }
  (void)MetadataStore(options_.attributeStore).Write(resolved->host, Metadata{});  // drops a stale sidecar record
  return {};
}

Status FileSystem::CreateDirectories(std::u16string_view path) const {
  auto resolved = ResolveFull(path);
  if (!resolved) return Error{resolved.error()};
  stdfs::path current = resolved->driveRoot;
  // Makes each level below the drive root in turn; a drive root alone gives ".", which is skipped.
  for (const auto& part : resolved->host.lexically_relative(resolved->driveRoot)) {
    if (part == ".") continue;
    current /= part;
    if (mkdir(current.c_str(), 0777) == 0) {
      (void)MetadataStore(options_.attributeStore).Write(current, Metadata{});
      continue;
    }
    if (errno != EEXIST) return Error{ErrorAt(errno, current)};
    struct stat st {};
    // An existing level must be a folder; stat follows links, so a link to a folder passes.
    if (stat(current.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return Error{ERROR_ALREADY_EXISTS};
  }
  return {};
}

Status FileSystem::RemoveDirectory(std::u16string_view path) const {
  auto resolved = ResolveFull(path);
  if (!resolved) return Error{resolved.error()};
  if (resolved->isRoot) return Error{ERROR_ACCESS_DENIED};
  const stdfs::path& host = resolved->host;
  struct stat st {};
  // lstat makes a link to a folder ERROR_DIRECTORY, so the link is never removed as a folder.
  if (lstat(host.c_str(), &st) != 0) return Error{ErrorAt(errno, host)};
  if (!S_ISDIR(st.st_mode)) return Error{ERROR_DIRECTORY};
  const MetadataStore store(options_.attributeStore);
  if (store.Read(host).attributes.value_or(0) & FILE_ATTRIBUTE_READONLY) return Error{ERROR_ACCESS_DENIED};
  if (rmdir(host.c_str()) != 0) {
    const int err = errno;
    // The host may report a non-empty folder as ENOTEMPTY or EEXIST.
    if (err != ENOTEMPTY && err != EEXIST) return Error{ErrorFromErrno(err)};
    // A folder holding only the sidecar is empty to Windows: the sidecar goes and rmdir is tried
    // again.
    if (!HoldsOnlySidecar(host)) return Error{ERROR_DIR_NOT_EMPTY};
    unlink((host / kSidecarName).c_str());
    if (rmdir(host.c_str()) != 0) return Error{errno == ENOTEMPTY ? ERROR_DIR_NOT_EMPTY : ErrorFromErrno(errno)};
  }
  store.Forget(host);
  return {};
}

Status FileSystem::DeleteFile(std::u16string_view path) const {
  auto resolved = ResolveFull(path);
  if (!resolved) return Error{resolved.error()};
  if (resolved->isRoot) return Error{ERROR_ACCESS_DENIED};
  const stdfs::path& host = resolved->host;
  HostStat st;
  // lstat means a symbolic link is deleted itself, never its target; a link is never read-only
  // here.
  if (!StatPath(host, st, false)) return Error{ErrorAt(errno, host)};
  if (S_ISDIR(st.mode)) return Error{ERROR_ACCESS_DENIED};
  if (IsReadOnlyFile(st)) return Error{ERROR_ACCESS_DENIED};
  // Open handles that did not share delete access block the delete.
  if (Status s = share::CheckDeleteAllowed(host); !s) return s;
  if (unlink(host.c_str()) != 0) return Error{ErrorAt(errno, host)};
  MetadataStore(options_.attributeStore).Forget(host);
  return {};
}

Status FileSystem::MoveFile(std::u16string_view from, std::u16string_view to, bool replaceExisting) const {
  auto source = ResolveFull(from);
  if (!source) return Error{source.error()};
  auto target = ResolveFull(to);
  if (!target) return Error{target.error()};
  if (source->isRoot || target->isRoot) return Error{ERROR_ACCESS_DENIED};
  HostStat st;
  if (!StatPath(source->host, st, false)) return Error{ErrorAt(errno, source->host)};
  const bool isFolder = S_ISDIR(st.mode);
  if (!isFolder) {
    // Share checks apply to files only; folders have no share locks.
    if (Status s = share::CheckDeleteAllowed(source->host); !s) return s;
  }

  stdfs::path destination = target->host;
  // Equal host paths mean the target resolved to the source by case-insensitive lookup, so the
  // given spelling is used instead.
  if (destination == source->host) {
    // The same name in another case: rename to the spelling given.
    destination = destination.parent_path() / text::WideToUtf8(target->lastName);
    if (destination == source->host) return {};
    struct stat other {};
    // The given spelling already exists as a separate host entry, so the rename is refused.
    if (lstat(destination.c_str(), &other) == 0) return Error{ERROR_ALREADY_EXISTS};  // a host-made twin
    // From here the rename must not replace anything.
    replaceExisting = false;
  } else if (HostStat existing; StatPath(destination, existing, false)) {
    if (!replaceExisting) return Error{ERROR_ALREADY_EXISTS};
    // Folders never replace nor get replaced, and a read-only target is refused.
    if (isFolder || S_ISDIR(existing.mode) || IsReadOnlyFile(existing)) return Error{ERROR_ACCESS_DENIED};
    if (Status s = share::CheckDeleteAllowed(destination); !s) return s;
  }
  // Moving a folder into itself or below it is refused.
  if (isFolder && IsInside(destination, source->host)) return Error{ERROR_ACCESS_DENIED};  // into itself

  // rename replaces silently; renameat2 with RENAME_NOREPLACE fails with EEXIST instead.
  int rc = replaceExisting ? rename(source->host.c_str(), destination.c_str())
                           : renameat2(AT_FDCWD, source->host.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE);
  // EINVAL means the file system lacks the flag, and plain rename is used.
  if (rc != 0 && !replaceExisting && errno == EINVAL) rc = rename(source->host.c_str(), destination.c_str());  // no NOREPLACE here
  if (rc != 0) {
    switch (errno) {
      case ENOENT: return Error{ERROR_PATH_NOT_FOUND};
      case EEXIST: return Error{ERROR_ALREADY_EXISTS};
      case ENOTEMPTY:
      case ENOTDIR: return Error{ERROR_ACCESS_DENIED};
      default: return Error{ErrorFromErrno(errno)};
    }
  }
  // The stored record follows the entry to its new path.
  MetadataStore(options_.attributeStore).Move(source->host, destination);
  return {};
}

Status FileSystem::CopyFile(std::u16string_view from, std::u16string_view to, bool failIfExists) const {
  // The source lets others read and delete it while copying.
  auto source = Open(from, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, OPEN_EXISTING);
  if (!source) return source.status();
  auto info = source->Info();
  if (!info) return info.status();
  // READONLY is carried over, so Open makes the target read-only while keeping its descriptor
  // writable.
  const std::uint32_t attributes = info->attributes & (kKeptOnFiles | FILE_ATTRIBUTE_READONLY);
  // Share 0 keeps other handles off the target until it is complete.
  auto target = Open(to, GENERIC_WRITE, 0, failIfExists ? CREATE_NEW : CREATE_ALWAYS, attributes);
  if (!target) return target.status();

  Status status;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    auto n = source->Read(buffer.data(), buffer.size());
    if (!n) {
      status = n.status();
      break;
    }
    if (*n == 0) break;
    if (auto written = target->Write(buffer.data(), *n); !written) {
      status = written.status();
      break;
    }
  }
  // The write time is set after all data, since each write would move it again.
  if (status) status = target->SetTimes(std::nullopt, std::nullopt, info->times.lastWrite);
  const stdfs::path written = target->HostPath();
  // A close error is reported only when nothing failed before.
  if (Status closed = target->Close(); status && !closed) status = closed;
  // On any failure the target is removed, whether it was new or overwritten.
  if (!status) {  // no half-copied file stays behind
    unlink(written.c_str());
    MetadataStore(options_.attributeStore).Forget(written);
  }
  return status;
}

// ===== FileSystem: the machine ===============================================================

Result<DiskSpace> FileSystem::GetDiskFreeSpace(std::u16string_view path) const {
  auto resolved = ResolveFull(path);
  if (!resolved) return Error{resolved.error()};
  stdfs::path existing = resolved->host;
  struct stat st {};
  while (stat(existing.c_str(), &st) != 0 && existing != resolved->driveRoot) existing = existing.parent_path();
  struct statvfs vfs {};
  if (statvfs(existing.c_str(), &vfs) != 0) return Error{ErrorFromErrno(errno)};
  DiskSpace space;
  // f_bavail counts blocks open to unprivileged callers; all counts are in units of f_frsize.
  space.freeToCaller = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  space.total = static_cast<std::uint64_t>(vfs.f_blocks) * vfs.f_frsize;
  space.free = static_cast<std::uint64_t>(vfs.f_bfree) * vfs.f_frsize;
  return space;
}

// Desktop uses a per-user folder on C; the folder is made on every call and returned with a
// trailing backslash.
Result<std::u16string> FileSystem::TempPath() const {
  const std::u16string folder =
      flavor_ == Flavor::Desktop ? u"C:\\users\\" + options_.userName + u"\\Temp" : std::u16string(u"\\Temp");
  if (Status s = CreateDirectories(folder); !s) return Error{s.error()};
  return folder + u"\\";
}

// One bit per drive, A in bit 0. Example: root drive_c with a drive_d sibling gives bits 2 and 3,
// 0xC; Device flavor reports none.
std::uint32_t FileSystem::LogicalDrives() const {
  if (flavor_ == Flavor::Device) return 0;
  std::uint32_t drives = 0;
  for (char16_t letter = u'A'; letter <= u'Z'; ++letter) {
    if (DriveRoot(letter)) drives |= 1u << (letter - u'A');
  }
  return drives;
}

}  // namespace platform::fs
