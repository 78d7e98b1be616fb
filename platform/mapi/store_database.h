#pragma once
// Inside the message store: the SQLite database that holds every store, folder, message,
// recipient and attachment as an object row with its properties. docs/mapi.md describes the
// schema.
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/mapi/mapi.h"
#include "platform/mapi/properties.h"
#include "platform/sqlite/sqlite.h"

namespace platform::mapi::detail {

enum class Kind : std::uint8_t { Store = 1, Folder = 2, Message = 3, Recipient = 4, Attachment = 5 };

// The special folders of a store.
enum class Role : std::uint8_t { None = 0, Subtree = 1, Inbox = 2, Outbox = 3, SentItems = 4, DeletedItems = 5, Drafts = 6 };

struct ObjectRow {
  std::int64_t id = 0;
  Kind kind = Kind::Store;
  std::int64_t parent = 0;  // the store's id for its subtree; 0 for a store
  std::int64_t store = 0;
  std::uint32_t num = 0;  // PR_ROWID of a recipient, PR_ATTACH_NUM of an attachment
  Role role = Role::None;
};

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

}  // namespace platform::mapi::detail
