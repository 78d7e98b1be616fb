/*
 * Reads little-endian integers, doubles and NUL-terminated texts from a ByteSource, checking every
 * read against the source's size and raising PackageError with the reader's context and offset.
 * FileSource reads through pread at explicit offsets, and MemorySource copies from a caller-owned
 * string_view. BinaryReader keeps its cursor separate from a 64 KiB window of cached bytes. Seek
 * and Skip only move the cursor. Read and String refill the window at the cursor whenever the
 * cursor has left it.
 */
#include "setup/package/binary_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace setup::package {

namespace {
// Size of the read window; a Read of at least this many bytes that misses the window goes straight
// to the source.
constexpr std::size_t kBufferSize = 64 * 1024;
}

FileSource::FileSource(const std::filesystem::path& path) : path_(path) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) throw SourceError("cannot open " + path.string() + ": " + std::strerror(errno));
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    int err = errno;
    ::close(fd_);
    throw SourceError("cannot read " + path.string() + ": " + std::strerror(err));
  }
  // The size is taken once here, and ReadAt never reads past it even if the file grows later.
  size_ = static_cast<std::uint64_t>(st.st_size);
}

FileSource::~FileSource() {
  if (fd_ >= 0) ::close(fd_);
}

std::size_t FileSource::ReadAt(std::uint64_t offset, void* buffer, std::size_t count) {
  std::size_t done = 0;
  // pread may return fewer bytes than asked, so the loop repeats. For example, with offset 100,
  // count 50 and size 120, pread returns 20 and the loop stops at offset 120 with 20 bytes done.
  while (done < count && offset + done < size_) {
    ssize_t n = ::pread(fd_, static_cast<char*>(buffer) + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      // An interrupted call is simply retried; nothing was read.
      if (errno == EINTR) continue;
      throw SourceError("cannot read " + path_.string() + ": " + std::strerror(errno));
    }
    if (n == 0) break;  // the file shrank under us: the caller sees a short read
    done += static_cast<std::size_t>(n);
  }
  return done;
}

std::size_t MemorySource::ReadAt(std::uint64_t offset, void* buffer, std::size_t count) {
  // An offset at or past the end yields 0 and never forms a pointer beyond the view.
  if (offset >= bytes_.size()) return 0;
  // For example, with 10 bytes, offset 7 and count 5, 3 bytes are copied.
  std::size_t n = std::min<std::uint64_t>(count, bytes_.size() - offset);
  std::memcpy(buffer, bytes_.data() + offset, n);
  return n;
}

// The window starts empty, so the first read fills it; Seek rejects a start position past the end.
BinaryReader::BinaryReader(ByteSource& source, std::uint64_t position) : source_(source), buffer_(kBufferSize) {
  Seek(position);
}

// Builds "context: what at offset N", where N is the cursor, which a failed Read has not moved
// yet.
void BinaryReader::Fail(std::string_view what) const {
  std::string message;
  if (!context_.empty()) message = context_ + ": ";
  message += what;
  message += " at offset " + std::to_string(position_);
  throw PackageError(message);
}

void BinaryReader::Seek(std::uint64_t offset) {
  // An offset equal to the size is allowed: the cursor sits at the end with nothing remaining.
  if (offset > source_.Size()) {
    std::string what = "offset " + std::to_string(offset) + " lies past the end of the file (" +
                       std::to_string(source_.Size()) + " bytes)";
    Fail(what);
  }
  position_ = offset;
}

void BinaryReader::Skip(std::uint64_t count) {
  if (count > Remaining()) Fail("skipping " + std::to_string(count) + " bytes runs past the end of the file");
  position_ += count;
}

void BinaryReader::Fill() {
  bufferStart_ = position_;
  bufferSize_ = source_.ReadAt(position_, buffer_.data(), buffer_.size());
}

