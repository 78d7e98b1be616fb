#pragma once
// TSetupQLNZip: restores the members of an archive of the package into files of the desktop
// machine, with its events, skipping by seeking, volumes and progress.
//
// Destinations are Windows paths of a machine's file system (platform/fs); the archive
// itself, and its further volumes, are host files.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/fs/fs.h"
#include "setup/package/binary_reader.h"

namespace setup::package {

// Raised to the caller of Restore when a member's block stream does not start with "qLNZ".
class ArchiveFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr std::size_t kBlockSize = 65536;

class Inflater;   // the inflate states and the inflating thread, kept between restores
class ReadAhead;  // the records read ahead of a restore

class TSetupQLNZip {
 public:
  enum Status : int {
    kStatusOk = 0,
    kStatusDecompressionFailed = 2,  // also a damaged or truncated archive
    kStatusWriteFailed = 3,          // a member could not be written completely (disk full)
  };

  // Events, called synchronously from Restore.
  // destination comes in as the directory given to Restore; the handler sets the full path
  // and may refuse the member.
  std::function<void(std::uint32_t member, std::u16string& destination, bool& allow, std::uint32_t dosDate)> OnBeforeRestore;
  std::function<void(std::uint32_t member, const std::u16string& destination, platform::fs::File& output,
                     std::uint32_t dosDate)>
      OnAfterRestore;
  // The member's file, or its folder, could not be made; error says why (a name Windows
  // cannot hold, a path above its drive's root, a file in use). The member is passed over.
  std::function<void(std::uint32_t member, const std::u16string& destination, platform::fs::ErrorCode error)>
      OnFileLocked;
  // The next volume's file is missing: the handler may name another file, or clear proceed.
  std::function<void(std::uint32_t volume, std::filesystem::path& path, bool& proceed)> OnNeedVolume;
  std::function<void(int status, int percent, bool& proceed)> OnProgress;
  std::function<void(int status)> OnArchiveError;
  std::function<void(const std::string& text)> OnArchiveText;
  // Called after each block so that the user interface stays alive.
  std::function<void()> OnIdle;

  explicit TSetupQLNZip(platform::fs::FileSystem& files);
  ~TSetupQLNZip();
  TSetupQLNZip(const TSetupQLNZip&) = delete;
  TSetupQLNZip& operator=(const TSetupQLNZip&) = delete;

  // Restores the archive that starts at `start` in `source`; `sourcePath` is the source's
  // host path, from which further volumes are named. True when no member failed and the run
  // was not cancelled. Throws ArchiveFormatError for a member without "qLNZ".
  bool Restore(ByteSource& source, std::uint64_t start, const std::filesystem::path& sourcePath,
               const std::u16string& destinationDir);
  // Opens a file and restores the archive at its start.
  bool RestoreFile(const std::filesystem::path& archive, const std::u16string& destinationDir);

  // Maps the archive's 0..100 % into start..end of a larger progress bar (share of the range).
  void SetProgressWindow(int start, int end, double share = 1.0);
  void Cancel() { proceed_ = false; }

  int Status() const { return status_; }
  int FilesWritten() const { return filesWritten_; }
  bool Busy() const { return busy_; }
  std::uint32_t TotalSize() const { return totalSize_; }
  std::uint32_t MemberCount() const { return memberCount_; }
  std::uint64_t BytesDone() const { return bytesDone_; }
  std::uint32_t CurrentMember() const { return currentMember_; }
  const std::u16string& CurrentDestination() const { return currentDestination_; }
  std::uint32_t CurrentDate() const { return currentDate_; }
  int mode = 0;  // set by the caller (the loader's pass)

 private:
  struct Input;
  bool Run(Input& input, const std::u16string& destinationDir);
  // Takes a member's blocks up to its end; writes them to output when given, else passes
  // them over (by seeking where they are not read yet).
  void DecodeMember(ReadAhead& ahead, platform::fs::File* output);
  // A block too long for the read-ahead, read from in: written, or skipped when no output.
  bool DecodeLongBlock(BinaryReader& in, std::int32_t b, std::uint64_t length, platform::fs::File* output,
                       std::uint64_t& blockOutput);
  void ReportProgress();
  void Fail(int status);
  bool OpenNextVolume(Input& input, std::uint32_t volume);
  bool WriteOut(platform::fs::File& output, const char* data, std::size_t size);
  void SetDate(platform::fs::File& output, std::uint32_t dosDate);

  platform::fs::FileSystem& files_;
  std::uint32_t totalSize_ = 0;
  std::uint32_t memberCount_ = 0;
  std::uint64_t bytesDone_ = 0;
  int status_ = kStatusOk;
  int filesWritten_ = 0;
  bool proceed_ = true;
  bool busy_ = false;
  bool windowSet_ = false;
  int windowStart_ = 0, windowEnd_ = 100;
  double windowShare_ = 1.0;
  std::uint32_t currentMember_ = 0;
  std::u16string currentDestination_;
  std::uint32_t currentDate_ = 0;
  std::unique_ptr<Inflater> inflater_;
  std::string inflateOut_;
  std::string readBuffer_;
};

// The path of volume `number` beside `current`: its extension replaced by "." and the last
// three characters of "00" followed by the number (volume 2 of setup.001 is setup.002).
std::filesystem::path NextVolumePath(const std::filesystem::path& current, std::uint32_t number);

}  // namespace setup::package
