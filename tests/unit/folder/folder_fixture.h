// A fresh folder under the system's temporary directory for each test, removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/paths.h"
#include "crypto/random.h"
#include "platform/fs.h"

namespace zv::testing {

class TempFolder {
 public:
  TempFolder() {
    auto tmp = fs::absolutePath(std::filesystem::temp_directory_path().string());
    // If the temporary directory cannot be made absolute, the folder goes under the current
    // directory; the 8 random bytes (16 hex digits) give each instance its own name.
    path_ = path::join(tmp ? *tmp : std::string("."), "zv-folder-test-" + randomHex(8));
    EXPECT_TRUE(fs::makeDir(path_, 0700));
  }
  // Copies are refused because each copy's destructor would remove the same folder.
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder() {
    // This runs before removeTree, whose result is ignored so that a failed cleanup never fails a
    // test.
    makeWritable(path_);
    (void)fs::removeTree(path_);
  }

  const std::string& path() const { return path_; }
  // rel uses '/' separators.
  std::string at(const std::string& rel) const { return path::join(path_, path::fromSlash(rel)); }

  void dir(const std::string& rel) const { ASSERT_TRUE(fs::makeDirs(at(rel), 0755)); }
  void file(const std::string& rel, const std::string& content = "x", uint32_t perm = 0644) const {
    // Missing parent directories are made first, so file("a/b/c.txt") needs no earlier dir call.
    ASSERT_TRUE(fs::makeDirs(path::dirName(at(rel)), 0755));
    auto f = fs::createExclusive(at(rel), perm);
    ASSERT_TRUE(f) << f.error().text();
    ASSERT_TRUE(f->write(asBytes(content)));
    ASSERT_TRUE(f->close());
  }
  bool exists(const std::string& rel) const { return fs::lstat(at(rel)).has_value(); }
  std::string read(const std::string& rel) const {
    auto bytes = fs::readWholeFile(at(rel));
    // A missing or unreadable file reads as "<missing>", so tests can compare contents without a
    // separate existence check.
    return bytes ? std::string(asText(*bytes)) : std::string("<missing>");
  }

 private:
  // Directories a test made read-only must not keep the folder from being removed.
  static void makeWritable(const std::string& dir) {
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      // Links are skipped so that no permissions change outside the folder; owner_all is added,
      // not set, which keeps the other bits.
      if (it->is_directory(ec) && !it->is_symlink(ec)) {
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
      }
    }
  }

  std::string path_;
};

// The platform is told apart by its path separator.
inline bool onWindows() { return path::separator() == '\\'; }

}  // namespace zv::testing
