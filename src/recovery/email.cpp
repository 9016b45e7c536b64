#include "recovery/email.h"

#include "recovery/unicode_text.h"

namespace zv::recovery {
namespace {

constexpr size_t kMaxEmailBytes = 254;

// The pattern's character class [^@\s]. Only these six bytes are excluded; UTF-8
// sequences of other characters consist of bytes >= 0x80 and are ordinary.
bool isOrdinary(char c) {
  switch (c) {
    case '@': case '\t': case '\n': case '\f': case '\r': case ' ':
      return false;
    default:
      return true;
  }
}

}  // namespace

bool isValidEmail(std::string_view text) {
  // A hand-written matcher of the pattern: it needs no preparation and runs in one pass.
  const std::string_view s = trimSpace(text);
  if (s.size() > kMaxEmailBytes) return false;
  const size_t at = s.find('@');
  if (at == std::string_view::npos || at == 0) return false;
  const std::string_view local = s.substr(0, at);
  const std::string_view domain = s.substr(at + 1);
  for (char c : local) {
    if (!isOrdinary(c)) return false;
  }
  for (char c : domain) {
    if (!isOrdinary(c)) return false;  // also a second '@'
  }
  // [^@\s]+\.[^@\s]+ over a run of ordinary characters (dots included): some dot that is
  // neither the first nor the last character.
  if (domain.size() < 3) return false;
  return domain.substr(1, domain.size() - 2).find('.') != std::string_view::npos;
}

}  // namespace zv::recovery
