#pragma once
// Writes a package (and the installer: the setup program with the package appended) from the
// tables of a description. This is the format's second implementation: it shares the record
// types with the reader in setup/package, never its code.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "setup/package/package.h"
#include "tools/setupbuild/archive_writer.h"

namespace setupbuild {

struct BuildInput {
  // Every record of the package. Trailer, section table, setup archive fields are ignored;
  // install size and progress factor are written as they are.
  setup::package::Package package;
  std::vector<ArchiveMember> setupMembers;    // the SetupFilesArchive, in archive order
  std::vector<ArchiveMember> installMembers;  // the InstallArchive, in archive order
};

struct BuildOptions {
  std::filesystem::path stub;  // the setup program; empty with packageOnly
  bool packageOnly = false;    // write the bare package (offsets from the start of the file)
  ArchiveOptions archive;      // archive.volumeSize > 0: the install archive goes to .001, .002, …
};

// Writes the installer (or bare package) to `output`, and its volumes beside it. Throws
// BuildError.
void WriteInstaller(const BuildInput& input, const BuildOptions& options, const std::filesystem::path& output);

// The bytes of sections 0..14 and 17 (for tests and the fixture comparison).
std::string SectionBytes(const setup::package::Package& package, int section);

}  // namespace setupbuild
