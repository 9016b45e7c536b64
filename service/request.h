// Reading one request body of the recovery API: strict JSON, exactly the members of its
// action, every member checked. What passes here is safe to store, mail and log.
#pragma once

#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/result.h"

namespace zv::service {

enum class Action { RegisterRecovery, RequestLoginOTP, VerifyLoginOTP, RequestOTP, VerifyOTP };

// The action's name on the wire ("register_recovery", ...).
const char* actionName(Action action);

struct ServiceRequest {
  Action action{};
  std::string deviceID;        // kDeviceIDDigits lowercase hexadecimal digits (recovery/protocol.h)
  std::string email;           // trimmed, a mailable address (isMailableAddress)
  std::string fileID;          // kFileIDDigits lowercase hexadecimal digits
  std::string recoverySecret;  // kRecoverySecretChars characters of unpadded URL-safe base64
  std::string folderPath;      // non-empty, no control characters
  std::string otp;             // as typed (trimmed by the client), no control characters

  ServiceRequest() = default;
  ServiceRequest(const ServiceRequest&) = default;
  ServiceRequest& operator=(const ServiceRequest&) = default;
  // The secret and the code do not outlive the request in memory.
  ~ServiceRequest() {
    wipe(recoverySecret);
    wipe(otp);
  }
};

// The largest body the service reads.
constexpr size_t kMaxBodyBytes = 64 * 1024;

// An error's text is the reply's `error` (Chinese, for the user); kind Format.
Result<ServiceRequest> parseRequest(std::string_view body);

}  // namespace zv::service
