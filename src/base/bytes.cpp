#include "base/bytes.h"

namespace zv {

void secureZero(void* p, size_t n) {
  // Stores through a volatile pointer cannot be proven dead, so they are kept.
  volatile uint8_t* v = static_cast<volatile uint8_t*>(p);
  while (n--) *v++ = 0;
}

}  // namespace zv
