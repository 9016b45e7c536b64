// Random values built on the cryptographic random source.
#pragma once

#include <string>

#include "base/bytes.h"

namespace zv {

Bytes randomBytes(size_t n);
// n random bytes as 2n lowercase hexadecimal digits.
std::string randomHex(size_t n);
// n random bytes in unpadded URL-safe base64.
std::string randomURLToken(size_t n);

}  // namespace zv
