// Throughput of the chunked stream against the bare cipher, and of the password derivation
// against the backend's own call. The stream should cost little beyond AES-GCM itself
// (target: at least 0.9x the raw seal/open rate) and hold one chunk in memory whatever the
// length; the derivation wrapper should add nothing (target: within 1.05x).
//
//   stream_bench [MiB]     (default 256)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>

#include "base/endian.h"
#include "crypto/crypto.h"
#include "vault/chunk_stream.h"

#ifdef _WIN32
#include <windows.h>
#include <bcrypt.h>
#include <psapi.h>
#else
#include <openssl/evp.h>
#include <sys/resource.h>
#endif

namespace {

using namespace zv;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kChunk = 1048576;
constexpr int kRepeats = 5;

[[noreturn]] void die(const char* what, const std::string& why = {}) {
  std::fprintf(stderr, "stream_bench: %s %s\n", what, why.c_str());
  std::exit(1);
}

void check(const Status& s, const char* what) {
  if (!s) die(what, s.error().text());
}

double seconds(const std::function<void()>& run) {
  auto t0 = Clock::now();
  run();
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Best of kRepeats runs of each, in seconds. The two runs alternate, so that a busy
// machine slows both alike instead of whichever happened to run first.
std::pair<double, double> bestOfPair(const std::function<void()>& a, const std::function<void()>& b) {
  double ba = 1e30, bb = 1e30;
  for (int i = 0; i < kRepeats; ++i) {
    ba = std::min(ba, seconds(a));
    bb = std::min(bb, seconds(b));
  }
  return {ba, bb};
}

double peakRssMiB() {
#ifdef _WIN32
  PROCESS_MEMORY_COUNTERS pmc{};
  GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof pmc);
  return static_cast<double>(pmc.PeakWorkingSetSize) / 1048576.0;
#else
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_maxrss) / 1024.0;  // kilobytes on Linux
#endif
}

// Counts what it is given and keeps nothing, so the writer is measured alone.
class CountingSink final : public ByteSink {
 public:
  Status write(const uint8_t*, size_t n) override {
    count += n;
    return ok();
  }
  uint64_t count = 0;
};

// Keeps what it is given; used once to prepare the stream the reader consumes.
class PreparedSink final : public ByteSink {
 public:
  explicit PreparedSink(size_t capacity) { data.reserve(capacity); }
  Status write(const uint8_t* p, size_t n) override {
    data.insert(data.end(), p, p + n);
    return ok();
  }
  Bytes data;
};

void chunkBinding(const Bytes& base, uint64_t counter, uint32_t n, uint8_t* nonce, uint8_t* aad) {
  std::memcpy(nonce, base.data(), 4);
  putLE64(nonce + 4, counter);
  std::memcpy(aad, "ZVGO2", 5);
  putLE64(aad + 5, counter);
  putLE32(aad + 13, n);
}

SecureBytes backendPbkdf2(std::string_view password, ByteView salt, uint32_t iterations) {
  SecureBytes out(32);
#ifdef _WIN32
  BCRYPT_ALG_HANDLE alg = nullptr;
  if (BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, nullptr, BCRYPT_ALG_HANDLE_HMAC_FLAG) < 0) {
    die("BCryptOpenAlgorithmProvider");
  }
  NTSTATUS s = BCryptDeriveKeyPBKDF2(alg, reinterpret_cast<PUCHAR>(const_cast<char*>(password.data())),
                                     static_cast<ULONG>(password.size()), const_cast<PUCHAR>(salt.data()),
                                     static_cast<ULONG>(salt.size()), iterations, out.data(),
                                     static_cast<ULONG>(out.size()), 0);
  BCryptCloseAlgorithmProvider(alg, 0);
  if (s < 0) die("BCryptDeriveKeyPBKDF2");
#else
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                        static_cast<int>(salt.size()), static_cast<int>(iterations), EVP_sha256(),
                        static_cast<int>(out.size()), out.data()) != 1) {
    die("PKCS5_PBKDF2_HMAC");
  }
