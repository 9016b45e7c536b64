// The version-3 header reader on arbitrary bytes: a whole vault prefix when the input
// starts with "ZVGO", otherwise the input is the header's JSON text. A header that parses
// must survive writing and reading back unchanged, and unwrapping must fail cleanly.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/io.h"
#include "vault/vault_header.h"

namespace {

// Unwrapping derives a key; large stored counts would only make the fuzzer slow.
constexpr int64_t kFuzzIterationLimit = 64;

bool sameWrap(const zv::VaultWrappedKey& a, const zv::VaultWrappedKey& b) {
  return a.KDF == b.KDF && a.Iterations == b.Iterations && a.Salt == b.Salt && a.Nonce == b.Nonce &&
         a.Ciphertext == b.Ciphertext;
}

bool sameHeader(const zv::VaultHeaderV3& a, const zv::VaultHeaderV3& b) {
  return a.Version == b.Version && a.FileID == b.FileID && a.ChunkSize == b.ChunkSize &&
         a.ArchiveNonce == b.ArchiveNonce && sameWrap(a.PasswordWrap, b.PasswordWrap) &&
         a.RecoveryWrap.has_value() == b.RecoveryWrap.has_value() &&
         (!a.RecoveryWrap || sameWrap(*a.RecoveryWrap, *b.RecoveryWrap));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  zv::Result<zv::VaultHeaderV3> header = zv::Error::endOfStream();
  if (text.starts_with(zv::kVaultMagic)) {
    zv::MemorySource src(zv::ByteView(data, size));
    header = zv::readVaultHeaderV3FromReader(src);
    if (header && src.position() > size) __builtin_trap();
  } else {
    header = zv::parseVaultHeaderV3(text);
  }
  if (!header) return 0;

  if (auto encoded = zv::encodeVaultHeaderV3(*header)) {
    auto again = zv::parseVaultHeaderV3(*encoded);
    if (!again || !sameHeader(*header, *again)) __builtin_trap();
  }

  if (header->PasswordWrap.Iterations <= kFuzzIterationLimit) {
    (void)zv::unwrapFileKeyFromHeader(*header, "password", false);
  }
  (void)zv::unwrapFileKeyFromHeader(*header, "recovery secret", true);
  return 0;
}
