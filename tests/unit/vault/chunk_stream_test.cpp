#include "vault/chunk_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/endian.h"

namespace zv {
namespace {

constexpr uint32_t kMiB = 1048576;

Bytes pattern(size_t n, uint8_t seed = 1) {
  Bytes b(n);
  uint32_t x = seed * 2654435761u + 1;
  for (auto& c : b) {
    x = x * 1103515245u + 12345u;
    c = static_cast<uint8_t>(x >> 16);
  }
  return b;
}

struct Keyed {
  Bytes key = pattern(32, 7);
  Bytes nonce = pattern(12, 9);
  crypto::Aes256Gcm gcm = crypto::Aes256Gcm::create(key).value();
};

// The frame layout written out by hand, independently of the writer: length, then the
// AES-GCM output under nonce = base[0..4) + counter and AAD = "ZVGO2" + counter + length.
Bytes sealFrame(const Keyed& k, uint64_t counter, ByteView plain) {
  uint8_t nonce[12];
  std::memcpy(nonce, k.nonce.data(), 4);
  putLE64(nonce + 4, counter);
  uint8_t aad[17] = {'Z', 'V', 'G', 'O', '2'};
  putLE64(aad + 5, counter);
  putLE32(aad + 13, static_cast<uint32_t>(plain.size()));
  Bytes frame(4 + plain.size() + 16);
  putLE32(frame.data(), static_cast<uint32_t>(plain.size()));
  EXPECT_TRUE(k.gcm.seal(nonce, plain, aad, frame.data() + 4));
  return frame;
}

Bytes writeStream(const Keyed& k, ByteView plain, uint32_t limit, size_t step) {
  MemorySink sink;
  EncryptedChunkWriter w(sink, k.gcm, k.nonce, limit);
  for (size_t off = 0; off < plain.size(); off += step) {
    EXPECT_TRUE(w.write(plain.subspan(off, std::min(step, plain.size() - off))));
  }
  EXPECT_TRUE(w.close());
  return sink.data;
}

// Reads to the end; returns the plaintext and the error that ended the read.
struct ReadAll {
  Bytes plain;
  std::optional<Error> end;
};
ReadAll readAllOnce(const Keyed& k, ByteView stream, uint32_t limit, size_t step,
                    EncryptedChunkReader::Reading reading, size_t* consumed) {
  MemorySource src(stream);
  ReadAll out;
  {
    EncryptedChunkReader r(src, k.gcm, k.nonce, limit, reading);
    Bytes buf(step);
    for (;;) {
      auto n = r.read(buf.data(), buf.size());
      if (!n) {
        out.end = n.error();
        break;
      }
      out.plain.insert(out.plain.end(), buf.begin(), buf.begin() + *n);
    }
  }
  if (consumed) *consumed = src.position();
  return out;
}

// Every stream is read twice: chunk by chunk as asked for, and with the next chunk read and
// opened on another thread. Both must hand out the same bytes and end the same way.
ReadAll readAll(const Keyed& k, ByteView stream, uint32_t limit, size_t step = 4096,
                size_t* consumed = nullptr) {
  using Reading = EncryptedChunkReader::Reading;
  ReadAll inlined = readAllOnce(k, stream, limit, step, Reading::Inline, consumed);
  ReadAll ahead = readAllOnce(k, stream, limit, step, Reading::Background, nullptr);
  EXPECT_TRUE(ahead.plain == inlined.plain);
  EXPECT_EQ(ahead.end.has_value(), inlined.end.has_value());
  if (ahead.end && inlined.end) {
    EXPECT_EQ(ahead.end->kind(), inlined.end->kind());
    EXPECT_EQ(ahead.end->text(), inlined.end->text());
  }
  return inlined;
}

// Splits a well-formed stream into its frames.
std::vector<Bytes> frames(ByteView s) {
  std::vector<Bytes> out;
  size_t off = 0;
  while (off < s.size()) {
    size_t len = 4 + getLE32(s.data() + off) + 16;
    out.emplace_back(s.begin() + off, s.begin() + off + len);
    off += len;
  }
  return out;
}

Bytes join(const std::vector<Bytes>& fs) {
  Bytes out;
  for (const auto& f : fs) out.insert(out.end(), f.begin(), f.end());
  return out;
}

TEST(ChunkStream, FramingByLengthAndWriteStep) {
  Keyed k;
  struct Case {
    uint32_t limit;
    size_t length;
  };
  const Case cases[] = {
      {kMiB, 0}, {kMiB, kMiB}, {kMiB, kMiB + 1}, {kMiB, 3 * kMiB + 5},
      {16, 0},   {16, 1},      {16, 16},         {16, 17},        {16, 3 * 16 + 5},
  };
  const size_t steps[] = {1, 7, 4096, 65539, kMiB, kMiB + 1, SIZE_MAX};
  for (const Case& c : cases) {
    const Bytes plain = pattern(c.length);
    const size_t dataFrames = (c.length + c.limit - 1) / c.limit;
    // The stream written by hand: full chunks, the remainder, then the terminator.
    Bytes expected;
    for (size_t i = 0; i < dataFrames; ++i) {
      size_t off = i * c.limit;
      Bytes f = sealFrame(k, i, ByteView(plain).subspan(off, std::min<size_t>(c.limit, c.length - off)));
      expected.insert(expected.end(), f.begin(), f.end());
    }
    Bytes term = sealFrame(k, dataFrames, {});
    expected.insert(expected.end(), term.begin(), term.end());

    using Writing = EncryptedChunkWriter::Writing;
    for (Writing writing : {Writing::Inline, Writing::Background}) {
      for (size_t step : steps) {
        if (step == 1 && c.length > 4096) continue;  // byte-wise writes only where it stays quick
        // The plain bytes come from a source (read straight into the chunk) at one step.
        const bool fromSource = step == 65539;
        SCOPED_TRACE("limit " + std::to_string(c.limit) + " length " + std::to_string(c.length) +
                     " step " + std::to_string(step) +
                     (writing == Writing::Background ? " written in the background" : " written inline"));
        MemorySink sink;
        EncryptedChunkWriter w(sink, k.gcm, k.nonce, c.limit, writing);
        MemorySource source(plain);
        for (size_t off = 0; off < plain.size();) {
          const size_t n = std::min(step, plain.size() - off);
          if (fromSource) {
            auto got = w.writeFrom(source, n);
            ASSERT_TRUE(got);
            off += *got;
          } else {
            ASSERT_TRUE(w.write(ByteView(plain).subspan(off, n)));
            off += n;
          }
        }
        // Inline, every full chunk is out as soon as it is full.
        if (writing == Writing::Inline) {
          EXPECT_EQ(sink.data.size(), c.length / c.limit * (4 + c.limit + 16));
        }
        ASSERT_TRUE(w.close());
        EXPECT_EQ(w.counter(), dataFrames + 1);
        EXPECT_TRUE(sink.data == expected);
        if (step == 4096 || step == SIZE_MAX) {
          ReadAll back = readAll(k, sink.data, c.limit, step == SIZE_MAX ? 3 * kMiB : step);
          EXPECT_TRUE(back.plain == plain);
          ASSERT_TRUE(back.end);
          EXPECT_EQ(back.end->kind(), ErrorKind::EndOfStream);
        }
      }
    }
  }
}

TEST(ChunkStream, CloseTwiceAndWriteAfterClose) {
  Keyed k;
  MemorySink sink;
  EncryptedChunkWriter w(sink, k.gcm, k.nonce, 16);
  ASSERT_TRUE(w.write(pattern(5)));
  ASSERT_TRUE(w.close());
  const Bytes once = sink.data;
  ASSERT_TRUE(w.close());
  EXPECT_TRUE(sink.data == once);
  Status st = w.write(pattern(3));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "writer closed");
  EXPECT_TRUE(sink.data == once);
  EXPECT_EQ(readAll(k, sink.data, 16).plain, pattern(5));
}

// Fails the write with the given index (0-based) and succeeds otherwise.
class FailingSink final : public ByteSink {
 public:
  explicit FailingSink(int failAt) : failAt_(failAt) {}
  Status write(const uint8_t* p, size_t n) override {
    if (calls_++ == failAt_) return Error::system("disk full");
    return ok();
  }

