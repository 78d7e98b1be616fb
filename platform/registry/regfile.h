#pragma once
// .reg files as the system's registry editor writes them: the first line
// "Windows Registry Editor Version 5.00", then [key] lines each followed by its values.
//
//   [HKEY_CURRENT_USER\Software\X]       creates the key     [-HKEY_...\X] deletes it, recursively
//   "name"="text"   @="default"          REG_SZ (escapes \\ and \")
//   "n"=dword:0000002a                   REG_DWORD
//   "n"=hex:01,02                        REG_BINARY
//   "n"=hex(7):61,00,00,00,\             any type by its number; a trailing backslash continues
//     00,00                              the list on the next line
//   "n"=-                                deletes the value
//
// Files are written in UTF-16LE with a byte-order mark and CRLF line ends; they are read in
// UTF-16LE with a byte-order mark or in UTF-8 (with or without one).
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/registry.h"

namespace platform::registry {

// A .reg file that cannot be read or written. Line() is the 1-based line of the fault, or 0
// when the fault is not on one line.
class RegFileError : public std::runtime_error {
 public:
  RegFileError(std::size_t line, const std::string& what);
  std::size_t Line() const { return line_; }

 private:
  std::size_t line_;
};

// The changes a whole .reg file describes, in file order. Throws RegFileError at the first
// malformed line.
std::vector<Change> ParseRegFile(std::string_view bytes);

// The .reg file of a key with its values and all its subkeys (depth first, subkeys in their
// enumeration order), as the registry editor exports it; nothing when the key is missing.
// Throws RegFileError for a name a .reg file cannot hold (one with a line break).
std::optional<std::string> ExportRegFile(Hive& hive, Root root, std::u16string_view key);

// Reads a whole .reg file and applies it as one batch: all of it, or nothing when a line is
// malformed (RegFileError) or the hive fails (HiveError).
void ImportRegFile(Hive& hive, std::string_view bytes);

}  // namespace platform::registry
