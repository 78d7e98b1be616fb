#pragma once
// Reading an installer (or bare package) back into its description.
#include <filesystem>
#include <optional>

#include "tools/setupbuild/description.h"

namespace setupbuild {

struct DumpOptions {
  unsigned codePage = 65001;
  // When set, every archive member is written below this folder (setup/<member>/<name> and
  // install/<member>/<name>) and the description names these files as sources, relative to
  // sourceBase when given.
  std::optional<std::filesystem::path> extractTo;
  std::optional<std::filesystem::path> sourceBase;
};

// Throws BuildError when the file holds no readable package.
Json DumpInstaller(const std::filesystem::path& installer, const DumpOptions& options);

}  // namespace setupbuild
