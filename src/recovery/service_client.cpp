#include "recovery/service_client.h"

#include "base/bytes.h"
#include "base/scoped_wipe.h"
#include "platform/http.h"
#include "recovery/device_id.h"

namespace zv::recovery {
namespace {

constexpr const char* kApiPath = "/api/recovery.php";

}  // namespace

RecoveryClient::RecoveryClient() : RecoveryClient(builtInServiceEndpoint(), &deviceID) {}

RecoveryClient::RecoveryClient(ServiceEndpoint endpoint, DeviceIDSource deviceID, int timeoutMs)
    : url_(std::move(endpoint.baseURL) + kApiPath),
      caFile_(std::move(endpoint.caFile)),
      deviceID_(std::move(deviceID)),
      timeoutMs_(timeoutMs) {}

Status RecoveryClient::postRecoveryAPI(const std::string& operation,
                                       const std::map<std::string, std::string>& fields,
                                       RecoveryAPIResponse& reply) const {
  std::map<std::string, std::string> members = fields;
  members["action"] = operation;
  std::string body = compactJSONObject(members);
  // The recovery secret and the codes travel in request and reply bodies.
  const ScopedWipe wipeBody(body);
  for (auto& [key, value] : members) wipe(value);

  auto response = http::post(url_, {{"Content-Type", "application/json"}, {"Accept", "application/json"}},
                             body, timeoutMs_, caFile_);
  if (!response) {
    return Error{ErrorKind::Network, "无法连接找回密码服务器：" + response.error().text()};
  }
  const ScopedWipe wipeReply(response->body);

  // Whatever arrived of the body is judged by its first JSON value: a value complete
  // before the time limit (or before a broken connection) counts, a cut one does not.
  auto decoded = decodeReply(response->body);
  if (!decoded) return Error::format("找回密码服务器返回格式无效。");
  reply = std::move(*decoded);

  const int status = response->status;
  if (status >= 200 && status <= 299 && reply.OK) return ok();
  if (!reply.Error.empty()) return Error{ErrorKind::Network, reply.Error};
  return Error{ErrorKind::Network, "找回密码服务器返回错误：" + std::to_string(status)};
}

Status RecoveryClient::call(const std::string& operation, std::map<std::string, std::string> fields,
                            RecoveryAPIResponse& reply) const {
  ZV_ASSIGN_OR_RETURN(fields["device_id"], deviceID_());
  Status st = postRecoveryAPI(operation, fields, reply);
  for (auto& [key, value] : fields) wipe(value);
  return st;
}

Status RecoveryClient::registerRecovery(const std::string& fileID, const std::string& email,
                                        const std::string& recoverySecret) const {
  RecoveryAPIResponse reply;
  return call("register_recovery", {{"file_id", fileID}, {"email", email}, {"recovery_secret", recoverySecret}},
              reply);
}

Status RecoveryClient::requestVIPLoginOTP(const std::string& email) const {
  RecoveryAPIResponse reply;
  return call("request_login_otp", {{"email", email}}, reply);
}

Status RecoveryClient::verifyVIPLoginOTP(const std::string& email, const std::string& otp) const {
  RecoveryAPIResponse reply;
  return call("verify_login_otp", {{"email", email}, {"otp", otp}}, reply);
}

Status RecoveryClient::requestRecoveryOTP(const std::string& fileID, const std::string& email,
                                          const std::string& folderPath) const {
  RecoveryAPIResponse reply;
  return call("request_otp", {{"file_id", fileID}, {"email", email}, {"folder_path", folderPath}}, reply);
}

Result<std::string> RecoveryClient::verifyRecoveryOTP(const std::string& fileID, const std::string& email,
                                                      const std::string& otp) const {
  RecoveryAPIResponse reply;
  ZV_TRY(call("verify_otp", {{"file_id", fileID}, {"email", email}, {"otp", otp}}, reply));
  std::string secret = std::move(reply.RecoverySecret);
  wipe(reply.RecoverySecret);
  return secret;
}

}  // namespace zv::recovery
