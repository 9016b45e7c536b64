// A fresh directory per test, removed with everything in it afterwards.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "base/paths.h"
#include "platform/fs.h"

namespace zv::testing {

// Test fixture: `SetUp` creates a private root directory, helpers address paths below it, and
// `TearDown` removes the whole tree.
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::atomic<int> counter{0};
    // The steady-clock tick count plus a process-wide atomic counter keep names distinct even for
    // two tests in the same tick.
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    root_ = path::join(std::filesystem::temp_directory_path().string(),
                       "zv-platform-" + std::to_string(stamp) + "-" + std::to_string(counter++));
    // Mode 0700; a failed `ASSERT` here stops the test before any helper touches a missing root.
    ASSERT_TRUE(fs::makeDir(root_, 0700)) << root_;
  }
  void TearDown() override {
    // A failed removal is reported with its error text but does not abort.
    auto removed = fs::removeTree(root_);
    EXPECT_TRUE(removed) << removed.error().text();
  }

  // Relative paths are written with forward slashes and converted to the platform separator before
  // joining.
  std::string at(std::string_view rel) const { return path::join(root_, path::fromSlash(rel)); }

  // Writes a whole file; perm as for createExclusive.
  void writeFile(std::string_view rel, std::string_view content, uint32_t perm = 0644) {
    // Exclusive creation means writing a name that already exists fails the test.
    auto file = fs::createExclusive(at(rel), perm);
    ASSERT_TRUE(file) << file.error().text();
    ASSERT_TRUE(file->write(asBytes(content)));
    ASSERT_TRUE(file->close());
  }
  std::string readFile(std::string_view rel) {
    auto data = fs::readWholeFile(at(rel));
    EXPECT_TRUE(data) << data.error().text();
    // On a read failure the `EXPECT` records it and an empty string is returned.
    return data ? std::string(asText(*data)) : std::string();
  }

  // The names a directory lists.
  static std::set<std::string> names(const std::string& dir) {
    auto entries = fs::listDir(dir);
    EXPECT_TRUE(entries) << entries.error().text();
    std::set<std::string> out;
    if (entries) {
      for (const auto& e : *entries) out.insert(e.name);
    }
    return out;
  }

  std::string root_;
};

}  // namespace zv::testing