void BinaryReader::Read(void* buffer, std::size_t count) {
  // Checked against the size before anything is copied, so a failure leaves the cursor where the
  // read began.
  if (count > Remaining()) Fail("reading " + std::to_string(count) + " bytes runs past the end of the file");
  char* out = static_cast<char*>(buffer);
  while (count > 0) {
    // The cursor lies outside the cached window, after a Seek, a Skip or the window's end.
    if (position_ < bufferStart_ || position_ >= bufferStart_ + bufferSize_) {
      // For example, a 100000-byte read that misses the window is one direct ReadAt, and the
      // window is left as it was.
      if (count >= buffer_.size()) {  // large reads go straight to the source
        std::size_t n = source_.ReadAt(position_, out, count);
        if (n != count) Fail("the file ended early");
        position_ += count;
        return;
      }
      Fill();
      if (bufferSize_ == 0) Fail("the file ended early");
    }
    std::size_t offset = static_cast<std::size_t>(position_ - bufferStart_);
    // Copies only what the window still holds. With a window of 65536 bytes at 0, cursor 65530 and
    // count 10, 6 bytes are copied, the window is refilled at 65536, and 4 more follow.
    std::size_t n = std::min(count, bufferSize_ - offset);
    std::memcpy(out, buffer_.data() + offset, n);
    out += n;
    count -= n;
    position_ += n;
  }
}

std::uint8_t BinaryReader::U8() {
  std::uint8_t b;
  Read(&b, 1);
  return b;
}

std::uint16_t BinaryReader::U16() {
  std::uint8_t b[2];
  Read(b, 2);
  // The first byte is the low one: 34 12 gives 0x1234.
  return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}

std::uint32_t BinaryReader::U32() {
  std::uint8_t b[4];
  Read(b, 4);
  return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
         (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

std::int32_t BinaryReader::I32() { return static_cast<std::int32_t>(U32()); }

double BinaryReader::F64() {
  std::uint8_t b[8];
  Read(b, 8);
  std::uint64_t bits = 0;
  // Assembles from b[7] down so that b[0] ends in the lowest byte; memcpy then reuses the bit
  // pattern as a double.
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | b[i];
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

std::string BinaryReader::String() {
  std::string text;
  const std::uint64_t start = position_;
  for (;;) {
    if (position_ < bufferStart_ || position_ >= bufferStart_ + bufferSize_) {
      if (Remaining() == 0) {
        // The cursor is put back so that the message points at the start of the unterminated text.
        position_ = start;
        Fail("a text has no terminating NUL before the end of the file");
      }
      Fill();
      if (bufferSize_ == 0) Fail("the file ended early");
    }
    std::size_t offset = static_cast<std::size_t>(position_ - bufferStart_);
    const char* begin = buffer_.data() + offset;
    const char* end = buffer_.data() + bufferSize_;
    const char* nul = static_cast<const char*>(std::memchr(begin, 0, static_cast<std::size_t>(end - begin)));
    if (nul) {
      text.append(begin, nul);
      // The +1 steps over the NUL, which is not kept.
      position_ += static_cast<std::uint64_t>(nul - begin) + 1;
      return text;
    }
    // No NUL in the window: take all of it and move to its end, which forces a refill on the next
    // turn.
    text.append(begin, end);
    position_ += static_cast<std::uint64_t>(end - begin);
  }
}

// The whole stored text is consumed before cutting, so the cursor lands after it even when it is
// longer than 999 bytes.
std::string BinaryReader::Field() { return CutToField(String()); }

std::string BinaryReader::Bytes(std::uint64_t count) {
  // Checked before the string is allocated, so a damaged huge count fails without allocating.
  if (count > Remaining()) Fail("a text of " + std::to_string(count) + " bytes runs past the end of the file");
  std::string bytes(static_cast<std::size_t>(count), '\0');
  Read(bytes.data(), bytes.size());
  return bytes;
}

void BinaryReader::CheckCount(std::uint64_t count, std::uint64_t minimumSize, std::string_view what) {
  // Dividing avoids the overflow that count times size could cause, and a minimum of 0 counts as
  // 1. With 100 bytes left and a minimum of 9, at most 11 items fit, so 12 fails.
  if (count > Remaining() / std::max<std::uint64_t>(minimumSize, 1)) {
    Fail(std::string(what) + " count " + std::to_string(count) + " is more than the rest of the file can hold");
  }
}

// Cuts at the first NUL first, then at 999 bytes, so a 1200-byte text without a NUL keeps 999.
std::string CutToField(std::string text) {
  std::size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  if (text.size() > kFieldLength - 1) text.resize(kFieldLength - 1);
  return text;
}

}  // namespace setup::package
