/*
 * Builds exact-count reads and a one-shot transfer on top of ByteSource::read, which may return
 * fewer bytes than asked. readFull loops until n bytes arrive, and readPromised and copyExactly
 * treat any early end as unexpectedEnd. MemorySource serves a fixed view, advancing pos_ by each
 * copy.
 */
#include "base/io.h"

#include <algorithm>
#include <cstring>

namespace zv {

Status readFull(ByteSource& src, uint8_t* p, size_t n) {
  size_t got = 0;
  while (got < n) {
    auto r = src.read(p + got, n - got);
    if (!r) {
      // Ending before the first byte is a clean end the caller may accept; ending partway means
      // something was cut short.
      if (r.error().is(ErrorKind::EndOfStream) && got > 0) return Error::unexpectedEnd();
      return r.error();
    }
    got += *r;
  }
  return ok();
}

Result<size_t> ByteSink::writeFrom(ByteSource& src, size_t n) {
  uint8_t buffer[16384];
  // At most 16384 bytes move per call, even for a larger n, so callers loop.
  ZV_ASSIGN_OR_RETURN(const size_t got, src.read(buffer, std::min(n, sizeof buffer)));
  ZV_TRY(write(buffer, got));
  return got;
}

Status readPromised(ByteSource& src, uint8_t* p, size_t n) {
  Status s = readFull(src, p, n);
  if (!s && s.error().is(ErrorKind::EndOfStream)) return Error::unexpectedEnd();
  return s;
}

Status copyExactly(ByteSource& src, ByteSink& dst, uint64_t n, std::span<uint8_t> buffer) {
  while (n > 0) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(n, buffer.size()));
    auto r = src.read(buffer.data(), want);
    if (!r) {
      if (r.error().is(ErrorKind::EndOfStream)) return Error::unexpectedEnd();
      return r.error();
    }
    ZV_TRY(dst.write(buffer.data(), *r));
    n -= *r;
  }
  return ok();
}

Result<size_t> MemorySource::read(uint8_t* p, size_t n) {
  if (pos_ >= data_.size()) return Error::endOfStream();
  size_t k = std::min(n, data_.size() - pos_);
  std::memcpy(p, data_.data() + pos_, k);
  pos_ += k;
  return k;
}

}  // namespace zv
