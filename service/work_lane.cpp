/*
 * Runs jobs on a fixed set of threads that share one bounded deque guarded by mutex_. tryPush
 * appends a job and wakes one thread. Each thread in run waits on ready_ for a job or stopping_,
 * then runs the job outside the lock. stop sets stopping_, clears the queue and joins the threads,
 * and the destructor calls it.
 */
#include "service/work_lane.h"

namespace zv::service {

WorkLane::WorkLane(int threads, size_t maxQueued) : maxQueued_(maxQueued) {
  for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
}

WorkLane::~WorkLane() { stop(); }

bool WorkLane::tryPush(Job job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || queue_.size() >= maxQueued_) return false;
    queue_.push_back(std::move(job));
  }
  ready_.notify_one();
  return true;
}

void WorkLane::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  ready_.notify_all();
  for (auto& t : threads_) {
    if (t.joinable()) t.join();
  }
}

void WorkLane::run() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // stopping_ is checked before the queue, so jobs still queued at stop are never started.
      if (stopping_) return;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    job();
  }
}

}  // namespace zv::service
