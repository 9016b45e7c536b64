// The service's idea of the current time, in whole seconds since 1970 (UTC).
#pragma once

#include <cstdint>
#include <string>

namespace zv::service {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual int64_t now() = 0;
};

// The system clock, plus the number of seconds written in offsetFile when one is named
// (tests move time forward by rewriting it; a missing or unreadable file adds nothing).
class SystemClock final : public Clock {
 public:
  explicit SystemClock(std::string offsetFile = {}) : offsetFile_(std::move(offsetFile)) {}
  int64_t now() override;

 private:
  std::string offsetFile_;
};

}  // namespace zv::service
