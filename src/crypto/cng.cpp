// The crypto backend on Windows CNG (bcrypt.dll), which every supported Windows has, so the
// program needs no crypto library of its own.
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "base/unique_handle.h"
#include "crypto/crypto.h"

namespace zv::crypto {
namespace {

constexpr NTSTATUS kAuthTagMismatch = static_cast<NTSTATUS>(0xC000A002L);  // STATUS_AUTH_TAG_MISMATCH

bool succeeded(NTSTATUS s) { return s >= 0; }

// A failure where the interface has no error value to give back stops the process: a hash
// or key that could not be computed must not be replaced by some other value.
[[noreturn]] void fatal(const char* what, NTSTATUS status) {
  std::fprintf(stderr, "fatal: %s (NTSTATUS 0x%08lx)\n", what, static_cast<unsigned long>(status));
  std::fflush(stderr);
  std::abort();
}

Error cngError(const char* what, NTSTATUS status) {
  char text[96];
  std::snprintf(text, sizeof text, "%s failed (NTSTATUS 0x%08lx)", what,
                static_cast<unsigned long>(status));
  return Error::system(text);
}

// The BCrypt handle kinds for zv::UniqueHandle; a null handle means none.
struct AlgTraits {
  using Value = BCRYPT_ALG_HANDLE;
  static Value none() { return nullptr; }
  static void close(Value h) { BCryptCloseAlgorithmProvider(h, 0); }
};
struct KeyTraits {
  using Value = BCRYPT_KEY_HANDLE;
  static Value none() { return nullptr; }
  static void close(Value h) { BCryptDestroyKey(h); }
};
struct HashTraits {
  using Value = BCRYPT_HASH_HANDLE;
  static Value none() { return nullptr; }
  static void close(Value h) { BCryptDestroyHash(h); }
};
using AlgHandle = UniqueHandle<AlgTraits>;
using KeyHandle = UniqueHandle<KeyTraits>;
using HashHandle = UniqueHandle<HashTraits>;

// Opening a provider is the expensive step of CNG, so each one is opened once per process.
// The BCRYPT_*_ALG_HANDLE pseudo-handles would save even that; Wine 8 answers them, but
// Windows before 10 does not and mingw-w64's headers lack them, so real handles are used.
AlgHandle openProvider(const wchar_t* algorithm, ULONG flags) {
  AlgHandle h;
  const NTSTATUS s = BCryptOpenAlgorithmProvider(h.out(), algorithm, nullptr, flags);
  if (!succeeded(s)) fatal("BCryptOpenAlgorithmProvider", s);
  return h;
}

BCRYPT_ALG_HANDLE sha256Provider() {
  static const AlgHandle h = openProvider(BCRYPT_SHA256_ALGORITHM, 0);
  return h.get();
}

BCRYPT_ALG_HANDLE hmacSha256Provider() {
  static const AlgHandle h = openProvider(BCRYPT_SHA256_ALGORITHM, BCRYPT_ALG_HANDLE_HMAC_FLAG);
  return h.get();
}

BCRYPT_ALG_HANDLE aesGcmProvider() {
  static const AlgHandle h = [] {
    AlgHandle alg = openProvider(BCRYPT_AES_ALGORITHM, 0);
    const NTSTATUS s = BCryptSetProperty(
        alg.get(), BCRYPT_CHAINING_MODE,
        reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_GCM)),
        sizeof(BCRYPT_CHAIN_MODE_GCM), 0);
    if (!succeeded(s)) fatal("BCryptSetProperty(GCM)", s);
    return alg;
  }();
  return h.get();
}

// Size of the buffer that holds one expanded AES key, the same for every key of the provider.
ULONG aesKeyObjectSize() {
  static const ULONG size = [] {
    ULONG value = 0, got = 0;
    const NTSTATUS s = BCryptGetProperty(aesGcmProvider(), BCRYPT_OBJECT_LENGTH,
                                         reinterpret_cast<PUCHAR>(&value), sizeof value, &got, 0);
    if (!succeeded(s)) fatal("BCryptGetProperty(OBJECT_LENGTH)", s);
    return value;
  }();
  return size;
}

