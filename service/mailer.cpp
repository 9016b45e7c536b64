/*
 * Sends mail through libcurl's SMTP client. create turns the configuration into a URL and copied
 * settings, reading the password file once. send composes the message with the current time,
 * builds a fresh curl handle for that one mail, and feeds the text to curl through readUpload from
 * an Upload cursor. send changes no member, so calls do not depend on one another.
 */
#include "service/mailer.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>

#include "base/encoding.h"
#include "crypto/random.h"
#include "service/server_key.h"

namespace zv::service {
namespace {

// MIME wants padded base64 (our helpers write the unpadded form).
std::string base64Padded(std::string_view text) {
  // Unpadded base64 is not always a multiple of 4 characters: 5 bytes give 7 characters, which are
  // padded here to 8.
  std::string s = base64RawStd(asBytes(text));
  while (s.size() % 4) s += '=';
  return s;
}

struct Upload {
  std::string_view data;
  size_t pos = 0;
};

// libcurl calls this until it returns 0, which ends the upload. Each call copies at most
// size*count bytes from where the last call stopped. pos never passes data.size(), so the
// subtraction cannot wrap.
size_t readUpload(char* buffer, size_t size, size_t count, void* user) {
  auto* up = static_cast<Upload*>(user);
  const size_t n = std::min(size * count, up->data.size() - up->pos);
  std::memcpy(buffer, up->data.data() + up->pos, n);
  up->pos += n;
  return n;
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

Result<SmtpMailer> SmtpMailer::create(const Config& config) {
  SmtpMailer m;
  // tls means smtps, with TLS from the first byte; other values use smtp, where CURLOPT_USE_SSL
  // below decides whether STARTTLS is required.
  const std::string scheme = config.smtpSecurity == "tls" ? "smtps://" : "smtp://";
  // The host is the operator's; brackets keep an IPv6 address apart from the port.
  const std::string host = config.smtpHost.find(':') != std::string::npos ? "[" + config.smtpHost + "]" : config.smtpHost;
  m.url_ = scheme + host + ":" + std::to_string(config.smtpPort);
  m.security_ = config.smtpSecurity;
  m.user_ = config.smtpUser;
  if (!config.smtpPasswordFile.empty()) {
    ZV_ASSIGN_OR_RETURN(m.password_, readSecretFile(config.smtpPasswordFile));
  }
  m.caFile_ = config.smtpCAFile;
  m.from_ = config.mailFrom;
  m.timeoutSeconds_ = config.smtpTimeoutSeconds;
  return m;
}

std::string SmtpMailer::compose(const std::string& from, const Mail& mail, int64_t unixTime) {
  char date[64];
  const std::time_t t = static_cast<std::time_t>(unixTime);
  std::tm tm{};
  gmtime_r(&t, &tm);
  std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S +0000", &tm);

  std::string body;
  for (char c : mail.body) {
    if (c == '\n') body += '\r';
    body += c;
  }
  const std::string encoded = base64Padded(body);
  std::string m;
  m += "Date: " + std::string(date) + "\r\n";
  m += "From: " + from + "\r\n";
  m += "To: " + mail.to + "\r\n";
  m += "Subject: =?UTF-8?B?" + base64Padded(mail.subject) + "?=\r\n";
  m += "Message-ID: <" + randomHex(16) + "@zorvane-recovery>\r\n";
  m += "MIME-Version: 1.0\r\n";
  m += "Content-Type: text/plain; charset=UTF-8\r\n";
  m += "Content-Transfer-Encoding: base64\r\n";
  m += "\r\n";
  // MIME base64 lines hold at most 76 characters: 200 encoded characters become lines of 76, 76
  // and 48.
  for (size_t i = 0; i < encoded.size(); i += 76) m += encoded.substr(i, 76) + "\r\n";
  return m;
}

Status SmtpMailer::send(const Mail& mail) {
  const int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  const std::string message = compose(from_, mail, now);
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return Error::system("SMTP: libcurl could not start");
  std::unique_ptr<curl_slist, SlistDeleter> rcpt(curl_slist_append(nullptr, ("<" + mail.to + ">").c_str()));
  Upload upload{message};
  const std::string mailFrom = "<" + from_ + ">";
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url_.c_str());
  // No signals for timeouts, as libcurl needs when handles run on several threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  // Anything but none requires TLS, so a server without STARTTLS fails the send instead of
  // receiving the message in plain text.
  curl_easy_setopt(c, CURLOPT_USE_SSL, security_ == "none" ? static_cast<long>(CURLUSESSL_NONE)
                                                           : static_cast<long>(CURLUSESSL_ALL));
  curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  if (!caFile_.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, caFile_.c_str());
  if (!user_.empty()) {
    curl_easy_setopt(c, CURLOPT_USERNAME, user_.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, password_.c_str());
  }
  curl_easy_setopt(c, CURLOPT_MAIL_FROM, mailFrom.c_str());
  curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt.get());
  curl_easy_setopt(c, CURLOPT_READFUNCTION, readUpload);
  curl_easy_setopt(c, CURLOPT_READDATA, &upload);
  curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(message.size()));
  // Both deadlines use the smaller value: a timeoutSeconds_ of 8 gives 8000, capped to 7000; 5
  // gives 5000.
  const long deadlineMs = std::min(timeoutSeconds_ * 1000, kMailDeadlineMs);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, deadlineMs);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, deadlineMs);
  // Blocks this thread until the server has taken the message, an error occurs or the deadline
  // passes.
  const CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK) return Error::system(std::string("SMTP: ") + curl_easy_strerror(rc));
  return ok();
}

}  // namespace zv::service
