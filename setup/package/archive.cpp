#include "setup/package/archive.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/fs/filetime.h"

namespace setup::package {

namespace fs = platform::fs;

namespace {

constexpr std::int32_t kEndOfArchive = -2;
constexpr std::int32_t kTextRecord = -3;
constexpr std::int32_t kVolumeChange = -1;
constexpr std::int32_t kEndOfMember = -4;
constexpr std::size_t kChunk = 64 * 1024;
// A compressed block up to this size is read whole and inflated in one call (libdeflate). Writers put
// at most 65,536 bytes in a block, which deflate never makes much larger; a longer block
// (padding after the stream, or a stream of many empty pieces) goes through zlib's
// streaming inflate, so that a block's length never decides how much memory is taken.
constexpr std::size_t kWholeBlockLimit = 4 * kBlockSize;

// The folder part of a Windows path ("C:\a\b.txt" -> "C:\a"); empty when there is none.
std::u16string FolderOf(const std::u16string& path) {
  std::size_t slash = path.find_last_of(u"\\/");
  return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash);
}

}  // namespace

// How many blocks may be read ahead of the one being written, and how many records (members
// of no bytes have no blocks).
constexpr std::size_t kBlocksInFlight = 8;
constexpr std::size_t kStepsAhead = 64;

// The inflating of a restore: compressed blocks up to kWholeBlockLimit are inflated whole by
// libdeflate on a thread of their own while the restore reads the next ones and writes the
// previous ones, in order. The restore's thread, when it would wait for a block, inflates the
// oldest block not yet begun instead, so both cores inflate. Longer blocks go through zlib's
// streaming inflate (made when first needed) on the restore's thread.
class Inflater {
 public:
  // One block: its bytes as read, and what inflating them gave. A stored block's bytes are
  // its output.
  struct Slot {
    std::string in;  // grown to the longest block met, at most kWholeBlockLimit
    std::size_t inSize = 0;
    bool stored = false;
    std::string out = std::string(kBlockSize, '\0');
    std::optional<std::size_t> produced;  // nothing: damaged, cut short or too long
    bool done = false;
    const char* Output() const { return stored ? in.data() : out.data(); }
  };

  Inflater() : worker_(libdeflate_alloc_decompressor()), here_(libdeflate_alloc_decompressor()) {
    if (!worker_ || !here_) {
      libdeflate_free_decompressor(worker_);
      libdeflate_free_decompressor(here_);
      throw std::bad_alloc();
    }
    for (Slot& slot : slots_) free_.push_back(&slot);
  }
  ~Inflater() {
    if (thread_.joinable()) {
      {
        std::lock_guard lock(mutex_);
        stop_ = true;
      }
      wake_.notify_all();
      thread_.join();
    }
    libdeflate_free_decompressor(worker_);
    libdeflate_free_decompressor(here_);
    if (streamReady_) inflateEnd(&stream_);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // A slot to read a block into; null when all are in flight.
  Slot* FreeSlot() {
    if (free_.empty()) return nullptr;
    Slot* slot = free_.back();
    free_.pop_back();
    return slot;
  }
  bool HasFreeSlot() const { return !free_.empty(); }
  // Hands over a block read into the slot; a stored one is done at once.
  void Submit(Slot* slot) {
    if (slot->stored) {
      slot->produced = slot->inSize;
      slot->done = true;
      return;
    }
    if (!thread_.joinable()) thread_ = std::thread([this] { Work(); });
    {
      std::lock_guard lock(mutex_);
      slot->done = false;
      queue_.push_back(slot);
    }
    wake_.notify_one();
  }
  // Returns when the slot's block is inflated, inflating waiting blocks meanwhile.
  void Wait(Slot* slot) {
    std::unique_lock lock(mutex_);
    while (!slot->done) {
      if (queue_.empty()) {
        done_.wait(lock);
        continue;
      }
      Slot* next = queue_.front();
      queue_.pop_front();
      lock.unlock();
      Inflate(here_, *next);
      lock.lock();
      next->done = true;
    }
  }
  void Release(Slot* slot) { free_.push_back(slot); }
  // Gives a slot back whatever became of its block; one not yet begun is never inflated.
  void Drop(Slot* slot) {
    {
      std::unique_lock lock(mutex_);
      auto queued = std::find(queue_.begin(), queue_.end(), slot);
      if (queued != queue_.end()) {
        queue_.erase(queued);
      } else {
        done_.wait(lock, [slot] { return slot->done; });
      }
    }
    Release(slot);
  }

  z_stream& Stream() {
    if (!streamReady_) {
      if (inflateInit(&stream_) != Z_OK) throw std::bad_alloc();
      streamReady_ = true;
    }
    return stream_;
  }

 private:
  // One whole zlib stream; bytes after its end belong to the block and are passed over.
  // Touches only the slot, which nobody else uses until it is marked done.
  static void Inflate(libdeflate_decompressor* d, Slot& slot) {
    std::size_t used = 0;
    std::size_t produced = 0;
    const bool ok = libdeflate_zlib_decompress_ex(d, slot.in.data(), slot.inSize, slot.out.data(), slot.out.size(), &used,
                                                  &produced) == LIBDEFLATE_SUCCESS;
    slot.produced = ok ? std::optional<std::size_t>(produced) : std::nullopt;
  }

  void Work() {
    for (;;) {
      Slot* slot = nullptr;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        if (queue_.empty()) return;
        slot = queue_.front();
        queue_.pop_front();
      }
      Inflate(worker_, *slot);
      {
        std::lock_guard lock(mutex_);
        slot->done = true;
      }
      done_.notify_all();
    }
  }

