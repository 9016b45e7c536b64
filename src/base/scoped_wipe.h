// Wipes a string that holds a secret (a password, a recovery secret, a mailed code) when the
// scope that owns it ends, on every way out.
#pragma once

#include <string>

#include "base/bytes.h"

namespace zv {

class ScopedWipe {
 public:
  explicit ScopedWipe(std::string& secret) : secret_(secret) {}
  ScopedWipe(const ScopedWipe&) = delete;
  ScopedWipe& operator=(const ScopedWipe&) = delete;
  ~ScopedWipe() { wipe(secret_); }

 private:
  std::string& secret_;
};

}  // namespace zv
