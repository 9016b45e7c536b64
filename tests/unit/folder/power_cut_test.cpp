// The power fails after each single step of a lock, and of an unlock, in turn: whatever
// was not yet durable is gone. A fresh run of the program on what is left (the start-up
// cleanup, then an unlock if a vault is there) must give back every byte of the folder,
// with nothing left for a person to sort out.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>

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

// A write that fails on a background thread must still stop the job, wherever it comes: the
// last frame of the vault or the last restored file most of all, which no later call of the
// caller's would notice. Every write of a threaded lock and unlock fails in turn: the job
// reports exactly that error, the folder keeps everything, and the next run finds it whole.
TEST(WriteFailure, EveryWriteOfAThreadedLockOrUnlockStopsIt) {
  const std::string text = "write: No space left on device";
  auto failWrite = [&](fs::MemoryFileSystem& mem, uint64_t nth) {
    auto seen = std::make_shared<uint64_t>(0);
    mem.failWhen([=](std::string_view op, const std::string&) -> std::optional<Error> {
      if (op == "write" && ++*seen == nth) return Error::system(text);
      return std::nullopt;
    });
  };
  auto writesOf = [&](bool unlock) {
    Fixture f(kLarge);
    if (unlock) { EXPECT_TRUE(f.lock()); }
    f.mem.runThreaded(4);
    uint64_t writes = 0;
    f.mem.failWhen([&](std::string_view op, const std::string&) -> std::optional<Error> {
      writes += op == "write";
      return std::nullopt;
    });
    if (unlock) {
      EXPECT_TRUE(f.unlock());
    } else {
      EXPECT_TRUE(f.lock());
    }
    return writes;
  };
  uint64_t tried = 0;
  for (const bool unlock : {false, true}) {
    const uint64_t writes = writesOf(unlock);
    ASSERT_GT(writes, 1u);
    for (uint64_t nth = 1; nth <= writes; ++nth) {
      SCOPED_TRACE((unlock ? "unlock, write " : "lock, write ") + std::to_string(nth));
      Fixture f(kLarge);
      if (unlock) { ASSERT_TRUE(f.lock()); }
      f.mem.runThreaded(4, nth);
      failWrite(f.mem, nth);
      if (unlock) {
        Status s = f.unlock();
        ASSERT_FALSE(s);
        EXPECT_EQ(s.error().text(), text);
        EXPECT_TRUE(f.mem.lstat(f.vault)) << "the vault must stay";
      } else {
        auto s = f.lock();
        ASSERT_FALSE(s);
        EXPECT_EQ(s.error().text(), text);
        EXPECT_FALSE(f.mem.lstat(f.vault)) << "no vault from a failed lock";
        EXPECT_EQ(testing::memoryTree(f.mem, f.folder), kLarge);
      }
      f.mem.failWhen(nullptr);
      f.restartAndRunAgain(unlock ? "unlock after a failed write" : "after a failed lock");
      ++tried;
    }
  }
  std::printf("threaded write failures: %llu tried\n", static_cast<unsigned long long>(tried));
}

}  // namespace
}  // namespace zv
