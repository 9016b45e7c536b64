#include "vault/items.h"

#include <limits>

namespace zv {

namespace {
constexpr int64_t kNanosPerSecond = 1000000000;
}  // namespace

fs::Timestamp timestampFromNanos(int64_t ns) {
  // Floor division, so that the nanosecond part is never negative.
  int64_t sec = ns / kNanosPerSecond;
  int64_t rem = ns % kNanosPerSecond;
  if (rem < 0) {
    sec -= 1;
    rem += kNanosPerSecond;
  }
  return {sec, static_cast<int32_t>(rem)};
}

int64_t nanosFromTimestamp(fs::Timestamp t) {
  // The stored count has no room for times before 1677-09-21 or after 2262-04-11; such
  // times are clamped to the nearest representable instant instead of wrapping around.
  // 128-bit arithmetic cannot overflow here (|sec| < 2^63, |nsec| < 2^31).
  const __int128 ns = static_cast<__int128>(t.sec) * kNanosPerSecond + t.nsec;
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  if (ns > kMax) return kMax;
  if (ns < kMin) return kMin;
  return static_cast<int64_t>(ns);
}

}  // namespace zv
