#include <locale.h>
#include <wctype.h>

#include "base/encoding.h"
#include "base/letter_case.h"

namespace zv {
namespace {

// The C library's own mapping of every character, from its UTF-8 locale, independent of
// the locale the process runs in. Where the library has none, the "C" locale maps ASCII.
locale_t utf8Locale() {
  static const locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return l ? l : newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
  }();
  return loc;
}

template <typename Map>
std::string mapEach(std::string_view text, Map map) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t len;
    const char32_t c = decodeUtf8(text, i, len);
    if (c == kInvalidUtf8) {
      out += text[i];
    } else {
      appendUtf8(static_cast<char32_t>(map(static_cast<wint_t>(c))), out);
    }
    i += len;
  }
  return out;
}

}  // namespace

std::string upperCase(std::string_view text) {
  return mapEach(text, [](wint_t c) { return towupper_l(c, utf8Locale()); });
}

std::string caseFold(std::string_view text) {
  return mapEach(text, [](wint_t c) { return towlower_l(c, utf8Locale()); });
}

}  // namespace zv
