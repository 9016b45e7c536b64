// SQLite behind the Connection interface.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/unique_handle.h"
#include "service/database.h"

namespace zv::service {
namespace {

// UniqueHandle policy for a connection, where nullptr means no handle. sqlite3_close_v2 defers the
// real close until every statement of the connection is finalized.
struct DbTraits {
  using Value = sqlite3*;
  static Value none() { return nullptr; }
  static void close(Value v) { sqlite3_close_v2(v); }
};
// Finalizes the statement when its handle goes, so every early return from run releases it.
struct StmtTraits {
  using Value = sqlite3_stmt*;
  static Value none() { return nullptr; }
  static void close(Value v) { sqlite3_finalize(v); }
};

// Each run prepares, binds and steps a new statement, and that statement lives only for that call.
class SQLiteConnection final : public Connection {
 public:
  explicit SQLiteConnection(UniqueHandle<DbTraits> db) : db_(std::move(db)) {}

  Result<std::vector<SqlRow>> run(const std::string& sql, const std::vector<SqlValue>& params) override {
    UniqueHandle<StmtTraits> stmt;
    // Only the first statement in sql is compiled, because the tail pointer is not asked for.
    if (sqlite3_prepare_v2(db_.get(), sql.c_str(), static_cast<int>(sql.size()), stmt.out(), nullptr) != SQLITE_OK) {
      return failure();
    }
    for (size_t i = 0; i < params.size(); ++i) {
      // SQLite numbers parameters from 1, so params[0] binds ?1.
      const int index = static_cast<int>(i + 1);
      // Any alternative other than int64_t is read as std::string. SQLITE_TRANSIENT makes SQLite
      // copy the text before the call returns.
      const int rc = std::holds_alternative<int64_t>(params[i])
                         ? sqlite3_bind_int64(stmt.get(), index, std::get<int64_t>(params[i]))
                         : sqlite3_bind_text(stmt.get(), index, std::get<std::string>(params[i]).data(),
                                             static_cast<int>(std::get<std::string>(params[i]).size()),
                                             SQLITE_TRANSIENT);
      if (rc != SQLITE_OK) return failure();
    }
    std::vector<SqlRow> rows;
    for (;;) {
      // Any result other than ROW or DONE ends with failure, and the rows gathered so far are
      // dropped. This includes BUSY after the timeout.
      const int rc = sqlite3_step(stmt.get());
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) return failure();
      SqlRow row;
      const int n = sqlite3_column_count(stmt.get());
      for (int c = 0; c < n; ++c) {
        // Every column is read as text: an integer 42 comes back as "42", and NULL as an empty
        // string. Bytes are asked for after the text, so the count is that of the text form.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), c));
        row.emplace_back(text ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt.get(), c)))
                              : std::string());
      }
      rows.push_back(std::move(row));
    }
    return rows;
  }

  Status beginWrite() override {
    // IMMEDIATE takes the write lock at BEGIN, so a competing writer waits or fails here rather
    // than partway through.
    auto r = run("BEGIN IMMEDIATE", {});
    if (!r) return r.error();
    return ok();
  }
  Status commit() override {
    auto r = run("COMMIT", {});
    if (!r) return r.error();
    return ok();
  }
  // The result is ignored, so rolling back with no open transaction is harmless.
  void rollback() override { (void)run("ROLLBACK", {}); }
  const char* rowLock() const override { return ""; }
  Status lockSchema() override { return ok(); }  // BEGIN IMMEDIATE already excludes others

 private:
  // Reads the connection's message for its most recent failed call.
  Error failure() const { return Error::system(std::string("SQLite: ") + sqlite3_errmsg(db_.get())); }

  UniqueHandle<DbTraits> db_;
};

}  // namespace

Result<std::unique_ptr<Connection>> openSQLite(const std::string& path) {
  // A new database file is made here, readable and writable by the service alone whatever
  // its umask: it holds every sealed secret and the codes' hashes. SQLite gives its journal
  // files the mode of the database file.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  // Only a file this call created gets here. With O_EXCL an existing file fails with EEXIST and is
  // opened below as it is.
  if (fd >= 0) {
    const bool owned = ::fchmod(fd, 0600) == 0;
    ::close(fd);
    if (!owned) return Error::system("SQLite: cannot make " + path + " private to the service");
  } else if (errno != EEXIST) {
    return Error::system("SQLite: cannot create " + path + ": " + std::strerror(errno));
  }
  UniqueHandle<DbTraits> db;
  const int rc = sqlite3_open_v2(path.c_str(), db.out(),
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open may still leave a handle that carries a message. Without a handle, only the
    // result code can be described.
    return Error::system("SQLite: cannot open " + path + ": " + (db ? sqlite3_errmsg(db.get()) : sqlite3_errstr(rc)));
  }
  // A locked database is retried for up to 5000 ms before SQLITE_BUSY is returned.
  sqlite3_busy_timeout(db.get(), 5000);
  auto conn = std::make_unique<SQLiteConnection>(std::move(db));
  // WAL keeps readers and the writer apart and survives a crash; NORMAL sync is durable
  // at every checkpoint and never corrupts.
  for (const char* pragma : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL", "PRAGMA foreign_keys=ON"}) {
    // On failure conn is dropped, and its handle closes the database. foreign_keys holds only for
    // this connection, so it is set on each open.
    auto r = conn->run(pragma, {});
    if (!r) return r.error();
  }
  return std::unique_ptr<Connection>(std::move(conn));
}

}  // namespace zv::service
