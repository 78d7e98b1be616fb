#include "platform/sqlite/sqlite.h"

#include <chrono>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/text/utf16le.h"

namespace platform::sqlite {

namespace {

namespace fsys = std::filesystem;

// A writer waits this long for another process's transaction before SQLite gives up, and the
// whole transaction is then tried again a few times, so contention never loses a write.
constexpr int kBusyTimeoutMs = 30000;

bool IsBusy(int rc) {
  int primary = rc & 0xFF;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

enum class Marks { Empty, Ours };

Error NotOurs(const fsys::path& file, const Format& format, const std::string& why) {
  return Error(file.string() + " is not a " + format.noun + " (" + why + ")");
}

// Runs a query that answers with one value, read as text. Returns SQLite's result code:
// SQLITE_ROW with the answer, SQLITE_DONE without one, or the error.
int QueryOne(sqlite3* db, const char* sql, std::string& answer) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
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

// Reads the database's marks without changing anything. Throws Error naming the file when the
// database is something else (Busy when another process holds it).
Marks ReadMarks(Database& db, const Format& format) {
  std::string answer;
  auto query = [&](const char* sql) {
    int rc = QueryOne(db.Handle(), sql, answer);
    if (IsBusy(rc)) db.Fail(rc, "cannot read the " + format.noun);
    return rc;
  };
  auto why = [&] { return std::string(sqlite3_errmsg(db.Handle())); };
  if (query("PRAGMA page_count") != SQLITE_ROW) throw NotOurs(db.File(), format, why());
  if (answer == "0") return Marks::Empty;
  if (query("PRAGMA application_id") != SQLITE_ROW) throw NotOurs(db.File(), format, why());
  // A write transaction on a new file already has its first page: no mark and no tables.
  if (answer == "0") {
    if (query("SELECT count(*) FROM sqlite_master") != SQLITE_ROW) throw NotOurs(db.File(), format, why());
    if (answer == "0") return Marks::Empty;
  }
  if (answer != std::to_string(format.applicationId)) throw NotOurs(db.File(), format, "a database of another kind");
  if (query("SELECT value FROM meta WHERE name = 'format'") != SQLITE_ROW || answer != format.name) {
    throw NotOurs(db.File(), format, "its format mark is missing");
  }
  if (query("SELECT value FROM meta WHERE name = 'version'") != SQLITE_ROW) {
    throw NotOurs(db.File(), format, "its format version is missing");
  }
  if (answer != std::to_string(format.version)) {
    throw Error(db.File().string() + " is a " + format.noun + " of format version " + answer +
                ", which this program cannot read");
  }
  return Marks::Ours;
}

}  // namespace

std::string ToBlob(std::u16string_view text) { return text::ToUtf16Le(text); }

std::u16string FromBlob(const void* blob, int size) {
  if (!blob || size <= 0) return {};
  return text::FromUtf16Le(std::span(static_cast<const std::uint8_t*>(blob), static_cast<std::size_t>(size)));
}

// --- Statement ---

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

Statement& Statement::BindText(int index, std::string_view text) {
  int rc = sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK) db_.Fail(rc, "cannot bind a parameter");
  return *this;
}

Statement& Statement::BindNull(int index) {
  int rc = sqlite3_bind_null(stmt_, index);
  if (rc != SQLITE_OK) db_.Fail(rc, "cannot bind a parameter");
  return *this;
}

bool Statement::Step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  db_.Fail(rc, "query failed");
}

std::vector<std::uint8_t> Statement::Bytes(int column) {
  const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, column));
  int size = sqlite3_column_bytes(stmt_, column);
  return data ? std::vector<std::uint8_t>(data, data + size) : std::vector<std::uint8_t>();
}

std::string Statement::Text(int column) {
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_blob(stmt_, column));
  int size = sqlite3_column_bytes(stmt_, column);
  return data ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

// --- Database ---

Database::Database(fsys::path file, int flags, std::string noun) : file_(std::move(file)), noun_(std::move(noun)) {
  int rc = sqlite3_open_v2(file_.c_str(), &db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string why = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close(db_);
    throw Error("cannot open the " + noun_ + " " + file_.string() + ": " + why);
  }
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
}

