#pragma once
// Writes archives in the package's format: a header, an empty text record, one record per
// member with its data cut into 65,536-byte pieces, each piece compressed as its own zlib
// stream (on every core at once) or stored when compression does not make it smaller.
//
// Volumes: with a volume size, the archive is spread over several files. A volume ends
// inside a member, after one of its blocks (or right after a member's end): the member's
// block stream is closed with -4, a volume-change record (-1, next volume number) follows,
// and the next volume starts with "qLNZ" and the rest of that member's blocks. No volume
// passes the volume size.
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace setupbuild {

class BuildError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr std::size_t kPieceSize = 65536;
// The smallest volume size: a volume must hold the archive header and one whole block.
inline constexpr std::uint64_t kMinimumVolumeSize = kPieceSize + 128;

// Where archive bytes go.
class ArchiveSink {
 public:
  virtual ~ArchiveSink() = default;
  virtual void Write(const void* data, std::size_t size) = 0;
  // Bytes written into the current volume so far.
  virtual std::uint64_t VolumePosition() const = 0;
  // Ends the current volume and starts volume `number` (2, 3, …).
  virtual void StartVolume(std::uint32_t number) = 0;
};

struct ArchiveMember {
  std::uint32_t index = 0;    // the member's tag
  std::uint32_t dosDate = 0;  // DOS date-time (date in the high word)
  std::filesystem::path source;
  std::uint64_t size = 0;  // the source's size when the description was read
};

struct ArchiveOptions {
  int level = 6;             // compression level, 0 to 9 as zlib counts them
  unsigned threads = 0;      // 0: one per core
  std::uint64_t volumeSize = 0;  // 0: one volume
};

// Writes a whole archive. Throws BuildError when a source cannot be read or changed size.
void WriteArchive(ArchiveSink& sink, const std::vector<ArchiveMember>& members, const ArchiveOptions& options);

// The path of volume `number` of an archive whose first volume is `first`: the extension
// replaced by "." and the last three characters of "00" followed by the number.
std::filesystem::path VolumePath(const std::filesystem::path& first, std::uint32_t number);

}  // namespace setupbuild
