// The registry store: one SQLite database file per machine.
//
// Tables: meta (format name and version), keys (id, parent, name, folded name) and vals (id,
// key, name, folded name, type, data). Names are kept as UTF-16LE blobs, so every name and every
// byte of data reads back exactly as written; the folded column holds the lower-cased name and
// is what lookups compare. The four root keys are the rows 1 to 4 with parent 0.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>

#include "platform/registry/registry.h"
#include "platform/text/text.h"

namespace platform::registry {

namespace {

namespace fsys = std::filesystem;

// Marks the database as a hive in its header ("CeRg").
constexpr std::int32_t kApplicationId = 0x43655267;
constexpr const char* kFormatName = "cesuite registry hive";
constexpr int kFormatVersion = 1;

// A writer waits this long for another process's transaction before SQLite gives up, and the
// whole transaction is then tried again a few times, so contention never loses a write.
constexpr int kBusyTimeoutMs = 30000;
constexpr int kBusyAttempts = 10;

// SQLite stayed busy: the caller rolls back and tries the whole transaction again.
class Busy : public HiveError {
 public:
  using HiveError::HiveError;
};

bool IsBusy(int rc) {
  int primary = rc & 0xFF;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

std::string ToBlob(std::u16string_view text) {
  std::string bytes;
  bytes.reserve(text.size() * 2);
  for (char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return bytes;
}

std::u16string FromBlob(const void* blob, int size) {
  const auto* bytes = static_cast<const std::uint8_t*>(blob);
  std::u16string text;
  if (!bytes) return text;
  text.reserve(static_cast<std::size_t>(size) / 2);
  for (int i = 0; i + 1 < size; i += 2) text.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
  return text;
}

// The components of a key path; empty ones (doubled, leading or trailing backslashes) are skipped.
std::vector<std::u16string_view> SplitPath(std::u16string_view path) {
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

std::int64_t RootId(Root root) {
  auto index = static_cast<unsigned>(root);
  if (index > static_cast<unsigned>(Root::Users)) throw std::invalid_argument("unknown registry root");
  return static_cast<std::int64_t>(index) + 1;
}

class Database;

// A prepared statement borrowed from the database's cache; reset when it goes out of scope.
class Statement {
 public:
  Statement(Database& db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  ~Statement() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(int index, std::int64_t number);
  Statement& Bind(int index, std::string_view bytes);
  Statement& BindName(int index, std::u16string_view name) { return Bind(index, ToBlob(name)); }
  Statement& BindFolded(int index, std::u16string_view name) { return Bind(index, ToBlob(text::ToLower(name))); }

  // True while there is a row to read.
  bool Step();

  std::int64_t Int(int column) { return sqlite3_column_int64(stmt_, column); }
  std::u16string Name(int column) {
    return FromBlob(sqlite3_column_blob(stmt_, column), sqlite3_column_bytes(stmt_, column));
  }
  std::vector<std::uint8_t> Bytes(int column) {
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, column));
    int size = sqlite3_column_bytes(stmt_, column);
    return data ? std::vector<std::uint8_t>(data, data + size) : std::vector<std::uint8_t>();
  }

 private:
  Database& db_;
  sqlite3_stmt* stmt_;
};

class Database {
 public:
  Database(fsys::path file, int flags) : file_(std::move(file)) {
    int rc = sqlite3_open_v2(file_.c_str(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
      std::string why = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
      sqlite3_close(db_);
      throw HiveError("cannot open the registry hive " + file_.string() + ": " + why);
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  }
  ~Database() {
    for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
    sqlite3_close(db_);
  }
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  const fsys::path& File() const { return file_; }
  sqlite3* Handle() { return db_; }

  [[noreturn]] void Fail(int rc, std::string_view what) {
    std::string message = file_.string() + ": " + std::string(what) + ": " + sqlite3_errmsg(db_);
    if (IsBusy(rc)) throw Busy(message);
    throw HiveError(message);
  }

  void Exec(const char* sql) {
    int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) Fail(rc, sql);
  }

  // Runs a query that answers with one value, read as text. Returns SQLite's result code:
  // SQLITE_ROW with the answer, SQLITE_DONE without one, or the error.
  int QueryOne(const char* sql, std::string& answer) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr);
    if (rc == SQLITE_OK) {
      rc = sqlite3_step(stmt);
      if (rc == SQLITE_ROW) {
        const auto* text = sqlite3_column_text(stmt, 0);
        answer = text ? reinterpret_cast<const char*>(text) : "";
      }
    }
    sqlite3_finalize(stmt);
    return rc;
  }

  void RollbackQuietly() {
    if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }

  // The statements are string literals, so their address identifies them.
  Statement Prepare(const char* sql) {
    sqlite3_stmt*& stmt = cache_[sql];
    if (!stmt) {
      int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
      if (rc != SQLITE_OK) {
        stmt = nullptr;
        Fail(rc, "cannot prepare a query");
      }
    }
    return Statement(*this, stmt);
  }

 private:
  fsys::path file_;
  sqlite3* db_ = nullptr;
  std::unordered_map<const char*, sqlite3_stmt*> cache_;
};

Statement& Statement::Bind(int index, std::int64_t number) {
  int rc = sqlite3_bind_int64(stmt_, index, number);
  if (rc != SQLITE_OK) db_.Fail(rc, "cannot bind a parameter");
  return *this;
}

Statement& Statement::Bind(int index, std::string_view bytes) {
  // A null pointer would bind NULL; an empty blob needs a real one.
  int rc = sqlite3_bind_blob64(stmt_, index, bytes.empty() ? "" : bytes.data(), bytes.size(), SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) db_.Fail(rc, "cannot bind a parameter");
  return *this;
}

bool Statement::Step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  db_.Fail(rc, "query failed");
}

enum class Format { Empty, Hive };

HiveError NotAHive(const fsys::path& file, const std::string& why) {
  return HiveError(file.string() + " is not a registry hive (" + why + ")");
}

// Reads the database's marks without changing anything. Throws HiveError naming the file when
// the database is something else.
Format ReadFormat(Database& db) {
  std::string answer;
  auto query = [&](const char* sql) {
    int rc = db.QueryOne(sql, answer);
    if (IsBusy(rc)) db.Fail(rc, "cannot read the hive");
    return rc;
  };
  if (query("PRAGMA page_count") != SQLITE_ROW) throw NotAHive(db.File(), sqlite3_errmsg(db.Handle()));
  if (answer == "0") return Format::Empty;
  if (query("PRAGMA application_id") != SQLITE_ROW) throw NotAHive(db.File(), sqlite3_errmsg(db.Handle()));
  // A write transaction on a new file already has its first page: no mark and no tables.
  if (answer == "0") {
    if (query("SELECT count(*) FROM sqlite_master") != SQLITE_ROW) throw NotAHive(db.File(), sqlite3_errmsg(db.Handle()));
    if (answer == "0") return Format::Empty;
  }
  if (answer != std::to_string(kApplicationId)) throw NotAHive(db.File(), "a database of another kind");
  if (query("SELECT value FROM meta WHERE name = 'format'") != SQLITE_ROW || answer != kFormatName) {
    throw NotAHive(db.File(), "its format mark is missing");
  }
  if (query("SELECT value FROM meta WHERE name = 'version'") != SQLITE_ROW) {
    throw NotAHive(db.File(), "its format version is missing");
  }
  if (answer != std::to_string(kFormatVersion)) {
    throw HiveError(db.File().string() + " is a registry hive of format version " + answer + ", which this program cannot read");
  }
  return Format::Hive;
}

template <class Attempt>
auto RetryWhileBusy(const fsys::path& file, Attempt&& attempt) -> decltype(attempt()) {
  for (int tries = 1;; ++tries) {
    try {
      return attempt();
    } catch (const Busy&) {
      if (tries == kBusyAttempts) throw HiveError(file.string() + ": the registry stayed locked by another process");
      std::this_thread::sleep_for(std::chrono::milliseconds(10 * tries));
    }
  }
}

// Checks an existing file through a read-only connection, so that a file that is not a hive
// is never changed (a read-write connection could, for example, roll back its journal).
void CheckIsHive(const fsys::path& file) {
  Database db(file, SQLITE_OPEN_READONLY);
  RetryWhileBusy(file, [&] {
    if (ReadFormat(db) == Format::Empty) throw NotAHive(file, "the file holds no database");
    return 0;
  });
}

class SqliteHive final : public Hive {
 public:
  SqliteHive(const fsys::path& file, bool isNew)
      : db_(file, SQLITE_OPEN_READWRITE | (isNew ? SQLITE_OPEN_CREATE : 0)) {
    // Another process may be creating the same hive: the write lock decides who does it.
    Transaction(isNew ? "BEGIN IMMEDIATE" : "BEGIN", [&] {
      if (ReadFormat(db_) == Format::Empty) {
        if (!isNew) throw NotAHive(db_.File(), "the file holds no database");
        Initialize();
      }
      return 0;
    });
    RetryWhileBusy(db_.File(), [&] {
      std::string mode;
      int rc = db_.QueryOne("PRAGMA journal_mode = WAL", mode);
      if (rc != SQLITE_ROW) db_.Fail(rc, "cannot switch to write-ahead logging");
      if (mode != "wal") throw HiveError(db_.File().string() + ": cannot switch to write-ahead logging");
      return 0;
    });
    // With a write-ahead log this keeps the file consistent after a crash; only the last
    // changes before a power loss may be missing.
    db_.Exec("PRAGMA synchronous = NORMAL");
  }

