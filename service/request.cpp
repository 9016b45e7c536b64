/*
 * Turns a request body into a ServiceRequest in three passes. First, a SAX reader accepts only one
 * flat JSON object of distinct string members. Next, the action member picks a spec from a fixed
 * table listing the members that action must carry. Last, each member the spec names is checked
 * against its own form. Any failure returns a Format error whose text is meant for the user, and a
 * guard wipes the member strings read from the body on every exit. actionName reads the same table
 * backwards, so the wire names are kept in one place.
 */
#include "service/request.h"

#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "base/encoding.h"
#include "recovery/protocol.h"
#include "recovery/unicode_text.h"
#include "service/mail_address.h"

namespace zv::service {
namespace {

using json = nlohmann::json;
namespace action = recovery::protocol::action;
namespace member = recovery::protocol::member;
using recovery::protocol::kDeviceIDDigits;
using recovery::protocol::kFileIDDigits;
using recovery::protocol::kRecoverySecretBytes;
using recovery::protocol::kRecoverySecretChars;

constexpr const char* kMalformed = "请求格式无效。";
// Compared below with the path's UTF-8 byte length, so a path of non-ASCII characters reaches this
// bound with fewer than 32767 characters.
constexpr size_t kMaxFolderPathBytes = 32767;  // the longest Windows path, in UTF-16 units
// Bounds only the length of what the user typed; the content of a code is not checked beyond
// control characters.
constexpr size_t kMaxCodeBytes = 64;

// A flat object of string members without repeats: anything else stops the parse.
class FlatObjectReader final : public nlohmann::json_sax<json> {
 public:
  // Filled in document order, one entry per distinct key.
  std::map<std::string, std::string> members;