 private:
  int failAt_;
  int calls_ = 0;
};

TEST(ChunkStream, AFailedWriteEndsTheStream) {
  Keyed k;
  using Writing = EncryptedChunkWriter::Writing;
  for (Writing writing : {Writing::Inline, Writing::Background}) {
    for (int failAt : {0, 1, 2}) {  // the first data frame, the second (partial) one, the terminator
      SCOPED_TRACE("write " + std::to_string(failAt));
      FailingSink sink(failAt);
      EncryptedChunkWriter w(sink, k.gcm, k.nonce, 16, writing);
      Status st = w.write(pattern(21));
      if (st) st = w.close();
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().text(), "disk full");
      EXPECT_EQ(w.counter(), static_cast<uint64_t>(failAt));  // the frames before it
      // Nothing more goes out after the failure, and it is what every call reports.
      Status again = w.write(pattern(1));
      if (again) again = w.close();
      ASSERT_FALSE(again);
      EXPECT_EQ(again.error().text(), "disk full");
      EXPECT_EQ(w.counter(), static_cast<uint64_t>(failAt));
    }
  }
}

TEST(ChunkStream, ReadNeverSpansChunks) {
  Keyed k;
  Bytes s = writeStream(k, pattern(40), 16, 40);
  MemorySource src(s);
  EncryptedChunkReader r(src, k.gcm, k.nonce, 16);
  uint8_t buf[100];
  std::vector<size_t> got;
  for (size_t want : {10, 100, 100, 3, 100, 100}) {
    auto n = r.read(buf, want);
    if (!n) {
      EXPECT_EQ(n.error().kind(), ErrorKind::EndOfStream);
      got.push_back(0);
      continue;
    }
    got.push_back(*n);
  }
  EXPECT_EQ(got, (std::vector<size_t>{10, 6, 16, 3, 5, 0}));
}

