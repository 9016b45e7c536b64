// Byte sources and sinks. Streams and readers are written against these two small
// interfaces, so they run on memory buffers in tests and on files in the program.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/bytes.h"
#include "base/result.h"

namespace zv {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to n bytes (n > 0). Returns a count >= 1, or an error; at the end of the
  // source the error is Error::endOfStream(). Never returns 0 without an error.
  virtual Result<size_t> read(uint8_t* p, size_t n) = 0;
};

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Writes all n bytes or fails.
  virtual Status write(const uint8_t* p, size_t n) = 0;
  Status write(ByteView b) { return write(b.data(), b.size()); }
  // Reads once from src, at most n bytes, and writes what came; returns the count, or
  // src's error (its end-of-stream error at its end). A sink with a buffer of its own
  // reads straight into it.
  virtual Result<size_t> writeFrom(ByteSource& src, size_t n);
};

// Reads exactly n bytes. A source that ends before the first byte gives its end-of-stream
// error unchanged; one that ends after some bytes gives Error::unexpectedEnd().
Status readFull(ByteSource& src, uint8_t* p, size_t n);
// Reads exactly n bytes that were promised: a source that ends before them, even before
// the first, gives Error::unexpectedEnd().
Status readPromised(ByteSource& src, uint8_t* p, size_t n);

// Copies exactly n bytes from src to dst through `buffer`; a source that ends early gives
// Error::unexpectedEnd().
Status copyExactly(ByteSource& src, ByteSink& dst, uint64_t n, std::span<uint8_t> buffer);

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(ByteView data) : data_(data) {}
  Result<size_t> read(uint8_t* p, size_t n) override;
  size_t position() const { return pos_; }

 private:
  ByteView data_;
  size_t pos_ = 0;
};

class MemorySink final : public ByteSink {
 public:
  Status write(const uint8_t* p, size_t n) override {
    data.insert(data.end(), p, p + n);
    return ok();
  }
  Bytes data;
};

}  // namespace zv
