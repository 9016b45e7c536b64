#include "service/recovery_service.h"

#include <openssl/crypto.h>

#include <nlohmann/json.hpp>

#include "base/bytes.h"
#include "crypto/crypto.h"

namespace zv::service {
namespace {

using json = nlohmann::json;

Reply success(const std::string& message, const char* outcome) {
  return {200, json{{"ok", true}, {"message", message}}.dump(), outcome};
}

Reply refusal(int status, const std::string& error, const char* outcome) {
  return {status, json{{"ok", false}, {"error", error}}.dump(), outcome};
}

constexpr const char* kTooManyRequests = "请求过于频繁，请稍后再试。";
constexpr const char* kInternal = "找回密码服务暂时出现故障，请稍后再试。";

// Domains are case-blind and no mail provider tells local parts apart by case either, so
// one mailbox is one key for codes, sign-ins, registrations and limits however it is typed.
std::string emailKey(const std::string& email) {
  std::string k = email;
  for (char& c : k) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return k;
}

// What a code is issued for; a code of one kind or subject never opens another.
std::string loginSubject(const ServiceRequest& r) { return "login\n" + emailKey(r.email) + "\n" + r.deviceID; }
std::string recoverySubject(const ServiceRequest& r) { return "recovery\n" + r.fileID + "\n" + emailKey(r.email); }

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
  // The address is counted before anything else: malformed requests use the service too.
  auto limited = overLimit("address\n" + clientAddress, config_.limits.requestsPerAddress, now);
  if (!limited) {
    logDetail = "storage error: " + limited.error().text();
    return refusal(500, kInternal, "error");
  }
  if (*limited) return refusal(429, kTooManyRequests, "limit-address");

  auto request = parseRequest(body);
  if (!request) return refusal(400, request.error().text(), "malformed");
  const ServiceRequest& r = *request;
  // Emails are the user's own data, not secrets; the file identifier is shortened because
  // it is what lets its holder ask for a recovery code.
  logDetail = std::string("action=") + actionName(r.action) + " device=" + r.deviceID.substr(0, 8) +
              " email=" + r.email + (r.fileID.empty() ? "" : " file=" + r.fileID.substr(0, 8) + "…");

