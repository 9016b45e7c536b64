// Running independent steps of one job on a few threads.
#pragma once

#include <cstddef>
#include <functional>

#include "base/result.h"

namespace zv {

// Calls step(i) for every i in [0, count), on up to `threads` threads (the caller's own
// among them; 1 runs everything in order on the caller's thread). After a step fails no
// further step starts, though steps already running finish. Returns the error of the
// lowest failed index, so the outcome does not depend on which thread got there first.
Status forEachParallel(size_t count, unsigned threads, const std::function<Status(size_t)>& step);

}  // namespace zv