  libdeflate_decompressor* worker_;  // used by the inflating thread only
  libdeflate_decompressor* here_;    // used by the restore's thread only
  std::array<Slot, kBlocksInFlight> slots_;
  std::vector<Slot*> free_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::deque<Slot*> queue_;
  bool stop_ = false;
  z_stream stream_{};
  bool streamReady_ = false;
};

// The archive's records as read ahead of the restore, across member boundaries: members'
// starts and ends, and their blocks handed to the inflater. The restore takes them in
// archive order and decides about each member when it comes to it (its events run then);
// reading ahead never runs an event and stops where the restore itself must read: at other
// records (text, volume change, end), at a block too long for a slot, and at anything that
// cannot be read, whose error is kept for the restore to meet in its place.
//
// Blocks of a member the restore has not come to yet are read only while it writes a member,
// so that a run of members passed over is skipped by seeking and never inflated.
class ReadAhead {
 public:
  struct Step {
    enum Kind { kMember, kBlock, kSkipped, kEnd, kHere, kFailed };
    Step(Kind k, std::int32_t v = 0, std::uint32_t d = 0, Inflater::Slot* s = nullptr, std::exception_ptr e = nullptr)
        : kind(k), value(v), date(d), slot(s), error(std::move(e)) {}
    Kind kind;
    std::int32_t value;     // kMember: the member; kHere: the tag or block length read
    std::uint32_t date;     // kMember
    Inflater::Slot* slot;   // kBlock
    std::exception_ptr error;  // kFailed
  };
  // What the reader reads next.
  enum class At { kRecord, kMagic, kBlocks, kStopped };

  ReadAhead(std::unique_ptr<BinaryReader>& reader, Inflater& inflater) : reader_(reader), inflater_(inflater) {}
  ~ReadAhead() {
    for (Step& step : steps_) {
      if (step.kind == Step::kBlock) inflater_.Drop(step.slot);
    }
  }
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // The reader, where the last kHere step left it.
  BinaryReader& Reader() { return *reader_; }

  // Reads ahead while there is room; into a member not yet taken only when intoNext.
  void Fill(bool intoNext) {
    while (at_ != At::kStopped && steps_.size() < kStepsAhead) {
      if (at_ == At::kBlocks && !skipping_ && ((membersAhead_ > 0 && !intoNext) || !inflater_.HasFreeSlot())) return;
      try {
        ReadOne();
      } catch (...) {
        Push({Step::kFailed, 0, 0, nullptr, std::current_exception()});
        at_ = At::kStopped;
      }
    }
  }

