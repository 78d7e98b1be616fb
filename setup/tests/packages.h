#pragma once
// Helpers for the start-up tests: packages written by the builder from a JSON description,
// and small files to put into them.
#include <filesystem>
#include <string>

#include "platform/testing/testing.h"
#include "tools/setupbuild/description.h"
#include "tools/setupbuild/package_writer.h"

namespace setup::testing {

// A 24-bit BMP of width x height pixels, all of one colour.
inline std::string Bitmap(int width, int height, unsigned char r, unsigned char g, unsigned char b) {
  int row = (width * 3 + 3) / 4 * 4;
  std::uint32_t size = 54 + static_cast<std::uint32_t>(row * height);
  std::string bmp;
  auto u16 = [&bmp](std::uint32_t v) { bmp += static_cast<char>(v & 0xFF); bmp += static_cast<char>((v >> 8) & 0xFF); };
  auto u32 = [&u16](std::uint32_t v) { u16(v & 0xFFFF); u16(v >> 16); };
  bmp += "BM";
  u32(size); u32(0); u32(54);
  u32(40); u32(static_cast<std::uint32_t>(width)); u32(static_cast<std::uint32_t>(height)); u16(1); u16(24);
  u32(0); u32(static_cast<std::uint32_t>(row * height)); u32(2835); u32(2835); u32(0); u32(0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) { bmp += static_cast<char>(b); bmp += static_cast<char>(g); bmp += static_cast<char>(r); }
    bmp += std::string(static_cast<std::size_t>(row - width * 3), '\0');
  }
  return bmp;
}

// Writes the package of a JSON description (sources relative to `dir`) to `output`, bare
// or appended to `stub`.
inline void BuildPackage(const std::string& json, const std::filesystem::path& dir, const std::filesystem::path& output,
                         const std::filesystem::path& stub = {}) {
  setupbuild::Description description = setupbuild::ParseDescription(setupbuild::Json::parse(json), dir);
  setupbuild::BuildOptions options;
  options.packageOnly = stub.empty();
  options.stub = stub;
  setupbuild::WriteInstaller(description.input, options, output);
}

}  // namespace setup::testing
