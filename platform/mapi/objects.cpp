// The session, stores, folders, messages, attachments, streams and tables.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/fs/filetime.h"
#include "platform/machine/machine.h"
#include "platform/mapi/mapi.h"
#include "platform/mapi/store_database.h"
#include "platform/text/text.h"

namespace platform::mapi {

using detail::AttachSlot;
using detail::AttachState;
using detail::Failure;
using detail::Guard;
using detail::Kind;
using detail::MessageState;
using detail::ObjectRow;
using detail::PropMap;
using detail::Role;
using detail::RowSource;
using detail::StoreDatabase;

namespace {

thread_local std::string lastErrorText;

std::string Hex(std::uint32_t value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%08X", value);
  return buffer;
}

void CheckFlags(std::uint32_t flags, std::uint32_t allowed) {
  if (flags & ~allowed) throw Failure(MAPI_E_UNKNOWN_FLAGS, "unknown flags " + Hex(flags & ~allowed));
}

SPropValue ErrorValue(PropTag tag, HRESULT code = MAPI_E_NOT_FOUND) {
  return SPropValue{CHANGE_PROP_TYPE(tag, PT_ERROR), PropError{code}};
}

// The values of the asked-for tags, in order; a missing one is an error value, and the call
// then answers MAPI_W_ERRORS_RETURNED.
template <class Lookup>
HRESULT ValuesOf(const std::vector<PropTag>& tags, Lookup&& lookup, std::vector<SPropValue>& values) {
  values.clear();
  HRESULT hr = S_OK;
  for (PropTag tag : tags) {
    std::optional<PropData> value = lookup(tag);
    if (value) {
      values.push_back(SPropValue{tag, std::move(*value)});
    } else {
      values.push_back(ErrorValue(tag));
      hr = MAPI_W_ERRORS_RETURNED;
    }
  }
  return hr;
}

// The value a caller may set: of its tag's type, not worked out by the store.
void CheckSettable(const SPropValue& value) {
  if (detail::IsComputed(value.ulPropTag)) {
    throw Failure(MAPI_E_COMPUTED, PropTagName(value.ulPropTag) + " is worked out by the store and cannot be set");
  }
  if (!detail::TypeMatches(value.ulPropTag, value.value)) {
    throw Failure(MAPI_E_INVALID_PARAMETER, "the value of " + PropTagName(value.ulPropTag) + " is not of its type");
  }
}

std::string StreamBytes(const PropData& value) {
  if (const auto* text = std::get_if<std::u16string>(&value)) {
    std::string bytes;
    bytes.reserve(text->size() * 2);
    for (char16_t c : *text) {
      bytes.push_back(static_cast<char>(c & 0xFF));
      bytes.push_back(static_cast<char>(c >> 8));
    }
    return bytes;
  }
  if (const auto* bytes = std::get_if<std::string>(&value)) return *bytes;
  if (const auto* binary = std::get_if<Binary>(&value)) return std::string(binary->begin(), binary->end());
  return {};
}

PropData FromStreamBytes(PropTag tag, const std::string& bytes) {
  switch (PROP_TYPE(tag)) {
    case PT_UNICODE: {
      std::u16string text;
      text.reserve(bytes.size() / 2);
      for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        text.push_back(static_cast<char16_t>(static_cast<std::uint8_t>(bytes[i]) |
                                             static_cast<std::uint8_t>(bytes[i + 1]) << 8));
      }
      return text;
    }
    case PT_STRING8: return bytes;
    default: return Binary(bytes.begin(), bytes.end());
  }
}

// A stored object of a kind, or the failure to name when it is gone.
ObjectRow Existing(StoreDatabase& db, std::int64_t id, Kind kind, const char* what) {
  auto object = db.Object(id);
  if (!object || object->kind != kind) throw Failure(MAPI_E_OBJECT_DELETED, std::string("the ") + what + " no longer exists");
  return *object;
}

const std::vector<PropTag> kStoreColumns = {PR_DISPLAY_NAME, PR_ENTRYID};
const std::vector<PropTag> kHierarchyColumns = {PR_ENTRYID, PR_DISPLAY_NAME, PR_SUBFOLDERS, PR_CONTENT_COUNT};
const std::vector<PropTag> kContentsColumns = {PR_ENTRYID, PR_SUBJECT, PR_SENDER_EMAIL_ADDRESS,
                                               PR_MESSAGE_DELIVERY_TIME, PR_MESSAGE_FLAGS};
const std::vector<PropTag> kRecipientColumns = {PR_ROWID, PR_RECIPIENT_TYPE, PR_ADDRTYPE, PR_EMAIL_ADDRESS,
                                                PR_DISPLAY_NAME};
const std::vector<PropTag> kAttachmentColumns = {PR_ATTACH_NUM, PR_ATTACH_FILENAME, PR_ATTACH_SIZE};

std::shared_ptr<StoreDatabase> DeviceDatabase() {
  return StoreDatabase::Open(StoreFile(machine::Machine::Device().Root()));
}

}  // namespace

