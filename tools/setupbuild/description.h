#pragma once
// The builder's JSON description of a package, both ways: reading a description into the
// package tables and the archive members (description_reader.cpp), and describing a package
// read back from an installer in the same JSON (description_writer.cpp).
// docs/package-format.md gives every field.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "setup/package/package.h"
#include "tools/setupbuild/package_writer.h"

namespace setupbuild {

using Json = nlohmann::json;

struct Description {
  BuildInput input;
  unsigned codePage = 65001;      // texts are written in this ANSI code page
  std::uint64_t volumeSize = 0;   // 0: the install archive inside the installer
};

// Reads a description; file sources are relative to baseDir. Throws BuildError naming the
// field that is wrong ("dialogs[1].controls[0].kind: ...").
Description ParseDescription(const Json& json, const std::filesystem::path& baseDir);
Description ReadDescriptionFile(const std::filesystem::path& file);

// What a dump knows beyond the sections: archive member dates and the files extracted.
struct DumpExtras {
  std::map<std::uint32_t, std::uint32_t> setupDates;            // member -> DOS date
  std::map<std::uint32_t, std::string> setupSources;            // member -> extracted file
  std::map<std::uint32_t, std::string> installSources;          // member -> extracted file
};

// The description of a package read back.
Json DescribePackage(const setup::package::Package& package, const DumpExtras& extras, unsigned codePage);

// The text of a description as setupbuild writes it: four spaces of indent, members in
// name order, an empty list or object over two lines, and a closing newline.
std::string FormatDescription(const Json& json);

// DOS date-times as "YYYY-MM-DD hh:mm:ss" (date in the high word); nothing when a field is
// out of range.
std::optional<std::string> FormatDosDate(std::uint32_t dosDate);
std::optional<std::uint32_t> ParseDosDate(std::string_view text);

}  // namespace setupbuild
