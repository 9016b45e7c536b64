/*
 * Runs posted tasks on a pool of threads that grows as work arrives, or inline on the caller's
 * thread when there are none. One mutex and one condition variable guard the queue, the weight in
 * hand, the running count and the earliest failure. post blocks while the weight in hand reaches
 * capacity. Workers take tasks in posting order, and record keeps the lowest failed index and
 * drops the queued tasks behind it.
 */
#include "base/task_queue.h"

#include <algorithm>

namespace zv {

TaskQueue::TaskQueue(unsigned threads, size_t capacity) : threads_(threads), capacity_(std::max<size_t>(capacity, 1)) {}

TaskQueue::~TaskQueue() {
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return running_ == 0 && queue_.empty(); });
    quit_ = true;
  }
  changed_.notify_all();
  for (std::thread& t : pool_) t.join();
}

Status TaskQueue::post(Task task, size_t weight) {
  if (threads_ == 0) return runHere(task);
  {
    std::unique_lock lock(mutex_);
    // Waking on a failure as well keeps post from blocking forever on a full queue after a task
    // fails.
    changed_.wait(lock, [&] { return inHand_ < capacity_ || failure_; });
    if (failure_) return *failure_;
    inHand_ += weight;
    queue_.push_back({next_++, std::move(task), weight});
    // Each new thread is started only while tasks in hand outnumber threads: with 4 allowed and 2
    // started, 1 running plus 2 queued gives 3 > 2, so a third starts.
    if (pool_.size() < threads_ && running_ + queue_.size() > pool_.size()) {
      pool_.emplace_back([this] { work(); });
    }
  }
  changed_.notify_all();
  return ok();
}

Status TaskQueue::runHere(const Task& task) {
  uint64_t index;
  {
    std::lock_guard lock(mutex_);
    if (failure_) return *failure_;
    index = next_++;
  }
  Status s = task();
  std::lock_guard lock(mutex_);
  record(index, s);
  return failureLocked();
}

Status TaskQueue::wait() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return running_ == 0 && queue_.empty(); });
  return failureLocked();
}

Status TaskQueue::failure() {
  std::lock_guard lock(mutex_);
  return failureLocked();
}

void TaskQueue::record(uint64_t index, const Status& s) {
  // Only a failure earlier than the one recorded replaces it, so every caller sees the lowest
  // failed index.
  if (s || index > failedIndex_) return;
  failedIndex_ = index;
  failure_ = s.error();
  // Whatever waits behind the failure is never started.
  while (!queue_.empty() && queue_.back().index > failedIndex_) {
    inHand_ -= queue_.back().weight;
    queue_.pop_back();
  }
  changed_.notify_all();
}

Status TaskQueue::failureLocked() const {
  if (failure_) return *failure_;
  return ok();
}

void TaskQueue::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return !queue_.empty() || quit_; });
    if (queue_.empty()) return;  // quit with nothing left to do
    Queued q = std::move(queue_.front());
    queue_.pop_front();
    ++running_;
    lock.unlock();
    Status s = q.task();
    q.task = nullptr;  // what the task holds goes before the others are told it is done
    lock.lock();
    record(q.index, s);
    inHand_ -= q.weight;
    --running_;
    changed_.notify_all();
  }
}

Status forEachParallel(size_t count, unsigned threads, const std::function<Status(size_t)>& step) {
  // Fewer than 2 threads gives 0, which runs each step inside post; twice the thread count may be
  // in hand.
  TaskQueue queue(threads > 1 ? threads : 0, 2 * static_cast<size_t>(std::max(threads, 1u)));
  for (size_t i = 0; i < count; ++i) {
    if (!queue.post([&step, i] { return step(i); })) break;
  }
  return queue.wait();
}

}  // namespace zv