  // Any SAX callback that returns false makes sax_parse stop and return false, so a null, boolean,
  // number or binary value anywhere rejects the whole body.
  bool null() override { return false; }
  bool boolean(bool) override { return false; }
  bool number_integer(number_integer_t) override { return false; }
  bool number_unsigned(number_unsigned_t) override { return false; }
  bool number_float(number_float_t, const string_t&) override { return false; }
  bool binary(binary_t&) override { return false; }
  // A string is kept only as the value of a top-level member, meaning depth 1 with a key just
  // read. emplace also refuses a key already present.
  bool string(string_t& v) override {
    if (depth_ != 1 || !haveKey_) return false;
    haveKey_ = false;
    return members.emplace(std::move(key_), std::move(v)).second;
  }
  // Post-increment makes this true only when no object is open, so any nested object fails the
  // parse. For {"a":"b"}, depth goes from 0 to 1 at the brace and back to 0 at the closing one.
  bool start_object(std::size_t) override { return depth_++ == 0; }
  // A repeated key is refused before its value is read, so {"a":"x","a":"y"} fails instead of
  // keeping either value.
  bool key(string_t& k) override {
    if (members.count(k)) return false;
    key_ = std::move(k);
    haveKey_ = true;
    return true;
  }
  // The comma expression lowers the depth and then always accepts.
  bool end_object() override { return --depth_, true; }
  bool start_array(std::size_t) override { return false; }
  bool end_array() override { return false; }
  // Syntax errors end the parse as a plain refusal, so sax_parse returns false instead of
  // throwing.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  int depth_ = 0;
  std::string key_;
  bool haveKey_ = false;
};

// Holds the enum value for one action and the exact set of member names its body must carry, with
// the action member included.
struct ActionSpec {
  Action action;
  std::set<std::string> members;
};

// As a function-local static, the table is built once on first use with thread-safe
// initialisation, and both parseRequest and actionName share it.
const std::map<std::string, ActionSpec>& actions() {
  static const std::map<std::string, ActionSpec> table = {
      {action::kRegisterRecovery,
       {Action::RegisterRecovery,
        {member::kAction, member::kDeviceID, member::kEmail, member::kFileID, member::kRecoverySecret}}},
      {action::kRequestLoginOTP, {Action::RequestLoginOTP, {member::kAction, member::kDeviceID, member::kEmail}}},
      {action::kVerifyLoginOTP,
       {Action::VerifyLoginOTP, {member::kAction, member::kDeviceID, member::kEmail, member::kOTP}}},
      {action::kRequestOTP,
       {Action::RequestOTP, {member::kAction, member::kDeviceID, member::kEmail, member::kFileID, member::kFolderPath}}},
      {action::kVerifyOTP,
       {Action::VerifyOTP, {member::kAction, member::kDeviceID, member::kEmail, member::kFileID, member::kOTP}}},
  };
  return table;
}

// The length must match exactly and only lowercase digits pass, so each identifier has just one
// accepted spelling.
bool isLowerHex(std::string_view s, size_t length) {
  if (s.size() != length) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// C0 controls and DEL: no folder path or typed code holds them, and a line break in a
// text that reaches a mail or a log line could start a line of its own.
bool hasControl(std::string_view s) {
  for (char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) return true;
  }
  return false;
}

// 32 bytes in canonical unpadded URL-safe base64: exactly what the client generates.
bool isRecoverySecret(std::string_view s) {
  // The fixed length is checked first, so the decoder only ever sees inputs of the expected size.
  if (s.size() != kRecoverySecretChars) return false;
  std::string standard(s);
  // A '+' or '/' is refused before the URL-safe alphabet is mapped to the standard one. After the
  // mapping, it could no longer be told apart from '-' or '_'.
  for (char& c : standard) {
    if (c == '+' || c == '/') return false;
    if (c == '-') c = '+';
    if (c == '_') c = '/';
  }
  auto raw = decodeBase64RawStd(standard);
  // Re-encoding the bytes and comparing them with the input refuses any non-canonical spelling
  // that decodes to the same 32 bytes.
  return raw && raw->size() == kRecoverySecretBytes && base64RawURL(*raw) == s;
}

}  // namespace

// Searches the table linearly and returns "?" for an enum value that has no entry.
const char* actionName(Action action) {
  for (const auto& [name, rule] : actions()) {
    if (rule.action == action) return name.c_str();
  }
  return "?";
}

namespace {

// The members as read, wiped when parsing is done whichever way it ends.
struct WipedMembers {
  std::map<std::string, std::string>& m;
  // Only the values are wiped, since the keys are member names from the protocol.
  ~WipedMembers() {
    for (auto& [key, value] : m) wipe(value);
  }
};

}  // namespace

Result<ServiceRequest> parseRequest(std::string_view body) {
  // The size is checked before parsing, so an oversized body is refused without being read.
  if (body.size() > kMaxBodyBytes) return Error::format(kMalformed);
  FlatObjectReader reader;
  // Declared after reader, so it is destroyed first and wipes the values while the map still
  // exists, on every return below.
  WipedMembers wiped{reader.members};
  // strict=true makes any text after the object a failure too.
  if (!json::sax_parse(body.begin(), body.end(), &reader, json::input_format_t::json, /*strict=*/true)) {
    return Error::format(kMalformed);
  }
  auto& m = reader.members;
  const auto actionIt = m.find(member::kAction);
  if (actionIt == m.end()) return Error::format(kMalformed);
  const auto ruleIt = actions().find(actionIt->second);
  if (ruleIt == actions().end()) return Error::format("不支持的操作。");
  const ActionSpec& rule = ruleIt->second;
  // With distinct keys, an equal count plus every key belonging to the spec means the member set
  // equals the spec exactly: nothing missing and nothing extra.
  if (m.size() != rule.members.size()) return Error::format(kMalformed);
  for (const auto& [key, value] : m) {
    if (!rule.members.count(key)) return Error::format(kMalformed);
  }

  ServiceRequest r;
  r.action = rule.action;
  // Every spec includes the device and email members, so after the set check operator[] finds them
  // and inserts nothing.
  r.deviceID = m[member::kDeviceID];
  if (!isLowerHex(r.deviceID, kDeviceIDDigits)) return Error::format(kMalformed);
  // Stricter than the client's check: every address accepted here can be mailed as it is,
  // so a mail never fails late, at the SMTP server, after a code was issued for it.
  const std::string email(recovery::trimSpace(m[member::kEmail]));
  if (!isMailableAddress(email)) return Error::format("邮箱地址格式不正确。");
  r.email = email;
  // An optional member is read only when the action's spec carries it; for any other action the
  // field stays empty.
  if (rule.members.count(member::kFileID)) {
    r.fileID = m[member::kFileID];
    if (!isLowerHex(r.fileID, kFileIDDigits)) return Error::format(kMalformed);
  }
  if (rule.members.count(member::kRecoverySecret)) {
    r.recoverySecret = m[member::kRecoverySecret];
    if (!isRecoverySecret(r.recoverySecret)) return Error::format(kMalformed);
  }
  if (rule.members.count(member::kFolderPath)) {
    r.folderPath = m[member::kFolderPath];
    if (r.folderPath.empty() || r.folderPath.size() > kMaxFolderPathBytes || hasControl(r.folderPath)) {
      return Error::format(kMalformed);
    }
  }
  if (rule.members.count(member::kOTP)) {
    r.otp = m[member::kOTP];
    if (r.otp.empty() || r.otp.size() > kMaxCodeBytes || hasControl(r.otp)) return Error::format(kMalformed);
  }
  return r;
}

}  // namespace zv::service
