// bench_deflate FILE... : zlib against libdeflate on the setup package's blocks. The files are
// cut into 65,536-byte pieces as setupbuild cuts them; each piece is compressed as its own
// zlib stream and inflated again, by both libraries in turn (interleaved, several rounds, one
// thread), and the program prints sizes, median times and the ratios of the same run.
//   --level N      zlib's level (6)
//   --ld-levels L  libdeflate levels to compare, comma separated (6)
//   --rounds N     rounds (5)
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Size of every piece cut from the input, and also the size of the single inflate buffer in main,
// so any block whose data inflates past this many bytes ends the program.
constexpr std::size_t kPiece = 65536;

using Clock = std::chrono::steady_clock;

// Times one call of work on the steady clock and returns seconds; the lambdas in main only assign
// results, so almost all of the span is the library work.
double Seconds(const std::function<void()>& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Takes the vector by value so sorting leaves the caller's times in round order; for an even count
// it returns the upper middle, e.g. times {4, 1, 3, 2} sort to {1, 2, 3, 4} and give v[2] = 3.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

[[noreturn]] void Die(const char* what) {
  std::fprintf(stderr, "bench_deflate: %s\n", what);
  std::exit(1);
}

// One z_stream serves every piece: deflateReset before each piece starts a fresh zlib stream at
// the same level, so each block inflates on its own. The buffer comes from deflateBound, so one
// deflate call with Z_FINISH must end the stream; anything else ends the program. total_out counts
// from the reset, so it is this block's size.
std::vector<std::string> ZlibCompress(const std::vector<std::string>& pieces, int level) {
  std::vector<std::string> out;
  out.reserve(pieces.size());
  z_stream z{};
  if (deflateInit(&z, level) != Z_OK) Die("deflateInit");
  for (const std::string& piece : pieces) {
    std::string block(deflateBound(&z, piece.size()), '\0');
    deflateReset(&z);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
    z.avail_in = static_cast<uInt>(piece.size());
    z.next_out = reinterpret_cast<Bytef*>(block.data());
    z.avail_out = static_cast<uInt>(block.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) Die("deflate");
    block.resize(z.total_out);
    out.push_back(std::move(block));
  }
  deflateEnd(&z);
  return out;
}

// The same steps with libdeflate: one compressor for the whole call, a buffer of the zlib bound,
// and a result of 0 (the output did not fit) ends the program.
std::vector<std::string> LibdeflateCompress(const std::vector<std::string>& pieces, int level) {
  std::vector<std::string> out;
  out.reserve(pieces.size());
  libdeflate_compressor* c = libdeflate_alloc_compressor(level);
  if (!c) Die("libdeflate_alloc_compressor");
  for (const std::string& piece : pieces) {
    std::string block(libdeflate_zlib_compress_bound(c, piece.size()), '\0');
    const std::size_t n = libdeflate_zlib_compress(c, piece.data(), piece.size(), block.data(), block.size());
    if (n == 0) Die("libdeflate_zlib_compress");
    block.resize(n);
    out.push_back(std::move(block));
  }
  libdeflate_free_compressor(c);
  return out;
}

// Every block is inflated into the same out buffer, overwriting the last, so only the byte count
// survives; main compares that sum with the input size to prove the round trip.
std::size_t ZlibInflate(const std::vector<std::string>& blocks, std::string& out) {
  std::size_t total = 0;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) Die("inflateInit");
  for (const std::string& block : blocks) {
    inflateReset(&z);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(block.data()));
    z.avail_in = static_cast<uInt>(block.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    // A block that needs more room than out.size() cannot reach Z_STREAM_END and so ends the
    // program.
    if (inflate(&z, Z_FINISH) != Z_STREAM_END) Die("inflate");
    total += z.total_out;
  }
  inflateEnd(&z);
  return total;
}

// libdeflate's counterpart: produced receives each block's inflated size, and any result but
// success, including too little room in out, ends the program.
std::size_t LibdeflateInflate(const std::vector<std::string>& blocks, std::string& out) {
  std::size_t total = 0;
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  if (!d) Die("libdeflate_alloc_decompressor");
  for (const std::string& block : blocks) {
    std::size_t produced = 0;
    if (libdeflate_zlib_decompress(d, block.data(), block.size(), out.data(), out.size(), &produced) !=
        LIBDEFLATE_SUCCESS) {
      Die("libdeflate_zlib_decompress");
    }
    total += produced;
  }
  libdeflate_free_decompressor(d);
  return total;
}

