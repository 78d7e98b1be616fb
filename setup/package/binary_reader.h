#pragma once
// Bounds-checked reading of the package's little-endian fields from a file or from memory.
//
// Every read checks that it stays inside the source; running past the end, an offset that
// lies past it or a count too large for the bytes that are left raises PackageError, whose
// message says what was being read and where. Nothing is ever read out of bounds.
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace setup::package {

// The package data is damaged: it runs past the end of the file, or a value cannot be right.
class PackageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The program file itself could not be opened or read (not a fault of the package data).
class SourceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Random access to bytes.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t Size() const = 0;
  // Reads up to count bytes at offset; fewer only at the end. Throws SourceError on I/O errors.
  virtual std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t count) = 0;
};

// A file opened for reading. Throws SourceError when it cannot be opened.
class FileSource : public ByteSource {
 public:
  explicit FileSource(const std::filesystem::path& path);
  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::uint64_t Size() const override { return size_; }
  std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t count) override;

 private:
  std::filesystem::path path_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

// Bytes held by the caller (fuzzing, tests).
class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  std::uint64_t Size() const override { return bytes_.size(); }
  std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t count) override;

 private:
  std::string_view bytes_;
};

// A buffered cursor over a source.
class BinaryReader {
 public:
  explicit BinaryReader(ByteSource& source, std::uint64_t position = 0);

  ByteSource& Source() { return source_; }
  std::uint64_t Position() const { return position_; }
  std::uint64_t Remaining() const { return source_.Size() - position_; }
  // Moves to an absolute offset; past the end is PackageError.
  void Seek(std::uint64_t offset);
  void Skip(std::uint64_t count);

  // What is being read, used in error messages ("section 9 (dialogs)").
  void SetContext(std::string context) { context_ = std::move(context); }
  const std::string& Context() const { return context_; }

  std::uint8_t U8();
  std::uint16_t U16();
  std::uint32_t U32();
  std::int32_t I32();
  double F64();
  // A NUL-terminated 8-bit string, without its NUL.
  std::string String();
  // A String kept in a fixed 1000-character field: at most 999 bytes are kept.
  std::string Field();
  // count raw bytes.
  std::string Bytes(std::uint64_t count);
  void Read(void* buffer, std::size_t count);

  // Checks that `count` items of at least `minimumSize` bytes each can still follow.
  void CheckCount(std::uint64_t count, std::uint64_t minimumSize, std::string_view what);

  // Raises PackageError with the context and the current position.
  [[noreturn]] void Fail(std::string_view what) const;

 private:
  void Fill();

  ByteSource& source_;
  std::uint64_t position_ = 0;
  std::vector<char> buffer_;
  std::uint64_t bufferStart_ = 0;  // source offset of buffer_[0]
  std::size_t bufferSize_ = 0;     // valid bytes in buffer_
  std::string context_;
};

// Fixed text fields hold 999 bytes and their NUL.
inline constexpr std::size_t kFieldLength = 1000;
// A text cut as a fixed field keeps it: at the first NUL, at most 999 bytes.
std::string CutToField(std::string text);

}  // namespace setup::package
