#include "service/recovery_service.h"

#include <openssl/crypto.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "base/bytes.h"
#include "base/letter_case.h"
#include "crypto/crypto.h"
#include "recovery/protocol.h"
#include "service/client_address.h"
#include "service/code_mail.h"
#include "service/mail_address.h"

namespace zv::service {
namespace {

using json = nlohmann::json;
namespace status = recovery::protocol::status;
namespace member = recovery::protocol::member;

Reply success(const std::string& message, const char* outcome) {
  return {status::kOK, json{{member::kOK, true}, {member::kMessage, message}}.dump(), outcome};
}

Reply refusal(int code, const std::string& error, const char* outcome) {
  return {code, json{{member::kOK, false}, {member::kError, error}}.dump(), outcome};
}

constexpr const char* kTooManyRequests = "请求过于频繁，请稍后再试。";
constexpr const char* kTooManyMails = "发送到这个邮箱的验证邮件太多，请稍后再试。";
constexpr const char* kInternal = "找回密码服务暂时出现故障，请稍后再试。";
// The same words whether or not the folder is registered with the email: the reply must not
// tell a stranger holding a copy of the vault which email it belongs to.
constexpr const char* kRecoveryCodeSent = "如果这个文件夹用这个邮箱登记过找回密码，一次性密码已经发到这个邮箱。";

constexpr int64_t kDaySeconds = 86400;

// Domains are case-blind and no mail provider tells local parts apart by case either, so
// letter case never makes another account for codes, sign-ins and registrations. A plus
// tag does (a user may keep work+zorvane@ apart); only the limits fold it (mailboxKey).
std::string emailKey(const std::string& email) { return asciiLower(email); }

// What a code is issued for; a code of one kind or subject never opens another.
std::string loginSubject(const ServiceRequest& r) { return "login\n" + emailKey(r.email) + "\n" + r.deviceID; }
std::string recoverySubject(const ServiceRequest& r) { return "recovery\n" + r.fileID + "\n" + emailKey(r.email); }

// Whose codes a guesser is after, for the wrong tries per day: the registration of a
// recovery, and for a sign-in the mailbox alone, since the device part of its subject is
// the caller's free choice.
std::string loginOwner(const ServiceRequest& r) { return "login\n" + mailboxKey(r.email); }
std::string recoveryOwner(const ServiceRequest& r) { return "recovery\n" + r.fileID + "\n" + mailboxKey(r.email); }

bool sameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

std::string makeCode() {
  // Rejection sampling keeps every one of the 10^6 codes equally likely.
  constexpr uint32_t kRange = 1'000'000;
  constexpr uint32_t kLimit = UINT32_MAX - UINT32_MAX % kRange;
  uint32_t v;
  do {
    crypto::randomBytes(reinterpret_cast<uint8_t*>(&v), sizeof v);
  } while (v >= kLimit);
  std::string code = std::to_string(v % kRange);
  return std::string(6 - code.size(), '0') + code;
}

RecoveryService::RecoveryService(const Config& config, Storage& storage, Mailer& mailer, Clock& clock, ServerKey key)
    : config_(config), storage_(storage), mailer_(mailer), clock_(clock), key_(std::move(key)) {}

Reply RecoveryService::handle(std::string_view body, const std::string& clientAddress, std::string& logDetail) {
  const int64_t now = clock_.now();
  maybePurge(now);
  const std::string block = addressBlock(clientAddress);
  // The address is counted before anything else: malformed requests use the service too.
  auto limited = overLimit("address\n" + block, config_.limits.requestsPerAddress, now);
  if (!limited) {
    logDetail = "storage error: " + limited.error().text();
    return refusal(status::kInternal, kInternal, "error");
  }
  if (*limited) return refusal(status::kTooManyRequests, kTooManyRequests, "limit-address");

  auto request = parseRequest(body);
  if (!request) return refusal(status::kBadRequest, request.error().text(), "malformed");
  const ServiceRequest& r = *request;
  // Emails are the user's own data, not secrets; the file identifier is shortened because
  // it is what lets its holder ask for a recovery code.
  logDetail = std::string("action=") + actionName(r.action) + " device=" + r.deviceID.substr(0, 8) +
              " email=" + r.email + (r.fileID.empty() ? "" : " file=" + r.fileID.substr(0, 8) + "…");

  auto reply = dispatch(r, block, now);
  if (!reply) {
    logDetail += " error: " + reply.error().text();
    return refusal(status::kInternal, kInternal, "error");
  }
  return *reply;
}

Result<bool> RecoveryService::overLimit(const std::string& bucket, int64_t limit, int64_t now) {
  const int64_t window = config_.limits.windowSeconds;
  ZV_ASSIGN_OR_RETURN(const int64_t count, storage_.countEvent(bucket, now - now % window));
  return count > limit;
}

Result<std::optional<Reply>> RecoveryService::spend(const std::vector<Budget>& budgets, int64_t now) {
  for (const Budget& b : budgets) {
    ZV_ASSIGN_OR_RETURN(const bool limited, overLimit(b.bucket, b.limit, now));
    if (limited) return std::optional<Reply>(refusal(status::kTooManyRequests, b.error, b.outcome));
  }
  return std::optional<Reply>();
}

Result<Reply> RecoveryService::dispatch(const ServiceRequest& r, const std::string& addressBlock, int64_t now) {
  ZV_ASSIGN_OR_RETURN(const bool deviceLimited,
                      overLimit("device\n" + r.deviceID, config_.limits.requestsPerDevice, now));
  if (deviceLimited) return refusal(status::kTooManyRequests, kTooManyRequests, "limit-device");
  switch (r.action) {
    case Action::RequestLoginOTP: return requestLoginOTP(r, addressBlock, now);
    case Action::VerifyLoginOTP: return verifyLoginOTP(r, addressBlock, now);
    case Action::RegisterRecovery: return registerRecovery(r, now);
    case Action::RequestOTP: return requestOTP(r, addressBlock, now);
    case Action::VerifyOTP: return verifyOTP(r, addressBlock, now);
  }
  return Error::system("unknown action");
}

Result<Reply> RecoveryService::issueCode(const std::string& subject,
                                         const std::function<Mail(const std::string& code)>& compose, int64_t now,
                                         const char* okText) {
  std::string code = makeCode();
  const std::string hash = key_.codeHash(subject, code);
  ZV_TRY(storage_.putCode(subject, hash, now + config_.codeLifetimeSeconds));
  Mail mail = compose(code);
  Status sent = mailer_.send(mail);
  wipe(code);
  wipe(mail.body);
  if (!sent) {
    // Nobody received this code, so nobody may use it: a mail server that took the message
    // and then reported failure must not leave a code behind that only it has seen.
    Status dropped = storage_.dropCode(subject, hash);
    std::string outcome = "mail-failed (" + sent.error().text() + ")";
    if (!dropped) outcome += " code-kept (" + dropped.error().text() + ")";
    return Reply{status::kMailFailed, json{{member::kOK, false}, {member::kError, "邮件发送失败，请稍后再试。"}}.dump(), outcome};
  }
  return success(okText, "mailed");
}

Result<std::optional<Reply>> RecoveryService::checkCode(const std::string& subject, const std::string& owner,
                                                        const std::string& otp, const std::string& addressBlock,
                                                        int64_t now, bool oneAnswer) {
  TryLimits limits;
  limits.perCode = config_.maxWrongTries;
  limits.dayStart = now - now % kDaySeconds;
  // The address's share first: a stranger who has spent it has not touched the rest.
  limits.dayBudgets = {{"wrong-tries\n" + owner + "\n" + addressBlock, config_.limits.wrongTriesPerDayPerAddress},
                       {"wrong-tries\n" + owner, config_.limits.wrongTriesPerDay}};
  limits.countMissingCode = oneAnswer;
  ZV_ASSIGN_OR_RETURN(const CodeCheck check, storage_.checkCode(subject, key_.codeHash(subject, otp), now, limits));
  const auto refused = [&](const char* error, const char* outcome) {
    return std::optional<Reply>(refusal(status::kBadRequest, oneAnswer ? "验证码不正确或已经失效，请检查后重新输入，或者重新获取。" : error,
                                        outcome));
  };
  switch (check) {
    case CodeCheck::Matched: return std::optional<Reply>();
    case CodeCheck::Wrong: return refused("验证码不正确，请检查后重新输入。", "wrong-code");
    case CodeCheck::TooMany: return refused("验证码输错次数太多，已经失效，请重新获取。", "code-locked");
    case CodeCheck::NoCode: return refused("验证码已过期或已使用，请重新获取。", "no-code");
    case CodeCheck::DayLimit:
      return std::optional<Reply>(refusal(status::kTooManyRequests, "今天验证码输错的次数太多，请 24 小时后再试。", "limit-wrong-tries"));
  }
  return Error::system("unknown code check");
}

Result<Reply> RecoveryService::requestLoginOTP(const ServiceRequest& r, const std::string& addressBlock, int64_t now) {
  // Each address has its own share of the mailbox's sign-in mails, so a stranger naming
  // someone's email uses up only their own share; recovery mails have budgets of their own.
  const std::string mailbox = mailboxKey(r.email);
  const RateLimits& l = config_.limits;
  ZV_ASSIGN_OR_RETURN(auto refused,
                      spend({{"mails-from\n" + addressBlock, l.mailsPerAddress, kTooManyRequests, "limit-address-mails"},
                             {"login-mails\n" + mailbox + "\n" + addressBlock, l.loginMailsPerAddress, kTooManyMails,
                              "limit-email-address"},
                             {"login-mails\n" + mailbox, l.mailsPerEmail, kTooManyMails, "limit-email"}},
                            now));
  if (refused) return *refused;
  return issueCode(
      loginSubject(r), [&](const std::string& code) { return signInMail(r.email, code, config_.codeLifetimeSeconds); },
      now, "登录验证码已发送。");
}

Result<Reply> RecoveryService::verifyLoginOTP(const ServiceRequest& r, const std::string& addressBlock, int64_t now) {
  ZV_ASSIGN_OR_RETURN(auto refused, checkCode(loginSubject(r), loginOwner(r), r.otp, addressBlock, now, false));
  if (refused) return *refused;
  ZV_TRY(storage_.addSignIn(emailKey(r.email), r.deviceID, now));
  return success("登录成功。", "signed-in");
}

Result<Reply> RecoveryService::registerRecovery(const ServiceRequest& r, int64_t now) {
  const std::string email = emailKey(r.email);
  ZV_ASSIGN_OR_RETURN(const bool signedIn, storage_.hasSignIn(email, r.deviceID));
  if (!signedIn) {
    return refusal(status::kNotSignedIn, "这个邮箱还没有在这台电脑上完成 VIP 登录，请先登录再加密。", "not-signed-in");
  }
  const std::string sealed = key_.seal(r.fileID, email, r.recoverySecret);
  ZV_ASSIGN_OR_RETURN(const std::string held, storage_.registerOnce(r.fileID, email, sealed, now));
  if (held == sealed) return success("找回密码已登记。", "registered");
  // Registered before: the same secret again is the client retrying; another one would
  // take the folder away from whoever registered it first.
  ZV_ASSIGN_OR_RETURN(std::string earlier, key_.open(r.fileID, email, held));
  const bool same = sameText(earlier, r.recoverySecret);
  wipe(earlier);
  if (same) return success("找回密码已登记。", "registered-again");
  return refusal(status::kAlreadyRegistered, "这个文件夹已经用这个邮箱登记过找回密码，不能更改。", "refused-overwrite");
}

Result<Reply> RecoveryService::requestOTP(const ServiceRequest& r, const std::string& addressBlock, int64_t now) {
  // Everything up to the mail happens alike for a registered and an unregistered pair (the
  // same counts, the same refusals, the same reply), so the answer tells nothing about
  // whose folder this is.
  const RateLimits& l = config_.limits;
  ZV_ASSIGN_OR_RETURN(
      auto refused,
      spend({{"mails-from\n" + addressBlock, l.mailsPerAddress, kTooManyRequests, "limit-address-mails"},
             {"recovery-mails\n" + r.fileID + "\n" + mailboxKey(r.email), l.recoveryMailsPerFolder, kTooManyMails,
              "limit-folder"}},
            now));
  if (refused) return *refused;
  ZV_ASSIGN_OR_RETURN(const auto registration, storage_.findRegistration(r.fileID, emailKey(r.email)));
  if (!registration) return success(kRecoveryCodeSent, "not-registered");
  return issueCode(
      recoverySubject(r),
      [&](const std::string& code) { return recoveryMail(r.email, r.folderPath, code, config_.codeLifetimeSeconds); },
      now, kRecoveryCodeSent);
}

Result<Reply> RecoveryService::verifyOTP(const ServiceRequest& r, const std::string& addressBlock, int64_t now) {
  const std::string email = emailKey(r.email);
  // A recovery code is asked for the same way whether or not the pair is registered, so
  // its check answers alike too: a wrong, used-up or never-issued code (none is issued for
  // an unregistered pair) are one refusal, and each counts as a wrong try.
  ZV_ASSIGN_OR_RETURN(auto refused,
                      checkCode(recoverySubject(r), recoveryOwner(r), r.otp, addressBlock, now, true));
  if (refused) return *refused;
  ZV_ASSIGN_OR_RETURN(const auto registration, storage_.findRegistration(r.fileID, email));
  if (!registration) return Error::system("code without registration");
  ZV_ASSIGN_OR_RETURN(std::string secret, key_.open(r.fileID, email, *registration));
  Reply reply{status::kOK, json{{member::kOK, true}, {member::kRecoverySecret, secret}}.dump(), "recovered"};
  wipe(secret);
  return reply;
}

void RecoveryService::maybePurge(int64_t now) {
  // Expired codes and old counters only take room; one instance clears them now and then.
  // A counter is old once the window it started in has passed: the day counters of wrong
  // tries outlive many windows of the other limits.
  int64_t due = nextPurge_.load();
  if (now < due || !nextPurge_.compare_exchange_strong(due, now + 300)) return;
  const int64_t oldest = std::min(now - now % config_.limits.windowSeconds, now - now % kDaySeconds);
  (void)storage_.purge(now, oldest);
}

}  // namespace zv::service