std::size_t Size(const std::vector<std::string>& blocks) {
  std::size_t n = 0;
  for (const auto& b : blocks) n += b.size();
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  int level = 6;
  std::vector<int> ldLevels = {6};
  int rounds = 5;
  std::vector<std::string> files;
  // Anything that is not a known option becomes a file name, including an option given last
  // without its value, e.g. a trailing "--rounds" is then opened as a file and fails with "cannot
  // read".
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--level" && i + 1 < argc) {
      level = std::atoi(argv[++i]);
    } else if (a == "--ld-levels" && i + 1 < argc) {
      ldLevels.clear();
      std::stringstream list(argv[++i]);
      for (std::string item; std::getline(list, item, ',');) ldLevels.push_back(std::atoi(item.c_str()));
    } else if (a == "--rounds" && i + 1 < argc) {
      // At least one round, so a value atoi reads as 0 or less still gives one round.
      rounds = std::max(1, std::atoi(argv[++i]));
    } else {
      files.push_back(a);
    }
  }
  if (files.empty()) Die("usage: bench_deflate [--level N] [--ld-levels L,M] [--rounds N] FILE...");

  std::vector<std::string> pieces;
  std::size_t input = 0;
  for (const std::string& name : files) {
    std::ifstream in(name, std::ios::binary);
    if (!in) Die(("cannot read " + name).c_str());
    // gcount gives how many bytes the read really got, so the last piece of a file may be short
    // and an empty file adds no piece; a 150,000-byte file gives 65,536, 65,536 and 18,928.
    for (;;) {
      std::string piece(kPiece, '\0');
      in.read(piece.data(), kPiece);
      piece.resize(static_cast<std::size_t>(in.gcount()));
      if (piece.empty()) break;
      input += piece.size();
      pieces.push_back(std::move(piece));
    }
  }
  std::printf("%zu bytes in %zu pieces of at most %zu bytes; %d rounds, one thread\n", input, pieces.size(), kPiece,
              rounds);

  std::string out(kPiece, '\0');
  std::vector<double> zc, zd;
  std::vector<std::vector<double>> lc(ldLevels.size()), ld(ldLevels.size());
  std::size_t zSize = 0;
  std::vector<std::size_t> lSize(ldLevels.size());
  std::vector<std::string> zBlocks;
  // Each round runs zlib and then every libdeflate level, so drift in the machine falls on both;
  // the sizes are simply overwritten, as the same input gives the same blocks each round.
  for (int r = 0; r < rounds; ++r) {
    zc.push_back(Seconds([&] { zBlocks = ZlibCompress(pieces, level); }));
    zSize = Size(zBlocks);
    for (std::size_t k = 0; k < ldLevels.size(); ++k) {
      std::vector<std::string> lBlocks;
      lc[k].push_back(Seconds([&] { lBlocks = LibdeflateCompress(pieces, ldLevels[k]); }));
      lSize[k] = Size(lBlocks);
      // Each inflates the other's blocks too: every library reads what the other writes.
      std::size_t check = 0;
      // zlib inflates zlib's blocks once per round (only for the first level, as those blocks do
      // not change with k); libdeflate is timed on the same zlib blocks for every level, so the
      // inflate columns compare like input.
      if (k == 0) zd.push_back(Seconds([&] { check = ZlibInflate(zBlocks, out); }));
      if (k == 0 && check != input) Die("zlib inflated a different size");
      ld[k].push_back(Seconds([&] { check = LibdeflateInflate(zBlocks, out); }));
      if (check != input) Die("libdeflate inflated a different size");
      // Untimed check that zlib reads libdeflate's blocks, completing the cross-read.
      if (ZlibInflate(lBlocks, out) != input) Die("zlib cannot read libdeflate's blocks");
    }
  }
  // Input size in MiB, divided by median seconds to give the MiB/s columns.
  const double mib = static_cast<double>(input) / (1024.0 * 1024.0);
  std::printf("%-22s %12s %8s %10s %10s\n", "", "compressed", "ratio", "deflate", "inflate");
  std::printf("%-22s %12zu %8.4f %8.3f s %8.3f s   (%.0f / %.0f MiB/s)\n", ("zlib " + std::to_string(level)).c_str(),
              zSize, static_cast<double>(zSize) / static_cast<double>(input), Median(zc), Median(zd),
              mib / Median(zc), mib / Median(zd));
  for (std::size_t k = 0; k < ldLevels.size(); ++k) {
    std::printf("%-22s %12zu %8.4f %8.3f s %8.3f s   (%.0f / %.0f MiB/s)\n",
                ("libdeflate " + std::to_string(ldLevels[k])).c_str(), lSize[k],
                static_cast<double>(lSize[k]) / static_cast<double>(input), Median(lc[k]), Median(ld[k]),
                mib / Median(lc[k]), mib / Median(ld[k]));
    // A size ratio below 1 means libdeflate's output is smaller; time ratios above 1 mean
    // libdeflate is faster, e.g. zlib 2.0 s against libdeflate 0.5 s prints 4.00.
    std::printf("  size libdeflate %d / zlib %d: %.4f; deflate zlib / libdeflate: %.2f; inflate (zlib's blocks) "
                "zlib / libdeflate: %.2f\n",
                ldLevels[k], level, static_cast<double>(lSize[k]) / static_cast<double>(zSize),
                Median(zc) / Median(lc[k]), Median(zd) / Median(ld[k]));
  }
  return 0;
}
