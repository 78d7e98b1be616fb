// The registry store: one SQLite database file per machine.
//
// Tables: meta (format name and version), keys (id, parent, name, folded name) and vals (id,
// key, name, folded name, type, data). Names are kept as UTF-16LE blobs, so every name and every
// byte of data reads back exactly as written; the folded column holds the lower-cased name and
// is what lookups compare. The four root keys are the rows 1 to 4 with parent 0.
#include <algorithm>
#include <string>
#include <utility>

#include "platform/registry/registry.h"
#include "platform/sqlite/sqlite.h"
#include "platform/text/text.h"

namespace platform::registry {

namespace {

namespace fsys = std::filesystem;
using sqlite::Database;
using sqlite::Statement;

// Marks the database as a hive in its header ("CeRg").
const sqlite::Format kFormat{0x43655267, "cesuite registry hive", 1, "registry hive"};

// Names are compared through their lower-cased form.
std::u16string Folded(std::u16string_view name) { return text::ToLower(name); }

// The components of a key path; empty ones (doubled, leading or trailing backslashes) are skipped.
std::vector<std::u16string_view> SplitPath(std::u16string_view path) {
  // The loop runs while start <= size, so the part after the last backslash is taken. "\a\\b\"
  // gives "a" and "b", and an empty path gives no parts, which callers treat as the root key
  // itself.
  std::vector<std::u16string_view> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(u'\\', start);
    if (end == std::u16string_view::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Maps the enum to the row ids 1 to 4 that Initialize inserts; a value past Users throws
// invalid_argument, which AsHiveError does not convert.
std::int64_t RootId(Root root) {
  auto index = static_cast<unsigned>(root);
  if (index > static_cast<unsigned>(Root::Users)) throw std::invalid_argument("unknown registry root");
  return static_cast<std::int64_t>(index) + 1;
}

// Failures of the database reach callers as HiveError.
template <class Body>
auto AsHiveError(Body&& body) -> decltype(body()) {
  // Only sqlite::Error is rewrapped, keeping its message; NameError and other exceptions pass
  // through unchanged.
  try {
    return body();
  } catch (const sqlite::Error& e) {
    throw HiveError(e.what());
  }
}

// Passed to Database::Open with kFormat to build the schema. UNIQUE(parent, folded) keeps sibling
// keys from differing only in case, and UNIQUE(key, folded) is the conflict that PutValue's upsert
// relies on.
void Initialize(Database& db) {
  db.Exec(
      "CREATE TABLE keys(id INTEGER PRIMARY KEY, parent INTEGER NOT NULL, name BLOB NOT NULL,"
      "                  folded BLOB NOT NULL, UNIQUE(parent, folded));"
      "CREATE TABLE vals(id INTEGER PRIMARY KEY, key INTEGER NOT NULL, name BLOB NOT NULL,"
      "                  folded BLOB NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL,"
      "                  UNIQUE(key, folded));");
  // Root rows get fixed ids from RootId and parent 0, so every path walk starts from a known id.
  for (Root root : {Root::ClassesRoot, Root::CurrentUser, Root::LocalMachine, Root::Users}) {
    Statement s = db.Prepare("INSERT INTO keys(id, parent, name, folded) VALUES (?1, 0, ?2, ?3)");
    s.Bind(1, RootId(root)).Bind(2, RootName(root)).Bind(3, Folded(RootName(root)));
    s.Step();
  }
}

// Each public method runs its body through Read or Write, which hand it to db_ and turn SQLite
// failures into HiveError; the private helpers are called only from inside such bodies.
class SqliteHive final : public Hive {
 public:
  explicit SqliteHive(std::unique_ptr<Database> db) : db_(std::move(db)) {}

  const fsys::path& File() const override { return db_->File(); }

  bool KeyExists(Root root, std::u16string_view key) override {
    // An empty path names the root row itself, so the result is true whenever that row is present.
    return Read([&] { return FindKey(root, key).has_value(); });
  }

  void CreateKey(Root root, std::u16string_view key) override {
    Write([&] { return MakeKey(root, key); });
  }

  bool DeleteKey(Root root, std::u16string_view key) override {
    return Write([&] { return RemoveKey(root, key); });
  }

  std::optional<Value> QueryValue(Root root, std::u16string_view key, std::u16string_view name) override {
    return Read([&]() -> std::optional<Value> {
      auto id = FindKey(root, key);
      if (!id) return std::nullopt;
      // Matched on the folded name, so any case finds the value; the name returned is the stored
      // spelling.
      Statement s = db_->Prepare("SELECT name, type, data FROM vals WHERE key = ?1 AND folded = ?2");
      s.Bind(1, *id).Bind(2, Folded(name));
      if (!s.Step()) return std::nullopt;
      return Value{s.Text16(0), static_cast<std::uint32_t>(s.Int(1)), s.Bytes(2)};
    });
  }

  void SetValue(Root root, std::u16string_view key, const Value& value) override {
    Write([&] { return PutValue(root, key, value); });
  }

  bool DeleteValue(Root root, std::u16string_view key, std::u16string_view name) override {
    return Write([&] { return RemoveValue(root, key, name); });
  }

  std::optional<std::vector<std::u16string>> Subkeys(Root root, std::u16string_view key) override {
    return Read([&]() -> std::optional<std::vector<std::u16string>> {
      auto id = FindKey(root, key);
      if (!id) return std::nullopt;
      // Sorted as the system sorts subkeys: by the upper-cased name, code unit by code unit.
      std::vector<std::pair<std::u16string, std::u16string>> sorted;
      Statement s = db_->Prepare("SELECT name, folded FROM keys WHERE parent = ?1");
      s.Bind(1, *id);
      while (s.Step()) {
        std::u16string name = s.Text16(0);
        // The sort key is the upper-cased name, a '\0', then the folded name. The '\0' makes "AB"
        // sort before "ABC" (without it, "ABab" would follow "ABCabc"), and the folded name orders
        // names whose upper-cased forms are equal. Folded names are unique under a parent, so no
        // two keys tie.
        sorted.emplace_back(text::ToUpper(name) + u'\0' + s.Text16(1), std::move(name));
      }
      std::sort(sorted.begin(), sorted.end());
      std::vector<std::u16string> names;
      names.reserve(sorted.size());
      for (auto& entry : sorted) names.push_back(std::move(entry.second));
      return names;
    });
  }

  std::optional<std::vector<Value>> Values(Root root, std::u16string_view key) override {
    return Read([&]() -> std::optional<std::vector<Value>> {
      auto id = FindKey(root, key);
      if (!id) return std::nullopt;
      std::vector<Value> values;
      // Ordered by row id, which is the order in which values were first written; an update keeps
      // its row, so the value keeps its place.
      Statement s = db_->Prepare("SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY id");
      s.Bind(1, *id);
      while (s.Step()) values.push_back(Value{s.Text16(0), static_cast<std::uint32_t>(s.Int(1)), s.Bytes(2)});
      return values;
    });
  }

  std::optional<std::u16string> KeySpelling(Root root, std::u16string_view key) override {
    return Read([&]() -> std::optional<std::u16string> {
      std::u16string spelling;
      // For an empty path the spelling stays empty, because the root's own name is not included.
      if (!FindKey(root, key, &spelling)) return std::nullopt;
      return spelling;
    });
  }

  void Apply(const std::vector<Change>& changes) override {
    // All changes go through one Write call, in list order. Deleting a missing key or value is
    // passed over, because the bool results are dropped.
    Write([&] {
      for (const Change& change : changes) {
        switch (change.kind) {
          case Change::Kind::CreateKey: MakeKey(change.root, change.key); break;
          case Change::Kind::DeleteKey: RemoveKey(change.root, change.key); break;
          case Change::Kind::SetValue: PutValue(change.root, change.key, change.value); break;
          case Change::Kind::DeleteValue: RemoveValue(change.root, change.key, change.value.name); break;
        }
      }
      // The 0 only gives the Write body a result.
      return 0;
    });
  }

 private:
  template <class Body>
  auto Read(Body&& body) -> decltype(body()) {
    return AsHiveError([&] { return db_->Read(body); });
  }
  template <class Body>
  auto Write(Body&& body) -> decltype(body()) {
    return AsHiveError([&] { return db_->Write(body); });
  }

  // The id of an existing key; with spelling, also its path as stored.
  std::optional<std::int64_t> FindKey(Root root, std::u16string_view key, std::u16string* spelling = nullptr) {
    // Walks down from the root row with one query per component, matching the folded name under
    // the current parent; the first missing component gives nullopt. With spelling, the stored
    // names are joined by backslashes: "software\x" stored as "Software\X" gives "Software\X".
    std::int64_t id = RootId(root);
    for (auto part : SplitPath(key)) {
      Statement s = db_->Prepare("SELECT id, name FROM keys WHERE parent = ?1 AND folded = ?2");
      s.Bind(1, id).Bind(2, Folded(part));
      if (!s.Step()) return std::nullopt;
      id = s.Int(0);
      if (spelling) {
        if (!spelling->empty()) spelling->push_back(u'\\');
        spelling->append(s.Text16(1));
      }
    }
    return id;
  }

  std::int64_t MakeKey(Root root, std::u16string_view key) {
    // The whole path is checked before anything is inserted, so a bad name adds no partial keys.
    if (auto problem = KeyPathProblem(key)) throw NameError(File().string() + ": " + *problem);
    std::int64_t id = RootId(root);
    for (auto part : SplitPath(key)) {
      Statement find = db_->Prepare("SELECT id FROM keys WHERE parent = ?1 AND folded = ?2");
      find.Bind(1, id).Bind(2, Folded(part));
      // Existing components keep their stored spelling; only missing ones are inserted with the
      // spelling given, so creating "a\B" under an existing "A" gives "A\B".
      if (find.Step()) {
        id = find.Int(0);
        continue;
      }
      Statement insert = db_->Prepare("INSERT INTO keys(parent, name, folded) VALUES (?1, ?2, ?3)");
      insert.Bind(1, id).Bind(2, part).Bind(3, Folded(part));
      insert.Step();
      id = db_->LastInsertRowId();
    }
    return id;
  }

  bool RemoveKey(Root root, std::u16string_view key) {
    // An empty path is the root key.
    if (SplitPath(key).empty()) return false;  // a root key cannot be deleted
    auto id = FindKey(root, key);
    if (!id) return false;
    // The subtree is the key and all its descendants, found by walking keys. Values are deleted
    // first: if keys went first, the second walk would find nothing and the values would be left
    // behind.
    Statement values = db_->Prepare(
        "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL SELECT keys.id FROM keys JOIN tree ON keys.parent = tree.id)"
        " DELETE FROM vals WHERE key IN tree");
    values.Bind(1, *id);
    values.Step();
    Statement keys = db_->Prepare(
        "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL SELECT keys.id FROM keys JOIN tree ON keys.parent = tree.id)"
        " DELETE FROM keys WHERE id IN tree");
    keys.Bind(1, *id);
    keys.Step();
    return true;
  }

  // A value that exists keeps its place in the order and the spelling of its name.
  int PutValue(Root root, std::u16string_view key, const Value& value) {
    // Checked before MakeKey, so a bad value name creates no key; a missing key path is created.
    if (auto problem = ValueNameProblem(value.name)) throw NameError(File().string() + ": " + *problem);
    std::int64_t id = MakeKey(root, key);
    // When a value's name matches an existing one except for case, only type and data change, so
    // the row id and the stored name stay.
    Statement s = db_->Prepare(
        "INSERT INTO vals(key, name, folded, type, data) VALUES (?1, ?2, ?3, ?4, ?5)"
        " ON CONFLICT(key, folded) DO UPDATE SET type = excluded.type, data = excluded.data");
    // The bytes are bound through a view over value.data, without conversion.
    std::string_view data(reinterpret_cast<const char*>(value.data.data()), value.data.size());
    s.Bind(1, id).Bind(2, value.name).Bind(3, Folded(value.name)).Bind(4, value.type).Bind(5, data);
    s.Step();
    return 0;
  }

  bool RemoveValue(Root root, std::u16string_view key, std::u16string_view name) {
    auto id = FindKey(root, key);
    if (!id) return false;
    Statement s = db_->Prepare("DELETE FROM vals WHERE key = ?1 AND folded = ?2");
    s.Bind(1, *id).Bind(2, Folded(name));
    s.Step();
    // Changes() counts the rows this delete removed; 0 means the key has no value of that name.
    return db_->Changes() > 0;
  }

  // Owned by the hive; File() reports this database's path.
  std::unique_ptr<Database> db_;
};

}  // namespace

std::unique_ptr<Hive> Hive::Open(const std::filesystem::path& file) {
  // Database failures while opening the file or creating the schema surface as HiveError.
  return AsHiveError([&] { return std::make_unique<SqliteHive>(Database::Open(file, kFormat, Initialize)); });
}

}  // namespace platform::registry
