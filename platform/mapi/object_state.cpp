// Properties held in memory by open messages and attachments.
#include "platform/mapi/object_state.h"

#include "platform/mapi/failure.h"
#include "platform/mapi/store_database.h"

namespace platform::mapi::detail {

// The lookup checks computed properties before stored ones, so a computed tag is never answered
// from props even if it was stored there. ValuesOf runs the lookup for each asked tag, in the
// caller's order.
HRESULT PropertyHolder::GetProps(const std::vector<PropTag>& tags, std::vector<SPropValue>& values) const {
  auto lookup = [&](PropTag tag) -> std::optional<PropData> {
    if (IsComputed(tag)) return ComputedProp(tag);
    auto it = props.find(tag);
    if (it == props.end()) return std::nullopt;
    return AsGiven(tag, it->second);
  };
  if (!tags.empty()) return ValuesOf(tags, lookup, values);
  // No tags: every property the object has.
  values.clear();
  for (const auto& [tag, value] : props) values.push_back(SPropValue{tag, AsGiven(tag, value)});
  return S_OK;
}

// CheckSettable runs on every value before any is stored, so a value it rejects leaves the object
// as it was. With duplicate tags in one call, the last value wins. Each tag goes into changed so
// SaveChanges writes it.
HRESULT PropertyHolder::SetProps(const std::vector<SPropValue>& values) {
  for (const auto& value : values) CheckSettable(value);
  for (const auto& value : values) {
    props[value.ulPropTag] = value.value;
    changed.insert(value.ulPropTag);
  }
  return S_OK;
}

// Computed tags are rejected before anything is erased. A tag the object never had is still marked
// changed, so the next save issues a delete for it.
HRESULT PropertyHolder::DeleteProps(const std::vector<PropTag>& tags) {
  for (PropTag tag : tags) {
    if (IsComputed(tag)) throw Failure(MAPI_E_COMPUTED, PropTagName(tag) + " is worked out by the store");
  }
  for (PropTag tag : tags) {
    props.erase(tag);
    changed.insert(tag);
  }
  return S_OK;
}

HRESULT PropertyHolder::OpenProperty(PropTag tag, std::uint32_t flags, std::unique_ptr<Stream>& stream) {
  stream.reset();
  CheckFlags(flags, STGM_WRITE | STGM_READWRITE | MAPI_CREATE | MAPI_MODIFY | MAPI_DEFERRED_ERRORS);
  std::uint16_t type = PROP_TYPE(tag);
  // Only string and binary properties can be streamed. Computed ones are refused even when their
  // type qualifies.
  if ((type != PT_UNICODE && type != PT_STRING8 && type != PT_BINARY) || IsComputed(tag)) {
    throw Failure(MAPI_E_NO_SUPPORT, PropTagName(tag) + " cannot be opened as a stream");
  }
  const bool create = (flags & MAPI_CREATE) != 0;
  const bool writable = create || (flags & (STGM_WRITE | STGM_READWRITE | MAPI_MODIFY)) != 0;
  auto it = props.find(tag);
  if (it == props.end() && !create) throw Failure(MAPI_E_NOT_FOUND, "the object has no " + PropTagName(tag));
  // shared_from_this needs the holder to be owned by a shared_ptr, which is how objects.cpp
  // creates every state. The stream keeps its holder alive.
  stream.reset(new Stream(shared_from_this(), tag, writable));
  // With MAPI_CREATE the stream starts empty even when the property exists, so committing it
  // replaces the old value instead of adding to it.
  if (create) {
    stream->dirty_ = true;  // the property exists, empty, even when nothing is written
  } else {
    stream->bytes_ = StreamBytes(it->second);
  }
  return S_OK;
}

std::optional<PropData> MessageState::ComputedProp(PropTag tag) const {
  switch (tag) {
    case PR_ENTRYID:
      // A message that has never been saved has id 0, so it reports no entry id.
      if (id == 0) return std::nullopt;  // a message has an entry id once it is saved
      return PropData(db->MakeEntryId(Kind::Message, id));
    case PR_PARENT_ENTRYID: return PropData(db->MakeEntryId(Kind::Folder, folder));
    // Counts only the attachments in the message's slots. An attachment made by CreateAttach has a
    // slot only after its own SaveChanges, so until then it does not count.
    case PR_HASATTACH: return PropData(!attachments.empty());
    default: return std::nullopt;
  }
}

// Only the attachment number is computed, and it comes from the number the state was created or
// opened with.
std::optional<PropData> AttachState::ComputedProp(PropTag tag) const {
  if (tag == PR_ATTACH_NUM) return PropData(num);
  return std::nullopt;
}

}  // namespace platform::mapi::detail
