#include "setup/package/archive.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <deque>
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

// How many compressed blocks may be read ahead of the one being written.
constexpr std::size_t kBlocksInFlight = 4;

// The inflating of a restore: compressed blocks up to kWholeBlockLimit are inflated whole by
// libdeflate on a thread of their own while the restore reads the next ones and writes the
// previous ones, in order; longer blocks go through zlib's streaming inflate (made when
// first needed) on the restore's thread.
class Inflater {
 public:
  // One block: its compressed bytes, and what inflating them gave.
  struct Slot {
    std::string in = std::string(kWholeBlockLimit, '\0');
    std::size_t inSize = 0;
    std::string out = std::string(kBlockSize, '\0');
    std::optional<std::size_t> produced;  // nothing: damaged, cut short or too long
    bool done = false;
  };

  Inflater() : whole_(libdeflate_alloc_decompressor()) {
    if (!whole_) throw std::bad_alloc();
    for (Slot& slot : slots_) free_.push_back(&slot);
  }
  ~Inflater() {
    if (worker_.joinable()) {
      {
        std::lock_guard lock(mutex_);
        stop_ = true;
      }
      wake_.notify_all();
      worker_.join();
    }
    libdeflate_free_decompressor(whole_);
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
  void Submit(Slot* slot) {
    if (!worker_.joinable()) worker_ = std::thread([this] { Work(); });
    {
      std::lock_guard lock(mutex_);
      slot->done = false;
      queue_.push_back(slot);
    }
    wake_.notify_one();
  }
  // Waits until the slot's block is inflated.
  void Wait(Slot* slot) {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [slot] { return slot->done; });
  }
  void Release(Slot* slot) { free_.push_back(slot); }

  z_stream& Stream() {
    if (!streamReady_) {
      if (inflateInit(&stream_) != Z_OK) throw std::bad_alloc();
      streamReady_ = true;
    }
    return stream_;
  }

