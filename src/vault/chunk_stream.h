// The chunked authenticated stream of vault bodies: a byte stream cut into chunks of at
// most `limit` bytes, each sealed with AES-256-GCM under a nonce and associated data that
// carry its position and length, ended by an empty terminator chunk.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "base/io.h"
#include "base/task_queue.h"
#include "crypto/crypto.h"

namespace zv {

constexpr uint32_t kMaxChunkLimit = 67108864;  // the largest limit a reader accepts

class EncryptedChunkWriter final : public ByteSink {
 public:
  // Each chunk is sealed on the caller's thread. Inline writes it there too; Background
  // writes it on a thread of its own while the caller fills and seals the next one, and
  // the sink must then not be used by anyone else until close() has returned.
  enum class Writing { Inline, Background };

  // gcm must outlive the writer. Two frame buffers of `limit` bytes and the frame's length
  // and tag are allocated once and reused for every chunk.
  EncryptedChunkWriter(ByteSink& w, const crypto::Aes256Gcm& gcm, ByteView baseNonce, uint32_t limit,
                       Writing writing = Writing::Inline);
  // Waits for a chunk still being written (the stream is abandoned without its terminator).
  ~EncryptedChunkWriter() override;
  // Fails with "writer closed" after a successful close. Once a chunk could not be sealed
  // or written nothing more goes out: close() and every later call that hands a chunk over
  // return that error.
  Status write(const uint8_t* p, size_t n) override;
  using ByteSink::write;
  // Reads from src straight into the chunk being filled, saving a copy.
  Result<size_t> writeFrom(ByteSource& src, size_t n) override;
  // Seals what is buffered as the last data chunk, then writes the terminator.
  Status close();
  // Frames written so far; all of them once close() has returned.
  uint64_t counter() const { return written_; }

 private:
  // A frame as it goes to the sink: the plaintext length, then the chunk sealed in place
  // (ciphertext and tag).
  struct Frame {
    SecureBytes bytes;
    size_t fill = 0;  // plaintext bytes so far
    uint8_t* plain() { return bytes.data() + 4; }
  };
  // Seals the current frame and hands it over to be written; the other one becomes current.
  Status submit();
  Status seal(Frame& frame, uint64_t counter);
  Status writeFrame(Frame& frame);
  ByteSink& w_;
  const crypto::Aes256Gcm& gcm_;
  std::array<uint8_t, crypto::kNonceSize> baseNonce_{};
  size_t limit_;
  Frame frames_[2];
  int current_ = 0;
  uint64_t counter_ = 0;  // the next chunk's number
  std::atomic<uint64_t> written_{0};
  std::optional<Error> failure_;  // the first failure: a seal, or a write reported at hand-over
  std::unique_ptr<TaskQueue> worker_;  // with Writing::Background
  bool closed_ = false;
};

class EncryptedChunkReader final : public ByteSource {
 public:
  // Inline reads and opens each chunk when it is asked for. Background reads and opens
  // the next chunk on a thread of its own while the caller takes the current one; its
  // source must then not be used by anyone else while the reader exists.
  enum class Reading { Inline, Background };

  EncryptedChunkReader(ByteSource& r, const crypto::Aes256Gcm& gcm, ByteView baseNonce, uint32_t limit,
                       Reading reading = Reading::Inline);
  ~EncryptedChunkReader() override;
  // Never spans two chunks; at the terminator (or a clean end of the source at a frame
  // boundary) returns Error::endOfStream(). No byte of a chunk is handed out before the
  // whole chunk has verified.
  Result<size_t> read(uint8_t* p, size_t n) override;

 private:
  // Reads, checks and opens the next frame. Its plaintext goes to `direct` when it fits
  // in `capacity` bytes (the count is returned), otherwise into buf_ (0 is returned).
  Result<size_t> loadChunk(uint8_t* direct, size_t capacity);
  // A chunk opened ahead on the worker's thread.
  struct Ahead {
    SecureBytes bytes;  // the sealed frame, opened in place: plaintext first
    size_t n = 0;
  };
  Status loadAhead(Ahead& slot, uint64_t counter);
  Result<size_t> readAhead(uint8_t* p, size_t n);
  Status readSealed(uint8_t* into, size_t sealedSize);

  ByteSource& r_;
  const crypto::Aes256Gcm& gcm_;
  std::array<uint8_t, crypto::kNonceSize> baseNonce_{};
  SecureBytes buf_;
  size_t bufPos_ = 0;
  SecureBytes sealed_;
  size_t limit_;
  uint64_t counter_ = 0;
  bool eof_ = false;
  // With Reading::Background: the chunk being handed out and the one loaded behind it.
  std::unique_ptr<TaskQueue> worker_;
  Ahead ahead_[2];
  int current_ = 0;
  size_t aheadPos_ = 0;
  bool started_ = false;
};

}  // namespace zv