// CNG takes lengths as ULONG; longer inputs go through in pieces of this size.
constexpr size_t kMaxPiece = size_t{1} << 30;

PUCHAR mutableBytes(const uint8_t* p) { return const_cast<PUCHAR>(p); }

// SHA-256 or, with a secret on the HMAC provider, HMAC-SHA-256.
Digest digestWith(BCRYPT_ALG_HANDLE alg, ByteView secret, ByteView data) {
  HashHandle hash;
  NTSTATUS s = BCryptCreateHash(alg, hash.out(), nullptr, 0, mutableBytes(secret.data()),
                                static_cast<ULONG>(secret.size()), 0);
  if (!succeeded(s)) fatal("BCryptCreateHash", s);
  for (size_t at = 0; at < data.size(); at += kMaxPiece) {
    const ULONG piece = static_cast<ULONG>(std::min(data.size() - at, kMaxPiece));
    s = BCryptHashData(hash.get(), mutableBytes(data.data() + at), piece, 0);
    if (!succeeded(s)) fatal("BCryptHashData", s);
  }
  Digest d;
  s = BCryptFinishHash(hash.get(), d.data(), static_cast<ULONG>(d.size()), 0);
  if (!succeeded(s)) fatal("BCryptFinishHash", s);
  return d;
}

}  // namespace