  // The oldest step; reads it when nothing is read ahead.
  Step Next() {
    if (steps_.empty()) Fill(true);
    if (steps_.empty()) throw std::logic_error("the archive's read-ahead was not resumed");
    Step step = std::move(steps_.front());
    steps_.pop_front();
    if (step.kind == Step::kMember) --membersAhead_;
    return step;
  }

  // Goes on after a kHere step, once the restore has read what followed it.
  void Resume(At at, bool skipping) {
    at_ = at;
    skipping_ = skipping;
  }

  // The member just taken is passed over: its blocks read ahead are given back unwritten
  // (not inflated if not begun) and the rest of it is skipped by seeking.
  void SkipMember() {
    for (Step& step : steps_) {
      if (step.kind == Step::kBlock) {
        inflater_.Drop(step.slot);
        step = {Step::kSkipped};
      } else if (step.kind != Step::kSkipped) {
        return;  // its end, or where the reader stopped inside it, is already read
      }
    }
    skipping_ = true;
  }

 private:
  void Push(Step step) { steps_.push_back(std::move(step)); }

  void ReadOne() {
    BinaryReader& in = *reader_;
    switch (at_) {
      case At::kRecord: {
        const std::int32_t tag = in.I32();
        if (tag < 0) {
          Push({Step::kHere, tag});
          at_ = At::kStopped;
          return;
        }
        const std::uint32_t date = in.U32();
        Push({Step::kMember, tag, date});
        ++membersAhead_;
        at_ = At::kMagic;
        skipping_ = false;
        return;
      }
      case At::kMagic: {
        char magic[4];
        in.Read(magic, 4);
        if (std::string_view(magic, 4) != "qLNZ") throw ArchiveFormatError("Invalid Quillon zip file type.");
        at_ = At::kBlocks;
        return;
      }
      case At::kBlocks: {
        const std::int32_t b = in.I32();
        if (b == kEndOfMember) {
          Push({Step::kEnd});
          at_ = At::kRecord;
          return;
        }
        const std::uint64_t length =
            b < 0 ? static_cast<std::uint64_t>(-static_cast<std::int64_t>(b)) : static_cast<std::uint64_t>(b);
        if (skipping_) {
          in.Skip(length);  // members not wanted are passed over without reading them
          Push({Step::kSkipped});
          return;
        }
        if (length > kWholeBlockLimit) {
          Push({Step::kHere, b});
          at_ = At::kStopped;
          return;
        }
        Inflater::Slot* slot = inflater_.FreeSlot();  // Fill saw one free
        slot->stored = b < 0;
        slot->inSize = static_cast<std::size_t>(length);
        if (slot->in.size() < slot->inSize) slot->in.resize(slot->inSize);
        try {
          in.Read(slot->in.data(), slot->inSize);
        } catch (...) {
          inflater_.Release(slot);
          throw;
        }
        inflater_.Submit(slot);
        Push({Step::kBlock, 0, 0, slot});
        return;
      }
      case At::kStopped:
        return;
    }
  }

  std::unique_ptr<BinaryReader>& reader_;  // replaced when a volume is opened
  Inflater& inflater_;
  std::deque<Step> steps_;
  At at_ = At::kRecord;
  bool skipping_ = false;      // the member being read is passed over
  std::size_t membersAhead_ = 0;  // kMember steps not yet taken
};

struct TSetupQLNZip::Input {
  std::unique_ptr<FileSource> owned;  // a volume opened by the reader
  ByteSource* source = nullptr;
  std::filesystem::path path;
  std::unique_ptr<BinaryReader> reader;

  void Use(ByteSource& s, std::uint64_t start, std::filesystem::path p) {
    source = &s;
    path = std::move(p);
    reader = std::make_unique<BinaryReader>(s, start);
    reader->SetContext("archive " + path.filename().string());
  }
};

std::filesystem::path NextVolumePath(const std::filesystem::path& current, std::uint32_t number) {
  std::string digits = "00" + std::to_string(number);
  std::filesystem::path path = current;
  path.replace_extension("." + digits.substr(digits.size() - 3));
  return path;
}

TSetupQLNZip::TSetupQLNZip(fs::FileSystem& files) : files_(files), inflateOut_(kBlockSize, '\0'), readBuffer_(kChunk, '\0') {}

