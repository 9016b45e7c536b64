/*
 * Returns system time in whole seconds since the epoch, plus an offset reread from the named file
 * on every call.
 */
#include "service/clock.h"

#include <chrono>
#include <fstream>

namespace zv::service {

int64_t SystemClock::now() {
  const int64_t real =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  if (offsetFile_.empty()) return real;
  std::ifstream in(offsetFile_);
  int64_t offset = 0;
  if (!(in >> offset)) offset = 0;
  return real + offset;
}

}  // namespace zv::service
