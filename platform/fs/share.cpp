#include "platform/fs/share.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/fs/fs.h"

namespace platform::fs::share {

namespace {

// The lock bytes: 2^62 and up, where no file's data ever reaches.
constexpr off_t kBase = off_t{1} << 62;
enum Slot : off_t { kHasRead, kHasWrite, kDeniesRead, kDeniesWrite, kDeniesDelete };

bool LockSlot(int fd, Slot slot) {
  struct flock fl {};
  fl.l_type = F_RDLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = kBase + slot;
  fl.l_len = 1;
  return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// Whether another open file holds the slot (the caller's own locks never count).
bool HeldByOther(int fd, Slot slot) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = kBase + slot;
  fl.l_len = 1;
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

}  // namespace

Status Acquire(int fd, std::uint32_t access, std::uint32_t shareMode) {
  const bool read = access & GENERIC_READ, write = access & GENERIC_WRITE;
  if (!read && !write) return {};  // a handle without data access neither checks nor denies
  const bool shareRead = shareMode & FILE_SHARE_READ, shareWrite = shareMode & FILE_SHARE_WRITE,
             shareDelete = shareMode & FILE_SHARE_DELETE;

  // Take our own locks first, then look for others: a racing open sees ours as we see its.
  const std::pair<bool, Slot> mine[] = {{read, kHasRead},
                                        {write, kHasWrite},
                                        {!shareRead, kDeniesRead},
                                        {!shareWrite, kDeniesWrite},
                                        {!shareDelete, kDeniesDelete}};
  for (const auto& [wanted, slot] : mine) {
    if (wanted && !LockSlot(fd, slot)) return Error{ErrorFromErrno(errno)};
  }
  const std::pair<bool, Slot> conflicts[] = {{read, kDeniesRead},
                                             {write, kDeniesWrite},
                                             {!shareRead, kHasRead},
                                             {!shareWrite, kHasWrite}};
  for (const auto& [applies, slot] : conflicts) {
    if (applies && HeldByOther(fd, slot)) return Error{ERROR_SHARING_VIOLATION};
  }
  return {};
}

Status CheckDeleteAllowed(const std::filesystem::path& file) {
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return {};  // nothing this module could have opened
  const bool busy = HeldByOther(fd, kDeniesDelete);
  close(fd);
  return busy ? Status(Error{ERROR_SHARING_VIOLATION}) : Status();
}

}  // namespace platform::fs::share