void TSetupQLNZip::SetProgressWindow(int start, int end, double share) {
  windowSet_ = true;
  windowStart_ = start;
  windowEnd_ = end;
  windowShare_ = share;
}

bool TSetupQLNZip::RestoreFile(const std::filesystem::path& archive, const std::u16string& destinationDir) {
  std::unique_ptr<FileSource> source;
  try {
    source = std::make_unique<FileSource>(archive);
  } catch (const SourceError&) {
    status_ = kStatusDecompressionFailed;
    if (OnArchiveError) OnArchiveError(status_);
    return false;
  }
  return Restore(*source, 0, archive, destinationDir);
}

bool TSetupQLNZip::Restore(ByteSource& source, std::uint64_t start, const std::filesystem::path& sourcePath,
                           const std::u16string& destinationDir) {
  status_ = kStatusOk;
  filesWritten_ = 0;
  bytesDone_ = 0;
  proceed_ = true;
  busy_ = true;
  struct BusyGuard {
    bool& busy;
    ~BusyGuard() { busy = false; }
  } guard{busy_};
  Input input;
  try {
    input.Use(source, start, sourcePath);
    return Run(input, destinationDir);
  } catch (const PackageError&) {
    Fail(kStatusDecompressionFailed);  // the archive is cut short or its sizes are impossible
  } catch (const SourceError&) {
    Fail(kStatusDecompressionFailed);
  }
  return false;
}

void TSetupQLNZip::Fail(int status) {
  status_ = status;
  proceed_ = false;
  if (OnArchiveError) OnArchiveError(status);
}

bool TSetupQLNZip::Run(Input& input, const std::u16string& destinationDir) {
  BinaryReader* in = input.reader.get();
  std::uint32_t typeLength = in->U32();
  in->Skip(typeLength);  // the type text is not checked
  totalSize_ = in->U32();
  memberCount_ = in->U32();
  if (!inflater_) inflater_ = std::make_unique<Inflater>();
  ReadAhead ahead(input.reader, *inflater_);

  // The member last met: after a volume change its blocks continue in the new volume.
  struct Last {
    bool valid = false;
    bool writing = false;
    std::uint32_t member = 0;
    std::u16string destination;
    std::uint32_t dosDate = 0;
  } last;

  while (proceed_) {
    ahead.Fill(last.writing);
    ReadAhead::Step step = ahead.Next();
    if (step.kind == ReadAhead::Step::kFailed) std::rethrow_exception(step.error);
    if (step.kind != ReadAhead::Step::kMember) {
      // A record the reader stopped at: read here, in its place among the events.
      in = &ahead.Reader();
      const std::int32_t tag = step.kind == ReadAhead::Step::kHere ? step.value : 0;
      if (tag == kEndOfArchive) break;
      if (tag == kTextRecord) {
        std::uint32_t length = in->U32();
        std::string text = in->Bytes(length);
        if (OnArchiveText) OnArchiveText(text);
        last.valid = false;
        last.writing = false;
        ahead.Resume(ReadAhead::At::kRecord, false);
        continue;
      }
      if (tag == kVolumeChange) {
        std::uint32_t volume = in->U32();
        if (!OpenNextVolume(input, volume)) break;
        if (!last.valid) {
          ahead.Resume(ReadAhead::At::kRecord, false);
          continue;
        }
        ahead.Resume(ReadAhead::At::kMagic, !last.writing);
        if (!last.writing) {
          DecodeMember(ahead, nullptr);
          continue;
        }
        auto output = files_.Open(last.destination, fs::GENERIC_WRITE, 0, fs::OPEN_EXISTING);
        if (!output || !output->Seek(0, fs::SeekOrigin::End)) {
          Fail(kStatusWriteFailed);
          break;
        }
        DecodeMember(ahead, &*output);
        SetDate(*output, last.dosDate);
        continue;
      }
      Fail(kStatusDecompressionFailed);  // no record starts with this tag
      break;
    }

    const std::uint32_t member = static_cast<std::uint32_t>(step.value);
    const std::uint32_t dosDate = step.date;
    currentMember_ = member;
    currentDate_ = dosDate;
    std::u16string destination = destinationDir;
    bool allow = true;
    if (OnBeforeRestore) OnBeforeRestore(member, destination, allow, dosDate);
    currentDestination_ = destination;
    last = {true, false, member, destination, dosDate};
    if (!allow) {
      ahead.SkipMember();
      DecodeMember(ahead, nullptr);
      continue;
    }
    // The folder first. A destination that cannot be made (a name Windows could not hold,
    // ".." above the drive's root, a drive that is not there) is reported like a locked file.
    if (std::u16string folder = FolderOf(destination); !folder.empty()) {
      const fs::Status made = files_.CreateDirectories(folder);
      if (!made && !files_.DirectoryExists(folder)) {
        if (OnFileLocked) OnFileLocked(member, destination, made.error());
        ahead.SkipMember();
        DecodeMember(ahead, nullptr);
        continue;
      }
    }
    // A new file in one step; an existing one is deleted first (and is locked when it
    // cannot be), then created anew.
    std::optional<fs::File> output;
    auto created = files_.Open(destination, fs::GENERIC_WRITE, 0, fs::CREATE_NEW);
    fs::ErrorCode error = created.error();
    if (!created && error == fs::ERROR_FILE_EXISTS) {
      const fs::Status deleted = files_.DeleteFile(destination);
      error = deleted.error();
      if (deleted) {
        created = files_.Open(destination, fs::GENERIC_WRITE, 0, fs::CREATE_NEW);
        error = created.error();
      }
    }
    if (created) output = std::move(*created);
    if (!output) {
      if (OnFileLocked) OnFileLocked(member, destination, error);
      ahead.SkipMember();
      DecodeMember(ahead, nullptr);
      continue;
    }
    last.writing = true;
    DecodeMember(ahead, &*output);
    if (status_ != kStatusOk) break;
    ++filesWritten_;
    if (OnAfterRestore) OnAfterRestore(member, destination, *output, dosDate);
    SetDate(*output, dosDate);
  }

  if (OnProgress && status_ == kStatusOk && proceed_) {
    bool proceed = proceed_;
    OnProgress(status_, windowSet_ ? windowEnd_ : 100, proceed);
  }
  return status_ == kStatusOk && proceed_;
}

