#pragma once
// A minimal PE image made by hand for the version reader's tests and fuzz seeds: headers,
// one ".rsrc" section at file offset 0x200 (address 0x1000) holding a resource tree with an
// icon directory entry before the version entry, and a VS_VERSIONINFO block.
#include <array>
#include <cstdint>
#include <string>

namespace platform::fs::testing {

struct PeOptions {
  bool pe32plus = false;
  std::array<std::uint16_t, 4> fileVersion{1, 2, 3, 4};
  std::array<std::uint16_t, 4> productVersion{5, 6, 7, 8};
};

// Offsets inside the image, for tests that damage it.
inline constexpr std::size_t kPeHeader = 0x40;
inline constexpr std::size_t kResources = 0x200;
inline constexpr std::size_t kVersionBlock = kResources + 0x78;

inline void PutU16(std::string& b, std::size_t at, std::uint16_t v) {
  if (b.size() < at + 2) b.resize(at + 2, '\0');
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>(v >> 8);
}
inline void PutU32(std::string& b, std::size_t at, std::uint32_t v) {
  PutU16(b, at, static_cast<std::uint16_t>(v));
  PutU16(b, at + 2, static_cast<std::uint16_t>(v >> 16));
}

inline std::string MakePe(const PeOptions& options = {}) {
  std::string b(0x200, '\0');
  b[0] = 'M';
  b[1] = 'Z';
  PutU32(b, 0x3C, kPeHeader);
  b.replace(kPeHeader, 4, std::string("PE\0\0", 4));
  const std::size_t coff = kPeHeader + 4;
  const std::uint16_t optionalSize = options.pe32plus ? 240 : 224;
  PutU16(b, coff, options.pe32plus ? 0x8664 : 0x14C);
  PutU16(b, coff + 2, 1);  // one section
  PutU16(b, coff + 16, optionalSize);
  PutU16(b, coff + 18, 0x0102);
  const std::size_t optional = coff + 20;
  const std::size_t directories = optional + (options.pe32plus ? 112 : 96);
  PutU16(b, optional, options.pe32plus ? 0x20B : 0x10B);
  PutU32(b, directories - 4, 16);  // number of data directories
  const std::uint32_t resourceSize = 0x78 + 92;
  PutU32(b, directories + 2 * 8, 0x1000);
  PutU32(b, directories + 2 * 8 + 4, resourceSize);
  const std::size_t section = optional + optionalSize;
  b.replace(section, 8, std::string(".rsrc\0\0\0", 8));
  PutU32(b, section + 8, resourceSize);  // virtual size
  PutU32(b, section + 12, 0x1000);       // address
  PutU32(b, section + 16, resourceSize);  // size in the file
  PutU32(b, section + 20, kResources);    // offset in the file

  const std::size_t r = kResources;
  // Root: two id entries, an icon (type 3) first, then the version (type 16).
  PutU16(b, r + 14, 2);
  PutU32(b, r + 16, 3);
  PutU32(b, r + 20, 0x80000020);
  PutU32(b, r + 24, 16);
  PutU32(b, r + 28, 0x80000038);
  // 0x20: the icon's name directory (one entry leading to the language directory too; the
  // reader never follows it).
  PutU16(b, r + 0x20 + 14, 1);
  PutU32(b, r + 0x20 + 16, 1);
  PutU32(b, r + 0x20 + 20, 0x80000050);
  // 0x38: the version's name directory: id 1.
  PutU16(b, r + 0x38 + 14, 1);
  PutU32(b, r + 0x38 + 16, 1);
  PutU32(b, r + 0x38 + 20, 0x80000050);
  // 0x50: language directory: 0x409, leading to the data entry.
  PutU16(b, r + 0x50 + 14, 1);
  PutU32(b, r + 0x50 + 16, 0x409);
  PutU32(b, r + 0x50 + 20, 0x68);
  // 0x68: data entry: address and size of the version block.
  PutU32(b, r + 0x68, 0x1000 + 0x78);
  PutU32(b, r + 0x6C, 92);
  // 0x78: VS_VERSIONINFO.
  const std::size_t v = kVersionBlock;
  PutU16(b, v, 92);
  PutU16(b, v + 2, 52);
  PutU16(b, v + 4, 0);
  const char16_t key[] = u"VS_VERSION_INFO";
  for (std::size_t i = 0; i < 16; ++i) PutU16(b, v + 6 + i * 2, key[i]);
  const std::size_t fixed = v + 40;
  PutU32(b, fixed, 0xFEEF04BD);
  PutU32(b, fixed + 4, 0x00010000);
  const auto& f = options.fileVersion;
  const auto& p = options.productVersion;
  PutU32(b, fixed + 8, static_cast<std::uint32_t>(f[0]) << 16 | f[1]);
  PutU32(b, fixed + 12, static_cast<std::uint32_t>(f[2]) << 16 | f[3]);
  PutU32(b, fixed + 16, static_cast<std::uint32_t>(p[0]) << 16 | p[1]);
  PutU32(b, fixed + 20, static_cast<std::uint32_t>(p[2]) << 16 | p[3]);
  b.resize(kResources + resourceSize, '\0');
  return b;
}

}  // namespace platform::fs::testing
