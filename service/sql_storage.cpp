// The one Storage implementation, over SQLite or PostgreSQL connections: the same
// statements run on both, so the two databases cannot drift apart in behaviour.
#include <openssl/crypto.h>

#include <condition_variable>
#include <mutex>

#include "service/database.h"
#include "service/server_key.h"
#include "service/storage.h"

namespace zv::service {
namespace {

// Each step is applied once, in order, and recorded in schema_version; a database made by
// an older service is brought forward at start-up. Append new steps; never edit old ones.
const std::vector<std::vector<std::string>> kMigrations = {
    {
        "CREATE TABLE codes (subject TEXT PRIMARY KEY, code_hash TEXT NOT NULL, expires_at BIGINT NOT NULL, "
        "wrong_tries INTEGER NOT NULL)",
        "CREATE TABLE sign_ins (email TEXT NOT NULL, device_id TEXT NOT NULL, signed_in_at BIGINT NOT NULL, "
        "PRIMARY KEY (email, device_id))",
        "CREATE TABLE registrations (file_id TEXT NOT NULL, email TEXT NOT NULL, sealed_secret TEXT NOT NULL, "
        "registered_at BIGINT NOT NULL, PRIMARY KEY (file_id, email))",
        "CREATE TABLE rate_counters (bucket TEXT PRIMARY KEY, window_start BIGINT NOT NULL, "
        "count BIGINT NOT NULL)",
    },
};

// std::stoll throws on text that is not a number. It is used only on columns the schema declares
// as integers.
int64_t toInt(const std::string& s) { return std::stoll(s); }

// A fixed set of connections, leased one at a time. take() blocks with no timeout while every
// connection is leased.
class ConnectionPool {
 public:
  void add(std::unique_ptr<Connection> c) { free_.push_back(std::move(c)); }

  // A connection for one operation, back in the pool when the lease ends.
  class Lease {
   public:
    Lease(ConnectionPool& pool, std::unique_ptr<Connection> c) : pool_(pool), c_(std::move(c)) {}
    // Returns the connection when the lease ends, which also covers the early returns made by
    // ZV_TRY and ZV_ASSIGN_OR_RETURN.
    ~Lease() { pool_.giveBack(std::move(c_)); }
    Connection* operator->() { return c_.get(); }
    Connection& operator*() { return *c_; }

   private:
    ConnectionPool& pool_;
    std::unique_ptr<Connection> c_;
  };

  Lease take() {
    std::unique_lock lock(mutex_);
    // The predicate form keeps waiting after a spurious wakeup.
    available_.wait(lock, [&] { return !free_.empty(); });
    auto c = std::move(free_.back());
    free_.pop_back();
    return Lease(*this, std::move(c));
  }

 private:
  void giveBack(std::unique_ptr<Connection> c) {
    {
      std::lock_guard lock(mutex_);
      free_.push_back(std::move(c));
    }
    // Notified after the lock is released, so the woken waiter can take the mutex at once.
    available_.notify_one();
  }

  std::mutex mutex_;
  std::condition_variable available_;
  std::vector<std::unique_ptr<Connection>> free_;
};

// Runs body inside a write transaction: committed when it succeeds, rolled back otherwise.
template <typename T, typename Body>
Result<T> transaction(Connection& c, Body&& body) {
  ZV_TRY(c.beginWrite());
  Result<T> result = body();
  if (!result) {
    c.rollback();
    return result;
  }
  // A failed commit also rolls back, and the commit's error is returned instead of the body's
  // result.
  if (Status committed = c.commit(); !committed) {
    c.rollback();
    return committed.error();
  }
  return result;
}

// Discards the rows and keeps only success or the error.
Status done(const Result<std::vector<SqlRow>>& r) {
  if (!r) return r.error();
  return ok();
}

class SqlStorage final : public Storage {
 public:
  Status addConnection(std::unique_ptr<Connection> c) {
    pool_.add(std::move(c));
    return ok();
  }

  Status migrate() {
    auto c = pool_.take();
    auto r = transaction<bool>(*c, [&]() -> Result<bool> {
      ZV_TRY(c->lockSchema());
      ZV_TRY(done(c->run("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)")));
      ZV_ASSIGN_OR_RETURN(auto rows, c->run("SELECT version FROM schema_version"));
      int64_t version = 0;
      // On an empty database the version row starts at 0, so every step runs.
      if (rows.empty()) {
        ZV_TRY(done(c->run("INSERT INTO schema_version (version) VALUES (0)")));
      } else {
        version = toInt(rows[0][0]);
      }
      // A version above the number of known steps is refused, and nothing is run.
      if (version > static_cast<int64_t>(kMigrations.size())) {
        return Error::refused("the database was made by a newer zorvane-recovery (schema " +
                              std::to_string(version) + ")");
      }
      // With one step, version 0 runs kMigrations[0] and the version is then set to 1, while
      // version 1 runs nothing. Everything happens in one transaction, so a failing step leaves
      // the version as it was.
      for (auto v = static_cast<size_t>(version); v < kMigrations.size(); ++v) {
        for (const auto& statement : kMigrations[v]) ZV_TRY(done(c->run(statement)));
      }
      ZV_TRY(done(c->run("UPDATE schema_version SET version = $1", {static_cast<int64_t>(kMigrations.size())})));
      return true;
    });
    if (!r) return r.error();
    return ok();
  }

