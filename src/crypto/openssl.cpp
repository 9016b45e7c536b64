// The crypto backend on OpenSSL libcrypto (every build but Windows).
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "crypto/crypto.h"

namespace zv::crypto {
namespace {

// OpenSSL takes lengths as int; longer inputs go through in pieces of this size.
constexpr size_t kMaxPiece = size_t{1} << 30;

template <typename T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, Deleter<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>>;
using Kdf = std::unique_ptr<EVP_KDF, Deleter<EVP_KDF, EVP_KDF_free>>;
using KdfCtx = std::unique_ptr<EVP_KDF_CTX, Deleter<EVP_KDF_CTX, EVP_KDF_CTX_free>>;

// The functions that return no error value have nothing sound to fall back on: a hash that
// could not be computed must not be replaced by some other value.
[[noreturn]] void fatal(const char* what) {
  std::fprintf(stderr, "fatal: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

// The text of OpenSSL's most recent error, which also empties its per-thread error queue so
// that a later failure is not reported with this one's reason.
Error opensslError(const char* what) {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  std::string text = what;
  if (code != 0) {
    char reason[256];
    ERR_error_string_n(code, reason, sizeof reason);
    text += ": ";
    text += reason;
  }
  return Error::system(std::move(text));
}

Error badNonce() { return Error::format("AES-GCM nonce must be 12 bytes"); }

}  // namespace

void randomBytes(uint8_t* out, size_t n) {
  while (n > 0) {
    const size_t piece = std::min(n, kMaxPiece);
    if (RAND_bytes(out, static_cast<int>(piece)) != 1) {
      fatal("the system's random source failed");
    }
    out += piece;
    n -= piece;
  }
}

Digest sha256(ByteView data) {
  Digest d;
  if (EVP_Digest(data.data(), data.size(), d.data(), nullptr, EVP_sha256(), nullptr) != 1) {
    fatal("SHA-256 failed");
  }
  return d;
}

Digest hmacSHA256(ByteView key, ByteView message) {
  // HMAC hashes a key longer than its block first; doing it here keeps the length in an int.
  Digest longKey;
  if (key.size() > 64) {
    longKey = sha256(key);
    key = longKey;
  }
  Digest d;
  unsigned int len = 0;
  const bool done = HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), message.data(),
                         message.size(), d.data(), &len) != nullptr;
  OPENSSL_cleanse(longKey.data(), longKey.size());
  if (!done || len != d.size()) fatal("HMAC-SHA-256 failed");
  return d;
}

SecureBytes pbkdf2SHA256(std::string_view password, ByteView salt, uint32_t iterations,
                         size_t keyLength) {
  SecureBytes out(keyLength);
  if (keyLength == 0) return out;
  // The KDF interface takes the count as 64 bits and the lengths as size_t, where the older
  // PKCS5_PBKDF2_HMAC would truncate a count above INT_MAX from a damaged header. PKCS#5
  // mode lifts the minimums of SP 800-132 (salt, count), which stored vaults predate.
  uint64_t iter = std::max<uint32_t>(iterations, 1);
  int pkcs5 = 1;
  char digest[] = "SHA256";
  // Empty inputs still need a valid pointer.
  static const char kEmpty[1] = {0};
  void* pass = const_cast<char*>(password.empty() ? kEmpty : password.data());
  void* saltp = const_cast<uint8_t*>(salt.empty() ? reinterpret_cast<const uint8_t*>(kEmpty)
                                                  : salt.data());
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_PASSWORD, pass, password.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, saltp, salt.size()),
      OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_ITER, &iter),
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_int(OSSL_KDF_PARAM_PKCS5, &pkcs5),
      OSSL_PARAM_construct_end(),
  };
  Kdf kdf(EVP_KDF_fetch(nullptr, OSSL_KDF_NAME_PBKDF2, nullptr));
  KdfCtx ctx(kdf ? EVP_KDF_CTX_new(kdf.get()) : nullptr);
  if (!ctx || EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) != 1) {
    fatal("PBKDF2-HMAC-SHA-256 failed");
  }
  return out;
}

// One context per direction, each keyed once at creation: a message then only sets its
// nonce, so the stream of a large vault pays no key schedule and no allocation per chunk.
// The contexts are mutated by seal and open, so an object serves one thread at a time.
struct Aes256Gcm::Impl {
  CipherCtx enc;
  CipherCtx dec;
};

