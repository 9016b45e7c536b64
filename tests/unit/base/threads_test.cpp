#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include "base/background_worker.h"
#include "base/parallel.h"

namespace zv {
namespace {

TEST(ForEachParallel, EveryStepOnceAndTheLowestFailureWins) {
  struct Case {
    size_t count;
    unsigned threads;
    std::set<size_t> failing;
  };
  const Case cases[] = {
      {0, 4, {}}, {1, 4, {}}, {1000, 1, {}}, {1000, 4, {}}, {1000, 4, {3, 700}}, {1000, 1, {999}}, {50, 8, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " steps on " + std::to_string(c.threads) + " threads");
    std::vector<std::atomic<int>> runs(c.count);
    const size_t lowest = c.failing.empty() ? c.count : *c.failing.begin();
    Status s = forEachParallel(c.count, c.threads, [&](size_t i) -> Status {
      ++runs[i];
      if (!c.failing.count(i)) return ok();
      // The lowest failure comes last in time: the result must still be its error.
      if (i == lowest) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      return Error::system("step " + std::to_string(i));
    });
    for (size_t i = 0; i < c.count; ++i) ASSERT_LE(runs[i].load(), 1) << i;
    if (c.failing.empty()) {
      EXPECT_TRUE(s);
      for (size_t i = 0; i < c.count; ++i) EXPECT_EQ(runs[i].load(), 1) << i;
    } else {
      ASSERT_FALSE(s);
      EXPECT_EQ(s.error().text(), "step " + std::to_string(lowest));
    }
  }
}

TEST(ForEachParallel, NoStepStartsAfterAFailureOnOneThread) {
  std::vector<size_t> ran;
  Status s = forEachParallel(10, 1, [&](size_t i) -> Status {
    ran.push_back(i);
    return i == 4 ? Status(Error::system("stop")) : ok();
  });
  ASSERT_FALSE(s);
  EXPECT_EQ(ran, (std::vector<size_t>{0, 1, 2, 3, 4}));
}

TEST(BackgroundWorker, RunsJobsInOrderAndKeepsTheFirstFailure) {
  BackgroundWorker worker;
  std::vector<int> done;
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(worker.post([&done, i]() -> Status {
      done.push_back(i);  // one job at a time: no lock needed
      return ok();
    }));
  }
  ASSERT_TRUE(worker.wait());
  EXPECT_EQ(done, (std::vector<int>{0, 1, 2, 3, 4}));

  ASSERT_TRUE(worker.post([]() -> Status { return Error::system("disk full"); }));
  bool ranAfter = false;
  Status later = worker.post([&]() -> Status {
    ranAfter = true;
    return ok();
  });
  ASSERT_FALSE(later);
  EXPECT_EQ(later.error().text(), "disk full");
  Status waited = worker.wait();
  ASSERT_FALSE(waited);
  EXPECT_EQ(waited.error().text(), "disk full");
  EXPECT_FALSE(ranAfter);
}

TEST(BackgroundWorker, DestructionWaitsForTheJobInHand) {
  std::atomic<bool> finished{false};
  {
    BackgroundWorker worker;
    ASSERT_TRUE(worker.post([&]() -> Status {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      finished = true;
      return ok();
    }));
  }
  EXPECT_TRUE(finished);
}

}  // namespace
}  // namespace zv