  // The upsert replaces the hash and expiry and resets wrong_tries, so a new code starts with a
  // fresh count of tries.
  Status putCode(const std::string& subject, const std::string& codeHash, int64_t expiresAt) override {
    auto c = pool_.take();
    return done(c->run(
        "INSERT INTO codes (subject, code_hash, expires_at, wrong_tries) VALUES ($1, $2, $3, 0) "
        "ON CONFLICT (subject) DO UPDATE SET code_hash = excluded.code_hash, expires_at = excluded.expires_at, "
        "wrong_tries = 0",
        {subject, codeHash, expiresAt}));
  }

  Result<CodeCheck> checkCode(const std::string& subject, const std::string& codeHash, int64_t now,
                              const TryLimits& limits) override {
    auto c = pool_.take();
    return transaction<CodeCheck>(*c, [&]() -> Result<CodeCheck> {
      ZV_ASSIGN_OR_RETURN(auto rows, c->run(std::string("SELECT code_hash, expires_at, wrong_tries FROM codes "
                                                        "WHERE subject = $1") + c->rowLock(),
                                            {subject}));
      const auto remove = [&] { return done(c->run("DELETE FROM codes WHERE subject = $1", {subject})); };
      // A code is live only while expires_at > now; at expires_at == now it counts as expired,
      // matching purge's <= test. A row that is not live is deleted.
      const bool live = !rows.empty() && toInt(rows[0][1]) > now;
      if (!rows.empty() && !live) ZV_TRY(remove());
      // Without countMissingCode, a missing code returns before any budget is touched.
      if (!live && !limits.countMissingCode) return CodeCheck::NoCode;
      const auto countWrong = [&]() -> Status {
        // Called only after the loop below has made each budget's row current for dayStart.
        for (const auto& budget : limits.dayBudgets) {
          ZV_TRY(done(c->run("UPDATE rate_counters SET count = count + 1 WHERE bucket = $1", {budget.first})));
        }
        return ok();
      };
      // Each budget's row is made current and locked before it is read: checks of other
      // codes counting against the same budget (a sign-in from another device) wait here
      // until this one has counted, so parallel guesses cannot all slip under the limit.
      for (const auto& [bucket, limit] : limits.dayBudgets) {
        // The upsert adds nothing. A new row, or a row from an older window, starts at 0, and a
        // row from the same window keeps its count, which is returned.
        ZV_ASSIGN_OR_RETURN(auto counted, c->run(
            "INSERT INTO rate_counters (bucket, window_start, count) VALUES ($1, $2, 0) "
            "ON CONFLICT (bucket) DO UPDATE SET "
            "count = CASE WHEN rate_counters.window_start = excluded.window_start THEN rate_counters.count ELSE 0 END, "
            "window_start = excluded.window_start RETURNING count",
            {bucket, limits.dayStart}));
        if (counted.empty()) return Error::system("rate counter not returned");
        // With limit 10 and a count of 10, this refuses before any code is compared, and no budget
        // is incremented.
        if (toInt(counted[0][0]) >= limit) return CodeCheck::DayLimit;
      }
      // Reached only when countMissingCode is set: a missing code costs a wrong try like a wrong
      // one.
      if (!live) {
        ZV_TRY(countWrong());
        return CodeCheck::NoCode;
      }
      const std::string& stored = rows[0][0];
      // CRYPTO_memcmp compares in time independent of where the hashes differ. The length check
      // runs first because it needs equal lengths.
      if (stored.size() == codeHash.size() && CRYPTO_memcmp(stored.data(), codeHash.data(), stored.size()) == 0) {
        // A matching code is deleted, so each code works only once.
        ZV_TRY(remove());
        return CodeCheck::Matched;
      }
      ZV_TRY(countWrong());
      // With perCode 5, a row holding 4 wrong tries reaches 5 here, so the code is deleted and
      // TooMany returned.
      const int64_t tries = toInt(rows[0][2]) + 1;
      if (tries >= limits.perCode) {
        ZV_TRY(remove());
        return CodeCheck::TooMany;
      }
      ZV_TRY(done(c->run("UPDATE codes SET wrong_tries = $1 WHERE subject = $2", {tries, subject})));
      return CodeCheck::Wrong;
    });
  }

  // Deletes only if the hash still matches, so a newer code issued for the subject in the meantime
  // is kept.
  Status dropCode(const std::string& subject, const std::string& codeHash) override {
    auto c = pool_.take();
    return done(c->run("DELETE FROM codes WHERE subject = $1 AND code_hash = $2", {subject, codeHash}));
  }

