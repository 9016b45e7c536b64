// The rules of the recovery service, apart from HTTP: codes and their limits, sign-ins,
// registrations, recovery, and the rate limits per email, device and client address.
#pragma once

#include <atomic>
#include <string>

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
  Result<Reply> dispatch(const ServiceRequest& r, const std::string& clientAddress, int64_t now);
  Result<bool> overLimit(const std::string& bucket, int64_t limit, int64_t now);
  Result<Reply> requestLoginOTP(const ServiceRequest& r, int64_t now);
  Result<Reply> verifyLoginOTP(const ServiceRequest& r, int64_t now);
  Result<Reply> registerRecovery(const ServiceRequest& r, int64_t now);
  Result<Reply> requestOTP(const ServiceRequest& r, int64_t now);
  Result<Reply> verifyOTP(const ServiceRequest& r, int64_t now);
  // Issues a fresh code for subject (replacing the old one) and mails it.
  Result<Reply> issueCode(const std::string& subject, const ServiceRequest& r, int64_t now, const char* okText);
  Result<std::optional<Reply>> refuseCode(CodeCheck check);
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
