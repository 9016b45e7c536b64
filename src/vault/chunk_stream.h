// The chunked authenticated stream of vault bodies: a byte stream cut into chunks of at
// most `limit` bytes, each sealed with AES-256-GCM under a nonce and associated data that
// carry its position and length, ended by an empty terminator chunk.
#pragma once

#include <array>
#include <cstdint>

#include "base/io.h"
#include "crypto/crypto.h"

namespace zv {

constexpr uint32_t kMaxChunkLimit = 67108864;  // the largest limit a reader accepts

class EncryptedChunkWriter final : public ByteSink {
 public:
  // gcm must outlive the writer. The buffer of `limit` bytes is allocated once.
  EncryptedChunkWriter(ByteSink& w, const crypto::Aes256Gcm& gcm, ByteView baseNonce, uint32_t limit);
  ~EncryptedChunkWriter() override;
  // Fails with "writer closed" after a successful Close.
  Status write(const uint8_t* p, size_t n) override;
  using ByteSink::write;
  // Seals what is buffered as the last data chunk, then writes the terminator.
  Status close();
  uint64_t counter() const { return counter_; }

 private:
  // Seals plain as the chunk with the current counter into sealed_, to be written by flush.
  Status seal(ByteView plain);
  Status flush(bool final);
  ByteSink& w_;
  const crypto::Aes256Gcm& gcm_;
  std::array<uint8_t, crypto::kNonceSize> baseNonce_{};
  SecureBytes buf_;
  SecureBytes sealed_;
  uint32_t sealedLength_ = 0;   // plaintext length of the frame in sealed_
  bool sealedPending_ = false;  // sealed_ holds the next frame, not yet written
  size_t limit_;
  uint64_t counter_ = 0;
  bool closed_ = false;
};

class EncryptedChunkReader final : public ByteSource {
 public:
  EncryptedChunkReader(ByteSource& r, const crypto::Aes256Gcm& gcm, ByteView baseNonce, uint32_t limit);
  ~EncryptedChunkReader() override;
  // Never spans two chunks; at the terminator (or a clean end of the source at a frame
  // boundary) returns Error::endOfStream().
  Result<size_t> read(uint8_t* p, size_t n) override;

 private:
  // Reads, checks and opens the next frame. Its plaintext goes to `direct` when it fits
  // in `capacity` bytes (the count is returned), otherwise into buf_ (0 is returned).
  Result<size_t> loadChunk(uint8_t* direct, size_t capacity);
  ByteSource& r_;
  const crypto::Aes256Gcm& gcm_;
  std::array<uint8_t, crypto::kNonceSize> baseNonce_{};
  SecureBytes buf_;
  size_t bufPos_ = 0;
  SecureBytes sealed_;
  size_t limit_;
  uint64_t counter_ = 0;
  bool eof_ = false;
};

}  // namespace zv