  auto reply = dispatch(r, clientAddress, now);
  if (!reply) {
    logDetail += " error: " + reply.error().text();
    return refusal(500, kInternal, "error");
  }
  return *reply;
}

Result<bool> RecoveryService::overLimit(const std::string& bucket, int64_t limit, int64_t now) {
  const int64_t window = config_.limits.windowSeconds;
  ZV_ASSIGN_OR_RETURN(const int64_t count, storage_.countEvent(bucket, now - now % window));
  return count > limit;
}

Result<Reply> RecoveryService::dispatch(const ServiceRequest& r, const std::string& clientAddress, int64_t now) {
  ZV_ASSIGN_OR_RETURN(const bool deviceLimited,
                      overLimit("device\n" + r.deviceID, config_.limits.requestsPerDevice, now));
  if (deviceLimited) return refusal(429, kTooManyRequests, "limit-device");
  switch (r.action) {
    case Action::RequestLoginOTP: return requestLoginOTP(r, now);
    case Action::VerifyLoginOTP: return verifyLoginOTP(r, now);
    case Action::RegisterRecovery: return registerRecovery(r, now);
    case Action::RequestOTP: return requestOTP(r, now);
    case Action::VerifyOTP: return verifyOTP(r, now);
  }
  return Error::system("unknown action");
}

Result<Reply> RecoveryService::issueCode(const std::string& subject, const ServiceRequest& r, int64_t now,
                                         const char* okText) {
  // Counted before the mail goes out and whether or not it arrives: the limit protects
  // the mailbox from floods.
  ZV_ASSIGN_OR_RETURN(const bool limited,
                      overLimit("mail\n" + emailKey(r.email), config_.limits.mailsPerEmail, now));
  if (limited) return refusal(429, "发送到这个邮箱的验证邮件太多，请稍后再试。", "limit-email");

  std::string code = makeCode();
  ZV_TRY(storage_.putCode(subject, key_.codeHash(subject, code), now + config_.codeLifetimeSeconds));

  const std::string minutes = std::to_string(config_.codeLifetimeSeconds / 60);
  Mail mail;
  mail.to = r.email;
  if (r.action == Action::RequestLoginOTP) {
    mail.subject = "Zorvane VIP 登录验证码";
    mail.body = "您好！\n\n您正在登录 Zorvane VIP，登录验证码是：\n\n    " + code + "\n\n验证码 " + minutes +
                " 分钟内有效，只能使用一次。\n如果这不是您本人的操作，请忽略这封邮件。\n";
  } else {
    mail.subject = "Zorvane 找回密码一次性密码";
    mail.body = "您好！\n\n有人正在找回下面这个加密文件夹的密码：\n\n    " + r.folderPath +
                "\n\n一次性密码是：\n\n    " + code + "\n\n一次性密码 " + minutes +
                " 分钟内有效，只能使用一次。\n如果这不是您本人的操作，请忽略这封邮件，不要把一次性密码告诉任何人。\n";
  }
  Status sent = mailer_.send(mail);
  wipe(code);
  wipe(mail.body);
  if (!sent) {
    return Reply{502, json{{"ok", false}, {"error", "邮件发送失败，请稍后再试。"}}.dump(),
                 "mail-failed (" + sent.error().text() + ")"};
  }
  return success(okText, "mailed");
}

Result<std::optional<Reply>> RecoveryService::refuseCode(CodeCheck check) {
  switch (check) {
    case CodeCheck::Matched: return std::optional<Reply>();
    case CodeCheck::Wrong: return std::optional<Reply>(refusal(400, "验证码不正确，请检查后重新输入。", "wrong-code"));
    case CodeCheck::TooMany:
      return std::optional<Reply>(refusal(400, "验证码输错次数太多，已经失效，请重新获取。", "code-locked"));
    case CodeCheck::NoCode:
      return std::optional<Reply>(refusal(400, "验证码已过期或已使用，请重新获取。", "no-code"));
  }
  return Error::system("unknown code check");
}

Result<Reply> RecoveryService::requestLoginOTP(const ServiceRequest& r, int64_t now) {
  return issueCode(loginSubject(r), r, now, "登录验证码已发送。");
}

Result<Reply> RecoveryService::verifyLoginOTP(const ServiceRequest& r, int64_t now) {
  const std::string subject = loginSubject(r);
  ZV_ASSIGN_OR_RETURN(const CodeCheck check,
                      storage_.checkCode(subject, key_.codeHash(subject, r.otp), now, config_.maxWrongTries));
  ZV_ASSIGN_OR_RETURN(auto refused, refuseCode(check));
  if (refused) return *refused;
  ZV_TRY(storage_.addSignIn(emailKey(r.email), r.deviceID, now));
  return success("登录成功。", "signed-in");
}

Result<Reply> RecoveryService::registerRecovery(const ServiceRequest& r, int64_t now) {
  const std::string email = emailKey(r.email);
  ZV_ASSIGN_OR_RETURN(const bool signedIn, storage_.hasSignIn(email, r.deviceID));
  if (!signedIn) {
    return refusal(403, "这个邮箱还没有在这台电脑上完成 VIP 登录，请先登录再加密。", "not-signed-in");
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
  return refusal(409, "这个文件夹已经用这个邮箱登记过找回密码，不能更改。", "refused-overwrite");
}

Result<Reply> RecoveryService::requestOTP(const ServiceRequest& r, int64_t now) {
  ZV_ASSIGN_OR_RETURN(const auto registration, storage_.findRegistration(r.fileID, emailKey(r.email)));
  if (!registration) {
    return refusal(404, "这个文件夹没有用这个邮箱登记找回密码，无法通过邮箱找回。请确认登录的是加密时使用的邮箱。",
                   "not-registered");
  }
  return issueCode(recoverySubject(r), r, now, "一次性密码已发送。");
}

Result<Reply> RecoveryService::verifyOTP(const ServiceRequest& r, int64_t now) {
  const std::string subject = recoverySubject(r);
  const std::string email = emailKey(r.email);
  ZV_ASSIGN_OR_RETURN(const CodeCheck check,
                      storage_.checkCode(subject, key_.codeHash(subject, r.otp), now, config_.maxWrongTries));
  ZV_ASSIGN_OR_RETURN(auto refused, refuseCode(check));
  if (refused) return *refused;
  ZV_ASSIGN_OR_RETURN(const auto registration, storage_.findRegistration(r.fileID, email));
  if (!registration) return Error::system("code without registration");
  ZV_ASSIGN_OR_RETURN(std::string secret, key_.open(r.fileID, email, *registration));
  Reply reply{200, json{{"ok", true}, {"recovery_secret", secret}}.dump(), "recovered"};
  wipe(secret);
  return reply;
}

void RecoveryService::maybePurge(int64_t now) {
  // Expired codes and old counters only take room; one instance clears them now and then.
  int64_t due = nextPurge_.load();
  if (now < due || !nextPurge_.compare_exchange_strong(due, now + 300)) return;
  (void)storage_.purge(now, now - now % config_.limits.windowSeconds);
}

}  // namespace zv::service
