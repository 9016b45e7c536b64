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

// Enough for the threads to matter: several chunks of one file, so the vault is written
// behind the reading and read ahead of the restoring, and enough small files for the
// removals and the restored-file writer to run side by side.
const Tree kLarge = [] {
  Tree t = kOriginal;
  std::string big;
  for (size_t i = 0; big.size() < (5u << 19) + 77; ++i) big += std::to_string(i * 2654435761u);
  t["big.bin"] = big;
  t["many"] = "/";
  for (int i = 0; i < 12; ++i) t["many/f" + std::to_string(i)] = std::string(static_cast<size_t>(i) * 211, 'a' + i);
  return t;
}();

struct Fixture {
  fs::MemoryFileSystem mem;
  const Tree& original;
  std::string folder = testing::memoryFolder();
  std::string vault = path::join(folder, ".zorvane.vault");
  std::string exe = path::join(folder, "zorvane");

  explicit Fixture(const Tree& tree = kOriginal) : original(tree) { testing::putTree(mem, folder, tree); }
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
    EXPECT_EQ(testing::memoryTree(mem, folder), original) << where;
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

// The same with the jobs' own threads, on a tree large enough for them to overlap. Each cut
// point runs under an order of the threads' calls drawn from its own seed (the lock's and
// the unlock's after the cut run threaded too); raise kOrdersPerCut for a longer soak.
constexpr uint64_t kOrdersPerCut = 1;

uint64_t stepsOfALock(const Tree& tree) {
  Fixture f(tree);
  EXPECT_TRUE(f.lock());
  return f.mem.steps();
}

TEST(PowerCut, ThreadedLockLosesNothingWhereverTheCutComes) {
  const uint64_t steps = stepsOfALock(kLarge);
  ASSERT_GT(steps, 0u);
  uint64_t tried = 0;
  for (uint64_t n = 1; n <= steps; ++n) {
    for (uint64_t order = 0; order < kOrdersPerCut; ++order) {
      Fixture f(kLarge);
      f.mem.runThreaded(4, n * 1000 + order);
      f.mem.cutPowerAfter(n);
      (void)f.lock();
      ASSERT_TRUE(f.mem.powerCut()) << n;
      f.restartAndRunAgain("threaded lock cut after step " + std::to_string(n) + ", order " + std::to_string(order));
      ++tried;
    }
  }
  std::printf("threaded lock: %llu cut points tried\n", static_cast<unsigned long long>(tried));
}

TEST(PowerCut, ThreadedUnlockLosesNothingWhereverTheCutComes) {
  uint64_t steps = 0;
  {
    Fixture f(kLarge);
    ASSERT_TRUE(f.lock());
    const uint64_t before = f.mem.steps();
    ASSERT_TRUE(f.unlock());
    steps = f.mem.steps() - before;
  }
  ASSERT_GT(steps, 0u);
  uint64_t tried = 0;
  for (uint64_t n = 1; n <= steps; ++n) {
    for (uint64_t order = 0; order < kOrdersPerCut; ++order) {
      Fixture f(kLarge);
      ASSERT_TRUE(f.lock());
      f.mem.syncAll();
      f.mem.runThreaded(4, n * 1000 + order);
      f.mem.cutPowerAfter(f.mem.steps() + n);
      (void)f.unlock();
      // The threads make the count of steps vary a little; past the end there is no cut.
      if (!f.mem.powerCut()) continue;
      f.restartAndRunAgain("threaded unlock cut after step " + std::to_string(n) + ", order " + std::to_string(order));
      ++tried;
    }
  }
  std::printf("threaded unlock: %llu cut points tried\n", static_cast<unsigned long long>(tried));
}

}  // namespace
}  // namespace zv
