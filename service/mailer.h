// Mail out of the service: a code to an account email, over SMTP.
#pragma once

#include <string>

#include "base/result.h"
#include "service/config.h"

namespace zv::service {

// The longest a send may take, connecting included (smtp_timeout_seconds only shortens it).
constexpr long kMailDeadlineMs = 7000;

struct Mail {
  std::string to;
  std::string subject;  // UTF-8
  std::string body;     // UTF-8 plain text, lines separated by '\n'
};

class Mailer {
 public:
  virtual ~Mailer() = default;
  // Succeeds only once the SMTP server has accepted the message for delivery. Returns
  // within kMailDeadline whatever the server does, so a request waiting on it is answered
  // well before the client gives up (after 12 seconds).
  virtual Status send(const Mail& mail) = 0;
};

// libcurl's SMTP client with the configuration's server, security and login. The password
// is read once from its file.
class SmtpMailer final : public Mailer {
 public:
  static Result<SmtpMailer> create(const Config& config);
  Status send(const Mail& mail) override;

  // The whole message as sent: headers (the subject in RFC 2047 form) and a base64 body.
  static std::string compose(const std::string& from, const Mail& mail, int64_t unixTime);

 private:
  SmtpMailer() = default;
  std::string url_;
  std::string security_;
  std::string user_;
  std::string password_;
  std::string caFile_;
  std::string from_;
  long timeoutSeconds_ = 8;
};

}  // namespace zv::service
