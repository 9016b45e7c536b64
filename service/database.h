// A connection to an SQL database, just wide enough for the service's storage: statements
// with numbered parameters ($1, $2, ... in order of first use, which both SQLite and
// PostgreSQL read), results as text. One connection serves one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"

namespace zv::service {

using SqlValue = std::variant<int64_t, std::string>;
using SqlRow = std::vector<std::string>;

class Connection {
 public:
  virtual ~Connection() = default;
  // Runs one statement; the rows it returns, every column as text (NULL as empty text).
  virtual Result<std::vector<SqlRow>> run(const std::string& sql, const std::vector<SqlValue>& params = {}) = 0;
  // Starts a transaction that will write, so that reads inside it see no concurrent change:
  // SQLite takes the write lock at once; PostgreSQL relies on rowLock() in the reads.
  virtual Status beginWrite() = 0;
  virtual Status commit() = 0;
  virtual void rollback() = 0;
  // What a SELECT inside beginWrite() appends to lock the rows it reads.
  virtual const char* rowLock() const = 0;
  // Serialises schema migrations between instances, inside the migration's transaction.
  virtual Status lockSchema() = 0;
};

Result<std::unique_ptr<Connection>> openSQLite(const std::string& path);
// conninfo in libpq's form; password (may be empty) is added to it, never logged.
Result<std::unique_ptr<Connection>> openPostgres(const std::string& conninfo, const std::string& password);

}  // namespace zv::service
