// A fresh directory below the system's temporary directory, removed with its content.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "base/paths.h"
#include "crypto/random.h"
#include "platform/fs.h"

namespace zv::testing {

class TempDir {
 public:
  // A random suffix keeps concurrent tests apart; a failed makeDir records a test failure but
  // still constructs the object.
  TempDir() {
    path_ = path::join(std::filesystem::temp_directory_path().string(), "zv-test-" + randomHex(8));
    EXPECT_TRUE(fs::makeDir(path_, 0700));
  }
  // The result of removeTree is discarded, so teardown never reports an error.
  ~TempDir() { (void)fs::removeTree(path_); }
  // Copies are deleted so only one object removes the directory.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(std::string_view name) const { return path::join(path_, name); }

 private:
  std::string path_;
};

}  // namespace zv::testing
