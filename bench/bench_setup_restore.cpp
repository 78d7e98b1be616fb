// bench_setup_restore PACKAGE FOLDER [--rss]: restores the install archive of a package (an
// installer or a bare package) into FOLDER with TSetupQLNZip, each member under the name its
// install-file entry gives. The command that bench/package_bench.sh times against unzip and
// tar; it prints its peak memory when asked (--rss).
//
// bench_setup_restore PACKAGE --inflate-only [--zlib]: the limit of a restore. Walks the same
// archive's blocks and inflates each into memory, writing nothing (with libdeflate, as the
// restore does, or with zlib's streaming inflate); prints the bytes put out.
#include <libdeflate.h>
#include <sys/resource.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "platform/fs/fs.h"
#include "platform/text/text.h"
#include "setup/package/archive.h"
#include "setup/package/binary_reader.h"
#include "setup/package/package.h"

namespace {

namespace pk = setup::package;

// Reads every record of a one-volume archive and inflates every compressed block.
std::uint64_t InflateOnly(pk::ByteSource& source, std::uint64_t start, bool useZlib) {
  pk::BinaryReader in(source, start);
  in.Skip(in.U32());  // the type text
  in.U32();           // total size
  in.U32();           // member count
  std::string block;
  std::string out(pk::kBlockSize, '\0');
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  z_stream z{};
  if (!d || inflateInit(&z) != Z_OK) throw std::runtime_error("no inflate state");
  std::uint64_t total = 0;
  for (;;) {
    const std::int32_t tag = in.I32();
    if (tag == -2) break;
    if (tag == -3) {
      in.Skip(in.U32());
      continue;
    }
    if (tag < 0) throw std::runtime_error("only one-volume archives are walked");
    in.U32();  // the date
    in.Skip(4);  // "qLNZ"
    for (;;) {
      const std::int32_t b = in.I32();
      if (b == -4) break;
      if (b < 0) {
        const std::uint64_t length = static_cast<std::uint64_t>(-static_cast<std::int64_t>(b));
        block.resize(length);
        in.Read(block.data(), block.size());  // a stored block is read, as the restore reads it
        total += length;
        continue;
      }
      block.resize(static_cast<std::size_t>(b));
      in.Read(block.data(), block.size());
      if (useZlib) {
        inflateReset(&z);
        z.next_in = reinterpret_cast<Bytef*>(block.data());
        z.avail_in = static_cast<uInt>(block.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        if (inflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("a damaged block");
        total += z.total_out;
      } else {
        std::size_t used = 0, produced = 0;
        if (libdeflate_zlib_decompress_ex(d, block.data(), block.size(), out.data(), out.size(), &used, &produced) !=
            LIBDEFLATE_SUCCESS) {
          throw std::runtime_error("a damaged block");
        }
        total += produced;
      }
    }
  }
  inflateEnd(&z);
  libdeflate_free_decompressor(d);
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_setup_restore PACKAGE FOLDER [--rss]\n"
                         "       bench_setup_restore PACKAGE --inflate-only [--zlib]\n");
    return 2;
  }
  try {
    pk::FileSource source(argv[1]);
    pk::Package package = pk::ReadWholePackage(source);
    if (std::strcmp(argv[2], "--inflate-only") == 0) {
      const bool useZlib = argc > 3 && std::strcmp(argv[3], "--zlib") == 0;
      std::printf("%llu bytes inflated\n", static_cast<unsigned long long>(
                                               InflateOnly(source, package.trailer.installArchiveOffset, useZlib)));
      return 0;
    }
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
