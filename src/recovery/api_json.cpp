#include "recovery/api_json.h"

#include <nlohmann/json.hpp>

#include "base/encoding.h"
#include "recovery/protocol.h"

namespace zv::recovery {
namespace {

using json = nlohmann::json;

void appendString(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      size_t n = 1;
      if (decodeUtf8(s, i, n) == kInvalidUtf8) {
        out += "\\ufffd";
        ++i;
      } else {
        out.append(s.substr(i, n));
        i += n;
      }
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // <, > and & are escaped as well, so the body stays safe to embed in HTML.
        if (c < 0x20 || c == '<' || c == '>' || c == '&') {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  out += '"';
}

// Fills the record from the events of the first JSON value. Only the four members at the
// top level are looked at; everything nested deeper is skipped.
class ReplyReader final : public nlohmann::json_sax<json> {
 public:
  RecoveryAPIResponse reply;

  bool null() override { return scalar(Kind::Null); }
  bool boolean(bool v) override {
    if (depth_ == 1 && field_ == Field::OK) reply.OK = v;
    return scalar(Kind::Bool);
  }
  bool number_integer(number_integer_t) override { return scalar(Kind::Other); }
  bool number_unsigned(number_unsigned_t) override { return scalar(Kind::Other); }
  bool number_float(number_float_t, const string_t&) override { return scalar(Kind::Other); }
  bool string(string_t& v) override {
    if (depth_ == 1) {
      if (field_ == Field::Error) reply.Error = v;
      if (field_ == Field::Message) reply.Message = v;
      if (field_ == Field::RecoverySecret) reply.RecoverySecret = v;
    }
    return scalar(Kind::String);
  }
  bool binary(binary_t&) override { return scalar(Kind::Other); }
  bool start_object(std::size_t) override {
    // The outermost value is the record; a known member must not be an object.
    if (depth_ == 1 && field_ != Field::None) return fail();
    ++depth_;
    return true;
  }
  bool key(string_t& k) override {
    if (depth_ == 1) {
      field_ = k == protocol::member::kOK               ? Field::OK
               : k == protocol::member::kError          ? Field::Error
               : k == protocol::member::kMessage        ? Field::Message
               : k == protocol::member::kRecoverySecret ? Field::RecoverySecret
                                                        : Field::None;
    }
    return true;
  }
  bool end_object() override { return --depth_, true; }
  bool start_array(std::size_t) override {
    if (depth_ == 0 || (depth_ == 1 && field_ != Field::None)) return fail();
    ++depth_;
    return true;
  }
  bool end_array() override { return --depth_, true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  enum class Kind { Null, Bool, String, Other };
  enum class Field { None, OK, Error, Message, RecoverySecret };

  // A scalar at the top level must be null; a member of the record must have its type.
  bool scalar(Kind kind) {
    if (depth_ == 0) return kind == Kind::Null || fail();
    if (depth_ == 1 && kind != Kind::Null) {
      if (field_ == Field::OK && kind != Kind::Bool) return fail();
      if ((field_ == Field::Error || field_ == Field::Message ||
           field_ == Field::RecoverySecret) && kind != Kind::String) {
        return fail();
      }
    }
    return true;
  }
  static bool fail() { return false; }

  int depth_ = 0;
  Field field_ = Field::None;
};

}  // namespace

std::string compactJSONObject(const std::map<std::string, std::string>& fields) {
  std::string out = "{";
  bool first = true;
  for (const auto& [key, value] : fields) {
    if (!first) out += ',';
    first = false;
    appendString(out, key);
    out += ':';
    appendString(out, value);
  }
  out += '}';
  return out;
}

Result<RecoveryAPIResponse> decodeReply(std::string_view body) {
  ReplyReader reader;
  // strict = false: the parser stops after the first complete value and never looks at
  // what follows it.
  const bool parsed = json::sax_parse(body.begin(), body.end(), &reader,
                                      json::input_format_t::json, /*strict=*/false);
  if (!parsed) return Error::format("bad reply");
  return std::move(reader.reply);
}

}  // namespace zv::recovery
