#pragma once
// Outcomes of file-system calls: Windows error codes, and the small result types that carry
// them. Every call of this module reports failure through its return value (never through a
// thread-wide "last error"), so a caller reads the code right where it happened.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace platform::fs {

using ErrorCode = std::uint32_t;

// The system's error numbers for the failures this module reports.
inline constexpr ErrorCode ERROR_SUCCESS = 0;
inline constexpr ErrorCode ERROR_FILE_NOT_FOUND = 2;
inline constexpr ErrorCode ERROR_PATH_NOT_FOUND = 3;
inline constexpr ErrorCode ERROR_TOO_MANY_OPEN_FILES = 4;
inline constexpr ErrorCode ERROR_ACCESS_DENIED = 5;
inline constexpr ErrorCode ERROR_INVALID_HANDLE = 6;
inline constexpr ErrorCode ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr ErrorCode ERROR_NOT_SAME_DEVICE = 17;
inline constexpr ErrorCode ERROR_NO_MORE_FILES = 18;
inline constexpr ErrorCode ERROR_WRITE_PROTECT = 19;
inline constexpr ErrorCode ERROR_GEN_FAILURE = 31;
inline constexpr ErrorCode ERROR_SHARING_VIOLATION = 32;
inline constexpr ErrorCode ERROR_FILE_EXISTS = 80;
inline constexpr ErrorCode ERROR_INVALID_PARAMETER = 87;
inline constexpr ErrorCode ERROR_DISK_FULL = 112;
inline constexpr ErrorCode ERROR_INVALID_NAME = 123;
inline constexpr ErrorCode ERROR_NEGATIVE_SEEK = 131;
inline constexpr ErrorCode ERROR_DIR_NOT_EMPTY = 145;
inline constexpr ErrorCode ERROR_BAD_PATHNAME = 161;
inline constexpr ErrorCode ERROR_ALREADY_EXISTS = 183;
inline constexpr ErrorCode ERROR_FILENAME_EXCED_RANGE = 206;
inline constexpr ErrorCode ERROR_FILE_TOO_LARGE = 223;
inline constexpr ErrorCode ERROR_DIRECTORY = 267;
inline constexpr ErrorCode ERROR_CANT_RESOLVE_FILENAME = 1921;

// The Windows error code for a host errno value (ENOENT gives ERROR_FILE_NOT_FOUND; callers
// that can tell a missing folder from a missing file decide between 2 and 3 themselves).
ErrorCode ErrorFromErrno(int err);

// "ERROR_FILE_NOT_FOUND" for 2, "error 1234" for numbers this module does not use.
std::string ErrorName(ErrorCode code);

// A failure: what a function returns to say it did not work.
struct Error {
  ErrorCode code;
};

// The outcome of a call that gives no value.
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(Error error) : code_(error.code) {}

  bool ok() const { return code_ == ERROR_SUCCESS; }
  explicit operator bool() const { return ok(); }
  ErrorCode error() const { return code_; }

 private:
  ErrorCode code_ = ERROR_SUCCESS;
};

// The outcome of a call that gives a value: the value, or the error code.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}
  Result(Error error) : code_(error.code == ERROR_SUCCESS ? ERROR_GEN_FAILURE : error.code) {}

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  ErrorCode error() const { return code_; }
  Status status() const { return ok() ? Status() : Status(Error{code_}); }

  // Reading the value of a failed result is a bug of the caller.
  T& value() & { Check(); return *value_; }
  const T& value() const& { Check(); return *value_; }
  T&& value() && { Check(); return std::move(*value_); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

 private:
  void Check() const {
    if (!value_) throw std::logic_error("value of a failed result read: " + ErrorName(code_));
  }

  std::optional<T> value_;
  ErrorCode code_ = ERROR_SUCCESS;
};

}  // namespace platform::fs
