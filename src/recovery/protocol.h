// The recovery service's wire protocol, as both ends and the tests' doubles speak it: one
// HTTPS POST of a flat JSON object of strings to one path, answered by a JSON object.
// Header only and free of the program's code, so the service includes it without linking
// anything of the desktop layers. The Python tests read these same lines
// (tests/tools/recovery_protocol.py): keep each constant on one line, in this form.
#pragma once

#include <cstddef>

namespace zv::recovery::protocol {

// Appended to the service's base URL.
inline constexpr const char* kPath = "/api/recovery.php";

// The request's `action` member.
namespace action {
inline constexpr const char* kRegisterRecovery = "register_recovery";  // device_id email file_id recovery_secret
inline constexpr const char* kRequestLoginOTP = "request_login_otp";   // device_id email
inline constexpr const char* kVerifyLoginOTP = "verify_login_otp";     // device_id email otp
inline constexpr const char* kRequestOTP = "request_otp";              // device_id email file_id folder_path
inline constexpr const char* kVerifyOTP = "verify_otp";                // device_id email file_id otp
}  // namespace action

// Member names. A request carries `action` and exactly its action's members (above); a
// reply carries `ok` (boolean) and, as strings, `error` (for the user, when not ok),
// `message` (a note on success) or `recovery_secret` (verify_otp's answer).
namespace member {
inline constexpr const char* kAction = "action";
inline constexpr const char* kDeviceID = "device_id";
inline constexpr const char* kEmail = "email";
inline constexpr const char* kFileID = "file_id";
inline constexpr const char* kRecoverySecret = "recovery_secret";
inline constexpr const char* kFolderPath = "folder_path";
inline constexpr const char* kOTP = "otp";
inline constexpr const char* kOK = "ok";
inline constexpr const char* kError = "error";
inline constexpr const char* kMessage = "message";
}  // namespace member

// Identifier sizes: the device identifier and the file identifier in lowercase hexadecimal
// digits; the recovery secret in bytes and as unpadded URL-safe base64.
inline constexpr size_t kDeviceIDDigits = 64;
inline constexpr size_t kFileIDDigits = 32;
inline constexpr size_t kRecoverySecretBytes = 32;
inline constexpr size_t kRecoverySecretChars = 43;

// What the reply's HTTP status means. The client trusts only 2xx with "ok": true and shows
// `error` otherwise, whatever the status.
namespace status {
inline constexpr int kOK = 200;                    // done; the reply says ok
inline constexpr int kBadRequest = 400;            // a malformed request, or a code not accepted
inline constexpr int kNotSignedIn = 403;           // registering for an email not signed in on this device
inline constexpr int kAlreadyRegistered = 409;     // the folder is registered with another secret
inline constexpr int kTooLarge = 413;              // the body exceeds the service's limit
inline constexpr int kNotJSON = 415;               // the body is not declared as JSON
inline constexpr int kTooManyRequests = 429;       // a limit was reached
inline constexpr int kInternal = 500;              // the service failed
inline constexpr int kMailFailed = 502;            // the mail could not be handed on
inline constexpr int kUnavailable = 503;           // busy, or (health check) storage unreachable
}  // namespace status

}  // namespace zv::recovery::protocol
