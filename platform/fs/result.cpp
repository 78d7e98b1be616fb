/*
 * Translates host errno values into the Windows error codes this module reports, and turns those
 * codes back into their constant names. ErrorFromErrno folds several host causes onto one code,
 * and ErrorName gives the readable name that Result prints when a failed value is read and that
 * the tests compare.
 */
#include "platform/fs/result.h"

#include <cerrno>

namespace platform::fs {

// The mapping is many to one. EACCES, EPERM, EISDIR, EBUSY and ETXTBSY all become
// ERROR_ACCESS_DENIED. ENOENT always gives ERROR_FILE_NOT_FOUND (2) and ENOTDIR gives
// ERROR_PATH_NOT_FOUND (3). An errno of 0 gives ERROR_SUCCESS, not a failure code.
ErrorCode ErrorFromErrno(int err) {
  switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EBUSY:
    case ETXTBSY: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case EFBIG: return ERROR_FILE_TOO_LARGE;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ELOOP: return ERROR_CANT_RESOLVE_FILENAME;
    case EROFS: return ERROR_WRITE_PROTECT;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM:
    case ENOLCK: return ERROR_NOT_ENOUGH_MEMORY;
    case EBADF: return ERROR_INVALID_HANDLE;
    case EINVAL:
    case EOVERFLOW: return ERROR_INVALID_PARAMETER;
    // Every errno not listed above, for example EIO, becomes ERROR_GEN_FAILURE (31), so callers
    // cannot tell those causes apart by code.
    default: return ERROR_GEN_FAILURE;
  }
}

// Each constant declared in result.h has its own case here, so every code the module can return
// prints by name.
std::string ErrorName(ErrorCode code) {
  switch (code) {
    case ERROR_SUCCESS: return "ERROR_SUCCESS";
    case ERROR_FILE_NOT_FOUND: return "ERROR_FILE_NOT_FOUND";
    case ERROR_PATH_NOT_FOUND: return "ERROR_PATH_NOT_FOUND";
    case ERROR_TOO_MANY_OPEN_FILES: return "ERROR_TOO_MANY_OPEN_FILES";
    case ERROR_ACCESS_DENIED: return "ERROR_ACCESS_DENIED";
    case ERROR_INVALID_HANDLE: return "ERROR_INVALID_HANDLE";
    case ERROR_NOT_ENOUGH_MEMORY: return "ERROR_NOT_ENOUGH_MEMORY";
    case ERROR_NOT_SAME_DEVICE: return "ERROR_NOT_SAME_DEVICE";
    case ERROR_NO_MORE_FILES: return "ERROR_NO_MORE_FILES";
    case ERROR_WRITE_PROTECT: return "ERROR_WRITE_PROTECT";
    case ERROR_GEN_FAILURE: return "ERROR_GEN_FAILURE";
    case ERROR_SHARING_VIOLATION: return "ERROR_SHARING_VIOLATION";
    case ERROR_FILE_EXISTS: return "ERROR_FILE_EXISTS";
    case ERROR_INVALID_PARAMETER: return "ERROR_INVALID_PARAMETER";
    case ERROR_DISK_FULL: return "ERROR_DISK_FULL";
    case ERROR_INVALID_NAME: return "ERROR_INVALID_NAME";
    case ERROR_NEGATIVE_SEEK: return "ERROR_NEGATIVE_SEEK";
    case ERROR_DIR_NOT_EMPTY: return "ERROR_DIR_NOT_EMPTY";
    case ERROR_BAD_PATHNAME: return "ERROR_BAD_PATHNAME";
    case ERROR_ALREADY_EXISTS: return "ERROR_ALREADY_EXISTS";
    case ERROR_FILENAME_EXCED_RANGE: return "ERROR_FILENAME_EXCED_RANGE";
    case ERROR_FILE_TOO_LARGE: return "ERROR_FILE_TOO_LARGE";
    case ERROR_DIRECTORY: return "ERROR_DIRECTORY";
    case ERROR_CANT_RESOLVE_FILENAME: return "ERROR_CANT_RESOLVE_FILENAME";
    // Numbers without a constant print in decimal, for example 1234 gives "error 1234".
    default: return "error " + std::to_string(code);
  }
}

}  // namespace platform::fs
