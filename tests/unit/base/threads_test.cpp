#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "base/task_queue.h"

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

TEST(TaskQueue, OneThreadRunsJobsInOrderAndKeepsTheFirstFailure) {
  TaskQueue worker(1, 1);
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

TEST(TaskQueue, DestructionWaitsForTheJobInHand) {
  std::atomic<bool> finished{false};
  {
    TaskQueue worker(1, 1);
    ASSERT_TRUE(worker.post([&]() -> Status {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      finished = true;
      return ok();
    }));
  }
  EXPECT_TRUE(finished);
}

// Several threads, tasks that fail out of order in time, and failures on the caller's own
// thread: the outcome is always that of running everything in order.
TEST(TaskQueue, TheEarliestPostedFailureWinsAndNothingPostedAfterItStarts) {
  struct Case {
    unsigned threads;
    size_t failing;  // index of the failing task
    bool failsHere;  // the failing task runs on the caller's thread
  };
  for (const Case& c : {Case{0, 5, false}, Case{1, 5, false}, Case{3, 5, false}, Case{3, 5, true}, Case{3, 0, true}}) {
    SCOPED_TRACE(std::to_string(c.threads) + " threads, failing " + std::to_string(c.failing) +
                 (c.failsHere ? " here" : " queued"));
    std::mutex m;
    std::set<size_t> ran;
    TaskQueue queue(c.threads, 64);
    std::atomic<bool> release{false};
    auto task = [&](size_t i) {
      return [&, i]() -> Status {
        // A later task fails first in time; the earlier ones are still under way.
        if (i == c.failing + 1) return Error::system("later " + std::to_string(i));
        if (c.threads > 1 && i < c.failing) {
          while (!release) std::this_thread::yield();
        }
        { std::lock_guard lock(m); ran.insert(i); }
        return i == c.failing ? Status(Error::system("task " + std::to_string(i))) : ok();
      };
    };
    Status last = ok();
    for (size_t i = 0; i < 20 && last; ++i) {
      if (i == c.failing + 1) release = true;
      last = (c.failsHere && i == c.failing) ? queue.runHere(task(i)) : queue.post(task(i));
    }
    release = true;
    Status s = queue.wait();
    ASSERT_FALSE(s);
    // Every task up to the failure ran. With one thread or none nothing after it did, as in
    // order; with more, later tasks may have started before it failed (one of them failing
    // first in time), and the earlier failure must win all the same.
    for (size_t i = 0; i <= c.failing; ++i) EXPECT_TRUE(ran.count(i)) << i;
    if (c.threads <= 1) { EXPECT_EQ(*ran.rbegin(), c.failing); }
    EXPECT_EQ(s.error().text(), "task " + std::to_string(c.failing));
  }
}

TEST(TaskQueue, PostWaitsWhileTheTasksInHandWeighTheCapacity) {
  TaskQueue queue(2, 10);
  std::atomic<size_t> inHand{0};
  size_t most = 0;
  for (int i = 0; i < 200; ++i) {
    const size_t weight = 1 + i % 4;
    inHand += weight;
    ASSERT_TRUE(queue.post([&, weight]() -> Status {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      inHand -= weight;
      return ok();
    }, weight));
    // What is in hand once post() let this task in.
    most = std::max(most, inHand.load());
  }
  ASSERT_TRUE(queue.wait());
  EXPECT_EQ(inHand.load(), 0u);
  // Posted only while less than 10 was in hand: at most 9 plus the heaviest task.
  EXPECT_LE(most, 9u + 4u);
}

}  // namespace
}  // namespace zv