// --- values ---

SPropValue PropLong(PropTag tag, std::uint32_t value) { return SPropValue{tag, value}; }
SPropValue PropBoolean(PropTag tag, bool value) { return SPropValue{tag, value}; }
SPropValue PropSysTime(PropTag tag, FileTime value) { return SPropValue{tag, PropData(std::in_place_type<FileTime>, value)}; }
SPropValue PropUnicode(PropTag tag, std::u16string value) { return SPropValue{tag, std::move(value)}; }
SPropValue PropString8(PropTag tag, std::string value) { return SPropValue{tag, std::move(value)}; }
SPropValue PropBinary(PropTag tag, Binary value) { return SPropValue{tag, std::move(value)}; }

const SPropValue* FindProp(const std::vector<SPropValue>& values, PropTag tag) {
  for (const auto& value : values) {
    if (value.ulPropTag == tag && !value.IsError()) return &value;
  }
  return nullptr;
}

// --- failures ---

namespace detail {

void SetLastErrorText(std::string text) { lastErrorText = std::move(text); }

HRESULT ResultOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const Failure& failure) {
    SetLastErrorText(failure.what());
    return failure.code();
  } catch (const sqlite::Busy& e) {
    SetLastErrorText(e.what());
    return MAPI_E_BUSY;
  } catch (const sqlite::Error& e) {
    SetLastErrorText(e.what());
    return MAPI_E_DISK_ERROR;
  } catch (const std::bad_alloc&) {
    SetLastErrorText("not enough memory");
    return MAPI_E_NOT_ENOUGH_MEMORY;
  } catch (const std::exception& e) {
    SetLastErrorText(e.what());
    return MAPI_E_CALL_FAILED;
  } catch (...) {
    SetLastErrorText("unknown failure");
    return MAPI_E_CALL_FAILED;
  }
}

// --- properties held in memory ---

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

HRESULT PropertyHolder::SetProps(const std::vector<SPropValue>& values) {
  for (const auto& value : values) CheckSettable(value);
  for (const auto& value : values) {
    props[value.ulPropTag] = value.value;
    changed.insert(value.ulPropTag);
  }
  return S_OK;
}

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
  if ((type != PT_UNICODE && type != PT_STRING8 && type != PT_BINARY) || IsComputed(tag)) {
    throw Failure(MAPI_E_NO_SUPPORT, PropTagName(tag) + " cannot be opened as a stream");
  }
  const bool create = (flags & MAPI_CREATE) != 0;
  const bool writable = create || (flags & (STGM_WRITE | STGM_READWRITE | MAPI_MODIFY)) != 0;
  auto it = props.find(tag);
  if (it == props.end() && !create) throw Failure(MAPI_E_NOT_FOUND, "the object has no " + PropTagName(tag));
  stream.reset(new Stream(shared_from_this(), tag, writable));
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
      if (id == 0) return std::nullopt;  // a message has an entry id once it is saved
      return PropData(db->MakeEntryId(Kind::Message, id));
    case PR_PARENT_ENTRYID: return PropData(db->MakeEntryId(Kind::Folder, folder));
    case PR_HASATTACH: return PropData(!attachments.empty());
    default: return std::nullopt;
  }
}

std::optional<PropData> AttachState::ComputedProp(PropTag tag) const {
  if (tag == PR_ATTACH_NUM) return PropData(num);
  return std::nullopt;
}

// --- tables ---

std::unique_ptr<Table> RowSource::MakeTable(std::unique_ptr<RowSource> source) {
  return std::unique_ptr<Table>(new Table(std::move(source)));
}

namespace {

class StoredRowSource final : public RowSource {
 public:
  StoredRowSource(std::shared_ptr<StoreDatabase> db, std::vector<std::int64_t> ids, std::vector<PropTag> columns)
      : db_(std::move(db)), ids_(std::move(ids)), columns_(std::move(columns)) {}
  std::vector<PropTag> DefaultColumns() const override { return columns_; }
  std::size_t Count() const override { return ids_.size(); }
  void Rows(std::size_t& next, std::uint32_t count, const std::vector<PropTag>& columns, SRowSet& rows) override {
    // One transaction for the batch: each row is read whole.
    std::size_t position = next;
    SRowSet batch = db_->Read([&] {
      SRowSet found;
      position = next;
      while (position < ids_.size() && found.size() < count) {
        auto object = db_->Object(ids_[position++]);
        if (!object) continue;
        SRow row;
        for (PropTag tag : columns) {
          auto value = db_->Property(*object, tag);
          row.push_back(value ? SPropValue{tag, std::move(*value)} : ErrorValue(tag));
        }
        found.push_back(std::move(row));
      }
      return found;
    });
    next = position;
    for (auto& row : batch) rows.push_back(std::move(row));
  }

