/*
 * Checks account emails and folds them into a counting key. isMailableAddress splits at the first
 * '@' and needs both a dot-atom local part and a domain of letter-digit-hyphen labels. mailboxKey
 * validates nothing; it only lowers the case and cuts a plus tag.
 */
#include "service/mail_address.h"

#include <cstring>

#include "base/letter_case.h"

namespace zv::service {
namespace {

constexpr size_t kMaxAddressBytes = 254;
constexpr size_t kMaxLocalBytes = 64;
constexpr size_t kMaxLabelBytes = 63;

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// atext: the characters of an unquoted local part.
bool isAtext(char c) { return isLetter(c) || isDigit(c) || (c != '\0' && std::strchr("!#$%&'*+-/=?^_`{|}~", c)); }

// Non-empty runs of atext separated by single dots.
bool isDotAtom(std::string_view s) {
  // Refuses "", ".a" and "a."; the loop then refuses "a..b" and any character outside atext.
  if (s.empty() || s.front() == '.' || s.back() == '.') return false;
  char previous = 0;
  for (char c : s) {
    if (c == '.' ? previous == '.' : !isAtext(c)) return false;
    previous = c;
  }
  return true;
}

bool isLabel(std::string_view label) {
  if (label.empty() || label.size() > kMaxLabelBytes || label.front() == '-' || label.back() == '-') return false;
  for (char c : label) {
    if (!isLetter(c) && !isDigit(c) && c != '-') return false;
  }
  return true;
}

bool isDomain(std::string_view domain) {
  size_t labels = 0;
  std::string_view last;
  // Each dot ends a label, so an empty domain, "a..b" or a trailing dot yields an empty label that
  // isLabel refuses.
  for (size_t start = 0;;) {
    const size_t dot = domain.find('.', start);
    last = domain.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (!isLabel(last)) return false;
    ++labels;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // An all-digit last label would make the domain read as an IPv4 address.
  bool digitsOnly = true;
  for (char c : last) digitsOnly = digitsOnly && isDigit(c);
  return labels >= 2 && !digitsOnly;
}

}  // namespace

bool isMailableAddress(std::string_view email) {
  if (email.size() > kMaxAddressBytes) return false;
  const size_t at = email.find('@');
  // at is also the local part's length: 64 bytes pass, 65 fail. A second '@' falls into the
  // domain, where isLabel refuses it.
  if (at == std::string_view::npos || at > kMaxLocalBytes) return false;
  return isDotAtom(email.substr(0, at)) && isDomain(email.substr(at + 1));
}

std::string mailboxKey(std::string_view email) {
  std::string key;
  const size_t at = email.rfind('@');
  const std::string_view local = at == std::string_view::npos ? email : email.substr(0, at);
  const size_t plus = local.find('+');
  key.append(plus == std::string_view::npos || plus == 0 ? local : local.substr(0, plus));
  if (at != std::string_view::npos) key.append(email.substr(at));
  return asciiLower(key);
}

}  // namespace zv::service
