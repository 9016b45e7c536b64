// The cryptographic primitives the program uses, and nothing else. One backend per
// platform: CNG on Windows (cng.cpp), OpenSSL libcrypto elsewhere (openssl.cpp). Both pass
// the same known-answer tests. No primitive is implemented here by hand.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "base/bytes.h"
#include "base/result.h"

namespace zv::crypto {

constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;

using Digest = std::array<uint8_t, 32>;

// Fills out from the system's cryptographic random source. A failure of that source stops
// the process: nothing may go on with predictable keys.
void randomBytes(uint8_t* out, size_t n);

Digest sha256(ByteView data);
Digest hmacSHA256(ByteView key, ByteView message);

// PBKDF2 (RFC 8018) with HMAC-SHA-256. An iteration count of 0 derives like 1.
SecureBytes pbkdf2SHA256(std::string_view password, ByteView salt, uint32_t iterations,
                         size_t keyLength);

// AES-256-GCM with 12-byte nonces and 16-byte tags appended to the ciphertext. One object
// holds one expanded key and is reused for every message under that key; seal and open
// reuse its cipher state, so an object serves one thread at a time.
class Aes256Gcm {
 public:
  // key must be 32 bytes.
  static Result<Aes256Gcm> create(ByteView key);
  Aes256Gcm(Aes256Gcm&&) noexcept;
  Aes256Gcm& operator=(Aes256Gcm&&) noexcept;
  ~Aes256Gcm();

  // Writes plaintext.size() + kTagSize bytes to out (ciphertext, then tag); out may be
  // plaintext.data() itself (sealing in place).
  Status seal(ByteView nonce, ByteView plaintext, ByteView aad, uint8_t* out) const;
  // sealed is ciphertext followed by the tag; writes sealed.size() - kTagSize bytes to out.
  // A tag that does not verify, or sealed shorter than the tag, gives
  // Error::authentication(). On any failure out holds no plaintext: GCM decrypts before
  // the tag can be checked, so the backends wipe out when it does not verify. out may be
  // sealed.data() itself (opening in place).
  Status open(ByteView nonce, ByteView sealed, ByteView aad, uint8_t* out) const;

  struct Impl;

 private:
  explicit Aes256Gcm(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace zv::crypto