void randomBytes(uint8_t* out, size_t n) {
  while (n > 0) {
    const ULONG piece = static_cast<ULONG>(std::min(n, kMaxPiece));
    const NTSTATUS s = BCryptGenRandom(nullptr, out, piece, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (!succeeded(s)) fatal("the system's random source failed", s);
    out += piece;
    n -= piece;
  }
}

Digest sha256(ByteView data) { return digestWith(sha256Provider(), {}, data); }

Digest hmacSHA256(ByteView key, ByteView message) {
  // CNG hashes a key longer than the block itself, and takes its length as a ULONG.
  Digest longKey{};
  if (key.size() > 64) {
    longKey = sha256(key);
    key = longKey;
  }
  const Digest d = digestWith(hmacSha256Provider(), key, message);
  SecureZeroMemory(longKey.data(), longKey.size());
  return d;
}

SecureBytes pbkdf2SHA256(std::string_view password, ByteView salt, uint32_t iterations,
                         size_t keyLength) {
  SecureBytes out(keyLength);
  if (keyLength == 0) return out;
  // BCryptDeriveKeyPBKDF2 refuses a count of 0; PBKDF2 with 0 or 1 both give U1 alone.
  const ULONGLONG count = std::max<uint32_t>(iterations, 1);
  const NTSTATUS s = BCryptDeriveKeyPBKDF2(
      hmacSha256Provider(), mutableBytes(asBytes(password).data()),
      static_cast<ULONG>(password.size()), mutableBytes(salt.data()),
      static_cast<ULONG>(salt.size()), count, out.data(), static_cast<ULONG>(out.size()), 0);
  if (!succeeded(s)) fatal("BCryptDeriveKeyPBKDF2", s);
  return out;
}

// The key handle holds the expanded key and is made once; every message only passes its
// nonce, so the stream of a large vault pays no key schedule per chunk. CNG keeps no
// per-message state in the handle, but the object is still meant for one thread at a time.
// The expanded key lives in a buffer of ours rather than one CNG allocates, so that it is
// wiped when freed; it is declared first so that the handle using it is destroyed first.
struct Aes256Gcm::Impl {
  SecureBytes keyObject;
  KeyHandle key;
};

Result<Aes256Gcm> Aes256Gcm::create(ByteView key) {
  if (key.size() != kKeySize) return Error::format("AES-256 key must be 32 bytes");
  auto impl = std::make_unique<Impl>();
  impl->keyObject.resize(aesKeyObjectSize());
  const NTSTATUS s = BCryptGenerateSymmetricKey(
      aesGcmProvider(), impl->key.out(), impl->keyObject.data(),
      static_cast<ULONG>(impl->keyObject.size()), mutableBytes(key.data()),
      static_cast<ULONG>(key.size()), 0);
  if (!succeeded(s)) return cngError("BCryptGenerateSymmetricKey", s);
  return Aes256Gcm(std::move(impl));
}

Aes256Gcm::Aes256Gcm(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Aes256Gcm::Aes256Gcm(Aes256Gcm&&) noexcept = default;
Aes256Gcm& Aes256Gcm::operator=(Aes256Gcm&&) noexcept = default;
Aes256Gcm::~Aes256Gcm() = default;

namespace {

// One GCM message needs a single CNG call; chaining calls would lift the ULONG limit, but
// no message of the program comes near 4 GiB (a chunk is at most 64 MiB).
bool fitsOneCall(size_t n) { return n <= ULONG_MAX; }

BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO authInfo(ByteView nonce, ByteView aad, uint8_t* tag) {
  BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info;
  BCRYPT_INIT_AUTH_MODE_INFO(info);
  info.pbNonce = mutableBytes(nonce.data());
  info.cbNonce = static_cast<ULONG>(nonce.size());
  info.pbAuthData = aad.empty() ? nullptr : mutableBytes(aad.data());
  info.cbAuthData = static_cast<ULONG>(aad.size());
  info.pbTag = tag;
  info.cbTag = static_cast<ULONG>(kTagSize);
  return info;
}

}  // namespace

Status Aes256Gcm::seal(ByteView nonce, ByteView plaintext, ByteView aad, uint8_t* out) const {
  if (!impl_) fatal("AES-GCM object used after move", 0);
  if (nonce.size() != kNonceSize) return Error::format("AES-GCM nonce must be 12 bytes");
  if (!fitsOneCall(plaintext.size()) || !fitsOneCall(aad.size())) {
    return Error::format("AES-GCM message too long");
  }
  const ULONG n = static_cast<ULONG>(plaintext.size());
  auto info = authInfo(nonce, aad, out + n);
  ULONG written = 0;
  const NTSTATUS s = BCryptEncrypt(impl_->key.get(), n ? mutableBytes(plaintext.data()) : nullptr,
                                   n, &info, nullptr, 0, n ? out : nullptr, n, &written, 0);
  if (!succeeded(s)) return cngError("BCryptEncrypt", s);
  return ok();
}

Status Aes256Gcm::open(ByteView nonce, ByteView sealed, ByteView aad, uint8_t* out) const {
  if (!impl_) fatal("AES-GCM object used after move", 0);
  if (sealed.size() < kTagSize) return Error::authentication();
  if (nonce.size() != kNonceSize) return Error::format("AES-GCM nonce must be 12 bytes");
  if (!fitsOneCall(sealed.size()) || !fitsOneCall(aad.size())) {
    return Error::format("AES-GCM message too long");
  }
  const ULONG n = static_cast<ULONG>(sealed.size() - kTagSize);
  if (n == 0) {
    // Wine's CNG reports success for an empty message without looking at its tag (the
    // terminator chunk of every stream is one), so that tag is recomputed and compared
    // here, in constant time, on every Windows.
    std::array<uint8_t, kTagSize> expected{};
    ZV_TRY(seal(nonce, {}, aad, expected.data()));
    uint8_t diff = 0;
    for (size_t i = 0; i < kTagSize; ++i) diff |= static_cast<uint8_t>(expected[i] ^ sealed[i]);
    return diff == 0 ? ok() : Status(Error::authentication());
  }
  auto info = authInfo(nonce, aad, mutableBytes(sealed.data() + n));
  ULONG written = 0;
  const NTSTATUS s = BCryptDecrypt(impl_->key.get(), n ? mutableBytes(sealed.data()) : nullptr, n,
                                   &info, nullptr, 0, n ? out : nullptr, n, &written, 0);
  if (succeeded(s)) return ok();
  // Whether CNG has written plaintext before it compared the tag is not documented; the
  // caller must never see unverified bytes, so the output is wiped on every failure.
  if (n) SecureZeroMemory(out, n);
  if (s == kAuthTagMismatch) return Error::authentication();
  return cngError("BCryptDecrypt", s);
}

}  // namespace zv::crypto
