/*
 * Reads the file and product version numbers from the fixed version information of a PE
 * executable. The public ReadPeVersion overloads turn an in-memory image or a file opened through
 * FileSystem into an ImageReader; each ends in Read, which walks the headers, the section table
 * and the three-level resource directory. Each offset is checked against the file size or the
 * resource limit before bytes are read. Any inconsistency throws a Failure carrying a short
 * reason, which the top overload turns into nullopt and copies into *why when it is given.
 */
#include "platform/fs/peversion.h"

#include <algorithm>
#include <vector>

namespace platform::fs {

namespace {

// 16 is the standard resource type id of version resources (RT_VERSION).
constexpr std::uint16_t kResourceTypeVersion = 16;
// The signature that begins VS_FIXEDFILEINFO.
constexpr std::uint32_t kFixedInfoSignature = 0xFEEF04BD;
// VS_FIXEDFILEINFO is 13 DWORDs.
constexpr std::uint32_t kFixedInfoSize = 52;
constexpr std::uint32_t kMaxSections = 96;  // the loader's own limit
// Bounds how much of a version resource is read.
constexpr std::uint32_t kMaxVersionResource = 64 * 1024;

struct Failure {
  const char* why;
};

class Image {
 public:
  Image(const ImageReader& read, std::uint64_t size) : read_(read), size_(size) {}

  // Exactly count bytes at offset, or a failure naming what was read.
  std::vector<std::uint8_t> Bytes(std::uint64_t offset, std::size_t count, const char* what) const {
    // Written as count > size - offset so it cannot wrap: offset + count could overflow for an
    // offset near 2^64.
    if (offset > size_ || count > size_ - offset) throw Failure{what};
    std::vector<std::uint8_t> bytes(count);
    // A short read fails just like an out-of-range request.
    if (count && read_(offset, bytes.data(), count) != count) throw Failure{what};
    return bytes;
  }
  std::uint16_t U16(std::uint64_t offset, const char* what) const {
    auto b = Bytes(offset, 2, what);
    // PE fields are little-endian.
    return static_cast<std::uint16_t>(b[0] | b[1] << 8);
  }
  std::uint32_t U32(std::uint64_t offset, const char* what) const {
    auto b = Bytes(offset, 4, what);
    return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
           static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
  }