bool TSetupQLNZip::OpenNextVolume(Input& input, std::uint32_t volume) {
  std::filesystem::path path = NextVolumePath(input.path, volume);
  std::error_code ec;
  while (proceed_ && !std::filesystem::is_regular_file(path, ec)) {
    if (!OnNeedVolume) {
      proceed_ = false;  // nobody can supply the volume
      break;
    }
    OnNeedVolume(volume, path, proceed_);
  }
  if (!proceed_) return false;
  input.owned = std::make_unique<FileSource>(path);  // SourceError ends the restore as damaged
  input.Use(*input.owned, 0, path);
  return true;
}

void TSetupQLNZip::DecodeMember(ReadAhead& ahead, fs::File* output) {
  Inflater& inflater = *inflater_;
  for (;;) {
    ahead.Fill(output != nullptr);
    ReadAhead::Step step = ahead.Next();
    // Each block is written, and counted as done, in archive order, exactly as if it had been
    // read and inflated only now; a skipped block counts as a whole piece.
    std::uint64_t blockOutput = kBlockSize;
    switch (step.kind) {
      case ReadAhead::Step::kEnd:
        return;
      case ReadAhead::Step::kFailed:
        std::rethrow_exception(step.error);
      case ReadAhead::Step::kMember:
        throw std::logic_error("a member began inside another");  // the reader never does this
      case ReadAhead::Step::kSkipped:
        break;
      case ReadAhead::Step::kBlock: {
        Inflater::Slot* slot = step.slot;
        inflater.Wait(slot);
        const std::optional<std::size_t> produced = slot->produced;
        bool ok = false;
        if (!produced) {
          Fail(kStatusDecompressionFailed);
        } else {
          ok = WriteOut(*output, slot->Output(), *produced);
        }
        inflater.Release(slot);
        if (!ok) return;
        blockOutput = *produced;
        break;
      }
      case ReadAhead::Step::kHere: {
        // A block too long for a slot (or one of a member passed over after it was read up
        // to here), read from where the reader stopped.
        BinaryReader& in = ahead.Reader();
        const std::int32_t b = step.value;
        const std::uint64_t length =
            b < 0 ? static_cast<std::uint64_t>(-static_cast<std::int64_t>(b)) : static_cast<std::uint64_t>(b);
        if (!DecodeLongBlock(in, b, length, output, blockOutput)) return;
        ahead.Resume(ReadAhead::At::kBlocks, output == nullptr);
        break;
      }
    }
    if (OnIdle) OnIdle();
    bytesDone_ += blockOutput;
    ReportProgress();
    if (!proceed_) return;
  }
}