 private:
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
      // One whole zlib stream; bytes after its end belong to the block and are passed over.
      std::size_t used = 0;
      std::size_t produced = 0;
      const bool ok = libdeflate_zlib_decompress_ex(whole_, slot->in.data(), slot->inSize, slot->out.data(),
                                                    slot->out.size(), &used, &produced) == LIBDEFLATE_SUCCESS;
      {
        std::lock_guard lock(mutex_);
        slot->produced = ok ? std::optional<std::size_t>(produced) : std::nullopt;
        slot->done = true;
      }
      done_.notify_all();
    }
  }

  libdeflate_decompressor* whole_;  // used by the worker only
  std::array<Slot, kBlocksInFlight> slots_;
  std::vector<Slot*> free_;
  std::thread worker_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::deque<Slot*> queue_;
  bool stop_ = false;
  z_stream stream_{};
  bool streamReady_ = false;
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

  // The member last met: after a volume change its blocks continue in the new volume.
  struct Last {
    bool valid = false;
    bool writing = false;
    std::uint32_t member = 0;
    std::u16string destination;
    std::uint32_t dosDate = 0;
  } last;

  while (proceed_) {
    in = input.reader.get();
    std::int32_t tag = in->I32();
    if (tag == kEndOfArchive) break;
    if (tag == kTextRecord) {
      std::uint32_t length = in->U32();
      std::string text = in->Bytes(length);
      if (OnArchiveText) OnArchiveText(text);
      last.valid = false;
      continue;
    }
    if (tag == kVolumeChange) {
      std::uint32_t volume = in->U32();
      if (!OpenNextVolume(input, volume)) break;
      if (!last.valid) continue;
      if (!last.writing) {
        DecodeMember(input, nullptr);
        continue;
      }
      auto output = files_.Open(last.destination, fs::GENERIC_WRITE, 0, fs::OPEN_EXISTING);
      if (!output || !output->Seek(0, fs::SeekOrigin::End)) {
        Fail(kStatusWriteFailed);
        break;
      }
      DecodeMember(input, &*output);
      SetDate(*output, last.dosDate);
      continue;
    }
    if (tag < 0) {
      Fail(kStatusDecompressionFailed);  // no record starts with this tag
      break;
    }

    const std::uint32_t member = static_cast<std::uint32_t>(tag);
    const std::uint32_t dosDate = in->U32();
    currentMember_ = member;
    currentDate_ = dosDate;
    std::u16string destination = destinationDir;
    bool allow = true;
    if (OnBeforeRestore) OnBeforeRestore(member, destination, allow, dosDate);
    currentDestination_ = destination;
    last = {true, false, member, destination, dosDate};
    if (!allow) {
      DecodeMember(input, nullptr);
      continue;
    }
    // The folder first. A destination that cannot be made (a name Windows could not hold,
    // ".." above the drive's root, a drive that is not there) is reported like a locked file.
    if (std::u16string folder = FolderOf(destination); !folder.empty()) {
      const fs::Status made = files_.CreateDirectories(folder);
      if (!made && !files_.DirectoryExists(folder)) {
        if (OnFileLocked) OnFileLocked(member, destination, made.error());
        DecodeMember(input, nullptr);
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
      DecodeMember(input, nullptr);
      continue;
    }
    last.writing = true;
    DecodeMember(input, &*output);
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

void TSetupQLNZip::DecodeMember(Input& input, fs::File* output) {
  BinaryReader& in = *input.reader;
  char magic[4];
  in.Read(magic, 4);
  if (std::string_view(magic, 4) != "qLNZ") throw ArchiveFormatError("Invalid Quillon zip file type.");
  if (!inflater_) inflater_ = std::make_unique<Inflater>();
  Inflater& inflater = *inflater_;

  // Blocks handed to the inflating thread, oldest first. Each is written, and counted as
  // done, in archive order, exactly as if it had been inflated here. However the walk ends,
  // the blocks still in flight are waited for and their slots given back.
  struct InFlight {
    Inflater& inflater;
    std::deque<Inflater::Slot*> slots;
    ~InFlight() { Drop(); }
    void Drop() {
      for (Inflater::Slot* slot : slots) {
        inflater.Wait(slot);
        inflater.Release(slot);
      }
      slots.clear();
    }
  } inFlight{inflater, {}};
  auto finishOldest = [&]() -> bool {
    Inflater::Slot* slot = inFlight.slots.front();
    inFlight.slots.pop_front();
    inflater.Wait(slot);
    const std::optional<std::size_t> produced = slot->produced;
    bool ok = false;
    if (!produced) {
      Fail(kStatusDecompressionFailed);
    } else if (WriteOut(*output, slot->out.data(), *produced)) {
      ok = true;
    }
    inflater.Release(slot);
    if (!ok) return false;
    if (OnIdle) OnIdle();
    bytesDone_ += *produced;
    ReportProgress();
    return proceed_;
  };
  // Writes every block in flight; false when the restore stops (failure or cancel).
  auto finishAll = [&]() -> bool {
    while (!inFlight.slots.empty()) {
      if (!finishOldest()) return false;
    }
    return true;
  };

  try {
    for (;;) {
      const std::int32_t b = in.I32();
      if (b == kEndOfMember) {
        finishAll();
        return;
      }
      const std::uint64_t length =
          b < 0 ? static_cast<std::uint64_t>(-static_cast<std::int64_t>(b)) : static_cast<std::uint64_t>(b);
      if (output && b >= 0 && length <= kWholeBlockLimit) {
        // Read ahead while earlier blocks are inflated; write the oldest when all slots are busy.
        Inflater::Slot* slot = inflater.FreeSlot();
        if (!slot) {
          if (!finishOldest()) return;
          slot = inflater.FreeSlot();
        }
        slot->inSize = static_cast<std::size_t>(length);
        try {
          in.Read(slot->in.data(), slot->inSize);
        } catch (...) {
          inflater.Release(slot);
          throw;
        }
        inflater.Submit(slot);
        inFlight.slots.push_back(slot);
        continue;
      }
      if (!finishAll()) return;  // what comes next is written after them

      std::uint64_t blockOutput = kBlockSize;
      if (!output) {
        in.Skip(length);  // members not wanted are passed over without decompression
      } else if (b < 0) {
        blockOutput = length;
        for (std::uint64_t left = length; left > 0;) {
          std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, readBuffer_.size()));
          in.Read(readBuffer_.data(), n);
          if (!WriteOut(*output, readBuffer_.data(), n)) return;
          left -= n;
        }
      } else {
        // A block too long to be read at once, through zlib's streaming inflate into the
        // 65,536-byte buffer; a stream that would put out more, or that is damaged or cut
        // short, fails the restore.
        z_stream& z = inflater.Stream();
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
          return;
        }
        blockOutput = z.total_out;
        if (!WriteOut(*output, inflateOut_.data(), static_cast<std::size_t>(blockOutput))) return;
      }
      if (OnIdle) OnIdle();
      bytesDone_ += blockOutput;
      ReportProgress();
      if (!proceed_) return;
    }
  } catch (const PackageError&) {
    // The archive ends inside a block read ahead: the blocks before it are written first,
    // as they would have been without reading ahead. A failure among them is the one told.
    if (!finishAll()) return;
    throw;
  } catch (const SourceError&) {
    if (!finishAll()) return;
    throw;
  }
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