 private:
  std::shared_ptr<StoreDatabase> db_;
  std::vector<std::int64_t> ids_;
  std::vector<PropTag> columns_;
};

class MemoryRowSource final : public RowSource {
 public:
  MemoryRowSource(std::vector<PropMap> rows, std::vector<PropTag> columns)
      : rows_(std::move(rows)), columns_(std::move(columns)) {}
  std::vector<PropTag> DefaultColumns() const override { return columns_; }
  std::size_t Count() const override { return rows_.size(); }
  void Rows(std::size_t& next, std::uint32_t count, const std::vector<PropTag>& columns, SRowSet& rows) override {
    for (std::uint32_t taken = 0; next < rows_.size() && taken < count; ++taken) {
      const PropMap& props = rows_[next++];
      SRow row;
      for (PropTag tag : columns) {
        auto it = props.find(tag);
        row.push_back(it != props.end() ? SPropValue{tag, AsGiven(tag, it->second)} : ErrorValue(tag));
      }
      rows.push_back(std::move(row));
    }
  }

 private:
  std::vector<PropMap> rows_;
  std::vector<PropTag> columns_;
};

}  // namespace

std::unique_ptr<RowSource> StoredRows(std::shared_ptr<StoreDatabase> db, std::vector<std::int64_t> ids,
                                      std::vector<PropTag> defaultColumns) {
  return std::make_unique<StoredRowSource>(std::move(db), std::move(ids), std::move(defaultColumns));
}

std::unique_ptr<RowSource> MemoryRows(std::vector<PropMap> rows, std::vector<PropTag> defaultColumns) {
  return std::make_unique<MemoryRowSource>(std::move(rows), std::move(defaultColumns));
}

}  // namespace detail

Table::Table(std::unique_ptr<RowSource> source) : source_(std::move(source)), columns_(source_->DefaultColumns()) {}
Table::~Table() = default;

HRESULT Table::SetColumns(const std::vector<PropTag>& columns, std::uint32_t flags) {
  return Guard([&] {
    CheckFlags(flags, MAPI_DEFERRED_ERRORS);
    if (columns.empty()) throw Failure(MAPI_E_INVALID_PARAMETER, "a table needs at least one column");
    columns_ = columns;
    return S_OK;
  });
}

HRESULT Table::QueryRows(std::uint32_t count, std::uint32_t flags, SRowSet& rows) {
  rows.clear();
  return Guard([&] {
    CheckFlags(flags, 0);
    source_->Rows(next_, count, columns_, rows);
    return S_OK;
  });
}

HRESULT Table::GetRowCount(std::uint32_t flags, std::uint32_t& count) {
  return Guard([&] {
    CheckFlags(flags, 0);
    count = static_cast<std::uint32_t>(source_->Count());
    return S_OK;
  });
}

// --- streams ---

Stream::Stream(std::shared_ptr<detail::PropertyHolder> holder, PropTag tag, bool writable)
    : holder_(std::move(holder)), tag_(tag), writable_(writable) {}

Stream::~Stream() {
  try {
    Flush();
  } catch (...) {
    // Out of memory while handing the bytes over: the property keeps its old value.
  }
}

void Stream::Flush() {
  if (!dirty_) return;
  holder_->props[tag_] = FromStreamBytes(tag_, bytes_);
  holder_->changed.insert(tag_);
  dirty_ = false;
}

HRESULT Stream::Read(void* buffer, std::uint32_t size, std::uint32_t* read) {
  if (read) *read = 0;
  return Guard([&] {
    if (!buffer && size > 0) throw Failure(MAPI_E_INVALID_PARAMETER, "no buffer to read into");
    std::size_t n = position_ < bytes_.size() ? std::min<std::size_t>(size, bytes_.size() - position_) : 0;
    if (n > 0) std::memcpy(buffer, bytes_.data() + position_, n);
    position_ += n;
    if (read) *read = static_cast<std::uint32_t>(n);
    return S_OK;
  });
}

HRESULT Stream::Write(const void* data, std::uint32_t size, std::uint32_t* written) {
  if (written) *written = 0;
  return Guard([&] {
    if (!writable_) throw Failure(MAPI_E_NO_ACCESS, "the stream was opened for reading");
    if (!data && size > 0) throw Failure(MAPI_E_INVALID_PARAMETER, "no data to write");
    const auto* bytes = static_cast<const char*>(data);
    if (position_ > bytes_.size()) bytes_.resize(position_, '\0');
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
    CheckFlags(flags, 0xF);  // the STGC_* commit modes mean nothing here
    Flush();
    return S_OK;
  });
}

