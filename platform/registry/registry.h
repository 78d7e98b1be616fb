#pragma once
// A machine's registry: keys and typed values kept in one SQLite database file per machine
// (write-ahead log, so several processes may read and write it at once).
//
// Key paths are UTF-16 with backslash separators, relative to one of the root keys. Empty
// components (a leading, trailing or doubled backslash) are ignored, so "Software\X\" is
// "Software\X".
// Key and value names compare without regard to case and keep the spelling they were
// created with. Value data is kept as the exact bytes stored: a REG_SZ written by a
// single-byte program stays single-byte text with its one NUL, one written by a wide
// program stays UTF-16LE with its two-byte NUL.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform::registry {

enum class Root : std::uint8_t { ClassesRoot, CurrentUser, LocalMachine, Users };

// Value types with the numbers the system gives them.
enum ValueType : std::uint32_t {
  REG_NONE = 0,
  REG_SZ = 1,
  REG_EXPAND_SZ = 2,
  REG_BINARY = 3,
  REG_DWORD = 4,
  REG_DWORD_BIG_ENDIAN = 5,
  REG_LINK = 6,
  REG_MULTI_SZ = 7,
  REG_QWORD = 11,
};

struct Value {
  std::u16string name;  // empty for the key's default value
  std::uint32_t type = REG_NONE;
  std::vector<std::uint8_t> data;
};

// A database file that exists but is not a registry hive, or cannot be opened; also any
// later failure of the store (disk full, file removed). The message names the file.
class HiveError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A key or value name the system could not hold, refused before anything is written. A
// HiveError, so callers that handle a failing store handle it too.
class NameError : public HiveError {
 public:
  using HiveError::HiveError;
};

// The system's limits: a key name (one part of a key path) has 1 to 255 characters, a path at
// most 512 levels, a value name at most 16,383 characters, and neither holds a NUL. Other
// characters, "." and ".." included, are plain characters of a name (a key path has no
// parent steps); empty parts of a path are skipped.
inline constexpr std::size_t kMaxKeyNameLength = 255;
inline constexpr std::size_t kMaxKeyDepth = 512;
inline constexpr std::size_t kMaxValueNameLength = 16383;
// What is wrong with a key path or value name to be written, in words ("a key name of 300
// characters is longer than 255"); nothing when it may be written.
std::optional<std::string> KeyPathProblem(std::u16string_view key);
std::optional<std::string> ValueNameProblem(std::u16string_view name);

// The names of the root keys as the system writes them ("HKEY_LOCAL_MACHINE") and their
// usual short forms ("HKLM"), in either case.
std::optional<Root> ParseRootName(std::u16string_view name);
std::u16string RootName(Root root);

// One change of a batch given to Hive::Apply.
struct Change {
  enum class Kind : std::uint8_t { CreateKey, DeleteKey, SetValue, DeleteValue };
  Kind kind = Kind::CreateKey;
  Root root = Root::LocalMachine;
  std::u16string key;
  Value value;  // SetValue: the value; DeleteValue: only its name is used
};

// All methods may be called from several threads; several processes may open the same file.
// Every change is atomic, and a writer waits for another process's write to finish instead of
// failing.
class Hive {
 public:
  // Opens the hive file, creating it when it does not exist. A file that exists but is not a
  // hive is refused with HiveError and left untouched.
  static std::unique_ptr<Hive> Open(const std::filesystem::path& file);
  virtual ~Hive() = default;

  virtual const std::filesystem::path& File() const = 0;

  // Keys. CreateKey creates missing parents too and succeeds when the key exists. Writing
  // calls (CreateKey, SetValue, Apply) refuse names over the system's limits with NameError.
  // DeleteKey removes the key with all its subkeys and values. An empty path is the root key
  // itself, which always exists and cannot be deleted.
  virtual bool KeyExists(Root root, std::u16string_view key) = 0;
  virtual void CreateKey(Root root, std::u16string_view key) = 0;
  virtual bool DeleteKey(Root root, std::u16string_view key) = 0;

  // Values. SetValue creates the key when it is missing. Query returns nothing when the key
  // or the value is missing.
  virtual std::optional<Value> QueryValue(Root root, std::u16string_view key, std::u16string_view name) = 0;
  virtual void SetValue(Root root, std::u16string_view key, const Value& value) = 0;
  virtual bool DeleteValue(Root root, std::u16string_view key, std::u16string_view name) = 0;

  // Enumeration. Subkeys come sorted by name without regard to case, values in the order in
  // which they were first created. A missing key gives nothing.
  virtual std::optional<std::vector<std::u16string>> Subkeys(Root root, std::u16string_view key) = 0;
  virtual std::optional<std::vector<Value>> Values(Root root, std::u16string_view key) = 0;
  // The stored spelling of an existing key's path ("Software\Microsoft"), for export.
  virtual std::optional<std::u16string> KeySpelling(Root root, std::u16string_view key) = 0;

  // Applies the changes in order as one: other processes see all of them or none, and when
  // one fails (HiveError) none is kept. Deleting a missing key or value is not a failure.
  virtual void Apply(const std::vector<Change>& changes) = 0;
};

// Value helpers: REG_SZ data written by a wide program (UTF-16LE with its NUL), by a
// single-byte program (the bytes with one NUL), and REG_DWORD data.
Value WideString(std::u16string name, std::u16string_view text, std::uint32_t type = REG_SZ);
Value AnsiString(std::u16string name, std::string_view bytes, std::uint32_t type = REG_SZ);
Value Dword(std::u16string name, std::uint32_t number);
// Reads REG_SZ/REG_EXPAND_SZ data as text: UTF-16LE up to the first NUL.
std::u16string DataAsWideString(const std::vector<std::uint8_t>& data);
std::optional<std::uint32_t> DataAsDword(const Value& value);

}  // namespace platform::registry
