// The legacy readers. First input byte: the mode.
//  0: the rest is a version-2 vault file;
//  1: the rest is a version-1 vault file;
//  2: the rest is the plaintext archive stream of a version-2 vault that this target seals
//     itself (the fuzzer cannot forge tags), so that the reader gets past authentication.
// The stored iteration count is cut down to keep every input cheap; the restore target is
// a directory of a fresh memory file system per input.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/endian.h"
#include "base/io.h"
#include "crypto/crypto.h"
#include "base/paths.h"
#include "support/memory_fs.h"
#include "vault/chunk_stream.h"
#include "vault/vault_legacy.h"

namespace {

constexpr char kPassword[] = "password";

void cheapCount(zv::Bytes& vault) {
  if (vault.size() >= 10) zv::putLE32(vault.data() + 6, zv::getLE32(vault.data() + 6) % 4);
}

// A version-2 vault around `archive`: count 1, a chunk limit of 1 to 61 bytes that varies
// with the archive's length, so that the archive spans chunks.
zv::Bytes sealV2(zv::ByteView archive) {
  const uint32_t limit = 1 + archive.size() % 61;
  zv::Bytes vault(zv::kV2HeaderSize);
  std::memcpy(vault.data(), "ZVGO2\x01", 6);
  zv::putLE32(vault.data() + 6, 1);
  for (int i = 0; i < 28; ++i) vault[10 + i] = static_cast<uint8_t>(i);  // salt, nonce
  zv::putLE32(vault.data() + 38, limit);
  const zv::SecureBytes key =
      zv::crypto::pbkdf2SHA256(kPassword, zv::ByteView(vault.data() + 10, 16), 1, 32);
  const auto gcm = zv::crypto::Aes256Gcm::create(key).value();
  zv::MemorySink body;
  zv::EncryptedChunkWriter writer(body, gcm, zv::ByteView(vault.data() + 26, 12), limit);
  if (!writer.write(archive) || !writer.close()) __builtin_trap();
  vault.insert(vault.end(), body.data.begin(), body.data.end());
  return vault;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const zv::ByteView rest(data + 1, size - 1);
  switch (data[0] % 3) {
    case 0: {
      zv::Bytes vault(rest.begin(), rest.end());
      cheapCount(vault);
      zv::fs::MemoryFileSystem mem;
      zv::MemorySource src(vault);
      (void)zv::decryptArchiveV2ToDir(src, zv::path::clean("/t"), kPassword, mem);
      break;
    }
    case 1: {
      zv::Bytes vault(rest.begin(), rest.end());
      cheapCount(vault);
      (void)zv::decryptVaultV1(vault, kPassword);
      break;
    }
    default: {
      const zv::Bytes vault = sealV2(rest);
      zv::fs::MemoryFileSystem mem;
      zv::MemorySource src(vault);
      (void)zv::decryptArchiveV2ToDir(src, zv::path::clean("/t"), kPassword, mem);
      break;
    }
  }
  return 0;
}