HRESULT Stream::Size(std::uint64_t& size) {
  size = bytes_.size();
  detail::SetLastErrorText({});
  return S_OK;
}

// --- attachments ---

Attach::Attach(std::shared_ptr<AttachState> state) : state_(std::move(state)) {}
Attach::~Attach() = default;

HRESULT Attach::GetProps(const std::vector<PropTag>& tags, std::uint32_t flags, std::vector<SPropValue>& values) {
  return Guard([&] {
    CheckFlags(flags, MAPI_UNICODE);
    return state_->GetProps(tags, values);
  });
}

HRESULT Attach::SetProps(const std::vector<SPropValue>& values) {
  return Guard([&] { return state_->SetProps(values); });
}

HRESULT Attach::DeleteProps(const std::vector<PropTag>& tags) {
  return Guard([&] { return state_->DeleteProps(tags); });
}

HRESULT Attach::OpenProperty(PropTag tag, std::uint32_t flags, std::unique_ptr<Stream>& stream) {
  return Guard([&] { return state_->OpenProperty(tag, flags, stream); });
}

HRESULT Attach::SaveChanges(std::uint32_t flags) {
  return Guard([&] {
    CheckFlags(flags, KEEP_OPEN_READONLY | KEEP_OPEN_READWRITE | FORCE_SAVE);
    AttachSlot& slot = state_->message->attachments[state_->num];
    slot.props = state_->props;
    slot.dataLoaded = true;
    slot.changed = true;
    state_->changed.clear();
    return S_OK;
  });
}

// --- messages ---

Message::Message(std::shared_ptr<MessageState> state) : state_(std::move(state)) {}
Message::~Message() = default;

HRESULT Message::GetProps(const std::vector<PropTag>& tags, std::uint32_t flags, std::vector<SPropValue>& values) {
  return Guard([&] {
    CheckFlags(flags, MAPI_UNICODE);
    return state_->GetProps(tags, values);
  });
}

HRESULT Message::SetProps(const std::vector<SPropValue>& values) {
  return Guard([&] { return state_->SetProps(values); });
}

HRESULT Message::DeleteProps(const std::vector<PropTag>& tags) {
  return Guard([&] { return state_->DeleteProps(tags); });
}

HRESULT Message::OpenProperty(PropTag tag, std::uint32_t flags, std::unique_ptr<Stream>& stream) {
  return Guard([&] { return state_->OpenProperty(tag, flags, stream); });
}

HRESULT Message::ModifyRecipients(std::uint32_t flags, const SRowSet& rows) {
  return Guard([&] {
    CheckFlags(flags, MODRECIP_ADD | MODRECIP_MODIFY | MODRECIP_REMOVE);
    if (flags != 0 && flags != MODRECIP_ADD && flags != MODRECIP_MODIFY && flags != MODRECIP_REMOVE) {
      throw Failure(MAPI_E_INVALID_PARAMETER, "ModifyRecipients takes one of add, modify or remove");
    }
    auto rowIdOf = [](const SRow& row) -> std::uint32_t {
      const SPropValue* id = FindProp(row, PR_ROWID);
      if (!id || !id->Long()) throw Failure(MAPI_E_INVALID_PARAMETER, "a recipient row without PR_ROWID");
      return *id->Long();
    };
    // The row as kept: its own properties, then its row id.
    auto kept = [](const SRow& row, std::uint32_t rowId) {
      SRow out;
      for (const auto& value : row) {
        if (value.ulPropTag == PR_ROWID) continue;
        CheckSettable(value);
        out.push_back(value);
      }
      out.push_back(PropLong(PR_ROWID, rowId));
      return out;
    };
    // Worked on a copy, so a bad row leaves the recipients as they were.
    SRowSet recipients = flags == 0 ? SRowSet() : state_->recipients;
    std::uint32_t nextRowId = state_->nextRowId;
    for (const SRow& row : rows) {
      if (flags == 0 || flags == MODRECIP_ADD) {
        recipients.push_back(kept(row, nextRowId++));
        continue;
      }
      std::uint32_t rowId = rowIdOf(row);
      auto it = std::find_if(recipients.begin(), recipients.end(),
                             [&](const SRow& r) { return *FindProp(r, PR_ROWID)->Long() == rowId; });
      if (it == recipients.end()) throw Failure(MAPI_E_NOT_FOUND, "no recipient row " + std::to_string(rowId));
      if (flags == MODRECIP_MODIFY) {
        *it = kept(row, rowId);
      } else {
        recipients.erase(it);
      }
    }
    state_->recipients = std::move(recipients);
    state_->nextRowId = nextRowId;
    state_->recipientsChanged = true;
    return S_OK;
  });
}

