/*
 * Builds random byte, hex and URL-token values on the cryptographic random source.
 */
#include "crypto/random.h"

#include "base/encoding.h"
#include "crypto/crypto.h"

namespace zv {

Bytes randomBytes(size_t n) {
  Bytes b(n);
  crypto::randomBytes(b.data(), n);
  return b;
}

std::string randomHex(size_t n) { return hexLower(randomBytes(n)); }

std::string randomURLToken(size_t n) {
  // The token's raw bytes sit in SecureBytes so they are wiped after encoding.
  SecureBytes b(n);
  crypto::randomBytes(b.data(), n);
  return base64RawURL(b);
}

}  // namespace zv