Result<Aes256Gcm> Aes256Gcm::create(ByteView key) {
  if (key.size() != kKeySize) return Error::format("AES-256 key must be 32 bytes");
  auto impl = std::make_unique<Impl>();
  impl->enc.reset(EVP_CIPHER_CTX_new());
  impl->dec.reset(EVP_CIPHER_CTX_new());
  if (!impl->enc || !impl->dec) return opensslError("EVP_CIPHER_CTX_new");
  // The expanded key lives inside the contexts; EVP_CIPHER_CTX_free cleanses it.
  if (EVP_EncryptInit_ex(impl->enc.get(), EVP_aes_256_gcm(), nullptr, key.data(), nullptr) != 1 ||
      EVP_DecryptInit_ex(impl->dec.get(), EVP_aes_256_gcm(), nullptr, key.data(), nullptr) != 1) {
    return opensslError("AES-256-GCM key setup");
  }
  return Aes256Gcm(std::move(impl));
}

Aes256Gcm::Aes256Gcm(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Aes256Gcm::Aes256Gcm(Aes256Gcm&&) noexcept = default;
Aes256Gcm& Aes256Gcm::operator=(Aes256Gcm&&) noexcept = default;
Aes256Gcm::~Aes256Gcm() = default;

Status Aes256Gcm::seal(ByteView nonce, ByteView plaintext, ByteView aad, uint8_t* out) const {
  if (!impl_) fatal("AES-GCM object used after move");
  if (nonce.size() != kNonceSize) return badNonce();
  EVP_CIPHER_CTX* ctx = impl_->enc.get();
  // The default GCM nonce length is 12 bytes, so setting the IV is all a message needs.
  if (EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, nonce.data()) != 1) {
    return opensslError("AES-GCM seal");
  }
  int len = 0;
  for (size_t at = 0; at < aad.size(); at += kMaxPiece) {
    const int piece = static_cast<int>(std::min(aad.size() - at, kMaxPiece));
    if (EVP_EncryptUpdate(ctx, nullptr, &len, aad.data() + at, piece) != 1) {
      return opensslError("AES-GCM seal");
    }
  }
  uint8_t* w = out;
  for (size_t at = 0; at < plaintext.size(); at += kMaxPiece) {
    const int piece = static_cast<int>(std::min(plaintext.size() - at, kMaxPiece));
    if (EVP_EncryptUpdate(ctx, w, &len, plaintext.data() + at, piece) != 1) {
      return opensslError("AES-GCM seal");
    }
    w += len;
  }
  if (EVP_EncryptFinal_ex(ctx, w, &len) != 1) return opensslError("AES-GCM seal");
  w += len;
  if (EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize), w) != 1) {
    return opensslError("AES-GCM seal");
  }
  return ok();
}

Status Aes256Gcm::open(ByteView nonce, ByteView sealed, ByteView aad, uint8_t* out) const {
  if (!impl_) fatal("AES-GCM object used after move");
  if (sealed.size() < kTagSize) return Error::authentication();
  if (nonce.size() != kNonceSize) return badNonce();
  const size_t n = sealed.size() - kTagSize;
  EVP_CIPHER_CTX* ctx = impl_->dec.get();
  if (EVP_DecryptInit_ex(ctx, nullptr, nullptr, nullptr, nonce.data()) != 1) {
    return opensslError("AES-GCM open");
  }
  // GCM decrypts before the tag can be checked, so out holds unverified plaintext until
  // the final step; every failure from here on wipes it.
  const auto fail = [&](Error e) {
    if (n != 0) OPENSSL_cleanse(out, n);
    return e;
  };
  int len = 0;
  for (size_t at = 0; at < aad.size(); at += kMaxPiece) {
    const int piece = static_cast<int>(std::min(aad.size() - at, kMaxPiece));
    if (EVP_DecryptUpdate(ctx, nullptr, &len, aad.data() + at, piece) != 1) {
      return fail(opensslError("AES-GCM open"));
    }
  }
  uint8_t* w = out;
  for (size_t at = 0; at < n; at += kMaxPiece) {
    const int piece = static_cast<int>(std::min(n - at, kMaxPiece));
    if (EVP_DecryptUpdate(ctx, w, &len, sealed.data() + at, piece) != 1) {
      return fail(opensslError("AES-GCM open"));
    }
    w += len;
  }
  // SET_TAG takes a non-const pointer but only copies from it.
  auto* tag = const_cast<uint8_t*>(sealed.data() + n);
  if (EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag) != 1) {
    return fail(opensslError("AES-GCM open"));
  }
  if (EVP_DecryptFinal_ex(ctx, w, &len) != 1) {
    ERR_clear_error();
    return fail(Error::authentication());
  }
  return ok();
}

}  // namespace zv::crypto