HRESULT Message::GetRecipientTable(std::uint32_t flags, std::unique_ptr<Table>& table) {
  table.reset();
  return Guard([&] {
    CheckFlags(flags, MAPI_UNICODE | MAPI_DEFERRED_ERRORS);
    std::vector<PropMap> rows;
    for (const SRow& row : state_->recipients) {
      PropMap props;
      for (const auto& value : row) props[value.ulPropTag] = value.value;
      rows.push_back(std::move(props));
    }
    table = RowSource::MakeTable(detail::MemoryRows(std::move(rows), kRecipientColumns));
    return S_OK;
  });
}

HRESULT Message::CreateAttach(std::uint32_t flags, std::uint32_t& attachNum, std::unique_ptr<Attach>& attach) {
  attach.reset();
  return Guard([&] {
    CheckFlags(flags, MAPI_DEFERRED_ERRORS);
    auto state = std::make_shared<AttachState>();
    state->message = state_;
    state->num = state_->nextAttachNum++;
    attachNum = state->num;
    attach.reset(new Attach(std::move(state)));
    return S_OK;
  });
}

HRESULT Message::OpenAttach(std::uint32_t attachNum, std::uint32_t flags, std::unique_ptr<Attach>& attach) {
  attach.reset();
  return Guard([&] {
    CheckFlags(flags, MAPI_BEST_ACCESS | MAPI_MODIFY | MAPI_DEFERRED_ERRORS);
    auto it = state_->attachments.find(attachNum);
    if (it == state_->attachments.end()) throw Failure(MAPI_E_NOT_FOUND, "no attachment " + std::to_string(attachNum));
    AttachSlot& slot = it->second;
    if (!slot.dataLoaded) {
      auto data = state_->db->Read([&] { return state_->db->Prop(slot.objectId, PR_ATTACH_DATA_BIN); });
      if (data) slot.props[PR_ATTACH_DATA_BIN] = std::move(*data);
      slot.dataLoaded = true;
    }
    auto state = std::make_shared<AttachState>();
    state->message = state_;
    state->num = attachNum;
    state->props = slot.props;
    attach.reset(new Attach(std::move(state)));
    return S_OK;
  });
}

HRESULT Message::GetAttachmentTable(std::uint32_t flags, std::unique_ptr<Table>& table) {
  table.reset();
  return Guard([&] {
    CheckFlags(flags, MAPI_UNICODE | MAPI_DEFERRED_ERRORS);
    std::vector<PropMap> rows;
    for (const auto& [num, slot] : state_->attachments) {
      PropMap props = slot.props;
      props.erase(PR_ATTACH_DATA_BIN);  // tables do not carry the data; open the attachment
      props[PR_ATTACH_NUM] = num;
      rows.push_back(std::move(props));
    }
    table = RowSource::MakeTable(detail::MemoryRows(std::move(rows), kAttachmentColumns));
    return S_OK;
  });
}

HRESULT Message::SaveChanges(std::uint32_t flags) {
  return Guard([&] {
    CheckFlags(flags, KEEP_OPEN_READONLY | KEEP_OPEN_READWRITE | FORCE_SAVE | MAPI_DEFERRED_ERRORS);
    MessageState& m = *state_;
    StoreDatabase& db = *m.db;
    const FileTime now = fs::CurrentFileTime();
    const bool isNew = m.id == 0;
    const bool setModified = !m.changed.count(PR_LAST_MODIFICATION_TIME);
    const bool setCreated = isNew && !m.props.count(PR_CREATION_TIME);
    struct Saved {
      std::int64_t id = 0;
      std::map<std::uint32_t, std::int64_t> attachmentIds;
    };
    // Everything below happens in one transaction; the message state changes only after it.
    Saved saved = db.Write([&] {
      Saved result;
      if (isNew) {
        ObjectRow folder = Existing(db, m.folder, Kind::Folder, "folder of the new message");
        result.id = db.Insert(Kind::Message, folder.id, folder.store);
        for (const auto& [tag, value] : m.props) db.PutProp(result.id, tag, value);
        if (setCreated) db.PutProp(result.id, PR_CREATION_TIME, now);
      } else {
        result.id = Existing(db, m.id, Kind::Message, "message").id;
        for (PropTag tag : m.changed) {
          auto it = m.props.find(tag);
          if (it != m.props.end()) {
            db.PutProp(result.id, tag, it->second);
          } else {
            db.DeleteProp(result.id, tag);
          }
        }
      }
      if (setModified) db.PutProp(result.id, PR_LAST_MODIFICATION_TIME, now);
      ObjectRow message = *db.Object(result.id);
      if (isNew || m.recipientsChanged) {
        for (std::int64_t old : db.Children(result.id, Kind::Recipient)) db.DeleteTree(old);
        for (const SRow& row : m.recipients) {
          std::int64_t id = db.Insert(Kind::Recipient, result.id, message.store, *FindProp(row, PR_ROWID)->Long());
          for (const auto& value : row) {
            if (value.ulPropTag != PR_ROWID) db.PutProp(id, value.ulPropTag, value.value);
          }
        }
      }
      for (const auto& [num, slot] : m.attachments) {
        if (!isNew && !slot.changed) continue;
        std::int64_t id = slot.objectId;
        if (isNew || id == 0) {
          id = db.Insert(Kind::Attachment, result.id, message.store, num);
        } else {
          db.DeleteProps(id);
        }
        for (const auto& [tag, value] : slot.props) db.PutProp(id, tag, value);
        result.attachmentIds[num] = id;
      }
      return result;
    });
    m.id = saved.id;
    if (setModified) m.props[PR_LAST_MODIFICATION_TIME] = now;
    if (setCreated) m.props[PR_CREATION_TIME] = now;
    m.changed.clear();
    m.recipientsChanged = false;
    for (auto& [num, slot] : m.attachments) {
      if (auto it = saved.attachmentIds.find(num); it != saved.attachmentIds.end()) slot.objectId = it->second;
      slot.changed = false;
    }
    return S_OK;
  });
}