#endif
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 256;
  if (mib == 0) die("size must be at least 1 MiB");
  const double total = static_cast<double>(mib) * kChunk;
  auto mbps = [&](double s) { return total / s / 1e6; };

  Bytes key(32), nonce(12), plain(kChunk);
  crypto::randomBytes(key.data(), key.size());
  crypto::randomBytes(nonce.data(), nonce.size());
  crypto::randomBytes(plain.data(), plain.size());
  auto gcmResult = crypto::Aes256Gcm::create(key);
  if (!gcmResult) die("key", gcmResult.error().text());
  const crypto::Aes256Gcm gcm = std::move(gcmResult).value();

  // Sealing: the writer into a sink that keeps nothing, against the cipher alone.
  Bytes sealed(kChunk + crypto::kTagSize);
  const auto [rawSeal, streamSeal] = bestOfPair([&] {
    uint8_t n[12], aad[17];
    for (size_t i = 0; i < mib; ++i) {
      chunkBinding(nonce, i, kChunk, n, aad);
      check(gcm.seal(n, plain, aad, sealed.data()), "seal");
    }
  }, [&] {
    CountingSink sink;
    EncryptedChunkWriter w(sink, gcm, nonce, kChunk);
    for (size_t i = 0; i < mib; ++i) check(w.write(plain), "write");
    check(w.close(), "close");
    if (sink.count != mib * (4 + kChunk + crypto::kTagSize) + 20) die("unexpected stream length");
  });
  const double rssAfterWrite = peakRssMiB();

  // Opening: the reader over a prepared stream, against the cipher on the same frames.
  PreparedSink prepared(mib * (4 + kChunk + crypto::kTagSize) + 20);
  {
    EncryptedChunkWriter w(prepared, gcm, nonce, kChunk);
    for (size_t i = 0; i < mib; ++i) check(w.write(plain), "write");
    check(w.close(), "close");
  }
  // Room for a whole sealed chunk, as the archive reader gives it when restoring: the
  // stream then opens each chunk in place.
  Bytes out(kChunk + crypto::kTagSize);
  const double rssBeforeRead = peakRssMiB();
  const auto [rawOpen, streamOpen] = bestOfPair([&] {
    uint8_t n[12], aad[17];
    for (size_t i = 0; i < mib; ++i) {
      chunkBinding(nonce, i, kChunk, n, aad);
      const ByteView frame(prepared.data.data() + i * (4 + kChunk + crypto::kTagSize) + 4,
                           kChunk + crypto::kTagSize);
      check(gcm.open(n, frame, aad, out.data()), "open");
    }
  }, [&] {
    MemorySource src(prepared.data);
    EncryptedChunkReader r(src, gcm, nonce, kChunk);
    uint64_t got = 0;
    for (;;) {
      auto n = r.read(out.data(), out.size());
      if (!n) {
        if (!n.error().is(ErrorKind::EndOfStream)) die("read", n.error().text());
        break;
      }
      got += *n;
    }
    if (got != mib * kChunk) die("unexpected plaintext length");
  });
  const double rssAfterRead = peakRssMiB();

  // Derivation: the program's call against the backend's own.
  Bytes salt(16);
  crypto::randomBytes(salt.data(), salt.size());
  const uint32_t iterations = 180000;
  SecureBytes a, b;
  const auto [oursKdf, backendKdf] =
      bestOfPair([&] { a = crypto::pbkdf2SHA256("correct horse", salt, iterations, 32); },
                 [&] { b = backendPbkdf2("correct horse", salt, iterations); });
  if (a != b) die("derivations differ");

  std::printf("stream of %zu MiB in 1 MiB chunks, best of %d\n", mib, kRepeats);
  std::printf("  seal  raw    %8.1f MB/s\n", mbps(rawSeal));
  std::printf("  seal  stream %8.1f MB/s   ratio %.3f (target >= 0.9)\n", mbps(streamSeal), rawSeal / streamSeal);
  std::printf("  open  raw    %8.1f MB/s\n", mbps(rawOpen));
  std::printf("  open  stream %8.1f MB/s   ratio %.3f (target >= 0.9)\n", mbps(streamOpen), rawOpen / streamOpen);
  std::printf("pbkdf2-sha256 x %u\n", iterations);
  std::printf("  ours    %.4f s\n  backend %.4f s   ratio %.3f (target <= 1.05)\n", oursKdf, backendKdf,
              oursKdf / backendKdf);
  std::printf("peak RSS\n  after writing         %7.1f MiB (no stream kept)\n", rssAfterWrite);
  std::printf("  before reading        %7.1f MiB (prepared stream of %zu MiB held)\n", rssBeforeRead, mib);
  std::printf("  after reading         %7.1f MiB (reader's own: %.1f MiB)\n", rssAfterRead,
              rssAfterRead - rssBeforeRead);
  return 0;
}