TEST(ChunkStream, FramesOutOfPlaceFailAuthentication) {
  Keyed k;
  const Bytes plain = pattern(16 * 4 + 5);
  const auto fr = frames(writeStream(k, plain, 16, plain.size()));
  ASSERT_EQ(fr.size(), 6u);
  struct Case {
    const char* name;
    std::vector<size_t> order;  // frame indexes, in the order they are put in the stream
    size_t goodBytes;           // plaintext delivered before the first frame out of place
  };
  const Case cases[] = {
      {"swapped", {0, 2, 1, 3, 4, 5}, 16},
      {"repeated", {0, 1, 1, 2, 3, 4, 5}, 32},
      {"dropped", {0, 2, 3, 4, 5}, 16},
      {"terminator first", {5, 0, 1, 2, 3, 4}, 0},
      {"short chunk moved", {0, 1, 2, 4, 3, 5}, 48},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Bytes> reordered;
    for (size_t i : c.order) reordered.push_back(fr[i]);
    ReadAll r = readAll(k, join(reordered), 16);
    EXPECT_EQ(r.plain.size(), c.goodBytes);
    ASSERT_TRUE(r.end);
    EXPECT_EQ(r.end->kind(), ErrorKind::Authentication);
  }
}

TEST(ChunkStream, WrongKeyOrNonceFailsAuthentication) {
  Keyed k;
  const Bytes s = writeStream(k, pattern(20), 16, 20);
  Keyed other;
  other.key[0] ^= 1;
  other.gcm = crypto::Aes256Gcm::create(other.key).value();
  Keyed otherNonce;
  otherNonce.nonce[3] ^= 1;
  for (const Keyed* reader : {&other, &otherNonce}) {
    ReadAll r = readAll(*reader, s, 16);
    EXPECT_TRUE(r.plain.empty());
    ASSERT_TRUE(r.end);
    EXPECT_EQ(r.end->kind(), ErrorKind::Authentication);
  }
  // Bytes 4-11 of the base nonce take no part: the counter replaces them.
  Keyed tail;
  tail.nonce[4] ^= 1;
  tail.nonce[11] ^= 1;
  EXPECT_EQ(readAll(tail, s, 16).plain, pattern(20));
}

