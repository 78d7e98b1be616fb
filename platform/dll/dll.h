#pragma once
// Libraries loaded at run time by their Windows name, and calls of their functions with a
// list of 32-bit integer and string arguments.
//
// A "DLL" of a machine is a host shared object: the file at the mapped path when it is one,
// else a shared object of the same base name beside it ("tools.so" or "libtools.so" for
// "C:\x\tools.dll"). Calls go through libffi with the host's C calling convention: integers
// are passed as 32-bit values and strings as pointers to NUL-terminated copies, so a library
// written for these calls takes `int32_t` and `const char*` parameters.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs/fs.h"

namespace platform::dll {

// The system's error numbers for failed loads and look-ups.
inline constexpr fs::ErrorCode ERROR_MOD_NOT_FOUND = 126;
inline constexpr fs::ErrorCode ERROR_PROC_NOT_FOUND = 127;
inline constexpr fs::ErrorCode ERROR_BAD_EXE_FORMAT = 193;

class Library {
 public:
  Library() = default;
  Library(Library&& other) noexcept;
  Library& operator=(Library&& other) noexcept;
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  ~Library();  // frees the library

  // Loads a library of a machine by its Windows path. A name without an extension gets
  // ".dll"; a bare name is looked for in each of `searchFolders` (Windows paths), then in
  // the machine's system and Windows folders. ERROR_MOD_NOT_FOUND when no file is there,
  // ERROR_BAD_EXE_FORMAT when the files there are not shared objects the host can load
  // (LastLoadError tells why).
  static fs::Result<Library> Load(const fs::FileSystem& files, std::u16string_view path,
                                  const std::vector<std::u16string>& searchFolders = {});

  bool IsLoaded() const { return handle_ != nullptr; }
  // The address of an exported function, or null (ERROR_PROC_NOT_FOUND for the caller).
  void* Function(std::string_view name) const;
  // The host file that was loaded.
  const std::string& HostPath() const { return hostPath_; }

 private:
  void* handle_ = nullptr;
  std::string hostPath_;
};

// The host loader's message for the last failed Load of this thread ("" when none).
std::string LastLoadError();

// One argument of a call.
struct Argument {
  bool isString = false;
  std::int32_t integer = 0;
  std::string text;  // bytes passed as a NUL-terminated copy (a NUL inside ends it early)

  static Argument Integer(std::int32_t value) { return Argument{false, value, {}}; }
  static Argument String(std::string value) { return Argument{true, 0, std::move(value)}; }
  bool operator==(const Argument&) const = default;
};

// Calls a function with the arguments in order and gives its 32-bit integer result.
std::int32_t CallInteger(void* function, const std::vector<Argument>& arguments);
// Calls a function with the arguments in order and gives the pointer it returns.
void* CallPointer(void* function, const std::vector<Argument>& arguments);
// Calls a function of one pointer parameter that returns nothing (such as a library's own
// "free" function).
void CallWithPointer(void* function, void* pointer);

}  // namespace platform::dll
