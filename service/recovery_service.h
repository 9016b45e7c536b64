// The rules of the recovery service, apart from HTTP: codes and their limits, sign-ins,
// registrations, recovery, and the rate limits per mailbox, registration, device and
// client address.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "service/clock.h"
#include "service/config.h"
#include "service/mailer.h"
#include "service/request.h"
#include "service/server_key.h"
#include "service/storage.h"

namespace zv::service {

struct Reply {
  int status = 200;
  std::string body;     // the JSON the client reads
  std::string outcome;  // a short word for the log; never a secret or a code
};

class RecoveryService {
 public:
  RecoveryService(const Config& config, Storage& storage, Mailer& mailer, Clock& clock, ServerKey key);

  // A body as it arrived from clientAddress.
  Reply handle(std::string_view body, const std::string& clientAddress, std::string& logDetail);

 private:
  // One count a request spends, and what it is refused with once the count is over.
  struct Budget {
    std::string bucket;
    int64_t limit;
    const char* error;
    const char* outcome;
  };

  Result<Reply> dispatch(const ServiceRequest& r, const std::string& addressBlock, int64_t now);
  Result<bool> overLimit(const std::string& bucket, int64_t limit, int64_t now);
  // Counts the request against each budget in turn; the refusal of the first one it
  // exceeds (the budgets after that one are left as they were), or nothing.
  Result<std::optional<Reply>> spend(const std::vector<Budget>& budgets, int64_t now);
  Result<Reply> requestLoginOTP(const ServiceRequest& r, const std::string& addressBlock, int64_t now);
  Result<Reply> verifyLoginOTP(const ServiceRequest& r, const std::string& addressBlock, int64_t now);
  Result<Reply> registerRecovery(const ServiceRequest& r, int64_t now);
  Result<Reply> requestOTP(const ServiceRequest& r, const std::string& addressBlock, int64_t now);
  Result<Reply> verifyOTP(const ServiceRequest& r, const std::string& addressBlock, int64_t now);
  // Issues a fresh code for subject (replacing the old one) and mails it; a code whose
  // mail failed is withdrawn.
  Result<Reply> issueCode(const std::string& subject, const std::function<Mail(const std::string& code)>& compose,
                          int64_t now, const char* okText);
  // Checks a code against the subject's live one, with the wrong tries counted for owner
  // (what a guesser would be after) per day, overall and from this address block. With
  // oneAnswer, every refusal but the day limit reads the same and a try without a live code
  // counts as wrong, so the answers tell nothing about whether a code was ever issued.
  Result<std::optional<Reply>> checkCode(const std::string& subject, const std::string& owner, const std::string& otp,
                                         const std::string& addressBlock, int64_t now, bool oneAnswer);
  void maybePurge(int64_t now);

  const Config& config_;
  Storage& storage_;
  Mailer& mailer_;
  Clock& clock_;
  ServerKey key_;
  std::atomic<int64_t> nextPurge_{0};
};

// Six decimal digits, uniformly random.
std::string makeCode();

}  // namespace zv::service
