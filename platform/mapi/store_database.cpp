// The store database: objects(id, kind, parent, store, num, role) and props(object, tag, value).
#include "platform/mapi/store_database.h"

#include <mutex>
#include <random>
#include <unistd.h>
#include <string_view>
#include <unordered_map>

#include "platform/mapi/failure.h"
#include "platform/text/hex.h"
#include "platform/text/text.h"

namespace platform::mapi::detail {

namespace {

namespace fsys = std::filesystem;

// Marks the database as a message store in its header ("CeMs").
const sqlite::Format kFormat{0x43654D73, "cesuite message store", 1, "message store"};

// Entry ids: 4 flag bytes (0), the database's 16-byte id, the kind of object, its id (LE).
constexpr std::size_t kEntryIdSize = 4 + 16 + 1 + 8;

// Pairs a role with the display name its folder gets when a store is created.
struct SpecialFolder {
  Role role;
  const char16_t* name;
};
// The folders of a new store, in the order they are listed.
constexpr SpecialFolder kSpecialFolders[] = {
    {Role::Inbox, u"Inbox"},
    {Role::Outbox, u"Outbox"},
    {Role::SentItems, u"Sent Items"},
    {Role::DeletedItems, u"Deleted Items"},
    {Role::Drafts, u"Drafts"},
};

// Accepts exactly 32 lowercase hex digits; uppercase or any other character gives nothing. For
// example, "0a" followed by 30 more digits yields a first byte of 0x0a.
std::optional<std::array<std::uint8_t, 16>> UidFromHex(std::string_view hex) {
  if (hex.size() != 32) return std::nullopt;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::array<std::uint8_t, 16> uid{};
  for (std::size_t i = 0; i < 16; ++i) {
    int hi = nibble(hex[2 * i]), lo = nibble(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    uid[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  return uid;
}

// A value read from the database as its tag's type; nothing when the stored value is not of
// that type (a damaged file is read as far as it is sound).
std::optional<PropData> Decode(PropTag tag, sqlite::Statement& s, int column) {
  // A stored value is used only when its SQLite column type suits the tag's type. Otherwise the
  // value is treated as absent.
  const int type = s.Type(column);
  switch (PROP_TYPE(tag)) {
    case PT_LONG:
      // The integer is cut to 32 bits. This round-trips with BindValue, which stores a uint32
      // widened to int64.
      if (type == SQLITE_INTEGER) return PropData(static_cast<std::uint32_t>(s.Int(column)));
      break;
    case PT_BOOLEAN:
      if (type == SQLITE_INTEGER) return PropData(s.Int(column) != 0);
      break;
    case PT_SYSTIME:
      if (type == SQLITE_INTEGER) return PropData(static_cast<FileTime>(s.Int(column)));
      break;
    case PT_UNICODE:
      // Text of either kind is accepted only when the column holds a blob.
      if (type == SQLITE_BLOB) return PropData(s.Text16(column));
      break;
    case PT_STRING8:
      if (type == SQLITE_BLOB) return PropData(s.Text(column));
      break;
    case PT_BINARY:
      if (type == SQLITE_BLOB) return PropData(s.Bytes(column));
      break;
    default: break;
  }
  return std::nullopt;
}

// Stores integer-like alternatives as int64 and text and binary as bytes. Any other alternative,
// such as an error value, throws.
void BindValue(sqlite::Statement& s, int index, const PropData& value) {
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::uint32_t> || std::is_same_v<T, FileTime>) {
          s.Bind(index, static_cast<std::int64_t>(v));
        } else if constexpr (std::is_same_v<T, bool>) {
          // A boolean is stored as 1 or 0; Decode reads any nonzero integer as true.
          s.Bind(index, std::int64_t{v ? 1 : 0});
        } else if constexpr (std::is_same_v<T, std::u16string>) {
          s.Bind(index, std::u16string_view(v));
        } else if constexpr (std::is_same_v<T, std::string>) {
          s.Bind(index, std::string_view(v));
        } else if constexpr (std::is_same_v<T, Binary>) {
          // Binary is bound as raw bytes through a char view of the same length.
          s.Bind(index, std::string_view(reinterpret_cast<const char*>(v.data()), v.size()));
        } else {
          throw Failure(MAPI_E_INVALID_PARAMETER, "an error value cannot be stored");
        }
      },
      value);
}

// Returns the new row's id. The id column is AUTOINCREMENT, so SQLite never reuses the id of a
// deleted object, and an old entry id cannot come to name a newer object.
std::int64_t InsertObject(sqlite::Database& db, Kind kind, std::int64_t parent, std::int64_t store, std::uint32_t num,
                          Role role) {
  sqlite::Statement s = db.Prepare("INSERT INTO objects(kind, parent, store, num, role) VALUES (?1, ?2, ?3, ?4, ?5)");
  s.Bind(1, static_cast<std::int64_t>(kind)).Bind(2, parent).Bind(3, store);
  s.Bind(4, static_cast<std::int64_t>(num)).Bind(5, static_cast<std::int64_t>(role));
  s.Step();
  return db.LastInsertRowId();
}

void PutPropIn(sqlite::Database& db, std::int64_t id, PropTag tag, const PropData& value) {
  // Upserts on the (object, tag) primary key, so a second put of the same tag replaces the value
  // rather than failing.
  sqlite::Statement s = db.Prepare(
      "INSERT INTO props(object, tag, value) VALUES (?1, ?2, ?3)"
      " ON CONFLICT(object, tag) DO UPDATE SET value = excluded.value");
  s.Bind(1, id).Bind(2, static_cast<std::int64_t>(tag));
  BindValue(s, 3, value);
  s.Step();
}

// A store with its IPM subtree and its special folders below it.
std::int64_t CreateStoreIn(sqlite::Database& db, std::u16string_view displayName) {
  // The store's own id is not known until it is inserted, so the row starts with store 0 and is
  // then updated to point at itself.
  std::int64_t store = InsertObject(db, Kind::Store, 0, 0, 0, Role::None);
  {
    sqlite::Statement s = db.Prepare("UPDATE objects SET store = ?1 WHERE id = ?1");
    s.Bind(1, store);
    s.Step();
  }
  PutPropIn(db, store, PR_DISPLAY_NAME, std::u16string(displayName));
  // The subtree's parent is the store. Each special folder's parent is the subtree, and every one
  // of these rows carries the store's id.
  std::int64_t subtree = InsertObject(db, Kind::Folder, store, store, 0, Role::Subtree);
  PutPropIn(db, subtree, PR_DISPLAY_NAME, std::u16string(u"IPM_SUBTREE"));
  // Folders are inserted in table order, so their rising ids make Children list them in that same
  // order.
  for (const auto& folder : kSpecialFolders) {
    std::int64_t id = InsertObject(db, Kind::Folder, subtree, store, 0, folder.role);
    PutPropIn(db, id, PR_DISPLAY_NAME, std::u16string(folder.name));
  }
  return store;
}

void Initialize(sqlite::Database& db) {
  db.Exec(
      "CREATE TABLE objects(id INTEGER PRIMARY KEY AUTOINCREMENT, kind INTEGER NOT NULL,"
      "                     parent INTEGER NOT NULL, store INTEGER NOT NULL,"
      "                     num INTEGER NOT NULL DEFAULT 0, role INTEGER NOT NULL DEFAULT 0);"
      "CREATE INDEX objects_by_parent ON objects(parent, kind, id);"
      "CREATE TABLE props(object INTEGER NOT NULL, tag INTEGER NOT NULL, value,"
      "                   PRIMARY KEY(object, tag));");
  // Gives this database a random 16-byte id; it goes into every entry id, so entry ids from
  // another store file fail to parse here.
  std::array<std::uint8_t, 16> uid{};
  std::random_device random;
  // Only the low byte of each random_device result is kept.
  for (auto& b : uid) b = static_cast<std::uint8_t>(random());
  {
    sqlite::Statement s = db.Prepare("INSERT INTO meta VALUES ('uid', ?1)");
    s.BindText(1, text::HexBytes(uid));
    s.Step();
  }
  // The stores a new device has.
  CreateStoreIn(db, u"ActiveSync");
  // Each call makes a separate store object with its own subtree and special folders, all in the
  // one database.
  CreateStoreIn(db, u"SMS");
}

}  // namespace

// --- StoreDatabase ---

std::shared_ptr<StoreDatabase> StoreDatabase::Open(const fsys::path& file) {
  // One connection per file and process, kept open until the process ends (programs log on
  // for every message they store); sessions and threads share it. A child process made by
  // fork opens its own: a connection must not cross into another process.
  struct Open {
    // The process that opened the connection; an entry from a different pid was inherited through
    // fork.
    pid_t pid;
    std::shared_ptr<StoreDatabase> db;
  };
  static std::mutex mutex;
  // Keyed by the absolute, lexically normalized path, so "a/../b" and "b" share one entry;
  // symlinks are not resolved.
  static std::unordered_map<std::string, Open> open;  // closed when the process ends
  // Connections inherited from the parent are left alone, never closed here (closing would
  // disturb the parent's locks).
  static auto* inherited = new std::vector<std::shared_ptr<StoreDatabase>>;
  const std::string key = fsys::absolute(file).lexically_normal().string();
  std::lock_guard lock(mutex);
  auto it = open.find(key);
  if (it != open.end()) {
    // Reuses the connection this process already opened. An entry made before a fork is moved into
    // inherited and replaced by a fresh connection.
    if (it->second.pid == getpid()) return it->second.db;
    inherited->push_back(std::move(it->second.db));
    open.erase(it);
  }
  // The constructor is private, so make_shared cannot reach it and the pointer is built with new.
  auto db = std::shared_ptr<StoreDatabase>(new StoreDatabase(sqlite::Database::Open(file, kFormat, Initialize)));
  open.emplace(key, Open{getpid(), db});
  return db;
}

StoreDatabase::StoreDatabase(std::unique_ptr<sqlite::Database> db) : db_(std::move(db)) {
  // Reads the id inside a read transaction. A missing meta row gives an empty string, which
  // UidFromHex rejects.
  std::string hex = db_->Read([&] {
    sqlite::Statement s = db_->Prepare("SELECT value FROM meta WHERE name = 'uid'");
    return s.Step() ? s.Text(0) : std::string();
  });
  auto uid = UidFromHex(hex);
  // A missing or malformed id makes the whole file unusable, since no entry id could be made or
  // checked.
  if (!uid) throw sqlite::Error(db_->File().string() + " is a damaged message store (its id is missing)");
  uid_ = *uid;
}

// Gives nothing for an unknown id. Kind and role are cast from the stored integers without a range
// check.
std::optional<ObjectRow> StoreDatabase::Object(std::int64_t id) {
  sqlite::Statement s = db_->Prepare("SELECT kind, parent, store, num, role FROM objects WHERE id = ?1");
  s.Bind(1, id);
  if (!s.Step()) return std::nullopt;
  ObjectRow row;
  row.id = id;
  row.kind = static_cast<Kind>(s.Int(0));
  row.parent = s.Int(1);
  row.store = s.Int(2);
  row.num = static_cast<std::uint32_t>(s.Int(3));
  row.role = static_cast<Role>(s.Int(4));
  return row;
}

// Ordering by id gives creation order, because AUTOINCREMENT ids only grow.
std::vector<std::int64_t> StoreDatabase::Children(std::int64_t parent, Kind kind) {
  sqlite::Statement s = db_->Prepare("SELECT id FROM objects WHERE parent = ?1 AND kind = ?2 ORDER BY id");
  s.Bind(1, parent).Bind(2, static_cast<std::int64_t>(kind));
  std::vector<std::int64_t> ids;
  while (s.Step()) ids.push_back(s.Int(0));
  return ids;
}

// Stops at the first matching row instead of counting them all.
bool StoreDatabase::HasChildren(std::int64_t parent, Kind kind) {
  sqlite::Statement s = db_->Prepare("SELECT 1 FROM objects WHERE parent = ?1 AND kind = ?2 LIMIT 1");
  s.Bind(1, parent).Bind(2, static_cast<std::int64_t>(kind));
  return s.Step();
}

std::uint32_t StoreDatabase::CountChildren(std::int64_t parent, Kind kind) {
  sqlite::Statement s = db_->Prepare("SELECT count(*) FROM objects WHERE parent = ?1 AND kind = ?2");
  s.Bind(1, parent).Bind(2, static_cast<std::int64_t>(kind));
  // The stored count is cast to 32 bits.
  return s.Step() ? static_cast<std::uint32_t>(s.Int(0)) : 0;
}

std::int64_t StoreDatabase::FolderWithRole(std::int64_t store, Role role) {
  sqlite::Statement s = db_->Prepare("SELECT id FROM objects WHERE store = ?1 AND kind = ?2 AND role = ?3 LIMIT 1");
  s.Bind(1, store).Bind(2, static_cast<std::int64_t>(Kind::Folder)).Bind(3, static_cast<std::int64_t>(role));
  // Gives 0 when the store has no folder with that role; Property's entryOf turns 0 into no value.
  return s.Step() ? s.Int(0) : 0;
}

// Passes tag 0 as the one left out, so only a row stored under tag 0 would be skipped.
PropMap StoreDatabase::Props(std::int64_t id) { return PropsWithout(id, 0); }

PropMap StoreDatabase::PropsWithout(std::int64_t id, PropTag left) {
  sqlite::Statement s = db_->Prepare("SELECT tag, value FROM props WHERE object = ?1 AND tag <> ?2 ORDER BY tag");
  s.Bind(1, id).Bind(2, static_cast<std::int64_t>(left));
  PropMap props;
  while (s.Step()) {
    PropTag tag = static_cast<PropTag>(s.Int(0));
    // A row whose value does not decode as its tag's type is dropped silently, so a damaged
    // property just goes missing.
    if (auto value = Decode(tag, s, 1)) props.emplace(tag, std::move(*value));
  }
  return props;
}

std::optional<PropData> StoreDatabase::Prop(std::int64_t id, PropTag tag) {
  sqlite::Statement s = db_->Prepare("SELECT value FROM props WHERE object = ?1 AND tag = ?2");
  s.Bind(1, id).Bind(2, static_cast<std::int64_t>(tag));
  if (!s.Step()) return std::nullopt;
  // Gives nothing both when the row is absent and when its value does not decode as the tag's
  // type.
  return Decode(tag, s, 0);
}

void StoreDatabase::PutProp(std::int64_t id, PropTag tag, const PropData& value) { PutPropIn(*db_, id, tag, value); }

// Deleting a property that is not stored changes nothing and does not fail.
void StoreDatabase::DeleteProp(std::int64_t id, PropTag tag) {
  sqlite::Statement s = db_->Prepare("DELETE FROM props WHERE object = ?1 AND tag = ?2");
  s.Bind(1, id).Bind(2, static_cast<std::int64_t>(tag));
  s.Step();
}

void StoreDatabase::DeleteProps(std::int64_t id) {
  sqlite::Statement s = db_->Prepare("DELETE FROM props WHERE object = ?1");
  s.Bind(1, id);
  s.Step();
}

std::int64_t StoreDatabase::Insert(Kind kind, std::int64_t parent, std::int64_t store, std::uint32_t num, Role role) {
  return InsertObject(*db_, kind, parent, store, num, role);
}

void StoreDatabase::Move(std::int64_t id, std::int64_t parent, std::int64_t store) {
  {
    // Only the moved object's parent changes. Its descendants keep their parents, and only their
    // store changes in the next step.
    sqlite::Statement s = db_->Prepare("UPDATE objects SET parent = ?2 WHERE id = ?1");
    s.Bind(1, id).Bind(2, parent);
    s.Step();
  }
  // Walks from the object down through parent links and sets the store on the object and
  // everything below it.
  sqlite::Statement s = db_->Prepare(
      "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL SELECT objects.id FROM objects JOIN tree ON objects.parent = tree.id)"
      " UPDATE objects SET store = ?2 WHERE id IN tree");
  s.Bind(1, id).Bind(2, store);
  s.Step();
}

// Props are deleted before objects because both statements find the descendants through the
// objects rows. Deleting objects first would leave the props of every descendant behind.
void StoreDatabase::DeleteTree(std::int64_t id) {
  {
    sqlite::Statement s = db_->Prepare(
        "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL SELECT objects.id FROM objects JOIN tree ON objects.parent = tree.id)"
        " DELETE FROM props WHERE object IN tree");
    s.Bind(1, id);
    s.Step();
  }
  sqlite::Statement s = db_->Prepare(
      "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL SELECT objects.id FROM objects JOIN tree ON objects.parent = tree.id)"
      " DELETE FROM objects WHERE id IN tree");
  s.Bind(1, id);
  s.Step();
}

std::int64_t StoreDatabase::CreateStore(std::u16string_view displayName) { return CreateStoreIn(*db_, displayName); }

std::optional<PropData> StoreDatabase::Property(const ObjectRow& object, PropTag tag) {
  // A stored property is returned trimmed by AsGiven. A missing one, or one that does not decode,
  // gives nothing.
  if (!IsComputed(tag)) {
    auto value = Prop(object.id, tag);
    if (value) return AsGiven(tag, *value);
    return std::nullopt;
  }
  auto entryOf = [&](Kind kind, std::int64_t id) -> std::optional<PropData> {
    // Id 0 means there is no such object (a missing special folder or the store's parent of 0), so
    // no entry id is made.
    if (id == 0) return std::nullopt;
    return PropData(MakeEntryId(kind, id));
  };
  switch (object.kind) {
    case Kind::Store:
      switch (tag) {
        case PR_ENTRYID: return entryOf(Kind::Store, object.id);
        case PR_IPM_SUBTREE_ENTRYID: return entryOf(Kind::Folder, FolderWithRole(object.id, Role::Subtree));
        case PR_IPM_OUTBOX_ENTRYID: return entryOf(Kind::Folder, FolderWithRole(object.id, Role::Outbox));
        case PR_IPM_SENTMAIL_ENTRYID: return entryOf(Kind::Folder, FolderWithRole(object.id, Role::SentItems));
        case PR_IPM_WASTEBASKET_ENTRYID: return entryOf(Kind::Folder, FolderWithRole(object.id, Role::DeletedItems));
        default: return std::nullopt;
      }
    case Kind::Folder:
      switch (tag) {
        case PR_ENTRYID: return entryOf(Kind::Folder, object.id);
        case PR_PARENT_ENTRYID:
          // The subtree's parent is the store, not a folder, so it has no parent entry id.
          return object.role == Role::Subtree ? std::nullopt : entryOf(Kind::Folder, object.parent);
        // PR_SUBFOLDERS is given as a boolean and PR_CONTENT_COUNT as a 32-bit count of message
        // children only.
        case PR_SUBFOLDERS: return PropData(HasChildren(object.id, Kind::Folder));
        case PR_CONTENT_COUNT: return PropData(CountChildren(object.id, Kind::Message));
        default: return std::nullopt;
      }
    case Kind::Message:
      switch (tag) {
        case PR_ENTRYID: return entryOf(Kind::Message, object.id);
        case PR_PARENT_ENTRYID: return entryOf(Kind::Folder, object.parent);
        case PR_HASATTACH: return PropData(HasChildren(object.id, Kind::Attachment));
        default: return std::nullopt;
      }
    case Kind::Recipient:
      // A computed tag that does not apply to the object's kind falls through to nothing.
      if (tag == PR_ROWID) return PropData(object.num);
      return std::nullopt;
    case Kind::Attachment:
      if (tag == PR_ATTACH_NUM) return PropData(object.num);
      return std::nullopt;
  }
  return std::nullopt;
}

EntryId StoreDatabase::MakeEntryId(Kind kind, std::int64_t id) const {
  // The layout is 29 bytes: 4 zero bytes, the 16-byte database id at 4–19, the kind at 20, and the
  // id little-endian at 21–28. For example, id 258 gives byte 21 = 0x02, byte 22 = 0x01 and the
  // rest 0.
  EntryId entry(kEntryIdSize, 0);
  std::copy(uid_.begin(), uid_.end(), entry.begin() + 4);
  entry[20] = static_cast<std::uint8_t>(kind);
  for (int i = 0; i < 8; ++i) entry[21 + i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(id) >> (8 * i));
  return entry;
}

std::optional<std::pair<Kind, std::int64_t>> StoreDatabase::ParseEntryId(const EntryId& entry) const {
  // Rejects a wrong length, nonzero flag bytes and an id from another database before reading the
  // object id.
  if (entry.size() != kEntryIdSize) return std::nullopt;
  for (int i = 0; i < 4; ++i) {
    if (entry[i] != 0) return std::nullopt;
  }
  if (!std::equal(uid_.begin(), uid_.end(), entry.begin() + 4)) return std::nullopt;
  std::uint8_t kind = entry[20];
  // Only kinds 1 to 5 (Store to Attachment) are accepted.
  if (kind < static_cast<std::uint8_t>(Kind::Store) || kind > static_cast<std::uint8_t>(Kind::Attachment)) {
    return std::nullopt;
  }
  std::uint64_t id = 0;
  for (int i = 0; i < 8; ++i) id |= static_cast<std::uint64_t>(entry[21 + i]) << (8 * i);
  // Rejects 0 and any value that would turn negative as int64. Whether the object still exists is
  // not checked here.
  if (id == 0 || id > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  return std::make_pair(static_cast<Kind>(kind), static_cast<std::int64_t>(id));
}

std::optional<std::int64_t> StoreDatabase::ParseEntryId(const EntryId& entry, Kind kind) const {
  auto parsed = ParseEntryId(entry);
  // Also gives nothing when the entry id is valid but names an object of a different kind.
  if (!parsed || parsed->first != kind) return std::nullopt;
  return parsed->second;
}

}  // namespace platform::mapi::detail
