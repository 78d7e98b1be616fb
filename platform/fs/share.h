#pragma once
// Share modes between open files, kept as open-file-description locks on bytes far beyond
// any file's end. Each open handle holds a shared lock on one byte per access it has and
// per access it denies to others; an open conflicts when another handle holds a byte that
// says otherwise. These locks belong to the open file, not the process, so they work the
// same between two handles of one process and between processes, and go away with the
// handle (even when its process dies).
#include <cstdint>
#include <filesystem>

#include "platform/fs/result.h"

namespace platform::fs::share {

// Takes the locks of a new handle on fd (which must be open for reading) and checks them
// against every other handle of the file: ERROR_SHARING_VIOLATION on a conflict, in which
// case the caller closes fd. When two conflicting opens race, both may fail; never both
// succeed.
Status Acquire(int fd, std::uint32_t access, std::uint32_t shareMode);

// Whether the file may be deleted or renamed: ERROR_SHARING_VIOLATION while a handle that
// does not share deletion is open on it.
Status CheckDeleteAllowed(const std::filesystem::path& file);

}  // namespace platform::fs::share
