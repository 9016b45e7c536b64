// Work handed to other threads with ordered failure: the outcome is what running every task
// in order on the caller's thread would give. Tasks start in the order they were posted;
// once one fails, no task posted after it starts (those already running finish), and every
// call reports the error of the earliest posted task that failed, whichever thread got
// there first. The pipeline's writer and read-ahead, the restored file writer and the
// parallel removals all run their work through it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "base/result.h"

namespace zv {

class TaskQueue {
 public:
  using Task = std::function<Status()>;

  // `threads` threads of its own, started with the first task; 0 runs every task inside
  // post(), on the caller's thread. post() waits while the tasks in hand (queued or
  // running) weigh `capacity` or more, which bounds what they hold.
  explicit TaskQueue(unsigned threads, size_t capacity);
  TaskQueue(const TaskQueue&) = delete;
  TaskQueue& operator=(const TaskQueue&) = delete;
  // Runs the tasks in hand (none after a failure), then ends the threads.
  ~TaskQueue();

  // Queues task once the tasks in hand weigh less than the capacity. Once a task has
  // failed, queues nothing and returns the earliest failure instead.
  Status post(Task task, size_t weight = 1);
  // Runs task on the caller's thread now, in its place in the posting order: a failure
  // here stops the tasks posted before it no more than a failure in order would.
  Status runHere(const Task& task);
  // Waits until no task is in hand; the earliest failure, if any.
  Status wait();
  // The earliest failure so far, without waiting.
  Status failure();

 private:
  struct Queued {
    uint64_t index;
    Task task;
    size_t weight;
  };
  void record(uint64_t index, const Status& s);  // with mutex_ held
  Status failureLocked() const;
  void work();

  const unsigned threads_;
  const size_t capacity_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Queued> queue_;
  uint64_t next_ = 0;     // the next task's place in the posting order
  size_t inHand_ = 0;     // weight of the tasks queued or running
  size_t running_ = 0;
  bool quit_ = false;
  uint64_t failedIndex_ = UINT64_MAX;
  std::optional<Error> failure_;
  std::vector<std::thread> pool_;
};

// Calls step(i) for every i in [0, count), on up to `threads` threads (1 runs everything in
// order on the caller's thread). After a step fails no later step starts; returns the error
// of the lowest failed index.
Status forEachParallel(size_t count, unsigned threads, const std::function<Status(size_t)>& step);

}  // namespace zv
