// PostgreSQL (libpq) behind the Connection interface.
#include <libpq-fe.h>

#include "base/bytes.h"
#include "base/unique_handle.h"
#include "service/database.h"

namespace zv::service {
namespace {

struct ConnTraits {
  using Value = PGconn*;
  static Value none() { return nullptr; }
  static void close(Value v) { PQfinish(v); }
};
struct ResultTraits {
  using Value = PGresult*;
  static Value none() { return nullptr; }
  static void close(Value v) { PQclear(v); }
};

// An arbitrary constant that names the schema lock among the database's advisory locks.
constexpr int64_t kSchemaLockKey = 0x5A56524543;  // "ZVREC"

class PostgresConnection final : public Connection {
 public:
  explicit PostgresConnection(UniqueHandle<ConnTraits> conn) : conn_(std::move(conn)) {}

  Result<std::vector<SqlRow>> run(const std::string& sql, const std::vector<SqlValue>& params) override {
    // A connection the server dropped (restart, fail-over) is opened again before use, but
    // never in the middle of a transaction: its earlier statements are lost with the old
    // session, so the rest must fail rather than run on their own.
    if (PQstatus(conn_.get()) != CONNECTION_OK) {
      if (inTransaction_) return Error::system("PostgreSQL: connection lost during a transaction");
      PQreset(conn_.get());
    }
    std::vector<std::string> texts;
    texts.reserve(params.size());
    for (const auto& p : params) {
      texts.push_back(std::holds_alternative<int64_t>(p) ? std::to_string(std::get<int64_t>(p))
                                                          : std::get<std::string>(p));
    }
    std::vector<const char*> values;
    for (const auto& t : texts) values.push_back(t.c_str());
    UniqueHandle<ResultTraits> res(PQexecParams(conn_.get(), sql.c_str(), static_cast<int>(values.size()), nullptr,
                                                values.data(), nullptr, nullptr, 0));
    ExecStatusType st = res ? PQresultStatus(res.get()) : PGRES_FATAL_ERROR;
    if (st == PGRES_FATAL_ERROR && !inTransaction_ && PQstatus(conn_.get()) != CONNECTION_OK) {
      // The drop was found by this statement: one more try on a new session.
      PQreset(conn_.get());
      res.reset(PQexecParams(conn_.get(), sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                             nullptr, nullptr, 0));
      st = res ? PQresultStatus(res.get()) : PGRES_FATAL_ERROR;
    }
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
      std::string message = PQerrorMessage(conn_.get());
      while (!message.empty() && message.back() == '\n') message.pop_back();
      return Error::system("PostgreSQL: " + message);
    }
    std::vector<SqlRow> rows;
    const int n = PQntuples(res.get()), m = PQnfields(res.get());
    for (int r = 0; r < n; ++r) {
      SqlRow row;
      for (int c = 0; c < m; ++c) row.emplace_back(PQgetvalue(res.get(), r, c), PQgetlength(res.get(), r, c));
      rows.push_back(std::move(row));
    }
    return rows;
  }

  Status beginWrite() override {
    auto r = run("BEGIN", {});
    if (!r) return r.error();
    inTransaction_ = true;
    return ok();
  }
  Status commit() override {
    auto r = run("COMMIT", {});
    inTransaction_ = false;
    if (!r) return r.error();
    return ok();
  }
  void rollback() override {
    inTransaction_ = false;
    if (PQstatus(conn_.get()) == CONNECTION_OK) (void)run("ROLLBACK", {});
  }
  const char* rowLock() const override { return " FOR UPDATE"; }
  Status lockSchema() override {
    auto r = run("SELECT pg_advisory_xact_lock($1)", {kSchemaLockKey});
    if (!r) return r.error();
    return ok();
  }

 private:
  UniqueHandle<ConnTraits> conn_;
  bool inTransaction_ = false;
};

}  // namespace

Result<std::unique_ptr<Connection>> openPostgres(const std::string& conninfo, const std::string& password) {
  // The password goes in as a separate keyword, so it never has to be written into the
  // configuration's connection text.
  const char* keys[] = {"dbname", "password", "application_name", nullptr};
  const char* values[] = {conninfo.c_str(), password.empty() ? nullptr : password.c_str(), "zorvane-recovery",
                          nullptr};
  // expand_dbname = 1: the first dbname value is read as a whole connection string.
  UniqueHandle<ConnTraits> conn(PQconnectdbParams(keys, values, 1));
  if (!conn || PQstatus(conn.get()) != CONNECTION_OK) {
    std::string message = conn ? PQerrorMessage(conn.get()) : "out of memory";
    while (!message.empty() && message.back() == '\n') message.pop_back();
    return Error::system("PostgreSQL: " + message);
  }
  return std::unique_ptr<Connection>(std::make_unique<PostgresConnection>(std::move(conn)));
}

}  // namespace zv::service
