// bench_setup_restore PACKAGE FOLDER: restores the install archive of a package (an
// installer or a bare package) into FOLDER with TSetupQLNZip, each member under the name its
// install-file entry gives. The command that bench/package_bench.sh times against unzip and
// tar; it prints its peak memory when asked (--rss).
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

#include "platform/fs/fs.h"
#include "platform/text/text.h"
#include "setup/package/archive.h"
#include "setup/package/package.h"

int main(int argc, char** argv) {
  namespace pk = setup::package;
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_setup_restore PACKAGE FOLDER [--rss]\n");
    return 2;
  }
  try {
    pk::FileSource source(argv[1]);
    pk::Package package = pk::ReadWholePackage(source);
    std::map<std::uint32_t, std::u16string> names;
    for (const auto& f : package.installFiles.files) names[f.member] = platform::text::Utf8ToWide(f.file.name);
    std::filesystem::create_directories(argv[2]);
    platform::fs::FileSystem files(argv[2], platform::fs::Flavor::Desktop);
    pk::TSetupQLNZip zip(files);
    zip.OnBeforeRestore = [&names](std::uint32_t member, std::u16string& destination, bool&, std::uint32_t) {
      destination = u"C:\\" + names[member];
    };
    if (!zip.Restore(source, package.trailer.installArchiveOffset, argv[1], u"C:\\")) {
      std::fprintf(stderr, "bench_setup_restore: the archive is damaged\n");
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_setup_restore: %s\n", e.what());
    return 1;
  }
  if (argc > 3 && std::strcmp(argv[3], "--rss") == 0) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak memory %ld KiB\n", usage.ru_maxrss);
  }
  return 0;
}
