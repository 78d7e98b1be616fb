#pragma once
// Inside the message store: the SQLite database that holds every store, folder, message,
// recipient and attachment as an object row with its properties. docs/mapi.md describes the
// schema.
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/mapi/mapi.h"
#include "platform/sqlite/sqlite.h"

namespace platform::mapi::detail {

enum class Kind : std::uint8_t { Store = 1, Folder = 2, Message = 3, Recipient = 4, Attachment = 5 };

// The special folders of a store.
enum class Role : std::uint8_t { None = 0, Subtree = 1, Inbox = 2, Outbox = 3, SentItems = 4, DeletedItems = 5, Drafts = 6 };

using PropMap = std::map<PropTag, PropData>;

// A call that fails with a result code and a text for LastErrorText.
class Failure : public std::runtime_error {
 public:
  Failure(HRESULT code, const std::string& text) : std::runtime_error(text), code_(code) {}
  HRESULT code() const { return code_; }

 private:
  HRESULT code_;
};

struct ObjectRow {
  std::int64_t id = 0;
  Kind kind = Kind::Store;
  std::int64_t parent = 0;  // the store's id for its subtree; 0 for a store
  std::int64_t store = 0;
  std::uint32_t num = 0;  // PR_ROWID of a recipient, PR_ATTACH_NUM of an attachment
  Role role = Role::None;
};

// True for the properties the store works out itself; they cannot be set.
bool IsComputed(PropTag tag);
// True when a value's type is the type its tag names.
bool TypeMatches(PropTag tag, const PropData& value);
// A PT_UNICODE value as a property gives it: up to its first NUL (stream writes may leave NULs).
PropData AsGiven(PropTag tag, const PropData& value);

class StoreDatabase {
 public:
  // The database of a file, shared by every session of this process on it.
  static std::shared_ptr<StoreDatabase> Open(const std::filesystem::path& file);

  const std::filesystem::path& File() const { return db_->File(); }

  template <class Body>
  auto Read(Body&& body) -> decltype(body()) {
    return db_->Read(body);
  }
  template <class Body>
  auto Write(Body&& body) -> decltype(body()) {
    return db_->Write(body);
  }

  // Every change committed so far made durable on disk (outside any transaction).
  void MakeDurable() { db_->Checkpoint(); }

  // --- inside a transaction ---
  std::optional<ObjectRow> Object(std::int64_t id);
  // The object's children of a kind, in the order they were made.
  std::vector<std::int64_t> Children(std::int64_t parent, Kind kind);
  bool HasChildren(std::int64_t parent, Kind kind);
  std::uint32_t CountChildren(std::int64_t parent, Kind kind);
  std::int64_t FolderWithRole(std::int64_t store, Role role);

  PropMap Props(std::int64_t id);
  // All properties but one (attachment data left for later).
  PropMap PropsWithout(std::int64_t id, PropTag left);
  std::optional<PropData> Prop(std::int64_t id, PropTag tag);
  void PutProp(std::int64_t id, PropTag tag, const PropData& value);
  void DeleteProp(std::int64_t id, PropTag tag);
  void DeleteProps(std::int64_t id);

  std::int64_t Insert(Kind kind, std::int64_t parent, std::int64_t store, std::uint32_t num = 0, Role role = Role::None);
  // Gives the object (with everything below it) a new parent, in the given store.
  void Move(std::int64_t id, std::int64_t parent, std::int64_t store);
  // The object with everything below it.
  void DeleteTree(std::int64_t id);

  // A store with its subtree and special folders.
  std::int64_t CreateStore(std::u16string_view displayName);

  // A stored property or a computed one of a stored object, as a row or GetProps gives it.
  std::optional<PropData> Property(const ObjectRow& object, PropTag tag);

  // --- entry ids (no transaction needed) ---
  EntryId MakeEntryId(Kind kind, std::int64_t id) const;
  // The object id of an entry id of one of these kinds; nothing when it is not ours.
  std::optional<std::int64_t> ParseEntryId(const EntryId& entryId, Kind kind) const;
  std::optional<std::pair<Kind, std::int64_t>> ParseEntryId(const EntryId& entryId) const;

 private:
  explicit StoreDatabase(std::unique_ptr<sqlite::Database> db);
  std::unique_ptr<sqlite::Database> db_;
  std::array<std::uint8_t, 16> uid_{};
};

// --- object state held by the open objects ---

// The properties of an open message or attachment, changed in memory until it is saved.
struct PropertyHolder : std::enable_shared_from_this<PropertyHolder> {
  virtual ~PropertyHolder() = default;
  PropMap props;
  std::set<PropTag> changed;  // set or deleted since the last save
  // A property the object works out itself (entry id, attachment number ...).
  virtual std::optional<PropData> ComputedProp(PropTag tag) const = 0;

  HRESULT GetProps(const std::vector<PropTag>& tags, std::vector<SPropValue>& values) const;
  HRESULT SetProps(const std::vector<SPropValue>& values);
  HRESULT DeleteProps(const std::vector<PropTag>& tags);
  HRESULT OpenProperty(PropTag tag, std::uint32_t flags, std::unique_ptr<Stream>& stream);
};

struct AttachSlot {
  std::int64_t objectId = 0;  // 0 until the message is saved
  PropMap props;              // without the data while it is not loaded
  bool dataLoaded = false;
  bool changed = false;
};

struct MessageState : PropertyHolder {
  std::shared_ptr<StoreDatabase> db;
  std::int64_t id = 0;  // 0 until the first save
  std::int64_t folder = 0;
  std::int64_t store = 0;

  SRowSet recipients;  // each with its PR_ROWID
  bool recipientsChanged = false;
  std::uint32_t nextRowId = 1;

  std::map<std::uint32_t, AttachSlot> attachments;
  std::uint32_t nextAttachNum = 0;

  std::optional<PropData> ComputedProp(PropTag tag) const override;
};

struct AttachState : PropertyHolder {
  std::shared_ptr<MessageState> message;
  std::uint32_t num = 0;
  std::optional<PropData> ComputedProp(PropTag tag) const override;
};

// The rows behind a table.
struct RowSource {
  virtual ~RowSource() = default;
  virtual std::vector<PropTag> DefaultColumns() const = 0;
  virtual std::size_t Count() const = 0;
  // Appends up to `count` rows starting at `next` and moves `next` on; rows of objects that no
  // longer exist are passed over.
  virtual void Rows(std::size_t& next, std::uint32_t count, const std::vector<PropTag>& columns, SRowSet& rows) = 0;

  static std::unique_ptr<Table> MakeTable(std::unique_ptr<RowSource> source);
};

// Rows of stored objects.
std::unique_ptr<RowSource> StoredRows(std::shared_ptr<StoreDatabase> db, std::vector<std::int64_t> ids,
                                      std::vector<PropTag> defaultColumns);
// Rows held in memory, each with all its properties.
std::unique_ptr<RowSource> MemoryRows(std::vector<PropMap> rows, std::vector<PropTag> defaultColumns);

// Runs a call: turns failures into its result code and keeps their text for LastErrorText.
template <class Body>
HRESULT Guard(Body&& body);

void SetLastErrorText(std::string text);
HRESULT ResultOf(const std::exception_ptr& error);

template <class Body>
HRESULT Guard(Body&& body) {
  try {
    HRESULT hr = body();
    if (SUCCEEDED(hr)) SetLastErrorText({});
    return hr;
  } catch (...) {
    return ResultOf(std::current_exception());
  }
}

}  // namespace platform::mapi::detail