 private:
  // Only a reference is held, so the reader must outlive the Image; ReadPeVersion builds the Image
  // as a temporary inside its own call.
  const ImageReader& read_;
  std::uint64_t size_;
};

// No bounds check: callers size the vector before reading from it.
std::uint16_t U16At(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}
std::uint32_t U32At(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

struct Section {
  std::uint32_t virtualAddress = 0;
  std::uint32_t virtualSize = 0;
  std::uint32_t rawSize = 0;
  std::uint32_t rawOffset = 0;
};

// The file offset of an address of the loaded image, with the bytes left in its section.
std::uint64_t FileOffset(const std::vector<Section>& sections, std::uint32_t rva, std::uint32_t* available) {
  for (const auto& s : sections) {
    std::uint64_t start = s.virtualAddress;
    // The larger of the virtual and raw sizes is used, in 64 bits so it cannot wrap. With VA
    // 0x1000, virtual size 0x800, raw size 0x400 at file offset 0x600, RVA 0x1100 gives offset
    // 0x700 with 0x300 bytes available, while RVA 0x1500 lies past the raw data and fails.
    std::uint64_t end = start + std::max(s.virtualSize, s.rawSize);
    if (rva >= start && rva < end) {
      std::uint64_t inSection = rva - start;
      if (inSection >= s.rawSize) throw Failure{"the resources lie outside the file's data"};
      *available = static_cast<std::uint32_t>(s.rawSize - inSection);
      return s.rawOffset + inSection;
    }
  }
  throw Failure{"an address lies in no section"};
}

// The first entry of a resource directory at `offset` (relative to the resource section
// start `base`) whose id is `id`, or the first entry of all when id is negative. Gives the
// entry's target (offset relative to base, high bit = another directory).
std::uint32_t DirectoryEntry(const Image& image, std::uint64_t base, std::uint32_t limit, std::uint32_t offset, int id) {
  // The directory header is 16 bytes; the named and id entry counts are its u16 fields at 12 and
  // 14, and 8-byte entries follow.
  if (offset > limit || limit - offset < 16) throw Failure{"a resource directory lies outside the resources"};
  const std::uint32_t named = image.U16(base + offset + 12, "resource directory");
  const std::uint32_t ids = image.U16(base + offset + 14, "resource directory");
  const std::uint32_t count = named + ids;
  if (count == 0) throw Failure{"an empty resource directory"};
  // Divides instead of multiplying so the check cannot overflow: 40 bytes after the header allow 5
  // entries.
  if ((limit - offset - 16) / 8 < count) throw Failure{"resource directory entries lie outside the resources"};
  auto entries = image.Bytes(base + offset + 16, count * 8u, "resource directory entries");
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t name = U32At(entries, i * 8);
    const std::uint32_t target = U32At(entries, i * 8 + 4);
    // A set high bit marks a string name, which never equals an id.
    const bool isId = (name & 0x80000000u) == 0;
    // With id negative, the first entry is taken, so the throw below is reached only when an id is
    // searched.
    if (id < 0 || (isId && name == static_cast<std::uint32_t>(id))) return target;
  }
  throw Failure{"no version resource"};
}

FileVersionInfo Read(const Image& image, std::uint64_t size) {
  if (size < 64) throw Failure{"too short for an executable"};
  // "MZ", then the offset of the "PE\0\0" signature at 0x3C.
  if (image.U16(0, "header") != 0x5A4D) throw Failure{"no executable header"};
  const std::uint32_t pe = image.U32(0x3C, "header");
  if (image.U32(pe, "PE header") != 0x00004550) throw Failure{"no PE header"};
  // The 20-byte COFF header follows the signature: section count at 2, optional header size at 16.
  const std::uint64_t coff = std::uint64_t{pe} + 4;
  const std::uint16_t sectionCount = image.U16(coff + 2, "PE header");
  const std::uint16_t optionalSize = image.U16(coff + 16, "PE header");
  const std::uint64_t optional = coff + 20;
  const std::uint16_t magic = image.U16(optional, "optional header");
  std::uint32_t directoriesAt = 0;
  // PE32 (0x10B) has its data directories at 96, PE32+ (0x20B) at 112; the directory count is the
  // u32 just before them.
  if (magic == 0x10B)
    directoriesAt = 96;
  else if (magic == 0x20B)
    directoriesAt = 112;
  else
    throw Failure{"an unknown optional header"};
  if (optionalSize < directoriesAt) throw Failure{"the optional header is too short"};
  const std::uint32_t directoryCount = image.U32(optional + directoriesAt - 4, "optional header");
  // The resource directory is entry 2, and each entry is 8 bytes.
  if (directoryCount < 3 || optionalSize < directoriesAt + 3 * 8) throw Failure{"no resource directory"};
  const std::uint32_t resourceRva = image.U32(optional + directoriesAt + 2 * 8, "optional header");
  const std::uint32_t resourceSize = image.U32(optional + directoriesAt + 2 * 8 + 4, "optional header");
  if (resourceRva == 0 || resourceSize == 0) throw Failure{"no resources"};
  // Checked before the table read, so at most 96 * 40 = 3840 bytes are requested.
  if (sectionCount == 0 || sectionCount > kMaxSections) throw Failure{"a bad number of sections"};

  std::vector<Section> sections;
  auto table = image.Bytes(optional + optionalSize, sectionCount * 40u, "section table");
  // Each 40-byte section header gives VirtualSize at 8, VirtualAddress at 12, SizeOfRawData at 16
  // and PointerToRawData at 20.
  for (std::uint32_t i = 0; i < sectionCount; ++i) {
    sections.push_back(
        {U32At(table, i * 40 + 12), U32At(table, i * 40 + 8), U32At(table, i * 40 + 16), U32At(table, i * 40 + 20)});
  }

  std::uint32_t available = 0;
  const std::uint64_t base = FileOffset(sections, resourceRva, &available);
  // Every directory offset is checked against the smaller of the section's remaining raw bytes and
  // the declared resource size.
  const std::uint32_t limit = std::min(available, resourceSize);

  // Type, name, language: three levels, each taken by its first fitting entry.
  std::uint32_t target = DirectoryEntry(image, base, limit, 0, kResourceTypeVersion);
  // The name and language levels must both be subdirectories, marked by the high bit.
  for (int level = 0; level < 2; ++level) {
    if ((target & 0x80000000u) == 0) throw Failure{"the resource tree is malformed"};
    target = DirectoryEntry(image, base, limit, target & 0x7FFFFFFFu, -1);
  }
  // The leaf is a data entry holding an RVA (not resource-relative) and a size, mapped through the
  // sections again, possibly into another section.
  if (target & 0x80000000u) throw Failure{"the resource tree is malformed"};
  if (target > limit || limit - target < 16) throw Failure{"a resource entry lies outside the resources"};
  const std::uint32_t dataRva = image.U32(base + target, "resource entry");
  const std::uint32_t dataSize = image.U32(base + target + 4, "resource entry");
  std::uint32_t dataAvailable = 0;
  const std::uint64_t dataOffset = FileOffset(sections, dataRva, &dataAvailable);
  if (dataSize > dataAvailable) throw Failure{"the version resource runs past its section"};
  // A larger resource is cut to its first 64 KiB; the checks below then use data.size().
  auto data = image.Bytes(dataOffset, std::min(dataSize, kMaxVersionResource), "version resource");

  // VS_VERSIONINFO: u16 length, u16 value length, u16 type, the key, padding, the value.
  static constexpr char16_t kKey[] = u"VS_VERSION_INFO";
  // 16 UTF-16 units including the NUL.
  constexpr std::size_t keyUnits = sizeof kKey / sizeof kKey[0];  // with the NUL
  // 6 header bytes plus 32 key bytes: 38.
  if (data.size() < 6 + keyUnits * 2) throw Failure{"the version resource is too short"};
  const std::uint16_t length = U16At(data, 0);
  const std::uint16_t valueLength = U16At(data, 2);
  for (std::size_t i = 0; i < keyUnits; ++i) {
    if (U16At(data, 6 + i * 2) != kKey[i]) throw Failure{"the version resource has no VS_VERSION_INFO key"};
  }
  std::size_t value = 6 + keyUnits * 2;
  // Rounds up to a 4-byte boundary: 38 becomes 40.
  value = (value + 3) & ~std::size_t{3};
  // The 52 fixed bytes must lie within both the declared length and the bytes read: 40 + 52 = 92.
  if (valueLength < kFixedInfoSize || length > data.size() || value + kFixedInfoSize > std::min<std::size_t>(length, data.size()))
    throw Failure{"the version resource has no fixed information"};
  if (U32At(data, value) != kFixedInfoSignature) throw Failure{"the fixed information's signature is wrong"};

  FileVersionInfo info;
  // The MS and LS DWORDs hold two 16-bit parts each: fileMs 0x00050001 and fileLs 0x00020003 give
  // 5.1.2.3.
  const std::uint32_t fileMs = U32At(data, value + 8), fileLs = U32At(data, value + 12);
  const std::uint32_t productMs = U32At(data, value + 16), productLs = U32At(data, value + 20);
  info.fileVersion = {static_cast<std::uint16_t>(fileMs >> 16), static_cast<std::uint16_t>(fileMs),
                      static_cast<std::uint16_t>(fileLs >> 16), static_cast<std::uint16_t>(fileLs)};
  info.productVersion = {static_cast<std::uint16_t>(productMs >> 16), static_cast<std::uint16_t>(productMs),
                         static_cast<std::uint16_t>(productLs >> 16), static_cast<std::uint16_t>(productLs)};
  return info;
}

}  // namespace

std::optional<FileVersionInfo> ReadPeVersion(const ImageReader& read, std::uint64_t size, std::string* why) {
  try {
    return Read(Image(read, size), size);
  } catch (const Failure& failure) {
    if (why) *why = failure.why;
    return std::nullopt;
  }
}

std::optional<FileVersionInfo> ReadPeVersion(std::string_view image, std::string* why) {
  // Copies what lies inside the view and returns 0 at or past its end.
  ImageReader read = [image](std::uint64_t offset, void* buffer, std::size_t count) -> std::size_t {
    if (offset >= image.size()) return 0;
    std::size_t n = std::min<std::uint64_t>(count, image.size() - offset);
    std::copy_n(image.data() + offset, n, static_cast<char*>(buffer));
    return n;
  };
  return ReadPeVersion(read, image.size(), why);
}

std::optional<FileVersionInfo> ReadPeVersion(const FileSystem& files, std::u16string_view path, std::string* why) {
  // Write sharing is granted so the image can be read while another handle has it open for
  // writing.
  auto file = files.Open(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
  if (!file) {
    if (why) *why = "the file cannot be opened: " + ErrorName(file.error());
    return std::nullopt;
  }
  auto size = file->Size();
  if (!size) {
    if (why) *why = "the file's size cannot be read";
    return std::nullopt;
  }
  File& f = *file;
  ImageReader read = [&f](std::uint64_t offset, void* buffer, std::size_t count) -> std::size_t {
    // Each read seeks first, so it does not depend on an earlier read's position; the loop then
    // repeats Read until count bytes arrive or none come back.
    if (!f.Seek(static_cast<std::int64_t>(offset), SeekOrigin::Begin)) return 0;
    std::size_t total = 0;
    while (total < count) {
      auto n = f.Read(static_cast<char*>(buffer) + total, count - total);
      if (!n || *n == 0) break;
      total += *n;
    }
    return total;
  };
  return ReadPeVersion(read, *size, why);
}

std::string FormatVersion(const std::array<std::uint16_t, 4>& version) {
  return std::to_string(version[0]) + "." + std::to_string(version[1]) + "." + std::to_string(version[2]) + "." +
         std::to_string(version[3]);
}

}  // namespace platform::fs
