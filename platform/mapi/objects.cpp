// The session, stores, folders, messages and attachments.
#include <algorithm>

#include "platform/fs/filetime.h"
#include "platform/machine/machine.h"
#include "platform/mapi/failure.h"
#include "platform/mapi/mapi.h"
#include "platform/mapi/object_state.h"
#include "platform/mapi/properties.h"
#include "platform/mapi/store_database.h"
#include "platform/mapi/tables.h"
#include "platform/text/text.h"

namespace platform::mapi {

using detail::AttachSlot;
using detail::AttachState;
using detail::CheckFlags;
using detail::CheckSettable;
using detail::ErrorValue;
using detail::Failure;
using detail::Guard;
using detail::Kind;
using detail::MessageState;
using detail::ObjectRow;
using detail::PropMap;
using detail::Role;
using detail::RowSource;
using detail::StoreDatabase;
using detail::ValuesOf;

namespace {

// A stored object of a kind, or the failure to name when it is gone.
ObjectRow Existing(StoreDatabase& db, std::int64_t id, Kind kind, const char* what) {
  // A row that exists but is of another kind is reported the same way as a missing one: as
  // deleted.
  auto object = db.Object(id);
  if (!object || object->kind != kind) throw Failure(MAPI_E_OBJECT_DELETED, std::string("the ") + what + " no longer exists");
  return *object;
}

// The fixed columns each table reports. The recipient and attachment tables build their rows in
// memory, while the others read stored objects.
const std::vector<PropTag> kStoreColumns = {PR_DISPLAY_NAME, PR_ENTRYID};
const std::vector<PropTag> kHierarchyColumns = {PR_ENTRYID, PR_DISPLAY_NAME, PR_SUBFOLDERS, PR_CONTENT_COUNT};
const std::vector<PropTag> kContentsColumns = {PR_ENTRYID, PR_SUBJECT, PR_SENDER_EMAIL_ADDRESS,
                                               PR_MESSAGE_DELIVERY_TIME, PR_MESSAGE_FLAGS};
const std::vector<PropTag> kRecipientColumns = {PR_ROWID, PR_RECIPIENT_TYPE, PR_ADDRTYPE, PR_EMAIL_ADDRESS,
                                                PR_DISPLAY_NAME};
const std::vector<PropTag> kAttachmentColumns = {PR_ATTACH_NUM, PR_ATTACH_FILENAME, PR_ATTACH_SIZE};

// Opens the database file under the device root afresh on each call. Both MAPIInitialize and
// MAPILogonEx go through here.
std::shared_ptr<StoreDatabase> DeviceDatabase() {
  return StoreDatabase::Open(StoreFile(machine::Machine::Device().Root()));
}

}  // namespace

// --- attachments ---

Attach::Attach(std::shared_ptr<AttachState> state) : state_(std::move(state)) {}
Attach::~Attach() = default;

// Every public method in this file runs its body inside Guard and reports problems by throwing
// Failure, so a body that completes returns S_OK or a warning.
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

// The attachment's properties go back only into its slot in the open message. Nothing reaches the
// database until the message itself is saved.
HRESULT Attach::SaveChanges(std::uint32_t flags) {
  return Guard([&] {
    CheckFlags(flags, KEEP_OPEN_READONLY | KEEP_OPEN_READWRITE | FORCE_SAVE);
    // operator[] creates the slot for an attachment made by CreateAttach. Its objectId stays 0, so
    // the message's next save inserts it.
    AttachSlot& slot = state_->message->attachments[state_->num];
    slot.props = state_->props;
    // The slot now holds the full properties, data included, so OpenAttach must not reload the
    // data from the store over them.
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

// Flags 0 replaces the whole list, while add, modify and remove each act on the current list.
// Modify and remove find a row by its PR_ROWID, and flags combining two modes are refused.
HRESULT Message::ModifyRecipients(std::uint32_t flags, const SRowSet& rows) {
  return Guard([&] {
    CheckFlags(flags, MODRECIP_ADD | MODRECIP_MODIFY | MODRECIP_REMOVE);
    if (flags != 0 && flags != MODRECIP_ADD && flags != MODRECIP_MODIFY && flags != MODRECIP_REMOVE) {
      throw Failure(MAPI_E_INVALID_PARAMETER, "ModifyRecipients takes one of add, modify or remove");
    }
    auto rowIdOf = [](const SRow& row) -> std::uint32_t {
      const SPropValue* id = FindProp(row, PR_ROWID);
      // Long() yields nothing when PR_ROWID is not a long value, which is refused the same as a
      // missing PR_ROWID.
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
    // Ids only grow and are committed together with the list. For example, with nextRowId 3,
    // adding two rows gives them ids 3 and 4 and leaves 5, and a removed row's id is not handed
    // out again.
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
    // Nothing above touched the state, so a throw from any row leaves the recipients, the next id
    // and the changed flag as they were.
    state_->recipients = std::move(recipients);
    state_->nextRowId = nextRowId;
    state_->recipientsChanged = true;
    return S_OK;
  });
}

// The rows are copied now, so later recipient changes do not show in a table already handed out.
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

// The number is taken at once and never reused, even if this attachment is never saved. For
// example, creating two attachments and saving only the second leaves slot 1 with no slot 0.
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

// An attachment's data is read from the store only on its first open. It is then cached in the
// message's slot, so later opens and the message's save use that copy.
HRESULT Message::OpenAttach(std::uint32_t attachNum, std::uint32_t flags, std::unique_ptr<Attach>& attach) {
  attach.reset();
  return Guard([&] {
    CheckFlags(flags, MAPI_BEST_ACCESS | MAPI_MODIFY | MAPI_DEFERRED_ERRORS);
    auto it = state_->attachments.find(attachNum);
    if (it == state_->attachments.end()) throw Failure(MAPI_E_NOT_FOUND, "no attachment " + std::to_string(attachNum));
    AttachSlot& slot = it->second;
    if (!slot.dataLoaded) {
      // Read returns nothing when the stored attachment has no data property, and the slot is then
      // left without one.
      auto data = state_->db->Read([&] { return state_->db->Prop(slot.objectId, PR_ATTACH_DATA_BIN); });
      if (data) slot.props[PR_ATTACH_DATA_BIN] = std::move(*data);
      slot.dataLoaded = true;
    }
    auto state = std::make_shared<AttachState>();
    state->message = state_;
    state->num = attachNum;
    // The attachment works on its own copy, so changes reach the slot only through
    // Attach::SaveChanges.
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
      // The slot's key is set as PR_ATTACH_NUM, over anything stored under that tag.
      props[PR_ATTACH_NUM] = num;
      rows.push_back(std::move(props));
    }
    table = RowSource::MakeTable(detail::MemoryRows(std::move(rows), kAttachmentColumns));
    return S_OK;
  });
}

// Writes the message, its recipients and its changed attachments in one write transaction, then
// brings the in-memory state in line with what was saved.
HRESULT Message::SaveChanges(std::uint32_t flags) {
  return Guard([&] {
    CheckFlags(flags, KEEP_OPEN_READONLY | KEEP_OPEN_READWRITE | FORCE_SAVE | MAPI_DEFERRED_ERRORS);
    MessageState& m = *state_;
    StoreDatabase& db = *m.db;
    const FileTime now = fs::CurrentFileTime();
    const bool isNew = m.id == 0;
    // The store sets the modification time unless the caller set or deleted it since the last
    // save. A deleted one is then removed from the store, not restamped.
    const bool setModified = !m.changed.count(PR_LAST_MODIFICATION_TIME);
    // Only a first save may stamp the creation time, and only when the caller did not set one.
    const bool setCreated = isNew && !m.props.count(PR_CREATION_TIME);
    struct Saved {
      std::int64_t id = 0;
      std::map<std::uint32_t, std::int64_t> attachmentIds;
    };
    // Everything below happens in one transaction; the message state changes only after it.
    Saved saved = db.Write([&] {
      Saved result;
      if (isNew) {
        // A new message takes its store from its folder's row as it is now.
        ObjectRow folder = Existing(db, m.folder, Kind::Folder, "folder of the new message");
        result.id = db.Insert(Kind::Message, folder.id, folder.store);
        for (const auto& [tag, value] : m.props) db.PutProp(result.id, tag, value);
        if (setCreated) db.PutProp(result.id, PR_CREATION_TIME, now);
      } else {
        result.id = Existing(db, m.id, Kind::Message, "message").id;
        // An existing message writes only what changed. Tags in changed but gone from props were
        // deleted, so they are removed from the store.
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
      // The message's row is read back for its store, which the recipient and attachment rows are
      // given.
      ObjectRow message = *db.Object(result.id);
      // Recipients are rewritten as a whole: the old recipient rows are deleted, then each kept
      // row is inserted with its PR_ROWID as the row number. PR_ROWID is not stored as a property.
      if (isNew || m.recipientsChanged) {
        for (std::int64_t old : db.Children(result.id, Kind::Recipient)) db.DeleteTree(old);
        for (const SRow& row : m.recipients) {
          std::int64_t id = db.Insert(Kind::Recipient, result.id, message.store, *FindProp(row, PR_ROWID)->Long());
          for (const auto& value : row) {
            if (value.ulPropTag != PR_ROWID) db.PutProp(id, value.ulPropTag, value.value);
          }
        }
      }
      // A first save writes every slot. Later saves write only slots changed through
      // Attach::SaveChanges.
      for (const auto& [num, slot] : m.attachments) {
        if (!isNew && !slot.changed) continue;
        std::int64_t id = slot.objectId;
        // A slot with no object yet is inserted under its number. Otherwise its stored properties
        // are cleared and rewritten from the slot, whose props hold the data because the
        // attachment was opened and saved.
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
    // Reached only after the transaction succeeds. If it throws, the changed sets and flags
    // survive, and a later save writes them again.
    m.id = saved.id;
    if (setModified) m.props[PR_LAST_MODIFICATION_TIME] = now;
    if (setCreated) m.props[PR_CREATION_TIME] = now;
    m.changed.clear();
    m.recipientsChanged = false;
    for (auto& [num, slot] : m.attachments) {
      // New attachments learn their object ids, so the next save rewrites them instead of
      // inserting them again.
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

// Reads straight from the store, with no in-memory copy. With no tags, the folder's stored tags
// are asked for, followed by four tags that Property can work out.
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
    // The child ids are gathered in one read that also checks the folder still exists. The table
    // is then built from the database and that id list.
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

// Nothing is stored until the message's first SaveChanges. The class and flags below are defaults
// that the caller may overwrite with SetProps.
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

// Names must be unique among sibling folders, ignoring case, so "Inbox" and "INBOX" collide. The
// check and the insert share one write transaction.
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

// Only moves are supported, and both folders must share this database. Entry ids that do not
// parse, or that do not name a message directly in this folder, are skipped and turn the result
// into MAPI_W_PARTIAL_COMPLETION, while the rest are still moved.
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

// With no tags, a fixed list of the store's name, entry id and special-folder ids is returned.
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

// The message class is ignored, and every class gets the store's Inbox. FolderWithRole yields 0
// when the store has none.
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

// The entry id must parse as a folder, and the folder must belong to this store. Otherwise the id
// is invalid or not found.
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

// Loads a full in-memory copy of the message for editing, leaving out attachment data, which
// OpenAttach reads on demand.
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
        // Row ids continue past the highest stored one. For example, recipients numbered 1 and 4
        // give nextRowId 5, so new rows cannot clash with either.
        loaded->nextRowId = std::max(loaded->nextRowId, row.num + 1);
        loaded->recipients.push_back(std::move(values));
      }
      for (std::int64_t attachment : db_->Children(object->id, Kind::Attachment)) {
        ObjectRow row = *db_->Object(attachment);
        AttachSlot slot;
        slot.objectId = attachment;
        // The data is left out here. dataLoaded stays false, so OpenAttach fetches it later.
        slot.props = db_->PropsWithout(attachment, PR_ATTACH_DATA_BIN);
        loaded->attachments[row.num] = std::move(slot);
        // New attachment numbers start after the highest stored number, the same way as row ids.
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
    // Stores are the children of the object with id 0.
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

// MakeDurable does the work here, and any failure it raises is reported through Guard.
HRESULT Session::FlushToDisk() {
  return Guard([&] {
    db_->MakeDurable();
    return S_OK;
  });
}

// Store names must differ exactly, with case counted, unlike folder names. The check and
// CreateStore run in one write transaction.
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

// Opens a session on the given database file rather than the device's own file.
HRESULT OpenSession(const std::filesystem::path& databaseFile, std::unique_ptr<Session>& session) {
  session.reset();
  return Guard([&] {
    session.reset(new Session(StoreDatabase::Open(databaseFile)));
    return S_OK;
  });
}

// Opens the device database and releases it at once, so a problem opening the file is reported
// here rather than at logon.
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
    // Each logon opens its own handle on the device database.
    session.reset(new Session(DeviceDatabase()));
    return S_OK;
  });
}

}  // namespace platform::mapi