  const fsys::path& File() const override { return db_.File(); }

  bool KeyExists(Root root, std::u16string_view key) override {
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
      Statement s = db_.Prepare("SELECT name, type, data FROM vals WHERE key = ?1 AND folded = ?2");
      s.Bind(1, *id).BindFolded(2, name);
      if (!s.Step()) return std::nullopt;
      return Value{s.Name(0), static_cast<std::uint32_t>(s.Int(1)), s.Bytes(2)};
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
      Statement s = db_.Prepare("SELECT name, folded FROM keys WHERE parent = ?1");
      s.Bind(1, *id);
      while (s.Step()) {
        std::u16string name = s.Name(0);
        sorted.emplace_back(text::ToUpper(name) + u'\0' + s.Name(1), std::move(name));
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
      Statement s = db_.Prepare("SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY id");
      s.Bind(1, *id);
      while (s.Step()) values.push_back(Value{s.Name(0), static_cast<std::uint32_t>(s.Int(1)), s.Bytes(2)});
      return values;
    });
  }

  std::optional<std::u16string> KeySpelling(Root root, std::u16string_view key) override {
    return Read([&]() -> std::optional<std::u16string> {
      std::u16string spelling;
      if (!FindKey(root, key, &spelling)) return std::nullopt;
      return spelling;
    });
  }

