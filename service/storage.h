// Everything the service keeps, behind one interface with two implementations: SQLite (one
// file, the default) and PostgreSQL (shared by several instances). Every operation is one
// transaction, so two instances on one database never see half of another's change.
// Times are seconds since 1970 (UTC) from the service's clock.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "service/config.h"

namespace zv::service {

enum class CodeCheck {
  Matched,    // right code: it is used up
  Wrong,      // wrong code: one more wrong try counted
  TooMany,    // wrong code and the last try allowed: the code is gone
  NoCode,     // none issued, used up or expired
  DayLimit,   // a budget of wrong tries is spent: not compared, nothing counted
};

// What wrong tries a code check may use up: a number per code, and day budgets (rate
// counter buckets with their limits) that every wrong try of the check counts against.
struct TryLimits {
  int64_t perCode = 5;
  int64_t dayStart = 0;  // start of the day window of the budgets
  std::vector<std::pair<std::string, int64_t>> dayBudgets;
  // A try when no code is live counts against the day budgets as a wrong one, so that the
  // answers never tell whether a code was issued (and so whether there was anyone to mail).
  bool countMissingCode = false;
};

class Storage {
 public:
  virtual ~Storage() = default;

  // Stores the code's keyed hash for subject, replacing any earlier code of that subject.
  virtual Status putCode(const std::string& subject, const std::string& codeHash, int64_t expiresAt) = 0;
  // Compares the code's hash with the subject's live code and counts a wrong try against
  // the code and every day budget; a code that matched or reached limits.perCode is removed
  // in the same transaction. With a day budget spent, the code is not compared at all (a
  // guess must not be answered even when it is right).
  virtual Result<CodeCheck> checkCode(const std::string& subject, const std::string& codeHash, int64_t now,
                                      const TryLimits& limits) = 0;
  // Removes the subject's code if it is still this one (its mail did not go out).
  virtual Status dropCode(const std::string& subject, const std::string& codeHash) = 0;

  // An email proven read from a device identifier (a sign-in that completed).
  virtual Status addSignIn(const std::string& email, const std::string& deviceID, int64_t now) = 0;
  virtual Result<bool> hasSignIn(const std::string& email, const std::string& deviceID) = 0;

  // Stores the sealed secret unless the pair is registered already; returns the sealed
  // secret that the pair holds afterwards (the given one, or the earlier one).
  virtual Result<std::string> registerOnce(const std::string& fileID, const std::string& email,
                                           const std::string& sealedSecret, int64_t now) = 0;
  virtual Result<std::optional<std::string>> findRegistration(const std::string& fileID,
                                                              const std::string& email) = 0;

  // Counts one event for key in the fixed window that starts at windowStart and returns the
  // count including it.
  virtual Result<int64_t> countEvent(const std::string& key, int64_t windowStart) = 0;

  // Drops expired codes and finished windows. Called now and then; never needed for correctness.
  virtual Status purge(int64_t now, int64_t oldestWindowStart) = 0;

  // A cheap round trip, for the health endpoint.
  virtual Status ping() = 0;
};

// Opens the storage the configuration names, creating or migrating its schema.
Result<std::unique_ptr<Storage>> openStorage(const Config& config);

}  // namespace zv::service
