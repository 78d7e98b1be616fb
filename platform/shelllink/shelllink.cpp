/*
 * Serialises a ShellLink into the binary shell-link layout. The output starts with a 0x4C-byte
 * header holding the flags and the target's attributes, times and size. For drive-letter targets a
 * LinkInfo block follows, then counted UTF-16 strings for each flag set, then a zero terminal
 * block. All integers are written little-endian by the U16/U32/U64 helpers. WriteShellLink looks
 * up the target's file info, formats the bytes and writes them, deleting the file again if the
 * write fails.
 */
#include "platform/shelllink/shelllink.h"

#include <algorithm>

#include "platform/text/text.h"

namespace platform::shell {

namespace {

// Link flags.
constexpr std::uint32_t kHasLinkInfo = 0x02;
constexpr std::uint32_t kHasName = 0x04;
constexpr std::uint32_t kHasRelativePath = 0x08;
constexpr std::uint32_t kHasWorkingDir = 0x10;
constexpr std::uint32_t kHasArguments = 0x20;
constexpr std::uint32_t kHasIconLocation = 0x40;
constexpr std::uint32_t kIsUnicode = 0x80;

constexpr std::uint32_t kHeaderSize = 0x4C;
// The class identifier of shell links, 00021401-0000-0000-C000-000000000046, as stored.
constexpr unsigned char kLinkClsid[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                          0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
constexpr std::uint32_t kDriveFixed = 3;
// The count field is 16 bits, so longer strings are cut to 65535 UTF-16 units.
constexpr std::size_t kMaxCountedChars = 0xFFFF;

// Low byte first: 0x1234 is written as 0x34, 0x12.
void U16(std::string& out, std::uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}
void U32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void U64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void Utf16(std::string& out, std::u16string_view text) {
  for (char16_t c : text) U16(out, static_cast<std::uint16_t>(c));
}
// Overwrites a placeholder written earlier, such as a block's size, once the final length is
// known. The four bytes at at must already exist.
void SetU32(std::string& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A counted string of the string data: a u16 count of UTF-16 units, then the units.
void CountedString(std::string& out, std::u16string_view text) {
  text = text.substr(0, kMaxCountedChars);
  U16(out, static_cast<std::uint16_t>(text.size()));
  Utf16(out, text);
}

// Only "X:\\..." counts as local. "C:" alone, "C:file" and UNC paths fail here, so FormatShellLink
// stores them as a relative path instead.
bool HasDrive(std::u16string_view path) {
  return path.size() >= 3 && ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z')) &&
         path[1] == u':' && path[2] == u'\\';
}

// The location of a local target: its volume (a fixed drive without label) and its path, in
// the code page and in UTF-16.
std::string LinkInfo(std::u16string_view path, unsigned codePage) {
  constexpr std::uint32_t headerSize = 0x24;  // with the Unicode offsets
  std::string volume;
  U32(volume, 0);  // size, set below
  U32(volume, kDriveFixed);
  U32(volume, 0);     // serial number
  U32(volume, 0x10);  // the label follows the four fields
  volume += '\0';     // empty label
  SetU32(volume, 0, static_cast<std::uint32_t>(volume.size()));

  std::string ansiPath = text::WideToAnsi(path, codePage);
  // The ANSI path ends at its first zero byte, so the offsets below match what is actually stored.
  ansiPath.erase(std::find(ansiPath.begin(), ansiPath.end(), '\0'), ansiPath.end());

  // Example for "C:\\a": the volume block is 17 bytes, so the base path sits at 36 + 17 = 53. The
  // suffix goes at 53 + 4 + 1 = 58, and the Unicode path at 59, rounded up to 60. The Unicode
  // suffix follows at 60 + 5 × 2 = 70, giving a 72-byte block.
  const std::uint32_t volumeOffset = headerSize;
  const std::uint32_t basePathOffset = volumeOffset + static_cast<std::uint32_t>(volume.size());
  const std::uint32_t suffixOffset = basePathOffset + static_cast<std::uint32_t>(ansiPath.size()) + 1;
  std::uint32_t unicodeBaseOffset = suffixOffset + 1;
  unicodeBaseOffset += unicodeBaseOffset % 2;  // UTF-16 text starts on an even offset
  const std::uint32_t unicodeSuffixOffset = unicodeBaseOffset + static_cast<std::uint32_t>(path.size() + 1) * 2;

  std::string info;
  U32(info, 0);  // size, set below
  U32(info, headerSize);
  U32(info, 0x1);  // VolumeIDAndLocalBasePath
  U32(info, volumeOffset);
  U32(info, basePathOffset);
  U32(info, 0);  // no network location
  U32(info, suffixOffset);
  U32(info, unicodeBaseOffset);
  U32(info, unicodeSuffixOffset);
  info += volume;
  info += ansiPath;
  info += '\0';
  info += '\0';  // empty common path suffix
  // Adds the pad byte that the even rounding of unicodeBaseOffset left, so the UTF-16 path lands
  // at that offset.
  if (info.size() < unicodeBaseOffset) info += '\0';
  Utf16(info, path);
  U16(info, 0);
  U16(info, 0);  // empty suffix
  SetU32(info, 0, static_cast<std::uint32_t>(info.size()));
  return info;
}

}  // namespace

// NULs cut the target short. A drive-letter target gets a LinkInfo block; any other non-empty
// target is stored as a relative path string. The strings follow in a fixed order (name, relative
// path, working directory, arguments, icon location), each present only when its flag bit was set
// above.
std::string FormatShellLink(const ShellLink& link, const std::optional<fs::FileInfo>& target, unsigned codePage) {
  std::u16string targetPath = link.target;
  targetPath.erase(std::find(targetPath.begin(), targetPath.end(), u'\0'), targetPath.end());
  const bool local = HasDrive(targetPath);

  std::uint32_t flags = kIsUnicode;
  if (local) flags |= kHasLinkInfo;
  if (!link.description.empty()) flags |= kHasName;
  if (!local && !targetPath.empty()) flags |= kHasRelativePath;
  if (!link.workingDirectory.empty()) flags |= kHasWorkingDir;
  if (!link.arguments.empty()) flags |= kHasArguments;
  if (!link.iconLocation.empty()) flags |= kHasIconLocation;

  std::string out;
  U32(out, kHeaderSize);
  out.append(reinterpret_cast<const char*>(kLinkClsid), sizeof kLinkClsid);
  U32(out, flags);
  U32(out, target ? target->attributes : 0);
  U64(out, target ? target->times.creation : 0);
  U64(out, target ? target->times.lastAccess : 0);
  U64(out, target ? target->times.lastWrite : 0);
  // Sizes of 4 GiB and more are stored as 0xFFFFFFFF. A missing target gives zero attributes,
  // times and size.
  U32(out, target ? static_cast<std::uint32_t>(std::min<std::uint64_t>(target->size, 0xFFFFFFFFu)) : 0);
  U32(out, static_cast<std::uint32_t>(link.iconIndex));
  U32(out, link.showCommand);
  U16(out, 0);  // no hot key
  // With the rest of these fields zero, the header totals 4 + 16 + 4 + 4 + 24 + 4 + 4 + 4 + 2 + 2
  // + 4 + 4 = 76 bytes, matching kHeaderSize.
  U16(out, 0);
  U32(out, 0);
  U32(out, 0);

  if (local) out += LinkInfo(targetPath, codePage);
  if (flags & kHasName) CountedString(out, link.description);
  if (flags & kHasRelativePath) CountedString(out, targetPath);
  if (flags & kHasWorkingDir) CountedString(out, link.workingDirectory);
  if (flags & kHasArguments) CountedString(out, link.arguments);
  if (flags & kHasIconLocation) CountedString(out, link.iconLocation);
  U32(out, 0);  // terminal block: no extra data
  return out;
}

// A target that cannot be looked up still yields a link, only with the zeroed header fields.
// CREATE_ALWAYS replaces an existing file. After a failed write the file is closed and deleted,
// and the write's status is returned; otherwise the result is Close's status.
fs::Status WriteShellLink(const fs::FileSystem& files, std::u16string_view linkPath, const ShellLink& link,
                          unsigned codePage) {
  std::optional<fs::FileInfo> target;
  if (!link.target.empty()) {
    if (auto info = files.GetInfo(link.target)) target = *info;
  }
  const std::string bytes = FormatShellLink(link, target, codePage);
  auto file = files.Open(linkPath, fs::GENERIC_WRITE, 0, fs::CREATE_ALWAYS);
  if (!file) return file.status();
  auto written = file->Write(bytes.data(), bytes.size());
  fs::Status closed = file->Close();
  if (!written) {
    (void)files.DeleteFile(linkPath);
    return written.status();
  }
  return closed;
}

}  // namespace platform::shell
