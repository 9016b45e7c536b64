// The JSON of the recovery service's requests and replies.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "base/result.h"

namespace zv::recovery {

// The reply record. A missing member (or a JSON null) leaves its field empty or false.
struct RecoveryAPIResponse {
  bool OK = false;
  std::string Error;
  std::string Message;
  std::string RecoverySecret;
};

// One compact JSON object (a request body, the account file): members in ascending byte order of their keys (the map's
// order), every value a string, no white space, no trailing newline. <, > and & are
// written as \u003c, \u003e and \u0026; other text is UTF-8 as it is, with the standard
// escapes for quote, backslash and control characters. Bytes that are not UTF-8 become
// U+FFFD, so the body is always valid JSON.
std::string compactJSONObject(const std::map<std::string, std::string>& fields);

// Reads the first JSON value of body into a fresh record; whatever follows that value is
// not looked at. The value must be an object (or null); `ok` must be a boolean and
// `error`, `message`, `recovery_secret` strings when present; other members are ignored.
// Any failure gives an error of kind Format (text not meant for the user).
Result<RecoveryAPIResponse> decodeReply(std::string_view body);

}  // namespace zv::recovery
