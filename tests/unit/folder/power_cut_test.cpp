// The power fails after each single step of a lock, and of an unlock, in turn: whatever
// was not yet durable is gone. A fresh run of the program on what is left (the start-up
// cleanup, then an unlock if a vault is there) must give back every byte of the folder,
// with nothing left for a person to sort out.
#include <gtest/gtest.h>

#include <cstdio>

#include "folder/lock.h"
#include "folder/temp_names.h"
#include "folder/unlock.h"
#include "memory_tree.h"

namespace zv {
namespace {

using testing::Tree;

const Tree kOriginal = {
    {"a.txt", "alpha"},
    {"docs", "/"},
    {"docs/b.bin", std::string(3000, 'b') + "end"},
    {"docs/empty", "/"},
    {"docs/sub", "/"},
    {"docs/sub/c.txt", "c"},
    {"e.txt", ""},
};

struct Fixture {
  fs::MemoryFileSystem mem;
  std::string folder = testing::memoryFolder();
  std::string vault = path::join(folder, ".zorvane.vault");
  std::string exe = path::join(folder, "zorvane");

  Fixture() { testing::putTree(mem, folder, kOriginal); }
  Result<LockOutcome> lock() { return lockFolder(folder, exe, vault, "pw", "", nullptr, mem); }
  Status unlock() { return unlockFolder(folder, vault, "pw", mem); }

  // After the cut: the machine starts again and the program runs once more.
  void restartAndRunAgain(const std::string& where) {
    mem.restart();
    cleanupTempArtifacts(folder, mem);
    if (mem.lstat(vault)) {
      Status s = unlock();
      EXPECT_TRUE(s) << where << ": " << s.error().text();
    }
    EXPECT_EQ(testing::memoryTree(mem, folder), kOriginal) << where;
  }
};

TEST(PowerCut, AfterEveryStepOfALockNothingIsLost) {
  uint64_t steps = 0;
  {
    Fixture f;
    ASSERT_TRUE(f.lock());
    steps = f.mem.steps();
  }
  ASSERT_GT(steps, 0u);
  for (uint64_t n = 1; n <= steps; ++n) {
    Fixture f;
    f.mem.cutPowerAfter(n);
    (void)f.lock();
    ASSERT_TRUE(f.mem.powerCut()) << n;
    f.restartAndRunAgain("lock cut after step " + std::to_string(n));
  }
  std::printf("lock: %llu cut points tried\n", static_cast<unsigned long long>(steps));
}

TEST(PowerCut, AfterEveryStepOfAnUnlockNothingIsLost) {
  uint64_t steps = 0;
  {
    Fixture f;
    ASSERT_TRUE(f.lock());
    const uint64_t before = f.mem.steps();
    ASSERT_TRUE(f.unlock());
    steps = f.mem.steps() - before;
    EXPECT_EQ(testing::memoryTree(f.mem, f.folder), kOriginal);
  }
  ASSERT_GT(steps, 0u);
  for (uint64_t n = 1; n <= steps; ++n) {
    Fixture f;
    ASSERT_TRUE(f.lock());
    // A locked folder as it stands on disk some time later.
    f.mem.syncAll();
    f.mem.cutPowerAfter(f.mem.steps() + n);
    (void)f.unlock();
    ASSERT_TRUE(f.mem.powerCut()) << n;
    f.restartAndRunAgain("unlock cut after step " + std::to_string(n));
  }
  std::printf("unlock: %llu cut points tried\n", static_cast<unsigned long long>(steps));
}

}  // namespace
}  // namespace zv
