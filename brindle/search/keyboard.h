#pragma once
// The keyboard's rows, the typed search, and the layout files in the program's folder
// ("keyboardlayouts\<name>.keyboard"): one row a line, every character of a line one key.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace BRN {

// The characters one tap may have meant, in the order their keys were found.
using KeyGroup = std::vector<char16_t>;
// The typed search: one group a tap, oldest first.
using TypedKeys = std::vector<KeyGroup>;

class Keyboard {
 public:
  // The built-in rows "qwertyuiop", "asdfghjkl", "zxcvbnm".
  Keyboard();
  static std::vector<std::u16string> BuiltInRows();
  virtual ~Keyboard() = default;

  // One row a string, in order; an empty string is an empty row.
  void SetRows(const std::vector<std::u16string>& rows);
  int GetRowCount() const;
  const std::vector<char16_t>& GetRow(int index) const;

 private:
  std::vector<std::vector<char16_t>> rows;
};

// A layout file is refused (as unreadable) above this size.
inline constexpr std::size_t kMaxLayoutFileSize = 64 * 1024;
// A row keeps at most this many keys (the conversion buffer's size less its terminator).
inline constexpr std::size_t kMaxLayoutRowKeys = 4095;

// The rows of a layout file's bytes: split at "\n" (a carriage return before it goes, as
// the device's text-mode reading drops it), nothing else trimmed, so a final "\n" gives a
// final empty row. Each line is converted from the code page and cut to kMaxLayoutRowKeys.
std::vector<std::u16string> ParseLayout(std::string_view bytes, unsigned codePage);

// Reads a layout file at a device path (narrow, as ProgramDirectory makes it) with the
// device's ANSI code page. IOException "Could not read file" when it cannot be opened or is
// larger than kMaxLayoutFileSize.
std::vector<std::u16string> ReadLayoutFile(const std::string& path);

// The layout file of a setting's name: program directory + "keyboardlayouts\" + name +
// ".keyboard".
std::string LayoutPath(const std::string& name);

// The names of the layout files in the program's "keyboardlayouts" folder, in the order the
// file system gives them; each is the file name up to its last ".", each UTF-16 unit cut to
// its low byte.
std::vector<std::string> ListLayouts();

// Writes the layouts that come with the program (resources of the program) into the
// program's "keyboardlayouts" folder where they are missing; a file that is there is left
// as it is. False when one could not be written.
bool InstallShippedLayouts();

}  // namespace BRN
