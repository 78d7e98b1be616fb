#pragma once
// The version resource of PE files (".exe", ".dll"): the fixed file information that the
// system's version functions give, read straight from the file.
//
// The reader follows the PE headers to the resource section, walks the resource tree to the
// first version resource (type 16, any name, any language) and takes the fixed information
// block that follows its "VS_VERSION_INFO" key. Every offset and size read from the file is
// checked before use; a file that is not a PE image, has no version resource or is damaged
// gives no version, with the reason.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/fs/fs.h"

namespace platform::fs {

struct FileVersionInfo {
  std::array<std::uint16_t, 4> fileVersion{};     // major, minor, build, revision
  std::array<std::uint16_t, 4> productVersion{};
  bool operator==(const FileVersionInfo&) const = default;
};

// Reads bytes at an offset of the image into a buffer; gives how many were read (fewer at
// the end of the file).
using ImageReader = std::function<std::size_t(std::uint64_t offset, void* buffer, std::size_t count)>;

// The version of an image given by its reader and size; nothing (with `why` filled in when
// given) when it has none.
std::optional<FileVersionInfo> ReadPeVersion(const ImageReader& read, std::uint64_t size, std::string* why = nullptr);
// The same for an image held in memory.
std::optional<FileVersionInfo> ReadPeVersion(std::string_view image, std::string* why = nullptr);
// The same for a file of a machine.
std::optional<FileVersionInfo> ReadPeVersion(const FileSystem& files, std::u16string_view path,
                                             std::string* why = nullptr);

// "1.2.3.4".
std::string FormatVersion(const std::array<std::uint16_t, 4>& version);

}  // namespace platform::fs
