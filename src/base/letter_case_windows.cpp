#include <windows.h>

#include "base/encoding.h"
#include "base/letter_case.h"

namespace zv {
namespace {

// Runs of valid UTF-8 go to the system as UTF-16 and come back mapped; bytes that are not
// UTF-8 are copied between them as they are.
void appendMapped(std::wstring& run, std::string& out) {
  if (run.empty()) return;
  std::wstring mapped(run.size(), L'\0');
  const int n = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, run.data(), static_cast<int>(run.size()),
                              mapped.data(), static_cast<int>(mapped.size()), nullptr, nullptr, 0);
  // The upper-case mapping keeps the length; should the call fail, the text stays as it was.
  if (n != static_cast<int>(run.size())) mapped = run;
  for (size_t i = 0; i < mapped.size(); ++i) {
    char32_t c = mapped[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < mapped.size() && mapped[i + 1] >= 0xDC00 && mapped[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (mapped[i + 1] - 0xDC00);
      ++i;
    }
    appendUtf8(c, out);
  }
  run.clear();
}

}  // namespace

std::string upperCase(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::wstring run;
  for (size_t i = 0; i < text.size();) {
    size_t len;
    const char32_t c = decodeUtf8(text, i, len);
    if (c == kInvalidUtf8) {
      appendMapped(run, out);
      out += text[i];
    } else if (c >= 0x10000) {
      run += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
      run += static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      run += static_cast<wchar_t>(c);
    }
    i += len;
  }
  appendMapped(run, out);
  return out;
}

std::string caseFold(std::string_view text) { return upperCase(text); }

}  // namespace zv