  void Apply(const std::vector<Change>& changes) override {
    Write([&] {
      for (const Change& change : changes) {
        switch (change.kind) {
          case Change::Kind::CreateKey: MakeKey(change.root, change.key); break;
          case Change::Kind::DeleteKey: RemoveKey(change.root, change.key); break;
          case Change::Kind::SetValue: PutValue(change.root, change.key, change.value); break;
          case Change::Kind::DeleteValue: RemoveValue(change.root, change.key, change.value.name); break;
        }
      }
      return 0;
    });
  }

 private:
  // Runs body in one transaction; when another process keeps the database busy the whole
  // transaction is rolled back and run again.
  template <class Body>
  auto Transaction(const char* begin, Body&& body) -> decltype(body()) {
    std::lock_guard lock(mutex_);
    return RetryWhileBusy(db_.File(), [&] {
      try {
        db_.Exec(begin);
        auto result = body();
        db_.Exec("COMMIT");
        return result;
      } catch (...) {
        db_.RollbackQuietly();
        throw;
      }
    });
  }
  template <class Body>
  auto Read(Body&& body) -> decltype(body()) {
    return Transaction("BEGIN", std::forward<Body>(body));
  }
  // BEGIN IMMEDIATE takes the write lock first, so the transaction cannot meet a conflict
  // half-way (a read transaction that later wants to write may be refused without waiting).
  template <class Body>
  auto Write(Body&& body) -> decltype(body()) {
    return Transaction("BEGIN IMMEDIATE", std::forward<Body>(body));
  }

  void Initialize() {
    db_.Exec(("PRAGMA application_id = " + std::to_string(kApplicationId)).c_str());
    db_.Exec(
        "CREATE TABLE meta(name TEXT PRIMARY KEY, value TEXT NOT NULL);"
        "CREATE TABLE keys(id INTEGER PRIMARY KEY, parent INTEGER NOT NULL, name BLOB NOT NULL,"
        "                  folded BLOB NOT NULL, UNIQUE(parent, folded));"
        "CREATE TABLE vals(id INTEGER PRIMARY KEY, key INTEGER NOT NULL, name BLOB NOT NULL,"
        "                  folded BLOB NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL,"
        "                  UNIQUE(key, folded));");
    db_.Exec(("INSERT INTO meta VALUES ('format', '" + std::string(kFormatName) + "'), ('version', '" +
              std::to_string(kFormatVersion) + "')")
                 .c_str());
    for (Root root : {Root::ClassesRoot, Root::CurrentUser, Root::LocalMachine, Root::Users}) {
      Statement s = db_.Prepare("INSERT INTO keys(id, parent, name, folded) VALUES (?1, 0, ?2, ?3)");
      s.Bind(1, RootId(root)).BindName(2, RootName(root)).BindFolded(3, RootName(root));
      s.Step();
    }
  }