Database::~Database() {
  for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
  sqlite3_close(db_);
}

void Database::Fail(int rc, std::string_view what) {
  std::string message = file_.string() + ": " + std::string(what) + ": " + sqlite3_errmsg(db_);
  if (IsBusy(rc)) throw Busy(message);
  throw Error(message);
}

void Database::Exec(const char* sql) {
  int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) Fail(rc, sql);
}

void Database::Checkpoint() {
  std::lock_guard lock(mutex_);
  for (int tries = 1;; ++tries) {
    int frames = 0, copied = 0;
    int rc = sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_FULL, &frames, &copied);
    if (rc == SQLITE_OK && copied == frames) return;
    if (rc != SQLITE_OK && !IsBusy(rc)) Fail(rc, "cannot write the changes through to the file");
    if (tries == kBusyAttempts) StayedBusy();
    WaitBeforeRetry(tries);
  }
}

Statement Database::Prepare(const char* sql) {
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

void Database::RollbackQuietly() {
  if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

void Database::StayedBusy() { throw Busy(file_.string() + ": the " + noun_ + " stayed locked by another process"); }

void Database::WaitBeforeRetry(int tries) { std::this_thread::sleep_for(std::chrono::milliseconds(10 * tries)); }

std::unique_ptr<Database> Database::Open(const fsys::path& file, const Format& format,
                                         const std::function<void(Database&)>& initialize) {
  std::error_code ec;
  fsys::file_status status = fsys::status(file, ec);
  if (ec && status.type() != fsys::file_type::not_found) {
    throw Error("cannot open the " + format.noun + " " + file.string() + ": " + ec.message());
  }
  ec.clear();
  bool exists = fsys::exists(status);
  if (exists && !fsys::is_regular_file(status)) throw NotOurs(file, format, "not a regular file");
  // Only a missing or zero-length file becomes a new database; anything else must already be
  // ours, which is checked through a read-only connection so that a foreign file is never
  // changed (a read-write connection could, for example, roll back its journal).
  std::uintmax_t size = 0;
  if (exists) size = fsys::file_size(file, ec);
  if (ec) throw Error("cannot open the " + format.noun + " " + file.string() + ": " + ec.message());
  bool isNew = size == 0;
  if (!isNew) {
    Database check(file, SQLITE_OPEN_READONLY, format.noun);
    check.Read([&] {
      if (ReadMarks(check, format) == Marks::Empty) throw NotOurs(file, format, "the file holds no database");
    });
  }

  std::unique_ptr<Database> db(
      new Database(file, SQLITE_OPEN_READWRITE | (isNew ? SQLITE_OPEN_CREATE : 0), format.noun));
  // Another process may be creating the same file: the write lock decides who does it.
  auto create = [&] {
    if (ReadMarks(*db, format) != Marks::Empty) return;
    if (!isNew) throw NotOurs(file, format, "the file holds no database");
    db->Exec(("PRAGMA application_id = " + std::to_string(format.applicationId)).c_str());
    db->Exec("CREATE TABLE meta(name TEXT PRIMARY KEY, value TEXT NOT NULL)");
    Statement mark = db->Prepare("INSERT INTO meta VALUES ('format', ?1), ('version', ?2)");
    mark.BindText(1, format.name).BindText(2, std::to_string(format.version));
    mark.Step();
    initialize(*db);
  };
  if (isNew) {
    db->Write(create);
  } else {
    db->Read(create);
  }
  std::string mode;
  for (int tries = 1;; ++tries) {
    int rc = QueryOne(db->Handle(), "PRAGMA journal_mode = WAL", mode);
    if (rc == SQLITE_ROW) break;
    if (!IsBusy(rc)) db->Fail(rc, "cannot switch to write-ahead logging");
    if (tries == kBusyAttempts) db->StayedBusy();
    WaitBeforeRetry(tries);
  }
  if (mode != "wal") throw Error(file.string() + ": cannot switch to write-ahead logging");
  // With a write-ahead log this keeps the file consistent after a crash; only the last changes
  // before a power loss may be missing.
  db->Exec("PRAGMA synchronous = NORMAL");
  return db;
}

}  // namespace platform::sqlite
