// Lexical path rules. Both rule sets are plain text functions so that either can be tested
// on any machine; the native one is picked once, below.
#include "base/paths.h"

#include "base/letter_case.h"

#include <cstdint>
#include <vector>

namespace zv::path {
namespace {

#ifdef _WIN32
constexpr bool kNativeWindows = true;
#else
constexpr bool kNativeWindows = false;
#endif

// The parts of the two rule sets that differ.
struct Rules {
  bool windows;
  char sep() const { return windows ? '\\' : '/'; }
  bool isSep(char c) const { return c == '/' || (windows && c == '\\'); }

  // Length of the leading volume name: "C:" or "\\server\share" (either slash); 0 on POSIX.
  size_t volumeLen(std::string_view p) const {
    if (!windows || p.size() < 2) return 0;
    const char c = p[0];
    if (p[1] == ':' && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return 2;
    // A network path: two separators, a server name, one separator, a share name.
    const size_t n = p.size();
    if (n >= 5 && isSep(p[0]) && isSep(p[1]) && !isSep(p[2]) && p[2] != '.') {
      for (size_t i = 3; i + 1 < n; ++i) {
        if (!isSep(p[i])) continue;
        ++i;
        if (isSep(p[i]) || p[i] == '.') return 0;
        while (i < n && !isSep(p[i])) ++i;
        return i;
      }
    }
    return 0;
  }
  bool isUncVolume(std::string_view p, size_t volLen) const {
    return volLen > 2 && isSep(p[0]) && isSep(p[1]);
  }

  std::string fromSlash(std::string_view p) const {
    std::string out(p);
    if (windows) {
      for (char& c : out) {
        if (c == '/') c = '\\';
      }
    }
    return out;
  }

  std::string clean(std::string_view p) const {
    const size_t volLen = volumeLen(p);
    const std::string volume = fromSlash(p.substr(0, volLen));
    const std::string_view rest = p.substr(volLen);
    if (rest.empty()) {
      if (p.empty()) return ".";
      // "\\server\share" is complete as it is; "C:" means the drive's current directory.
      return isUncVolume(p, volLen) ? volume : volume + ".";
    }
    const bool rooted = isSep(rest[0]);

    std::vector<std::string_view> elems;
    size_t i = 0;
    while (i < rest.size()) {
      if (isSep(rest[i])) {
        ++i;
        continue;
      }
      size_t j = i;
      while (j < rest.size() && !isSep(rest[j])) ++j;
      const std::string_view e = rest.substr(i, j - i);
      i = j;
      if (e == ".") continue;
      if (e == "..") {
        if (!elems.empty() && elems.back() != "..") {
          elems.pop_back();
        } else if (!rooted) {
          elems.push_back(e);  // a relative path may climb above its start
        }                      // a rooted one stays at its root
        continue;
      }
      elems.push_back(e);
    }

    std::string out;
    if (rooted) out += sep();
    for (size_t k = 0; k < elems.size(); ++k) {
      if (k > 0) out += sep();
      out += elems[k];
    }
    if (out.empty()) out.push_back('.');
    // Cleaning must not turn a relative path into a drive path: "a\..\c:\x" stays
    // relative as ".\c:\x" instead of becoming "c:\x".
    if (windows && volLen == 0 && !rooted && !elems.empty() &&
        elems.front().find(':') != std::string_view::npos) {
      out = std::string(".") + sep() + out;
    }
    return volume + out;
  }

  bool isAbsolute(std::string_view p) const {
    if (!windows) return !p.empty() && p[0] == '/';
    const size_t volLen = volumeLen(p);
    if (volLen == 0) return false;
    if (isUncVolume(p, volLen)) return true;
    // "C:x" is relative to the drive's current directory.
    return p.size() > volLen && isSep(p[volLen]);
  }

  std::string join(std::string_view a, std::string_view b) const {
    if (a.empty()) return clean(b);
    if (b.empty()) return clean(a);
    std::string joined(a);
    joined += sep();
    joined += b;
    return clean(joined);
  }

  std::string baseName(std::string_view p) const {
    if (p.empty()) return ".";
    p = p.substr(volumeLen(p));
    while (!p.empty() && isSep(p.back())) p.remove_suffix(1);
    if (p.empty()) return std::string(1, sep());
    size_t i = p.size();
    while (i > 0 && !isSep(p[i - 1])) --i;
    return std::string(p.substr(i));
  }

  std::string dirName(std::string_view p) const {
    const size_t volLen = volumeLen(p);
    size_t i = p.size();
    while (i > volLen && !isSep(p[i - 1])) --i;
    const std::string dir = clean(p.substr(volLen, i - volLen));
    if (dir == "." && isUncVolume(p, volLen)) return fromSlash(p.substr(0, volLen));
    return fromSlash(p.substr(0, volLen)) + dir;
  }
};

constexpr Rules kWindows{true};
constexpr Rules kPosix{false};
constexpr Rules kNative{kNativeWindows};

}  // namespace

std::string cleanWindows(std::string_view p) { return kWindows.clean(p); }
std::string cleanPosix(std::string_view p) { return kPosix.clean(p); }
bool isAbsoluteWindows(std::string_view p) { return kWindows.isAbsolute(p); }
bool isAbsolutePosix(std::string_view p) { return kPosix.isAbsolute(p); }

char separator() { return kNative.sep(); }
std::string clean(std::string_view p) { return kNative.clean(p); }
bool isAbsolute(std::string_view p) { return kNative.isAbsolute(p); }
std::string join(std::string_view a, std::string_view b) { return kNative.join(a, b); }
std::string fromSlash(std::string_view p) { return kNative.fromSlash(p); }
std::string toSlash(std::string_view p) {
  std::string out(p);
  for (char& c : out) {
    if (c == kNative.sep()) c = '/';
  }
  return out;
}
std::string baseName(std::string_view p) { return kNative.baseName(p); }
std::string dirName(std::string_view p) { return kNative.dirName(p); }

std::string foldCase(std::string_view s) { return caseFold(s); }

bool isInside(std::string_view root, std::string_view path) {
  const std::string r = foldCase(clean(root));
  const std::string p = foldCase(clean(path));
  if (p.size() < r.size() || p.compare(0, r.size(), r) != 0) return false;
  if (p.size() == r.size()) return true;
  // A root that keeps its separator after cleaning ("C:\", "/", "\\server\share\")
  // already ends where its children begin.
  if (!r.empty() && r.back() == kNative.sep()) return true;
  return p[r.size()] == kNative.sep();
}

}  // namespace zv::path
