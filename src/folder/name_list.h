// The lists of paths that the folder operations show when they refuse to go on: sorted,
// each name once, at most eight of them, and the total when more were found.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace zv {

inline constexpr size_t kMaxListedNames = 8;

// header, then the first names (ascending byte order, duplicates dropped) joined by "\n",
// then "\n等 N 项" with N the number of distinct names when not all of them are shown.
inline std::string listNames(std::string_view header, std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  const size_t shown = std::min(names.size(), kMaxListedNames);
  std::string text(header);
  for (size_t i = 0; i < shown; ++i) {
    if (i > 0) text += '\n';
    text += names[i];
  }
  if (shown < names.size()) text += "\n等 " + std::to_string(names.size()) + " 项";
  return text;
}

}  // namespace zv