// --- folders ---

Folder::Folder(std::shared_ptr<StoreDatabase> db, std::int64_t id, std::int64_t store)
    : db_(std::move(db)), id_(id), store_(store) {}
Folder::~Folder() = default;

HRESULT Folder::GetProps(const std::vector<PropTag>& tags, std::uint32_t flags, std::vector<SPropValue>& values) {
  return Guard([&] {
    CheckFlags(flags, MAPI_UNICODE);
    return db_->Read([&] {
      ObjectRow folder = Existing(*db_, id_, Kind::Folder, "folder");
      std::vector<PropTag> asked = tags;
      if (asked.empty()) {
        for (const auto& [tag, value] : db_->Props(id_)) asked.push_back(tag);
        for (PropTag tag : {PR_ENTRYID, PR_PARENT_ENTRYID, PR_SUBFOLDERS, PR_CONTENT_COUNT}) asked.push_back(tag);
      }
      return ValuesOf(asked, [&](PropTag tag) { return db_->Property(folder, tag); }, values);
    });
  });
}

HRESULT Folder::GetHierarchyTable(std::uint32_t flags, std::unique_ptr<Table>& table) {
  table.reset();
  return Guard([&] {
    CheckFlags(flags, MAPI_UNICODE | MAPI_DEFERRED_ERRORS);
    auto ids = db_->Read([&] {
      Existing(*db_, id_, Kind::Folder, "folder");
      return db_->Children(id_, Kind::Folder);
    });
    table = RowSource::MakeTable(detail::StoredRows(db_, std::move(ids), kHierarchyColumns));
    return S_OK;
  });
}

HRESULT Folder::GetContentsTable(std::uint32_t flags, std::unique_ptr<Table>& table) {
  table.reset();
  return Guard([&] {
    CheckFlags(flags, MAPI_UNICODE | MAPI_DEFERRED_ERRORS);
    auto ids = db_->Read([&] {
      Existing(*db_, id_, Kind::Folder, "folder");
      return db_->Children(id_, Kind::Message);
    });
    table = RowSource::MakeTable(detail::StoredRows(db_, std::move(ids), kContentsColumns));
    return S_OK;
  });
}

HRESULT Folder::CreateMessage(std::uint32_t flags, std::unique_ptr<Message>& message) {
  message.reset();
  return Guard([&] {
    CheckFlags(flags, MAPI_DEFERRED_ERRORS);
    auto state = std::make_shared<MessageState>();
    state->db = db_;
    state->folder = id_;
    state->store = store_;
    // A message being written is read and not yet sent.
    state->props[PR_MESSAGE_CLASS] = std::u16string(u"IPM.Note");
    state->props[PR_MESSAGE_FLAGS] = MSGFLAG_READ | MSGFLAG_UNSENT;
    message.reset(new Message(std::move(state)));
    return S_OK;
  });
}

HRESULT Folder::CreateFolder(std::u16string_view name, std::uint32_t flags, std::unique_ptr<Folder>& folder) {
  folder.reset();
  return Guard([&] {
    CheckFlags(flags, MAPI_UNICODE);
    if (name.empty()) throw Failure(MAPI_E_INVALID_PARAMETER, "a folder needs a name");
    std::int64_t id = db_->Write([&] {
      Existing(*db_, id_, Kind::Folder, "folder");
      for (std::int64_t child : db_->Children(id_, Kind::Folder)) {
        auto existing = db_->Prop(child, PR_DISPLAY_NAME);
        if (existing && text::EqualsIgnoreCase(std::get<std::u16string>(*existing), name)) {
          throw Failure(MAPI_E_COLLISION, "a folder " + text::WideToUtf8(name) + " exists already");
        }
      }
      std::int64_t created = db_->Insert(Kind::Folder, id_, store_);
      db_->PutProp(created, PR_DISPLAY_NAME, std::u16string(name));
      return created;
    });
    folder.reset(new Folder(db_, id, store_));
    return S_OK;
  });
}

