/*
 * Writes a package archive: WriteArchive emits the header, then reads each member file in
 * kPieceSize pieces, hands each piece to CompressionPool and queues a Pending record for it in
 * archive order. Worker threads compress pieces in parallel, while the writing thread takes
 * records from the front of the queue in order. Each record waits on its block's future and goes
 * to RecordWriter, which encodes little-endian integers into the ArchiveSink and starts a new
 * volume when the next record would not fit. The queue holds at most threads * 4 blocks, so only
 * that many pieces are in memory at once.
 */
#include "tools/setupbuild/archive_writer.h"

#include <libdeflate.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

namespace setupbuild {

namespace {

// Written as a length-prefixed string at the start of the header, without its terminating NUL.
constexpr char kArchiveType[] = "Quillon 2002";
// Negative values mark records, so they cannot be confused with the positive length of a
// compressed block.
constexpr std::int32_t kEndOfArchive = -2;
constexpr std::int32_t kTextRecord = -3;
constexpr std::int32_t kVolumeChange = -1;
constexpr std::int32_t kEndOfMember = -4;
// Room kept free in a volume for closing it: the end of the member (-4) and a volume change.
constexpr std::uint64_t kCloseReserve = 4 + 8;

// One piece ready to write: either compressed zlib data or, when stored is set, the piece's own
// bytes.
struct Block {
  bool stored = false;
  std::string data;
};

// One compressor per worker: each piece becomes one whole zlib stream (libdeflate, at the
// level zlib would be given).
class Deflater {
 public:
  // libdeflate returns null for a level it does not accept, and that is reported here rather than
  // at the first piece.
  explicit Deflater(int level) : compressor_(libdeflate_alloc_compressor(level)) {
    if (!compressor_) throw BuildError("cannot start compressing at level " + std::to_string(level));
  }
  ~Deflater() { libdeflate_free_compressor(compressor_); }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  // Compresses into a buffer sized by libdeflate's bound, then shrinks it to the real size. A zero
  // size means the output did not fit and is treated as an error.
  Block Compress(const std::string& piece) {
    Block block;
    block.data.resize(libdeflate_zlib_compress_bound(compressor_, piece.size()));
    const std::size_t size =
        libdeflate_zlib_compress(compressor_, piece.data(), piece.size(), block.data.data(), block.data.size());
    if (size == 0) throw BuildError("failed to compress a piece");
    block.data.resize(size);
    // A stored block of exactly 4 bytes would read as the end of the member (-4), so such a
    // piece stays compressed even when that is larger.
    if (block.data.size() >= piece.size() && piece.size() != 4) {
      block.stored = true;
      block.data = piece;
    }
    return block;
  }

 private:
  libdeflate_compressor* compressor_;
};

// A fixed set of threads pulls compression jobs from a shared deque. Each job's result, or the
// exception Compress throws, reaches the submitter through a std::future.
class CompressionPool {
 public:
  CompressionPool(unsigned threads, int level) : level_(level) {
    for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { Work(); });
  }
  // Workers return only once the deque is empty, so jobs submitted before destruction still run
  // before the threads are joined.
  ~CompressionPool() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (auto& worker : workers_) worker.join();
  }

  // The piece is moved into the task so that the caller's buffer can be dropped at once.
  std::future<Block> Submit(std::string piece) {
    std::packaged_task<Block(Deflater&)> task(
        [piece = std::move(piece)](Deflater& deflater) { return deflater.Compress(piece); });
    auto result = task.get_future();
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(task));
    }
    wake_.notify_one();
    return result;
  }

 private:
  void Work() {
    // Each worker owns its compressor, so no libdeflate compressor is ever used by two threads.
    Deflater deflater(level_);
    for (;;) {
      std::packaged_task<Block(Deflater&)> task;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
        // This runs after a stop request only when no job is left; otherwise the worker keeps
        // draining the deque.
        if (jobs_.empty()) return;
        task = std::move(jobs_.front());
        jobs_.pop_front();
      }
      // Runs outside the lock so that other workers can take jobs meanwhile.
      task(deflater);
    }
  }

  int level_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::packaged_task<Block(Deflater&)>> jobs_;
  bool stop_ = false;
  std::vector<std::thread> workers_;
};

// Writes records, cutting volumes where needed.
class RecordWriter {
 public:
  // volumeSize 0 disables splitting.
  RecordWriter(ArchiveSink& sink, std::uint64_t volumeSize) : sink_(sink), volumeSize_(volumeSize) {}