bool TSetupQLNZip::DecodeLongBlock(BinaryReader& in, std::int32_t b, std::uint64_t length, fs::File* output,
                                   std::uint64_t& blockOutput) {
  if (!output) {
    in.Skip(length);  // members not wanted are passed over without decompression
    return true;
  }
  if (b < 0) {
    blockOutput = length;
    for (std::uint64_t left = length; left > 0;) {
      std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, readBuffer_.size()));
      in.Read(readBuffer_.data(), n);
      if (!WriteOut(*output, readBuffer_.data(), n)) return false;
      left -= n;
    }
    return true;
  }
  // Through zlib's streaming inflate into the 65,536-byte buffer; a stream that would put
  // out more, or that is damaged or cut short, fails the restore.
  z_stream& z = inflater_->Stream();
  inflateReset(&z);
  z.next_out = reinterpret_cast<Bytef*>(inflateOut_.data());
  z.avail_out = static_cast<uInt>(inflateOut_.size());
  bool ended = false;
  bool failed = false;
  for (std::uint64_t left = length; left > 0 && !failed;) {
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, readBuffer_.size()));
    in.Read(readBuffer_.data(), n);
    left -= n;
    if (ended) continue;  // bytes after the stream's end belong to the block and are passed over
    z.next_in = reinterpret_cast<Bytef*>(readBuffer_.data());
    z.avail_in = static_cast<uInt>(n);
    for (;;) {
      int ret = inflate(&z, Z_NO_FLUSH);
      if (ret == Z_STREAM_END) {
        ended = true;
        break;
      }
      if ((ret == Z_OK || ret == Z_BUF_ERROR) && z.avail_in == 0) break;  // needs the next chunk
      if (ret == Z_OK) continue;
      failed = true;  // a zlib error, or output past 65,536 bytes
      break;
    }
  }
  if (failed || !ended) {
    Fail(kStatusDecompressionFailed);
    return false;
  }
  blockOutput = z.total_out;
  return WriteOut(*output, inflateOut_.data(), static_cast<std::size_t>(blockOutput));
}

bool TSetupQLNZip::WriteOut(fs::File& output, const char* data, std::size_t size) {
  auto written = output.Write(data, size);
  if (!written || *written != size) {
    Fail(kStatusWriteFailed);
    return false;
  }
  return true;
}

void TSetupQLNZip::ReportProgress() {
  if (!OnProgress) return;
  double fraction = totalSize_ ? static_cast<double>(bytesDone_) / totalSize_ : 1.0;
  int percent = static_cast<int>(std::lround(std::min(fraction, 1.0) * 100));
  if (windowSet_) {
    int mapped = windowStart_ + static_cast<int>(std::lround(windowShare_ * percent / 100.0 * (windowEnd_ - windowStart_)));
    percent = std::min(mapped, windowEnd_);
  }
  bool proceed = proceed_;
  OnProgress(status_, percent, proceed);
  proceed_ = proceed;
}

void TSetupQLNZip::SetDate(fs::File& output, std::uint32_t dosDate) {
  auto local = fs::DosDateTimeToFileTime(static_cast<std::uint16_t>(dosDate >> 16), static_cast<std::uint16_t>(dosDate));
  if (!local) return;  // no valid date stored: the file keeps the time it was written
  auto utc = fs::LocalFileTimeToFileTime(*local);
  if (utc) (void)output.SetTimes(std::nullopt, std::nullopt, *utc);
}

TSetupQLNZip::~TSetupQLNZip() = default;

}  // namespace setup::package
