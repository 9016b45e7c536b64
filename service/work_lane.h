// A fixed set of threads taking jobs from a bounded queue. The service keeps two: one for
// requests that send mail (they may wait seconds on the SMTP server) and one for the rest,
// so a slow mail server never holds the threads that answer health checks, codes and
// registrations.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zv::service {

class WorkLane {
 public:
  using Job = std::function<void()>;

  WorkLane(int threads, size_t maxQueued);
  ~WorkLane();
  WorkLane(const WorkLane&) = delete;
  WorkLane& operator=(const WorkLane&) = delete;

  // Queues job unless maxQueued jobs already wait; false then (the caller refuses the work).
  bool tryPush(Job job);
  // Lets the running jobs finish, drops the queued ones, and joins the threads.
  void stop();

 private:
  void run();

  const size_t maxQueued_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Job> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace zv::service
