// The service's configuration: one file of `key = value` lines, read once at start-up.
#pragma once

#include <cstdint>
#include <string>

#include "base/result.h"

namespace zv::service {

// Counted in fixed windows of windowSeconds, except the wrong tries, which are counted per
// day (UTC). Every count per email is per mailbox (mailboxKey), and every count per client
// address is per address block (addressBlock).
struct RateLimits {
  int64_t windowSeconds = 3600;
  int64_t mailsPerEmail = 10;          // sign-in mails to one mailbox, from all addresses together
  int64_t loginMailsPerAddress = 5;    // sign-in mails to one mailbox asked for from one address
  int64_t recoveryMailsPerFolder = 5;  // recovery mails for one registration (file identifier, mailbox)
  int64_t mailsPerAddress = 30;        // mails of either kind asked for from one address
  int64_t requestsPerDevice = 60;      // requests of any action from one device identifier
  int64_t requestsPerAddress = 300;    // requests of any action from one client address
  // Wrong codes per day for one recovery registration, or for the sign-ins of one mailbox
  // (whatever device asks): the bound on guessing. Under it, one address may use only
  // wrongTriesPerDayPerAddress, so one stranger cannot spend the owner's tries.
  int64_t wrongTriesPerDay = 25;
  int64_t wrongTriesPerDayPerAddress = 10;
};

struct Config {
  // Listening.
  std::string listenHost = "127.0.0.1";
  int listenPort = 8443;
  std::string tlsCertFile;  // both set: HTTPS; both empty: plain HTTP, loopback only
  std::string tlsKeyFile;
  bool trustForwardedFor = false;  // behind a reverse proxy on this machine
  int threads = 8;

  // Secrets.
  std::string serverKeyFile;  // 32 bytes as 64 hexadecimal digits

  // Storage: "sqlite" (sqlitePath) or "postgresql" (postgresConninfo, password from a file).
  std::string storage = "sqlite";
  std::string sqlitePath;
  std::string postgresConninfo;
  std::string postgresPasswordFile;
  int postgresConnections = 4;

  // Mail.
  std::string smtpHost;
  int smtpPort = 587;
  std::string smtpSecurity = "starttls";  // "starttls", "tls" or "none"
  std::string smtpUser;
  std::string smtpPasswordFile;
  std::string smtpCAFile;  // extra CA for the SMTP server's certificate (optional)
  std::string mailFrom;
  int smtpTimeoutSeconds = 7;

  // Codes.
  int64_t codeLifetimeSeconds = 600;
  int64_t maxWrongTries = 5;
  RateLimits limits;

  // The listener's defences (listener.h): open connections at most, the time one request
  // may take to arrive whole (TLS handshake, head and body), and the worker threads that
  // send mail, apart from `threads`, which answer everything else.
  int maxConnections = 1024;
  int requestTimeoutSeconds = 10;
  int mailThreads = 16;

  // Tests only: a file holding a number of seconds added to the system clock, read at
  // every request, so tests can move time forward. Only the service's test build
  // (zorvane_recovery_clock) starts with it.
  std::string clockOffsetFile;
};

// Reads and checks the whole file. Unknown keys, missing required keys and impossible
// values are errors naming the line or the key.
Result<Config> loadConfig(const std::string& path);

}  // namespace zv::service