  void I32(std::int32_t value) { U32(static_cast<std::uint32_t>(value)); }
  // Little-endian: 0x01020304 is written as 04 03 02 01.
  void U32(std::uint32_t value) {
    unsigned char b[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                          static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    sink_.Write(b, 4);
  }
  void Raw(const void* data, std::size_t size) { sink_.Write(data, size); }

  // need covers the index, the date and the member's 4-byte "qLNZ" tag, plus room to close the
  // volume.
  void BeginMember(std::uint32_t index, std::uint32_t dosDate) {
    const std::uint64_t need = 8 + 4 + kCloseReserve;
    if (MustSplit(need) && lastWasMember_) {
      SplitVolume();      // the previous member continues with no further blocks
      I32(kEndOfMember);
    }
    U32(index);
    U32(dosDate);
    Raw("qLNZ", 4);
    lastWasMember_ = true;
  }

  // A stored block's length is written negated: a stored piece of 65536 bytes gets -65536, a
  // compressed block of 30000 bytes gets 30000.
  void WriteBlock(const Block& block) {
    const std::uint64_t need = 4 + block.data.size() + kCloseReserve;
    if (MustSplit(need)) {
      I32(kEndOfMember);
      SplitVolume();
    }
    std::int32_t size = static_cast<std::int32_t>(block.data.size());
    I32(block.stored ? -size : size);
    Raw(block.data.data(), block.data.size());
  }

  void EndMember() { I32(kEndOfMember); }

 private:
  // kCloseReserve is part of need, so a volume always keeps room for -4 and the volume-change
  // record. Example with volumeSize 65664 and a 65536-byte block: need is 65552, so at position
  // 100 the end is 65652 and there is no split; at position 200 the end is 65752, which is over
  // the limit, so the volume is split.
  bool MustSplit(std::uint64_t need) const {
    return volumeSize_ != 0 && sink_.VolumePosition() + need > volumeSize_;
  }
  // Volume numbers count from 1, so the first split writes -1 and then 2 before the sink starts
  // volume 2.
  void SplitVolume() {
    ++volume_;
    I32(kVolumeChange);
    U32(volume_);
    sink_.StartVolume(volume_);
    Raw("qLNZ", 4);
  }

  ArchiveSink& sink_;
  std::uint64_t volumeSize_;
  std::uint32_t volume_ = 1;
  bool lastWasMember_ = false;
};

}  // namespace

// Pads the number to at least three digits and keeps the last three: 2 gives ".002", and 12 gives
// "0012", of which ".012" is kept.
std::filesystem::path VolumePath(const std::filesystem::path& first, std::uint32_t number) {
  std::string digits = "00" + std::to_string(number);
  std::filesystem::path path = first;
  path.replace_extension("." + digits.substr(digits.size() - 3));
  return path;
}

void WriteArchive(ArchiveSink& sink, const std::vector<ArchiveMember>& members, const ArchiveOptions& options) {
  // A volume smaller than the minimum could not hold the header and one whole block.
  if (options.volumeSize != 0 && options.volumeSize < kMinimumVolumeSize) {
    throw BuildError("the volume size must be at least " + std::to_string(kMinimumVolumeSize) + " bytes");
  }
  std::uint64_t total = 0;
  for (const auto& member : members) total += member.size;
  // The total is written as a 32-bit field in the header.
  if (total > 0xFFFFFFFFull) throw BuildError("an archive cannot hold more than 4 GiB of files");

  RecordWriter out(sink, options.volumeSize);
  out.U32(sizeof kArchiveType - 1);
  out.Raw(kArchiveType, sizeof kArchiveType - 1);
  out.U32(static_cast<std::uint32_t>(total));
  out.U32(static_cast<std::uint32_t>(members.size()));
  // An empty text record: its marker followed by a zero length.
  out.I32(kTextRecord);
  out.U32(0);

  // hardware_concurrency may return 0, hence the floor of one thread.
  unsigned threads = options.threads ? options.threads : std::max(1u, std::thread::hardware_concurrency());
  CompressionPool pool(threads, options.level);

  // Records wait here in archive order until their blocks are compressed; the queue is
  // bounded so that memory stays the same whatever the size of the files.
  struct Pending {
    enum class Kind { Begin, Block, End } kind;
    const ArchiveMember* member = nullptr;
    std::future<Block> block;
  };
  std::deque<Pending> queue;
  std::size_t blocksInQueue = 0;
  // Bounds how many compressed or pending pieces are held in memory at once.
  const std::size_t maxBlocks = threads * 4;
  // get() blocks until the front block is compressed, and it rethrows any error from the worker.
  auto writeFront = [&] {
    Pending& front = queue.front();
    switch (front.kind) {
      case Pending::Kind::Begin: out.BeginMember(front.member->index, front.member->dosDate); break;
      case Pending::Kind::Block:
        out.WriteBlock(front.block.get());
        --blocksInQueue;
        break;
      case Pending::Kind::End: out.EndMember(); break;
    }
    queue.pop_front();
  };

  for (const auto& member : members) {
    std::ifstream in(member.source, std::ios::binary);
    if (!in) throw BuildError("cannot read " + member.source.string());
    queue.push_back({Pending::Kind::Begin, &member, {}});
    std::uint64_t done = 0;
    for (;;) {
      std::string piece(kPieceSize, '\0');
      in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
      // gcount gives the bytes actually read, so the last piece may be short; an empty read ends
      // the member.
      piece.resize(static_cast<std::size_t>(in.gcount()));
      if (piece.empty()) break;
      done += piece.size();
      queue.push_back({Pending::Kind::Block, &member, pool.Submit(std::move(piece))});
      ++blocksInQueue;
      while (blocksInQueue > maxBlocks) writeFront();
    }
    if (in.bad()) throw BuildError("cannot read " + member.source.string());
    // Compares the bytes read against the size recorded when the description was read, so a file
    // that grew or shrank since then is caught before the archive is finished.
    if (done != member.size) throw BuildError(member.source.string() + " changed size while the package was built");
    queue.push_back({Pending::Kind::End, &member, {}});
  }
  while (!queue.empty()) writeFront();
  out.I32(kEndOfArchive);
}

}  // namespace setupbuild