HRESULT Folder::CopyMessages(const std::vector<EntryId>& messages, Folder& destination, std::uint32_t flags) {
  return Guard([&] {
    CheckFlags(flags, MESSAGE_MOVE);
    if (!(flags & MESSAGE_MOVE)) throw Failure(MAPI_E_NO_SUPPORT, "messages can only be moved");
    if (destination.db_ != db_) throw Failure(MAPI_E_INVALID_PARAMETER, "the folder belongs to another session");
    return db_->Write([&] {
      Existing(*db_, id_, Kind::Folder, "folder");
      ObjectRow target = Existing(*db_, destination.id_, Kind::Folder, "destination folder");
      HRESULT hr = S_OK;
      for (const EntryId& entry : messages) {
        auto id = db_->ParseEntryId(entry, Kind::Message);
        auto object = id ? db_->Object(*id) : std::nullopt;
        if (!object || object->kind != Kind::Message || object->parent != id_) {
          hr = MAPI_W_PARTIAL_COMPLETION;
          continue;
        }
        db_->Move(object->id, target.id, target.store);
      }
      return hr;
    });
  });
}

// --- stores ---

MsgStore::MsgStore(std::shared_ptr<StoreDatabase> db, std::int64_t id) : db_(std::move(db)), id_(id) {}
MsgStore::~MsgStore() = default;

HRESULT MsgStore::GetProps(const std::vector<PropTag>& tags, std::uint32_t flags, std::vector<SPropValue>& values) {
  return Guard([&] {
    CheckFlags(flags, MAPI_UNICODE);
    return db_->Read([&] {
      ObjectRow store = Existing(*db_, id_, Kind::Store, "message store");
      std::vector<PropTag> asked = tags;
      if (asked.empty()) {
        asked = {PR_DISPLAY_NAME, PR_ENTRYID, PR_IPM_SUBTREE_ENTRYID, PR_IPM_OUTBOX_ENTRYID, PR_IPM_SENTMAIL_ENTRYID,
                 PR_IPM_WASTEBASKET_ENTRYID};
      }
      return ValuesOf(asked, [&](PropTag tag) { return db_->Property(store, tag); }, values);
    });
  });
}

HRESULT MsgStore::GetReceiveFolder(std::u16string_view, std::uint32_t flags, EntryId& entryId) {
  entryId.clear();
  return Guard([&] {
    CheckFlags(flags, MAPI_UNICODE);
    std::int64_t inbox = db_->Read([&] {
      Existing(*db_, id_, Kind::Store, "message store");
      return db_->FolderWithRole(id_, Role::Inbox);
    });
    if (inbox == 0) throw Failure(MAPI_E_NOT_FOUND, "the store has no Inbox");
    entryId = db_->MakeEntryId(Kind::Folder, inbox);
    return S_OK;
  });
}

HRESULT MsgStore::OpenEntry(const EntryId& entryId, std::uint32_t flags, std::unique_ptr<Folder>& folder) {
  folder.reset();
  return Guard([&] {
    CheckFlags(flags, MAPI_BEST_ACCESS | MAPI_MODIFY | MAPI_DEFERRED_ERRORS);
    auto id = db_->ParseEntryId(entryId, Kind::Folder);
    if (!id) throw Failure(MAPI_E_INVALID_ENTRYID, "not the entry id of a folder of this device");
    bool found = db_->Read([&] {
      auto object = db_->Object(*id);
      return object && object->kind == Kind::Folder && object->store == id_;
    });
    if (!found) throw Failure(MAPI_E_NOT_FOUND, "the folder is not in this store");
    folder.reset(new Folder(db_, *id, id_));
    return S_OK;
  });
}

