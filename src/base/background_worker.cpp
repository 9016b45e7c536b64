/*
 * Runs one posted job at a time on a thread started with the first post. job_ is the single slot,
 * and changed_ signals both that a job has arrived and that the slot is empty again. post, wait
 * and the destructor block until the slot is empty. run executes the job with the lock released
 * and keeps only the first failure.
 */
#include "base/background_worker.h"

namespace zv {

BackgroundWorker::~BackgroundWorker() {
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !job_; });
    quit_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

Status BackgroundWorker::post(std::function<Status()> job) {
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !job_; });
    if (failure_) return *failure_;
    job_ = std::move(job);
  }
  // The job is already in the slot here, so the new thread's first wait finds it at once.
  if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  changed_.notify_all();
  return ok();
}

Status BackgroundWorker::wait() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !job_; });
  if (failure_) return *failure_;
  return ok();
}

void BackgroundWorker::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return job_ || quit_; });
    // When quit_ is set but a job is still in the slot, that job runs before the thread ends.
    if (!job_) return;  // quit with nothing left to do
    lock.unlock();
    Status s = job_();
    lock.lock();
    if (!s && !failure_) failure_ = s.error();
    job_ = nullptr;
    changed_.notify_all();
  }
}

}  // namespace zv