TEST(ChunkStream, AlteredBytesAreRefused) {
  Keyed k;
  const Bytes s = writeStream(k, pattern(20), 16, 20);  // frames: 16 at 0, 4 at 36, terminator at 60
  // Every single byte of the stream, flipped, must stop the reader before it hands on
  // the plaintext of the frame it belongs to.
  for (size_t pos = 0; pos < s.size(); ++pos) {
    SCOPED_TRACE("byte " + std::to_string(pos));
    Bytes bad = s;
    bad[pos] ^= 0x01;
    ReadAll r = readAll(k, bad, 16);
    const size_t frameStart = pos < 36 ? 0 : pos < 60 ? 36 : 60;
    EXPECT_EQ(r.plain.size(), frameStart == 0 ? 0u : frameStart == 36 ? 16u : 20u);
    ASSERT_TRUE(r.end);
    if (pos < frameStart + 4) {
      const uint32_t n = getLE32(bad.data() + frameStart);
      if (n > 16) {
        EXPECT_EQ(r.end->text(), "bad chunk size");
      } else if (frameStart + 4 + n + 16 > bad.size()) {
        EXPECT_EQ(r.end->kind(), ErrorKind::UnexpectedEnd);
      } else {
        EXPECT_EQ(r.end->kind(), ErrorKind::Authentication);
      }
    } else {
      EXPECT_EQ(r.end->kind(), ErrorKind::Authentication) << r.end->text();
    }
  }
}

TEST(ChunkStream, LengthAboveLimitReadsNothingMore) {
  Keyed k;
  Bytes s = writeStream(k, pattern(16), 16, 16);
  putLE32(s.data(), 17);
  size_t consumed = 0;
  ReadAll r = readAll(k, s, 16, 4096, &consumed);
  ASSERT_TRUE(r.end);
  EXPECT_EQ(r.end->text(), "bad chunk size");
  EXPECT_EQ(consumed, 4u);
  // A reader with a smaller limit than the writer's refuses the first full frame.
  EXPECT_EQ(readAll(k, writeStream(k, pattern(kMiB), kMiB, kMiB), kMiB - 1).end->text(),
            "bad chunk size");
}

TEST(ChunkStream, TruncationEndsCleanlyOnlyAtFrameBoundaries) {
  Keyed k;
  const Bytes plain = pattern(20);
  const Bytes s = writeStream(k, plain, 16, 20);
  // Frame boundaries at 0, 36 and 60 (before the terminator); the full stream is 80 bytes.
  for (size_t cut = 0; cut < s.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    ReadAll r = readAll(k, ByteView(s).first(cut), 16);
    ASSERT_TRUE(r.end);
    if (cut == 0 || cut == 36 || cut == 60) {
      EXPECT_EQ(r.end->kind(), ErrorKind::EndOfStream);
      EXPECT_EQ(r.plain, Bytes(plain.begin(), plain.begin() + (cut == 0 ? 0 : cut == 36 ? 16 : 20)));
    } else {
      EXPECT_EQ(r.end->kind(), ErrorKind::UnexpectedEnd);
    }
  }
}

TEST(ChunkStream, BytesAfterTerminatorAreNeverRead) {
  Keyed k;
  Bytes s = writeStream(k, pattern(20), 16, 20);
  const size_t streamSize = s.size();
  s.insert(s.end(), {0xff, 0xff, 0xff, 0xff, 1, 2, 3});
  MemorySource src(s);
  EncryptedChunkReader r(src, k.gcm, k.nonce, 16);
  uint8_t buf[64];
  size_t total = 0;
  for (int i = 0; i < 5; ++i) {
    auto n = r.read(buf, sizeof buf);
    if (n) {
      total += *n;
    } else {
      EXPECT_EQ(n.error().kind(), ErrorKind::EndOfStream);
    }
  }
  EXPECT_EQ(total, 20u);
  EXPECT_EQ(src.position(), streamSize);
}

TEST(ChunkStream, EqualPlaintextEncryptsDifferently) {
  Keyed k;
  const Bytes plain(32, 0xAB);  // two equal chunks of 16
  const auto fr = frames(writeStream(k, plain, 16, 32));
  EXPECT_FALSE(std::equal(fr[0].begin() + 4, fr[0].end(), fr[1].begin() + 4));
  Keyed other;
  other.nonce[0] ^= 1;
  EXPECT_NE(writeStream(k, plain, 16, 32), writeStream(other, plain, 16, 32));
}

}  // namespace
}  // namespace zv
