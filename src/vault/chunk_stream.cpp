#include "vault/chunk_stream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/endian.h"

namespace zv {

namespace {

// The associated data of every chunk starts with this tag. Its last digit stays '2' in
// every stream, including the bodies of version-3 vaults, so both versions share one reader.
constexpr char kAadTag[5] = {'Z', 'V', 'G', 'O', '2'};
constexpr size_t kAadSize = 17;
constexpr size_t kLengthSize = 4;

// Nonce and associated data bind a chunk to its position and its length, so a chunk that
// is moved, repeated, dropped or re-labelled fails authentication.
struct ChunkBinding {
  std::array<uint8_t, crypto::kNonceSize> nonce;
  std::array<uint8_t, kAadSize> aad;
};

ChunkBinding bindChunk(const std::array<uint8_t, crypto::kNonceSize>& baseNonce,
                       uint64_t counter, uint32_t n) {
  ChunkBinding b;
  // Bytes 4-11 of the base nonce are replaced by the counter, not mixed with it.
  std::memcpy(b.nonce.data(), baseNonce.data(), 4);
  putLE64(b.nonce.data() + 4, counter);
  std::memcpy(b.aad.data(), kAadTag, sizeof kAadTag);
  putLE64(b.aad.data() + 5, counter);
  putLE32(b.aad.data() + 13, n);
  return b;
}

std::array<uint8_t, crypto::kNonceSize> copyNonce(ByteView baseNonce) {
  // The nonce comes from our own header code; a wrong length is a programming error.
  if (baseNonce.size() != crypto::kNonceSize) std::abort();
  std::array<uint8_t, crypto::kNonceSize> n{};
  std::memcpy(n.data(), baseNonce.data(), n.size());
  return n;
}

}  // namespace

EncryptedChunkWriter::EncryptedChunkWriter(ByteSink& w, const crypto::Aes256Gcm& gcm,
                                           ByteView baseNonce, uint32_t limit, Writing writing)
    : w_(w), gcm_(gcm), baseNonce_(copyNonce(baseNonce)), limit_(limit) {
  // A limit of 0 would never make progress; the writer is only built by our own code.
  if (limit == 0 || limit > kMaxChunkLimit) std::abort();
  const size_t frameSize = kLengthSize + limit_ + crypto::kTagSize;
  frames_[0].bytes.resize(frameSize);
  if (writing == Writing::Background) {
    frames_[1].bytes.resize(frameSize);
    worker_ = std::make_unique<TaskQueue>(1, 1);
  }
}

EncryptedChunkWriter::~EncryptedChunkWriter() = default;

Status EncryptedChunkWriter::write(const uint8_t* p, size_t n) {
  if (closed_) return Error::format("writer closed");
  while (n > 0) {
    Frame& f = frames_[current_];
    const size_t take = std::min(n, limit_ - f.fill);
    std::memcpy(f.plain() + f.fill, p, take);
    f.fill += take;
    p += take;
    n -= take;
    // A full chunk goes at once: it is sealed the same whether it is the last one or not.
    if (f.fill == limit_) ZV_TRY(submit());
  }
  if (failure_) return *failure_;
  return ok();
}

Result<size_t> EncryptedChunkWriter::writeFrom(ByteSource& src, size_t n) {
  if (closed_) return Error::format("writer closed");
  if (failure_) return *failure_;
  Frame& f = frames_[current_];
  ZV_ASSIGN_OR_RETURN(const size_t got, src.read(f.plain() + f.fill, std::min(n, limit_ - f.fill)));
  f.fill += got;
  if (f.fill == limit_) ZV_TRY(submit());
  return got;
}

Status EncryptedChunkWriter::close() {
  if (closed_) return ok();
  if (frames_[current_].fill > 0) ZV_TRY(submit());
  // The terminator seals no plaintext.
  ZV_TRY(submit());
  if (worker_) ZV_TRY(worker_->wait());
  if (failure_) return *failure_;
  closed_ = true;
  return ok();
}

Status EncryptedChunkWriter::submit() {
  Frame& f = frames_[current_];
  if (failure_) return *failure_;
  if (Status s = seal(f, counter_++); !s) {
    failure_ = s.error();
    return s;
  }
  if (!worker_) {
    Status s = writeFrame(f);
    if (!s) failure_ = s.error();
    return s;
  }
  // post() waits until the other frame is written, so it is free once this returns.
  if (Status s = worker_->post([this, &f] { return writeFrame(f); }); !s) {
    failure_ = s.error();
    return s;
  }
  current_ ^= 1;
  return ok();
}

Status EncryptedChunkWriter::seal(Frame& frame, uint64_t counter) {
  const uint32_t n = static_cast<uint32_t>(frame.fill);
  const ChunkBinding b = bindChunk(baseNonce_, counter, n);
  putLE32(frame.bytes.data(), n);
  return gcm_.seal(b.nonce, ByteView(frame.plain(), n), b.aad, frame.plain());
}

Status EncryptedChunkWriter::writeFrame(Frame& frame) {
  ZV_TRY(w_.write(frame.bytes.data(), kLengthSize + frame.fill + crypto::kTagSize));
  frame.fill = 0;
  ++written_;
  return ok();
}

EncryptedChunkReader::EncryptedChunkReader(ByteSource& r, const crypto::Aes256Gcm& gcm,
                                           ByteView baseNonce, uint32_t limit, Reading reading)
    : r_(r), gcm_(gcm), baseNonce_(copyNonce(baseNonce)), limit_(limit) {
  if (reading == Reading::Background) worker_ = std::make_unique<TaskQueue>(1, 1);
}

// The worker goes before the slots it may still be filling.
EncryptedChunkReader::~EncryptedChunkReader() { worker_.reset(); }

Result<size_t> EncryptedChunkReader::read(uint8_t* p, size_t n) {
  if (worker_) return readAhead(p, n);
  if (bufPos_ == buf_.size()) {
    if (eof_) return Error::endOfStream();
    ZV_ASSIGN_OR_RETURN(const size_t direct, loadChunk(p, n));
    if (eof_) return Error::endOfStream();
    if (direct > 0) return direct;
  }
  // A single read never spans two chunks: the next one is loaded only when asked for.
  size_t k = std::min(n, buf_.size() - bufPos_);
  std::memcpy(p, buf_.data() + bufPos_, k);
  bufPos_ += k;
  return k;
}

Result<size_t> EncryptedChunkReader::readAhead(uint8_t* p, size_t n) {
  Ahead* slot = &ahead_[current_];
  if (!started_ || aheadPos_ == slot->n) {
    if (eof_) return Error::endOfStream();
    if (!started_) {
      started_ = true;
      ZV_TRY(worker_->post([this] { return loadAhead(ahead_[1], 0); }));
    }
    // The next chunk, or the failure that stopped it, in stream order: everything before
    // it was handed out already.
    ZV_TRY(worker_->wait());
    current_ ^= 1;
    slot = &ahead_[current_];
    aheadPos_ = 0;
    if (slot->n == 0) {
      eof_ = true;
      return Error::endOfStream();
    }
    Ahead& behind = ahead_[current_ ^ 1];
    const uint64_t counter = ++counter_;
    ZV_TRY(worker_->post([this, &behind, counter] { return loadAhead(behind, counter); }));
  }
  const size_t k = std::min(n, slot->n - aheadPos_);
  std::memcpy(p, slot->bytes.data() + aheadPos_, k);
  aheadPos_ += k;
  return k;
}

Status EncryptedChunkReader::loadAhead(Ahead& slot, uint64_t counter) {
  uint8_t len[kLengthSize];
  ZV_TRY(readFull(r_, len, sizeof len));
  const uint32_t n = getLE32(len);
  if (n > limit_ || n > kMaxChunkLimit) return Error::format("bad chunk size");
  const size_t sealedSize = size_t{n} + crypto::kTagSize;
  if (slot.bytes.size() < sealedSize) slot.bytes.resize(sealedSize);
  ZV_TRY(readSealed(slot.bytes.data(), sealedSize));
  const ChunkBinding b = bindChunk(baseNonce_, counter, n);
  ZV_TRY(gcm_.open(b.nonce, ByteView(slot.bytes.data(), sealedSize), b.aad, slot.bytes.data()));
  slot.n = n;
  return ok();
}

Status EncryptedChunkReader::readSealed(uint8_t* into, size_t sealedSize) {
  // The length field promised this frame; its absence is never a clean end.
  return readPromised(r_, into, sealedSize);
}

Result<size_t> EncryptedChunkReader::loadChunk(uint8_t* direct, size_t capacity) {
  uint8_t len[kLengthSize];
  // A source that ends exactly here ends the stream cleanly, like the terminator; the
  // archive inside has its own end marker that must have come before.
  ZV_TRY(readFull(r_, len, sizeof len));
  const uint32_t n = getLE32(len);
  // The length is checked before anything is allocated for it: the reader never holds
  // more than one chunk of the largest size a vault header may declare.
  if (n > limit_ || n > kMaxChunkLimit) return Error::format("bad chunk size");
  const size_t sealedSize = size_t{n} + crypto::kTagSize;
  const auto readBody = [&](uint8_t* into) { return readSealed(into, sealedSize); };
  const ChunkBinding b = bindChunk(baseNonce_, counter_, n);
  // The cipher yields exactly sealed size - tag = n bytes, so the plaintext length always
  // matches the length field here.
  if (n > 0 && sealedSize <= capacity) {
    // The caller's memory holds the whole frame: it is read there and opened in place, so
    // the chunk is copied once, out of the source, and never again. On a failed tag the
    // cipher wipes the plaintext it wrote.
    ZV_TRY(readBody(direct));
    ZV_TRY(gcm_.open(b.nonce, ByteView(direct, sealedSize), b.aad, direct));
    ++counter_;
    return size_t{n};
  }
  sealed_.resize(sealedSize);
  ZV_TRY(readBody(sealed_.data()));
  if (n > 0 && n <= capacity) {
    // The caller takes the whole chunk: it is opened straight into the caller's memory,
    // saving a copy. On a failed tag the cipher wipes what it wrote.
    ZV_TRY(gcm_.open(b.nonce, sealed_, b.aad, direct));
    ++counter_;
    return size_t{n};
  }
  buf_.resize(n);
  bufPos_ = n;  // nothing to hand out until the chunk has verified
  ZV_TRY(gcm_.open(b.nonce, sealed_, b.aad, buf_.data()));
  ++counter_;
  bufPos_ = 0;
  if (n == 0) eof_ = true;
  return size_t{0};
}

}  // namespace zv
