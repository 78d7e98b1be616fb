// Property streams: a property's bytes, read and written in memory and handed to the object.
#include <algorithm>
#include <cstring>

#include "platform/mapi/failure.h"
#include "platform/mapi/object_state.h"
#include "platform/mapi/properties.h"

namespace platform::mapi {

using detail::Failure;
using detail::FromStreamBytes;
using detail::Guard;

// The holder is held by shared ownership, so Flush can still reach the property map for as long as
// the stream lives.
Stream::Stream(std::shared_ptr<detail::PropertyHolder> holder, PropTag tag, bool writable)
    : holder_(std::move(holder)), tag_(tag), writable_(writable) {}

// Flushing here means a stream released without Commit still hands its written bytes to the
// property. The catch-all is needed because nothing may throw out of a destructor.
Stream::~Stream() {
  try {
    Flush();
  } catch (...) {
    // Out of memory while handing the bytes over: the property keeps its old value.
  }
}

// Runs only after a Write. The whole buffer becomes the property's value through FromStreamBytes,
// and the tag is recorded as changed. Clearing dirty_ makes a later Flush, such as the
// destructor's after a Commit, do nothing.
void Stream::Flush() {
  if (!dirty_) return;
  holder_->props[tag_] = FromStreamBytes(tag_, bytes_);
  holder_->changed.insert(tag_);
  dirty_ = false;
}

HRESULT Stream::Read(void* buffer, std::uint32_t size, std::uint32_t* read) {
  // The count is zeroed before Guard, so a failing call still reports nothing read.
  if (read) *read = 0;
  return Guard([&] {
    if (!buffer && size > 0) throw Failure(MAPI_E_INVALID_PARAMETER, "no buffer to read into");
    // At or past the end, n is 0, and the end shows as S_OK with 0 bytes read. For example, with
    // 10 bytes, position 8 and size 5, n is 2.
    std::size_t n = position_ < bytes_.size() ? std::min<std::size_t>(size, bytes_.size() - position_) : 0;
    if (n > 0) std::memcpy(buffer, bytes_.data() + position_, n);
    position_ += n;
    if (read) *read = static_cast<std::uint32_t>(n);
    return S_OK;
  });
}

HRESULT Stream::Write(const void* data, std::uint32_t size, std::uint32_t* written) {
  // The count is zeroed first, so a refused write reports 0 written.
  if (written) *written = 0;
  return Guard([&] {
    if (!writable_) throw Failure(MAPI_E_NO_ACCESS, "the stream was opened for reading");
    if (!data && size > 0) throw Failure(MAPI_E_INVALID_PARAMETER, "no data to write");
    const auto* bytes = static_cast<const char*>(data);
    // A position past the end is padded with NUL bytes up to the position before writing.
    if (position_ > bytes_.size()) bytes_.resize(position_, '\0');
    // Bytes at the position are overwritten and the rest is appended. For example, with 4 bytes
    // held, position 2 and 5 to write, 2 are overwritten and 3 appended, leaving 7 bytes and
    // position 7.
    std::size_t overwrite = std::min<std::size_t>(size, bytes_.size() - position_);
    if (overwrite > 0) std::memcpy(bytes_.data() + position_, bytes, overwrite);
    bytes_.append(bytes + overwrite, size - overwrite);
    position_ += size;
    dirty_ = true;
    if (written) *written = size;
    return S_OK;
  });
}

HRESULT Stream::Commit(std::uint32_t flags) {
  return Guard([&] {
    // Any of the four low flag bits is accepted and then ignored.
    detail::CheckFlags(flags, 0xF);  // the STGC_* commit modes mean nothing here
    Flush();
    return S_OK;
  });
}

// Gives the size of the in-memory buffer, flushed or not. It bypasses Guard and clears the last
// error text itself.
HRESULT Stream::Size(std::uint64_t& size) {
  size = bytes_.size();
  detail::SetLastErrorText({});
  return S_OK;
}

}  // namespace platform::mapi
