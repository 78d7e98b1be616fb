/*
 * Keeps a file's attribute bits and program-set creation time outside the host's own metadata,
 * either as two decimal-text extended attributes or as a record in a per-folder sidecar file. In
 * Auto mode, MetadataStore::Read and Write try extended attributes first and switch to the sidecar
 * only when the host reports them unsupported; Sidecar mode goes straight to the sidecar. Every
 * sidecar change goes through UpdateSidecar, which reads, parses, edits and rewrites the whole
 * file under an exclusive flock, while reads take a shared lock. Forget and Move touch only
 * sidecars, because extended attributes travel with the file.
 */
#include "platform/fs/metadata.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <map>
#include <string>
#include <string_view>

namespace platform::fs {

namespace {

constexpr char kAttributesXattr[] = "user.cesuite.attributes";
constexpr char kCreatedXattr[] = "user.cesuite.created";

// Both codes are checked because they may be distinct values on some hosts.
bool Unsupported(int err) { return err == ENOTSUP || err == EOPNOTSUPP; }

template <typename T>
std::optional<T> ParseNumber(std::string_view s) {
  T value{};
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // Trailing characters fail as well as bad digits or overflow: "12x" stops before 'x', and
  // "4294967296" for a uint32 gives result_out_of_range.
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return value;
}

// --- extended attributes -------------------------------------------------------------------

enum class XattrRead { Found, Missing, Unsupported, Failed };

XattrRead GetXattr(const std::filesystem::path& file, int fd, const char* name, std::string& out) {
  // 64 bytes hold the longest decimal uint64 (20 digits); a longer stored value makes the call
  // fail with ERANGE, which comes back as Failed.
  char buf[64];
  const ssize_t n = fd >= 0 ? fgetxattr(fd, name, buf, sizeof buf) : getxattr(file.c_str(), name, buf, sizeof buf);
  if (n >= 0) {
    out.assign(buf, static_cast<std::size_t>(n));
    return XattrRead::Found;
  }
  // ENODATA means the attribute was never set, so the caller keeps the defaults instead of
  // reporting an error.
  if (errno == ENODATA) return XattrRead::Missing;
  if (Unsupported(errno)) return XattrRead::Unsupported;
  return XattrRead::Failed;
}

// 0 on success, else errno.
int SetXattr(const std::filesystem::path& file, int fd, const char* name, const std::optional<std::uint64_t>& value) {
  int rc = 0;
  if (value) {
    // Stored as decimal text without a NUL, e.g. attributes 0x22 become "34".
    const std::string text = std::to_string(*value);
    rc = fd >= 0 ? fsetxattr(fd, name, text.data(), text.size(), 0)
                 : setxattr(file.c_str(), name, text.data(), text.size(), 0);
  } else {
    rc = fd >= 0 ? fremovexattr(fd, name) : removexattr(file.c_str(), name);
    // Removing an attribute that is already absent counts as success: absent already means
    // "nothing stored".
    if (rc != 0 && errno == ENODATA) rc = 0;
  }
  return rc == 0 ? 0 : errno;
}

// --- sidecar files -------------------------------------------------------------------------

using Entries = std::map<std::string, Metadata>;

// Lines that are not three well-formed fields are skipped: a damaged sidecar loses those
// records, nothing more.
Entries ParseSidecar(std::string_view text) {
  Entries entries;
  while (!text.empty()) {
    const std::size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    // A last line without a newline is still parsed; the text then becomes empty and the loop
    // ends.
    text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
    const std::size_t t1 = line.find('\t');
    // t1 == 0 would be a record with an empty name.
    if (t1 == std::string_view::npos || t1 == 0) continue;
    const std::size_t t2 = line.find('\t', t1 + 1);
    // Exactly two tabs are required; a third tab makes the whole line unusable.
    if (t2 == std::string_view::npos || line.find('\t', t2 + 1) != std::string_view::npos) continue;
    const std::string_view attributes = line.substr(t1 + 1, t2 - t1 - 1), created = line.substr(t2 + 1);
    Metadata data;
    // "-" leaves the field empty: "a.txt\t34\t-" gives attributes 34 and no creation time, while
    // "a.txt\tx\t-" is dropped.
    if (attributes != "-" && !(data.attributes = ParseNumber<std::uint32_t>(attributes))) continue;
    if (created != "-" && !(data.created = ParseNumber<std::uint64_t>(created))) continue;
    // A record with both fields "-" is not kept, so it vanishes on the next rewrite; a later line
    // for the same name overwrites an earlier one.
    if (data != Metadata{}) entries[std::string(line.substr(0, t1))] = data;
  }
  return entries;
}

// std::map yields names in sorted order, so the same entries always produce the same text;
// UpdateSidecar relies on this to skip unchanged writes.
std::string FormatSidecar(const Entries& entries) {
  std::string out;
  for (const auto& [name, data] : entries) {
    out += name;
    out += '\t';
    out += data.attributes ? std::to_string(*data.attributes) : "-";
    out += '\t';
    out += data.created ? std::to_string(*data.created) : "-";
    out += '\n';
  }
  return out;
}

bool ReadAll(int fd, std::string& out) {
  out.clear();
  char buf[8192];
  for (off_t pos = 0;;) {
    // pread reads from offset 0 whatever the descriptor's position; EINTR retries the same offset,
    // and any other error returns false with errno set.
    const ssize_t n = pread(fd, buf, sizeof buf, pos);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    out.append(buf, static_cast<std::size_t>(n));
    pos += n;
  }
}

std::filesystem::path SidecarOf(const std::filesystem::path& file) { return file.parent_path() / kSidecarName; }

Metadata ReadSidecarEntry(const std::filesystem::path& file) {
  const int fd = open(SidecarOf(file).c_str(), O_RDONLY | O_CLOEXEC);
  // A missing or unopenable sidecar means no record, so the defaults apply.
  if (fd < 0) return {};
  // The shared lock keeps this read from seeing a half-rewritten sidecar, since writers hold
  // LOCK_EX for the whole rewrite; close releases it.
  flock(fd, LOCK_SH);
  std::string text;
  const bool ok = ReadAll(fd, text);
  close(fd);
  if (!ok) return {};
  const Entries entries = ParseSidecar(text);
  // The record is looked up by the exact host file-name bytes.
  auto it = entries.find(file.filename().string());
  return it == entries.end() ? Metadata{} : it->second;
}

// Changes the sidecar of a folder under an exclusive lock. With create false, a folder
// without sidecar is left alone.
template <typename Change>
Status UpdateSidecar(const std::filesystem::path& folder, bool create, Change change) {
  // No O_TRUNC: the old text must be read under the lock before it is replaced.
  const int fd = open((folder / kSidecarName).c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0666);
  // When create is false, any failure to open counts as success with nothing changed.
  if (fd < 0) return create ? Status(Error{ErrorFromErrno(errno)}) : Status();
  flock(fd, LOCK_EX);
  std::string text;
  Status status;
  if (!ReadAll(fd, text)) {
    status = Error{ErrorFromErrno(errno)};
  } else {
    Entries entries = ParseSidecar(text);
    change(entries);
    const std::string updated = FormatSidecar(entries);
    // Identical text skips the write entirely.
    if (updated != text) {
      std::size_t done = 0;
      while (done < updated.size()) {
        const ssize_t n = pwrite(fd, updated.data() + done, updated.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        // A zero-byte write stops the loop instead of spinning.
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      // Truncation cuts off old bytes when the new text is shorter, e.g. 40 old bytes and 25 new
      // ones leave a 25-byte file.
      if (done != updated.size() || ftruncate(fd, static_cast<off_t>(updated.size())) != 0) {
        status = Error{ErrorFromErrno(errno)};
      }
    }
  }
  close(fd);  // also releases the lock
  return status;
}

void Store(Entries& entries, const std::string& name, const Metadata& data) {
  // An all-empty Metadata erases the record instead of writing "name\t-\t-".
  if (data == Metadata{}) {
    entries.erase(name);
  } else {
    entries[name] = data;
  }
}

Status WriteSidecarEntry(const std::filesystem::path& file, const Metadata& data) {
  const std::string name = file.filename().string();
  // A sidecar is created only when there is something to store, so clearing metadata never creates
  // one.
  return UpdateSidecar(file.parent_path(), data != Metadata{}, [&](Entries& entries) { Store(entries, name, data); });
}

}  // namespace

Metadata MetadataStore::Read(const std::filesystem::path& file, int fd) const {
  if (mode_ == AttributeStore::Sidecar) return ReadSidecarEntry(file);
  Metadata data;
  std::string text;
  // Unsupported on the first attribute switches the whole read to the sidecar; Missing or Failed
  // leave attributes empty but still try the creation time, and unparsable text also counts as
  // nothing stored.
  switch (GetXattr(file, fd, kAttributesXattr, text)) {
    case XattrRead::Unsupported: return ReadSidecarEntry(file);
    case XattrRead::Found: data.attributes = ParseNumber<std::uint32_t>(text); break;
    default: break;
  }
  if (GetXattr(file, fd, kCreatedXattr, text) == XattrRead::Found) data.created = ParseNumber<std::uint64_t>(text);
  return data;
}

Status MetadataStore::Write(const std::filesystem::path& file, const Metadata& data, int fd) const {
  // An empty optional removes the matching extended attribute.
  if (mode_ == AttributeStore::Sidecar) return WriteSidecarEntry(file, data);
  int err = SetXattr(file, fd, kAttributesXattr, data.attributes);
  if (err == 0) err = SetXattr(file, fd, kCreatedXattr, data.created);
  // The sidecar is used only when the host refuses extended attributes; other errors are returned
  // as Windows codes.
  if (Unsupported(err)) return WriteSidecarEntry(file, data);
  return err == 0 ? Status() : Status(Error{ErrorFromErrno(err)});
}

void MetadataStore::Forget(const std::filesystem::path& file) const {
  const std::string name = file.filename().string();
  (void)UpdateSidecar(file.parent_path(), false, [&](Entries& entries) { entries.erase(name); });
}

void MetadataStore::Move(const std::filesystem::path& from, const std::filesystem::path& to) const {
  const std::string fromName = from.filename().string();
  std::optional<Metadata> moved;
  (void)UpdateSidecar(from.parent_path(), false, [&](Entries& entries) {
    if (auto it = entries.find(fromName); it != entries.end()) {
      moved = it->second;
      entries.erase(it);
    }
  });
  if (moved) {
    (void)WriteSidecarEntry(to, *moved);
  } else {
    Forget(to);  // a replaced destination's record must not stick to the new file
  }
}

}  // namespace platform::fs
