#pragma once
// The SQLite database files that platform modules keep in a machine (the registry hive, the
// message store): opened only when they are ours, shared by several processes through a
// write-ahead log, and changed in transactions that wait for other processes instead of
// failing.
//
// A file is ours when its header carries the format's application id and its meta table the
// format's name and version. A missing or zero-length file becomes a new database; any other
// file that is not ours is refused and left exactly as it was.
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace platform::sqlite {

// A file that is not ours, or cannot be opened; also any later failure of the database (disk
// full, file removed). The message names the file.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The database stayed locked by another process through every retry.
class Busy : public Error {
 public:
  using Error::Error;
};

struct Format {
  std::int32_t applicationId = 0;  // PRAGMA application_id
  std::string name;                // meta 'format'
  int version = 1;                 // meta 'version'
  std::string noun;                // for messages: "registry hive", "message store"
};

// UTF-16 text as a UTF-16LE blob and back; every code unit is kept.
std::string ToBlob(std::u16string_view text);
std::u16string FromBlob(const void* blob, int size);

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
  // Bytes as a blob (an empty view binds an empty blob, never NULL). The bytes must live
  // until the statement has run.
  Statement& Bind(int index, std::string_view bytes);
  Statement& Bind(int index, std::u16string_view text) { return Bind(index, ToBlob(text)); }
  Statement& BindText(int index, std::string_view text);
  Statement& BindNull(int index);

  // True while there is a row to read.
  bool Step();

  // SQLITE_INTEGER, SQLITE_BLOB, SQLITE_NULL ...
  int Type(int column) { return sqlite3_column_type(stmt_, column); }
  std::int64_t Int(int column) { return sqlite3_column_int64(stmt_, column); }
  std::u16string Text16(int column) {
    return FromBlob(sqlite3_column_blob(stmt_, column), sqlite3_column_bytes(stmt_, column));
  }
  std::vector<std::uint8_t> Bytes(int column);
  std::string Text(int column);

 private:
  Database& db_;
  sqlite3_stmt* stmt_;
};

class Database {
 public:
  // Opens the file, creating it when it is missing or empty: `initialize` then runs inside the
  // creating transaction, after the format marks are written. Two processes creating the same
  // file at once create it once. A file that is not ours is refused with Error.
  static std::unique_ptr<Database> Open(const std::filesystem::path& file, const Format& format,
                                        const std::function<void(Database&)>& initialize);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  const std::filesystem::path& File() const { return file_; }
  sqlite3* Handle() { return db_; }

  void Exec(const char* sql);
  // The statements are string literals, so their address identifies them in the cache.
  Statement Prepare(const char* sql);
  std::int64_t LastInsertRowId() { return sqlite3_last_insert_rowid(db_); }
  int Changes() { return sqlite3_changes(db_); }

  // Runs body in one transaction, one thread of this process at a time. When another process
  // keeps the database busy, the transaction is rolled back and run again (body must not have
  // effects outside the database that a second run would repeat). An exception from body rolls
  // the transaction back and passes on.
  template <class Body>
  auto Read(Body&& body) -> decltype(body()) {
    return Transaction("BEGIN", body);
  }
  // BEGIN IMMEDIATE takes the write lock first, so the transaction cannot meet a conflict
  // half-way (a read transaction that later wants to write may be refused without waiting).
  template <class Body>
  auto Write(Body&& body) -> decltype(body()) {
    return Transaction("BEGIN IMMEDIATE", body);
  }

  // Makes every committed transaction durable: the write-ahead log is synced and copied into
  // the database file, which is synced too. Commits alone are not (synchronous = NORMAL), so a
  // caller that is about to let an outside party forget its copy of the data calls this first.
  // Throws Busy when other connections keep it from finishing.
  void Checkpoint();

  [[noreturn]] void Fail(int rc, std::string_view what);

 private:
  Database(std::filesystem::path file, int flags, std::string noun);

  template <class Body>
  auto Transaction(const char* begin, Body& body) -> decltype(body()) {
    std::lock_guard lock(mutex_);
    for (int tries = 1;; ++tries) {
      try {
        Exec(begin);
        if constexpr (std::is_void_v<decltype(body())>) {
          body();
          Exec("COMMIT");
          return;
        } else {
          auto result = body();
          Exec("COMMIT");
          return result;
        }
      } catch (const Busy&) {
        RollbackQuietly();
        if (tries == kBusyAttempts) StayedBusy();
        WaitBeforeRetry(tries);
      } catch (...) {
        RollbackQuietly();
        throw;
      }
    }
  }

  static constexpr int kBusyAttempts = 10;
  void RollbackQuietly();
  [[noreturn]] void StayedBusy();
  static void WaitBeforeRetry(int tries);

  std::filesystem::path file_;
  std::string noun_;
  sqlite3* db_ = nullptr;
  std::mutex mutex_;
  std::unordered_map<const char*, sqlite3_stmt*> cache_;
};

}  // namespace platform::sqlite