HRESULT MsgStore::OpenEntry(const EntryId& entryId, std::uint32_t flags, std::unique_ptr<Message>& message) {
  message.reset();
  return Guard([&] {
    CheckFlags(flags, MAPI_BEST_ACCESS | MAPI_MODIFY | MAPI_DEFERRED_ERRORS);
    auto id = db_->ParseEntryId(entryId, Kind::Message);
    if (!id) throw Failure(MAPI_E_INVALID_ENTRYID, "not the entry id of a message of this device");
    // The message, its recipients and its attachments' properties come from one transaction.
    auto state = db_->Read([&]() -> std::shared_ptr<MessageState> {
      auto object = db_->Object(*id);
      if (!object || object->kind != Kind::Message || object->store != id_) return nullptr;
      auto loaded = std::make_shared<MessageState>();
      loaded->db = db_;
      loaded->id = object->id;
      loaded->folder = object->parent;
      loaded->store = object->store;
      loaded->props = db_->Props(object->id);
      for (std::int64_t recipient : db_->Children(object->id, Kind::Recipient)) {
        ObjectRow row = *db_->Object(recipient);
        SRow values;
        for (auto& [tag, value] : db_->Props(recipient)) values.push_back(SPropValue{tag, std::move(value)});
        values.push_back(PropLong(PR_ROWID, row.num));
        loaded->nextRowId = std::max(loaded->nextRowId, row.num + 1);
        loaded->recipients.push_back(std::move(values));
      }
      for (std::int64_t attachment : db_->Children(object->id, Kind::Attachment)) {
        ObjectRow row = *db_->Object(attachment);
        AttachSlot slot;
        slot.objectId = attachment;
        slot.props = db_->PropsWithout(attachment, PR_ATTACH_DATA_BIN);
        loaded->attachments[row.num] = std::move(slot);
        loaded->nextAttachNum = std::max(loaded->nextAttachNum, row.num + 1);
      }
      return loaded;
    });
    if (!state) throw Failure(MAPI_E_NOT_FOUND, "the message is not in this store");
    message.reset(new Message(std::move(state)));
    return S_OK;
  });
}

// --- the session ---

Session::Session(std::shared_ptr<StoreDatabase> db) : db_(std::move(db)) {}
Session::~Session() = default;

HRESULT Session::GetMsgStoresTable(std::uint32_t flags, std::unique_ptr<Table>& table) {
  table.reset();
  return Guard([&] {
    CheckFlags(flags, MAPI_UNICODE | MAPI_DEFERRED_ERRORS);
    auto ids = db_->Read([&] { return db_->Children(0, Kind::Store); });
    table = RowSource::MakeTable(detail::StoredRows(db_, std::move(ids), kStoreColumns));
    return S_OK;
  });
}

HRESULT Session::OpenMsgStore(const EntryId& entryId, std::uint32_t flags, std::unique_ptr<MsgStore>& store) {
  store.reset();
  return Guard([&] {
    CheckFlags(flags, MDB_NO_DIALOG | MAPI_BEST_ACCESS | MAPI_DEFERRED_ERRORS);
    auto id = db_->ParseEntryId(entryId, Kind::Store);
    if (!id) throw Failure(MAPI_E_INVALID_ENTRYID, "not the entry id of a message store of this device");
    bool found = db_->Read([&] {
      auto object = db_->Object(*id);
      return object && object->kind == Kind::Store;
    });
    if (!found) throw Failure(MAPI_E_NOT_FOUND, "the message store no longer exists");
    store.reset(new MsgStore(db_, *id));
    return S_OK;
  });
}

HRESULT Session::FlushToDisk() {
  return Guard([&] {
    db_->MakeDurable();
    return S_OK;
  });
}

HRESULT Session::CreateMsgStore(std::u16string_view displayName, std::unique_ptr<MsgStore>& store) {
  store.reset();
  return Guard([&] {
    if (displayName.empty()) throw Failure(MAPI_E_INVALID_PARAMETER, "a message store needs a name");
    std::int64_t id = db_->Write([&] {
      for (std::int64_t existing : db_->Children(0, Kind::Store)) {
        auto name = db_->Prop(existing, PR_DISPLAY_NAME);
        if (name && std::get<std::u16string>(*name) == displayName) {
          throw Failure(MAPI_E_COLLISION, "a message store " + text::WideToUtf8(displayName) + " exists already");
        }
      }
      return db_->CreateStore(displayName);
    });
    store.reset(new MsgStore(db_, id));
    return S_OK;
  });
}

// --- start ---

std::filesystem::path StoreFile(const std::filesystem::path& deviceRoot) { return deviceRoot / "mapi.db"; }

HRESULT OpenSession(const std::filesystem::path& databaseFile, std::unique_ptr<Session>& session) {
  session.reset();
  return Guard([&] {
    session.reset(new Session(StoreDatabase::Open(databaseFile)));
    return S_OK;
  });
}

HRESULT MAPIInitialize() {
  return Guard([] {
    DeviceDatabase();
    return S_OK;
  });
}

void MAPIUninitialize() {
  // Nothing is held between calls: every object releases its part of the store itself.
}

HRESULT MAPILogonEx(std::unique_ptr<Session>& session, std::uint32_t flags) {
  session.reset();
  return Guard([&] {
    // The device's logon flags (new session, extended, no dialog ...) change nothing here.
    (void)flags;
    session.reset(new Session(DeviceDatabase()));
    return S_OK;
  });
}

std::string LastErrorText() { return lastErrorText; }

}  // namespace platform::mapi
