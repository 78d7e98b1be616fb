/*
 * Holds the keyboard's rows and handles layout files. ParseLayout splits a layout file's bytes
 * into rows of UTF-16 keys. ReadLayoutFile checks the file's size before it reads and parses it
 * with the device's code page, and the resulting rows go to Keyboard::SetRows. ListLayouts and
 * InstallShippedLayouts work on the same "keyboardlayouts" folder under the program directory.
 * Widen and Narrow convert file names byte for byte, without any code page.
 */
#include "brindle/search/keyboard.h"

#include <fstream>
#include <iterator>

#include "brindle/core/exceptions.h"
#include "brindle/core/program.h"
#include "brindle/core/resource.h"
#include "platform/machine/machine.h"
#include "platform/text/text.h"
#include "platform/win/resources.h"
#include "platform/win/window.h"

namespace BRN {

namespace {

// Maps each byte to the unit of the same value, with no code page involved. For example, byte 0xE9
// becomes U+00E9 and ASCII stays unchanged.
std::u16string Widen(const std::string& narrow) {
  std::u16string wide;
  for (char c : narrow) wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
  return wide;
}

// Keeps only the low byte of each unit. For example, U+0141 becomes 0x41, so distinct wide names
// can narrow to the same string.
std::string Narrow(std::u16string_view wide) {
  std::string narrow;
  for (char16_t c : wide) narrow.push_back(static_cast<char>(c & 0xFF));
  return narrow;
}

}  // namespace

Keyboard::Keyboard() { SetRows(BuiltInRows()); }

std::vector<std::u16string> Keyboard::BuiltInRows() { return {u"qwertyuiop", u"asdfghjkl", u"zxcvbnm"}; }

void Keyboard::SetRows(const std::vector<std::u16string>& newRows) {
  // Clears first, so a call replaces the rows rather than appending to them.
  rows.clear();
  for (const std::u16string& row : newRows) rows.emplace_back(row.begin(), row.end());
}

int Keyboard::GetRowCount() const { return static_cast<int>(rows.size()); }

// at() throws std::out_of_range for an index outside 0..GetRowCount()-1.
const std::vector<char16_t>& Keyboard::GetRow(int index) const { return rows.at(static_cast<std::size_t>(index)); }

std::vector<std::u16string> ParseLayout(std::string_view bytes, unsigned codePage) {
  std::vector<std::u16string> rows;
  for (;;) {
    std::size_t stop = bytes.find('\n');
    std::string_view line = bytes.substr(0, stop);
    // A carriage return is dropped only when a "\n" follows it. For example, "a\r\nb\n" gives "a",
    // "b" and "", while a last line "c\r" keeps its "\r".
    if (stop != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::u16string row = platform::text::AnsiToWide(line, codePage);
    // The cut counts UTF-16 units after conversion, not bytes of the file.
    if (row.size() > kMaxLayoutRowKeys) row.resize(kMaxLayoutRowKeys);
    rows.push_back(std::move(row));
    if (stop == std::string_view::npos) break;
    // Skips the newline itself, so the next line starts after it.
    bytes.remove_prefix(stop + 1);
  }
  return rows;
}

std::vector<std::u16string> ReadLayoutFile(const std::string& path) {
  std::filesystem::path host = HostPathOf(path);
  std::error_code ec;
  // Passing ec keeps is_regular_file from throwing. A path with no host equivalent and a path that
  // is missing or not a regular file get the same exception.
  if (host.empty() || !std::filesystem::is_regular_file(host, ec)) throw IOException(u"Could not read file");
  std::uintmax_t size = std::filesystem::file_size(host, ec);
  // A file_size error and a file larger than 64 KiB are both reported as unreadable.
  if (ec || size > kMaxLayoutFileSize) throw IOException(u"Could not read file");
  std::ifstream in(host, std::ios::binary);
  if (!in) throw IOException(u"Could not read file");
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return ParseLayout(bytes, platform::machine::Machine::Device().AnsiCodePage());
}

std::string LayoutPath(const std::string& name) { return ProgramDirectory() + "keyboardlayouts\\" + name + ".keyboard"; }

std::vector<std::string> ListLayouts() {
  std::vector<std::string> names;
  auto& files = platform::machine::Machine::Device().Files();
  auto find = files.FindFirst(Widen(ProgramDirectory() + "keyboardlayouts\\*.keyboard"));
  // Without a match or a folder, the list is empty.
  if (!find) return names;
  platform::fs::Find search = std::move(find).value();
  do {
    const std::u16string& file = search.Current().name;
    // Cuts at the last '.', so "azerty.keyboard" gives "azerty". If there is no '.', rfind returns
    // npos and the whole name is kept.
    names.push_back(Narrow(std::u16string_view(file).substr(0, file.rfind(u'.'))));
  } while (search.Next().ok());
  return names;
}

bool InstallShippedLayouts() {
  using namespace platform::win;
  struct Shipped {
    WORD resource;
    const char* name;
  };
  static const Shipped kShipped[] = {{IDR_LAYOUT_AZERTY, "azerty"}, {IDR_LAYOUT_DVORAK, "dvorak"}};
  auto& files = platform::machine::Machine::Device().Files();
  const std::u16string folder = Widen(ProgramDirectory() + "keyboardlayouts");
  bool allWritten = true;
  for (const Shipped& layout : kShipped) {
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(layout.resource), RT_RCDATA);
    const void* data = found ? LockResource(LoadResource(module, found)) : nullptr;
    // A missing resource is skipped without making the result false.
    if (!data) continue;  // a program built without them
    const std::u16string path = folder + u"\\" + Widen(layout.name) + u".keyboard";
    // An existing file is kept even if its content differs from the resource.
    if (files.Exists(path)) continue;
    // A folder that cannot be created stops the whole install, leaving later layouts unwritten.
    if (!files.CreateDirectories(folder).ok()) return false;
    // CREATE_NEW fails if the file has appeared since the Exists check; that counts as not
    // written.
    auto file = files.Open(path, platform::fs::GENERIC_WRITE, 0, platform::fs::CREATE_NEW);
    if (!file) {
      allWritten = false;
      continue;
    }
    const DWORD size = SizeofResource(module, found);
    if (!file.value().Write(data, size).ok() || !file.value().Close().ok()) {
      allWritten = false;
      // The handle is dropped before DeleteFile so the file is no longer held open.
      file.value() = {};
      (void)files.DeleteFile(path);  // no half layout left behind
    }
  }
  return allWritten;
}

}  // namespace BRN
