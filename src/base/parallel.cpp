/*
 * Workers, the caller's thread among them, claim indices from a shared atomic counter until it
 * passes count or the stop flag is set. Failures are recorded under a mutex, keeping only the
 * lowest failed index, so the returned error does not depend on timing.
 */
#include "base/parallel.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace zv {

Status forEachParallel(size_t count, unsigned threads, const std::function<Status(size_t)>& step) {
  std::atomic<size_t> next{0};
  std::atomic<bool> stop{false};
  std::mutex failureMutex;
  size_t failedIndex = count;
  std::optional<Error> failure;

  auto work = [&] {
    for (;;) {
      if (stop.load(std::memory_order_relaxed)) return;
      const size_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= count) return;
      Status s = step(i);
      if (s) continue;
      stop.store(true, std::memory_order_relaxed);
      std::lock_guard lock(failureMutex);
      if (i < failedIndex) {
        failedIndex = i;
        failure = s.error();
      }
    }
  };

  // Threads clamped to at least 1 and at most count, minus the caller: threads 8 and count 3 give
  // 2 helpers, and count 0 gives none.
  const size_t helpers = std::min<size_t>(std::max(threads, 1u), std::max<size_t>(count, 1)) - 1;
  std::vector<std::thread> pool;
  pool.reserve(helpers);
  for (size_t t = 0; t < helpers; ++t) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();
  if (failure) return *failure;
  return ok();
}

}  // namespace zv
