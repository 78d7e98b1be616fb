// Fuzz target: restoring an archive from arbitrary bytes into a scratch folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/fs/fs.h"
#include "platform/text/text.h"
#include "setup/package/archive.h"

namespace {
// Creates one private temporary folder on first use and reuses it for every input; the run aborts
// if it cannot be created.
const std::filesystem::path& Scratch() {
  static const std::filesystem::path dir = [] {
    std::string templ = (std::filesystem::temp_directory_path() / "fuzz_archive-XXXXXX").string();
    if (!mkdtemp(templ.data())) std::abort();
    return std::filesystem::path(templ);
  }();
  return dir;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace pk = setup::package;
  // Built once and shared by every input, rooted in the scratch folder.
  static platform::fs::FileSystem files(Scratch(), platform::fs::Flavor::Desktop);
  pk::MemorySource source(std::string_view(reinterpret_cast<const char*>(data), size));
  pk::TSetupQLNZip zip(files);
  zip.OnBeforeRestore = [](std::uint32_t member, std::u16string& destination, bool& allow, std::uint32_t) {
    // Members 4, 9, 14 and so on are refused. Destinations cycle through four names, so members 1
    // and 5 both target C:\out\1.
    allow = member % 5 != 4;  // some members are skipped by seeking
    destination = u"C:\\out\\" + platform::text::AsciiToWide(std::to_string(member % 4));
  };
  // Only ArchiveFormatError is absorbed as the expected outcome of damaged input.
  try {
    zip.Restore(source, 0, Scratch() / "archive.001", u"C:\\out");
  } catch (const pk::ArchiveFormatError&) {
  }
  return 0;
}
