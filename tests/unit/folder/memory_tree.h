// A folder in a memory file system, filled from and read back into a map of relative paths
// ('/' separators) to contents, "/" standing for a directory.
#pragma once

#include <map>
#include <string>

#include "base/paths.h"
#include "support/memory_fs.h"

namespace zv::testing {

using Tree = std::map<std::string, std::string>;

inline std::string memoryFolder() { return path::clean("/mem/folder"); }

inline void putTree(fs::MemoryFileSystem& mem, const std::string& folder, const Tree& tree) {
  for (const auto& [rel, content] : tree) {
    if (content != "/") mem.putFile(path::join(folder, path::fromSlash(rel)), content);
  }
  for (const auto& [rel, content] : tree) {
    if (content == "/") {
      EXPECT_TRUE(mem.makeDirs(path::join(folder, path::fromSlash(rel)), 0755));
    }
  }
  mem.syncAll();
}

// Everything below folder.
inline Tree memoryTree(fs::MemoryFileSystem& mem, const std::string& folder, const std::string& rel = "") {
  Tree out;
  auto entries = mem.listDir(rel.empty() ? folder : path::join(folder, path::fromSlash(rel)));
  EXPECT_TRUE(entries);
  if (!entries) return out;
  for (const fs::DirEntry& e : *entries) {
    const std::string child = rel.empty() ? e.name : rel + "/" + e.name;
    if (e.info.isDir) {
      out[child] = "/";
      out.merge(memoryTree(mem, folder, child));
    } else {
      auto bytes = readWholeFile(mem, path::join(folder, path::fromSlash(child)));
      out[child] = bytes ? std::string(asText(*bytes)) : "<unreadable>";
    }
  }
  return out;
}

}  // namespace zv::testing
