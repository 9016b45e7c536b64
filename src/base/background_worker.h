// One job at a time on a thread of its own, so that the caller prepares the next one
// meanwhile: the lock reads plain files while the previous chunk is sealed and written.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "base/result.h"

namespace zv {

class BackgroundWorker {
 public:
  BackgroundWorker() = default;
  BackgroundWorker(const BackgroundWorker&) = delete;
  BackgroundWorker& operator=(const BackgroundWorker&) = delete;
  // Lets the job in hand finish, then ends the thread.
  ~BackgroundWorker();

  // Waits for the job in hand, then starts `job`. Once a job has failed no other starts:
  // this and every later call return that job's error.
  Status post(std::function<Status()> job);
  // Waits for the job in hand; the first failure so far, if any.
  Status wait();

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::function<Status()> job_;  // set while a job waits or runs
  std::optional<Error> failure_;
  bool quit_ = false;
  std::thread thread_;  // started with the first job
};

}  // namespace zv
