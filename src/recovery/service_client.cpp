/*
 * Sends each recovery-service operation as one HTTPS POST and turns the reply into a Status. Each
 * public operation builds its own field map and hands it to call, which adds the device identifier
 * and passes it to postRecoveryAPI. postRecoveryAPI adds the action, serialises the map, posts it
 * to url_ with caFile_ and timeoutMs_, and decodes the reply. Request and reply bodies and the
 * field copies are wiped once used, because they may hold the recovery secret or a code. Between
 * calls the client keeps only its fixed endpoint, identifier source and time limit.
 */
#include "recovery/service_client.h"

#include "base/bytes.h"
#include "base/scoped_wipe.h"
#include "platform/http.h"
#include "recovery/device_id.h"
#include "recovery/protocol.h"

namespace zv::recovery {

namespace action = protocol::action;
namespace member = protocol::member;

// Delegates to the full constructor with the built-in endpoint, this machine's deviceID function
// and the default time limit kServiceTimeoutMs.
RecoveryClient::RecoveryClient() : RecoveryClient(builtInServiceEndpoint(), &deviceID) {}

RecoveryClient::RecoveryClient(ServiceEndpoint endpoint, DeviceIDSource deviceID, int timeoutMs)
    : url_(std::move(endpoint.baseURL) + protocol::kPath),
      caFile_(std::move(endpoint.caFile)),
      deviceID_(std::move(deviceID)),
      timeoutMs_(timeoutMs) {}

Status RecoveryClient::postRecoveryAPI(const std::string& operation,
                                       const std::map<std::string, std::string>& fields,
                                       RecoveryAPIResponse& reply) const {
  std::map<std::string, std::string> members = fields;
  // The action is written after the fields are copied, so it replaces any field a caller named
  // action.
  members[member::kAction] = operation;
  std::string body = compactJSONObject(members);
  // The recovery secret and the codes travel in request and reply bodies.
  const ScopedWipe wipeBody(body);
  // Once the body is built, the per-member copies are no longer needed and are wiped.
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
  // Success needs both a 2xx status and ok. Otherwise the service's error text wins, and only when
  // there is none does the status appear; for example, a 500 with no error member gives
  // 找回密码服务器返回错误：500.
  if (status >= 200 && status <= 299 && reply.OK) return ok();
  if (!reply.Error.empty()) return Error{ErrorKind::Network, reply.Error};
  return Error{ErrorKind::Network, "找回密码服务器返回错误：" + std::to_string(status)};
}

Status RecoveryClient::call(const std::string& operation, std::map<std::string, std::string> fields,
                            RecoveryAPIResponse& reply) const {
  // A failing identifier source ends the call here, before anything is sent.
  ZV_ASSIGN_OR_RETURN(fields[member::kDeviceID], deviceID_());
  Status st = postRecoveryAPI(operation, fields, reply);
  for (auto& [key, value] : fields) wipe(value);
  return st;
}

Status RecoveryClient::registerRecovery(const std::string& fileID, const std::string& email,
                                        const std::string& recoverySecret) const {
  RecoveryAPIResponse reply;
  return call(action::kRegisterRecovery,
              {{member::kFileID, fileID}, {member::kEmail, email}, {member::kRecoverySecret, recoverySecret}}, reply);
}

Status RecoveryClient::requestVIPLoginOTP(const std::string& email) const {
  RecoveryAPIResponse reply;
  return call(action::kRequestLoginOTP, {{member::kEmail, email}}, reply);
}

Status RecoveryClient::verifyVIPLoginOTP(const std::string& email, const std::string& otp) const {
  RecoveryAPIResponse reply;
  return call(action::kVerifyLoginOTP, {{member::kEmail, email}, {member::kOTP, otp}}, reply);
}

Status RecoveryClient::requestRecoveryOTP(const std::string& fileID, const std::string& email,
                                          const std::string& folderPath) const {
  RecoveryAPIResponse reply;
  return call(action::kRequestOTP, {{member::kFileID, fileID}, {member::kEmail, email}, {member::kFolderPath, folderPath}},
              reply);
}

Result<std::string> RecoveryClient::verifyRecoveryOTP(const std::string& fileID, const std::string& email,
                                                      const std::string& otp) const {
  RecoveryAPIResponse reply;
  ZV_TRY(call(action::kVerifyOTP, {{member::kFileID, fileID}, {member::kEmail, email}, {member::kOTP, otp}}, reply));
  // The secret is moved out and the reply's member is wiped, so the reply keeps no copy of it.
  std::string secret = std::move(reply.RecoverySecret);
  wipe(reply.RecoverySecret);
  return secret;
}

}  // namespace zv::recovery