  // A repeated sign-in for the same pair only moves signed_in_at forward.
  Status addSignIn(const std::string& email, const std::string& deviceID, int64_t now) override {
    auto c = pool_.take();
    return done(c->run(
        "INSERT INTO sign_ins (email, device_id, signed_in_at) VALUES ($1, $2, $3) "
        "ON CONFLICT (email, device_id) DO UPDATE SET signed_in_at = excluded.signed_in_at",
        {email, deviceID, now}));
  }

  Result<bool> hasSignIn(const std::string& email, const std::string& deviceID) override {
    auto c = pool_.take();
    ZV_ASSIGN_OR_RETURN(auto rows, c->run("SELECT 1 FROM sign_ins WHERE email = $1 AND device_id = $2",
                                          {email, deviceID}));
    return !rows.empty();
  }

  Result<std::string> registerOnce(const std::string& fileID, const std::string& email,
                                   const std::string& sealedSecret, int64_t now) override {
    auto c = pool_.take();
    // Insert-or-keep, then read what the pair holds: of two registrations racing on two
    // instances exactly one is stored, and the other learns which.
    return transaction<std::string>(*c, [&]() -> Result<std::string> {
      // DO NOTHING keeps the first registration of a pair; the caller compares the returned sealed
      // secret with its own to tell which one was stored.
      ZV_TRY(done(c->run(
          "INSERT INTO registrations (file_id, email, sealed_secret, registered_at) VALUES ($1, $2, $3, $4) "
          "ON CONFLICT (file_id, email) DO NOTHING",
          {fileID, email, sealedSecret, now})));
      ZV_ASSIGN_OR_RETURN(auto rows, c->run("SELECT sealed_secret FROM registrations WHERE file_id = $1 AND "
                                            "email = $2",
                                            {fileID, email}));
      if (rows.empty()) return Error::system("registration vanished");
      return rows[0][0];
    });
  }

  Result<std::optional<std::string>> findRegistration(const std::string& fileID, const std::string& email) override {
    auto c = pool_.take();
    ZV_ASSIGN_OR_RETURN(auto rows, c->run("SELECT sealed_secret FROM registrations WHERE file_id = $1 AND email = $2",
                                          {fileID, email}));
    if (rows.empty()) return std::optional<std::string>();
    return std::optional<std::string>(rows[0][0]);
  }

  Result<int64_t> countEvent(const std::string& key, int64_t windowStart) override {
    auto c = pool_.take();
    // Counts this event. With window_start 100 and count 3, a call with 100 returns 4; a call with
    // 160 resets the row to window 160 and returns 1.
    ZV_ASSIGN_OR_RETURN(auto rows, c->run(
        "INSERT INTO rate_counters (bucket, window_start, count) VALUES ($1, $2, 1) "
        "ON CONFLICT (bucket) DO UPDATE SET "
        "count = CASE WHEN rate_counters.window_start = excluded.window_start THEN rate_counters.count + 1 ELSE 1 END, "
        "window_start = excluded.window_start RETURNING count",
        {key, windowStart}));
    if (rows.empty()) return Error::system("rate counter not returned");
    return toInt(rows[0][0]);
  }

  Status purge(int64_t now, int64_t oldestWindowStart) override {
    auto c = pool_.take();
    // Uses the same expiry boundary as the live test in checkCode.
    ZV_TRY(done(c->run("DELETE FROM codes WHERE expires_at <= $1", {now})));
    // Removes counters whose window began before oldestWindowStart.
    return done(c->run("DELETE FROM rate_counters WHERE window_start < $1", {oldestWindowStart}));
  }

  Status ping() override {
    auto c = pool_.take();
    return done(c->run("SELECT 1"));
  }

 private:
  ConnectionPool pool_;
};

}  // namespace

Result<std::unique_ptr<Storage>> openStorage(const Config& config) {
  auto storage = std::make_unique<SqlStorage>();
  if (config.storage == "sqlite") {
    // One connection: SQLite has one writer at a time anyway, and a single connection
    // never meets its own lock.
    ZV_ASSIGN_OR_RETURN(auto c, openSQLite(config.sqlitePath));
    ZV_TRY(storage->addConnection(std::move(c)));
  } else {
    std::string password;
    if (!config.postgresPasswordFile.empty()) {
      // The password file gets the same permission check as the server key.
      ZV_ASSIGN_OR_RETURN(password, readSecretFile(config.postgresPasswordFile));
    }
    for (int i = 0; i < config.postgresConnections; ++i) {
      auto c = openPostgres(config.postgresConninfo, password);
      // The password is wiped on this error path as well as after the loop.
      if (!c) {
        wipe(password);
        return c.error();
      }
      ZV_TRY(storage->addConnection(std::move(*c)));
    }
    wipe(password);
  }
  // Runs after the connections are in the pool, because migrate leases one.
  ZV_TRY(storage->migrate());
  return std::unique_ptr<Storage>(std::move(storage));
}

}  // namespace zv::service