  // The id of an existing key; with spelling, also its path as stored.
  std::optional<std::int64_t> FindKey(Root root, std::u16string_view key, std::u16string* spelling = nullptr) {
    std::int64_t id = RootId(root);
    for (auto part : SplitPath(key)) {
      Statement s = db_.Prepare("SELECT id, name FROM keys WHERE parent = ?1 AND folded = ?2");
      s.Bind(1, id).BindFolded(2, part);
      if (!s.Step()) return std::nullopt;
      id = s.Int(0);
      if (spelling) {
        if (!spelling->empty()) spelling->push_back(u'\\');
        spelling->append(s.Name(1));
      }
    }
    return id;
  }

  std::int64_t MakeKey(Root root, std::u16string_view key) {
    std::int64_t id = RootId(root);
    for (auto part : SplitPath(key)) {
      Statement find = db_.Prepare("SELECT id FROM keys WHERE parent = ?1 AND folded = ?2");
      find.Bind(1, id).BindFolded(2, part);
      if (find.Step()) {
        id = find.Int(0);
        continue;
      }
      Statement insert = db_.Prepare("INSERT INTO keys(parent, name, folded) VALUES (?1, ?2, ?3)");
      insert.Bind(1, id).BindName(2, part).BindFolded(3, part);
      insert.Step();
      id = sqlite3_last_insert_rowid(db_.Handle());
    }
    return id;
  }

  bool RemoveKey(Root root, std::u16string_view key) {
    if (SplitPath(key).empty()) return false;  // a root key cannot be deleted
    auto id = FindKey(root, key);
    if (!id) return false;
    Statement values = db_.Prepare(
        "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL SELECT keys.id FROM keys JOIN tree ON keys.parent = tree.id)"
        " DELETE FROM vals WHERE key IN tree");
    values.Bind(1, *id);
    values.Step();
    Statement keys = db_.Prepare(
        "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL SELECT keys.id FROM keys JOIN tree ON keys.parent = tree.id)"
        " DELETE FROM keys WHERE id IN tree");
    keys.Bind(1, *id);
    keys.Step();
    return true;
  }

  // A value that exists keeps its place in the order and the spelling of its name.
  int PutValue(Root root, std::u16string_view key, const Value& value) {
    std::int64_t id = MakeKey(root, key);
    Statement s = db_.Prepare(
        "INSERT INTO vals(key, name, folded, type, data) VALUES (?1, ?2, ?3, ?4, ?5)"
        " ON CONFLICT(key, folded) DO UPDATE SET type = excluded.type, data = excluded.data");
    std::string_view data(reinterpret_cast<const char*>(value.data.data()), value.data.size());
    s.Bind(1, id).BindName(2, value.name).BindFolded(3, value.name).Bind(4, value.type).Bind(5, data);
    s.Step();
    return 0;
  }

  bool RemoveValue(Root root, std::u16string_view key, std::u16string_view name) {
    auto id = FindKey(root, key);
    if (!id) return false;
    Statement s = db_.Prepare("DELETE FROM vals WHERE key = ?1 AND folded = ?2");
    s.Bind(1, *id).BindFolded(2, name);
    s.Step();
    return sqlite3_changes(db_.Handle()) > 0;
  }

  std::mutex mutex_;
  Database db_;
};

}  // namespace

std::unique_ptr<Hive> Hive::Open(const std::filesystem::path& file) {
  std::error_code ec;
  fsys::file_status status = fsys::status(file, ec);
  if (ec && status.type() != fsys::file_type::not_found) {
    throw HiveError("cannot open the registry hive " + file.string() + ": " + ec.message());
  }
  ec.clear();
  bool exists = fsys::exists(status);
  if (exists && !fsys::is_regular_file(status)) throw NotAHive(file, "not a regular file");
  // Only a missing or zero-length file becomes a new hive; anything else must already be one.
  std::uintmax_t size = 0;
  if (exists) size = fsys::file_size(file, ec);
  if (ec) throw HiveError("cannot open the registry hive " + file.string() + ": " + ec.message());
  bool isNew = size == 0;
  if (!isNew) CheckIsHive(file);
  return std::make_unique<SqliteHive>(file, isNew);
}

}  // namespace platform::registry
