// The chunk reader on arbitrary frames, and the writer and reader together on arbitrary
// plaintext. First input byte: the mode (even: frames, odd: round trip); second: the chunk
// limit (1 to 256, small so that inputs span many chunks); the rest is the payload.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/io.h"
#include "crypto/crypto.h"
#include "vault/chunk_stream.h"

namespace {

const zv::crypto::Aes256Gcm& cipher() {
  static const uint8_t key[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                  17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
  static const zv::crypto::Aes256Gcm gcm = zv::crypto::Aes256Gcm::create(key).value();
  return gcm;
}
const uint8_t kNonce[12] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2};

// Reads everything in pieces whose sizes cycle through `steps`; returns the error that ended it.
zv::Error readAll(zv::ByteSource& src, zv::Bytes& out, zv::ByteView steps) {
  uint8_t buf[300];
  for (size_t i = 0;; ++i) {
    const size_t want = steps.empty() ? sizeof buf : 1 + steps[i % steps.size()];
    auto r = src.read(buf, want);
    if (!r) return r.error();
    if (*r == 0 || *r > want) __builtin_trap();
    out.insert(out.end(), buf, buf + *r);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const bool roundTrip = data[0] & 1;
  const uint32_t limit = 1 + data[1];
  const zv::ByteView payload(data + 2, size - 2);

  if (!roundTrip) {
    zv::MemorySource src(payload);
    zv::EncryptedChunkReader reader(src, cipher(), kNonce, limit);
    zv::Bytes out;
    (void)readAll(reader, out, {});
    // Every plaintext byte came out of a frame of the input, which costs 20 bytes more.
    if (out.size() > payload.size()) __builtin_trap();
    return 0;
  }

  zv::MemorySink sink;
  {
    zv::EncryptedChunkWriter writer(sink, cipher(), kNonce, limit);
    // The payload is written in pieces whose sizes come from its own bytes.
    size_t off = 0;
    while (off < payload.size()) {
      const size_t n = std::min<size_t>(payload.size() - off, 1 + payload[off] % 97);
      if (!writer.write(payload.data() + off, n)) __builtin_trap();
      off += n;
    }
    if (!writer.close() || !writer.close()) __builtin_trap();
    // Closed for good: a further write fails.
    if (!payload.empty() && writer.write(payload.data(), 1)) __builtin_trap();
  }
  zv::MemorySource src(sink.data);
  zv::EncryptedChunkReader reader(src, cipher(), kNonce, limit);
  zv::Bytes out;
  const zv::Error end = readAll(reader, out, payload);
  if (!end.is(zv::ErrorKind::EndOfStream)) __builtin_trap();
  if (out.size() != payload.size() || !std::equal(out.begin(), out.end(), payload.begin())) {
    __builtin_trap();
  }
  return 0;
}
