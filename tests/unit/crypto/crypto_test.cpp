// Known-answer and tamper tests. The same source runs against both backends (OpenSSL on
// Linux, CNG under Wine), so any difference between them fails here first.
#include "crypto/crypto.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/encoding.h"

namespace zv::crypto {
namespace {

Bytes fromHex(std::string_view hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

Bytes repeat(uint8_t v, size_t n) { return Bytes(n, v); }

TEST(Sha256, KnownAnswers) {
  EXPECT_EQ(hexLower(sha256(asBytes("abc"))),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(hexLower(sha256({})),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// RFC 4231 test cases 1, 2, 6 and 7 (6 and 7 have a key longer than the hash block).
TEST(HmacSha256, Rfc4231) {
  struct Case {
    Bytes key;
    std::string data;
    std::string mac;
  };
  const std::vector<Case> cases = {
      {repeat(0x0b, 20), "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {Bytes{'J', 'e', 'f', 'e'}, "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {repeat(0xaa, 131), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {repeat(0xaa, 131),
       "This is a test using a larger than block-size key and a larger than block-size data. "
       "The key needs to be hashed before being used by the HMAC algorithm.",
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
      // An empty key is valid HMAC; both backends must take it without a null pointer.
      {Bytes{}, "", "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hexLower(hmacSHA256(c.key, asBytes(c.data))), c.mac) << c.data;
  }
}

TEST(Pbkdf2Sha256, KnownAnswers) {
  struct Case {
    std::string password;
    Bytes salt;
    uint32_t iterations;
    size_t length;
    std::string key;
  };
  const Bytes salt = {'s', 'a', 'l', 't'};
  const std::vector<Case> cases = {
      // RFC 7914 section 11.
      {"passwd", salt, 1, 64,
       "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
       "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"},
      {"Password", Bytes{'N', 'a', 'C', 'l'}, 80000, 64,
       "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
       "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d"},
      // A length that is not a whole number of blocks is cut from the same stream.
      {"passwd", salt, 1, 20, "55ac046e56e3089fec1691c22544b605f9418521"},
      // Empty password and empty salt are legal inputs of PBKDF2; the UTF-8 password is
      // taken as its bytes.
      {"", salt, 2, 32, "62384466264daadc4144018c6bd864648272b34da8980d31521ffcce92ae003b"},
      {"passwd", Bytes{}, 2, 32,
       "36d0f1c5b7dd9962019e836e3a92d05c0c3e643f4c633048527df912ca13b995"},
      {"\xe5\xaf\x86\xe7\xa0\x81",
       Bytes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, 1000, 32,
       "0eb776641d909d46a17f91b28d83d8c49c67a15577380da8ff711f7f4560d9bf"},
  };
  for (const auto& c : cases) {
    const SecureBytes key = pbkdf2SHA256(c.password, c.salt, c.iterations, c.length);
    EXPECT_EQ(hexLower(key), c.key) << c.password << " c=" << c.iterations;
  }
}

TEST(Pbkdf2Sha256, ZeroIterationsDeriveLikeOne) {
  const Bytes salt = {'s', 'a', 'l', 't'};
  EXPECT_EQ(hexLower(pbkdf2SHA256("passwd", salt, 0, 64)),
            hexLower(pbkdf2SHA256("passwd", salt, 1, 64)));
  EXPECT_TRUE(pbkdf2SHA256("passwd", salt, 1, 0).empty());
}

// NIST SP 800-38D / GCM submission test cases 13 to 16 (AES-256): empty plaintext, one
// zero block, four blocks, and 60 bytes with associated data.
struct GcmCase {
  const char* name;
  std::string key, nonce, plaintext, aad, sealed;
};

const GcmCase kGcmCases[] = {
    {"tc13_empty", std::string(64, '0'), std::string(24, '0'), "", "",
     "530f8afbc74536b9a963b4f1c4cb738b"},
    {"tc14_zero_block", std::string(64, '0'), std::string(24, '0'), std::string(32, '0'), "",
     "cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919"},
    {"tc15_four_blocks",
     "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308",
     "cafebabefacedbaddecaf888",
     "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
     "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255",
     "",
     "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
     "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad"
     "b094dac5d93471bdec1a502270e3cc6c"},
    {"tc16_aad",
     "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308",
     "cafebabefacedbaddecaf888",
     "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
     "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b39",
     "feedfacedeadbeeffeedfacedeadbeefabaddad2",
     "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
     "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662"
     "76fc6ece0f4e1768cddf8853bb2d551b"},
};

Aes256Gcm makeGcm(ByteView key) {
  auto gcm = Aes256Gcm::create(key);
  if (!gcm) ADD_FAILURE() << gcm.error().text();
  return std::move(gcm).value();
}

TEST(Aes256Gcm, NistVectorsSealAndOpen) {
  for (const auto& c : kGcmCases) {
    SCOPED_TRACE(c.name);
    const Aes256Gcm gcm = makeGcm(fromHex(c.key));
    const Bytes nonce = fromHex(c.nonce), plaintext = fromHex(c.plaintext), aad = fromHex(c.aad);

    Bytes sealed(plaintext.size() + kTagSize);
    ASSERT_TRUE(gcm.seal(nonce, plaintext, aad, sealed.data()));
    EXPECT_EQ(hexLower(sealed), c.sealed);

    Bytes opened(plaintext.size() + 1, 0xEE);  // one guard byte past the end
    ASSERT_TRUE(gcm.open(nonce, fromHex(c.sealed), aad, opened.data()));
    EXPECT_EQ(hexLower(ByteView(opened).first(plaintext.size())), c.plaintext);
    EXPECT_EQ(opened.back(), 0xEE);
  }
}

// Flipping any one byte of what the tag covers must fail, and the caller's buffer must not
// be left holding unverified plaintext.
TEST(Aes256Gcm, TamperedInputsFailAuthentication) {
  const GcmCase& c = kGcmCases[3];
  const Aes256Gcm gcm = makeGcm(fromHex(c.key));
  const Bytes nonce = fromHex(c.nonce), aad = fromHex(c.aad), sealed = fromHex(c.sealed);
  const size_t n = sealed.size() - kTagSize;

  enum Part { kTag, kNonce, kCiphertext, kAad };
  struct Case {
    const char* name;
    Part part;
    size_t index;
  };
  const Case cases[] = {
      {"tag first", kTag, n},          {"tag last", kTag, sealed.size() - 1},
      {"nonce first", kNonce, 0},      {"nonce last", kNonce, kNonceSize - 1},
      {"ciphertext first", kCiphertext, 0}, {"ciphertext last", kCiphertext, n - 1},
      {"aad first", kAad, 0},          {"aad last", kAad, aad.size() - 1},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    Bytes nn = nonce, ss = sealed, aa = aad;
    switch (t.part) {
      case kTag:
      case kCiphertext: ss[t.index] ^= 0x01; break;
      case kNonce: nn[t.index] ^= 0x80; break;
      case kAad: aa[t.index] ^= 0x01; break;
    }
    Bytes out(n, 0xEE);
    const Status st = gcm.open(nn, ss, aa, out.data());
    ASSERT_FALSE(st);
    EXPECT_TRUE(st.error().is(ErrorKind::Authentication));
    EXPECT_EQ(st.error().text(), "message authentication failed");
    const bool untouched = std::all_of(out.begin(), out.end(), [](uint8_t v) { return v == 0xEE; });
    const bool wiped = std::all_of(out.begin(), out.end(), [](uint8_t v) { return v == 0; });
    EXPECT_TRUE(untouched || wiped) << "unverified plaintext left in the output";
  }

  // Missing AAD, a wrong key, and input shorter than a tag fail the same way.
  Bytes out(n);
  EXPECT_TRUE(gcm.open(nonce, sealed, {}, out.data()).error().is(ErrorKind::Authentication));
  const Aes256Gcm other = makeGcm(Bytes(kKeySize, 7));
  EXPECT_TRUE(other.open(nonce, sealed, aad, out.data()).error().is(ErrorKind::Authentication));
  for (size_t len : {size_t{0}, size_t{1}, kTagSize - 1}) {
    const Status st = gcm.open(nonce, ByteView(sealed).first(len), aad, out.data());
    ASSERT_FALSE(st);
    EXPECT_TRUE(st.error().is(ErrorKind::Authentication)) << len;
  }

  // A failed open leaves the object usable: the next message is not affected by it.
  ASSERT_TRUE(gcm.open(nonce, sealed, aad, out.data()));
  EXPECT_EQ(hexLower(out), c.plaintext);
}

// Opening in place: the plaintext overwrites the ciphertext it came from, and a failed
// tag leaves no plaintext there either.
TEST(Aes256Gcm, OpensInPlace) {
  const Aes256Gcm gcm = makeGcm(Bytes(kKeySize, 9));
  const Bytes nonce(kNonceSize, 1), aad = {1, 2, 3};
  Bytes plain(100000);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i * 7);
  Bytes sealed(plain.size() + kTagSize);
  ASSERT_TRUE(gcm.seal(nonce, plain, aad, sealed.data()));

  Bytes buf = sealed;
  ASSERT_TRUE(gcm.open(nonce, buf, aad, buf.data()));
  EXPECT_TRUE(std::equal(plain.begin(), plain.end(), buf.begin()));

  buf = sealed;
  buf.back() ^= 1;
  ASSERT_FALSE(gcm.open(nonce, buf, aad, buf.data()));
  EXPECT_TRUE(std::all_of(buf.begin(), buf.begin() + plain.size(), [](uint8_t v) { return v == 0; }));
}

// An empty message is only its tag (the terminator of every chunk stream): the tag must
// still be checked, against the key, the nonce and the associated data.
TEST(Aes256Gcm, EmptyMessageTagIsVerified) {
  const Aes256Gcm gcm = makeGcm(Bytes(kKeySize, 3));
  const Bytes nonce(kNonceSize, 5);
  const Bytes aad = {'Z', 'V', 'G', 'O', '2', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  Bytes tag(kTagSize);
  ASSERT_TRUE(gcm.seal(nonce, {}, aad, tag.data()));
  ASSERT_TRUE(gcm.open(nonce, tag, aad, nullptr));

  for (size_t i = 0; i < kTagSize; ++i) {
    Bytes bad = tag;
    bad[i] ^= 0x01;
    EXPECT_TRUE(gcm.open(nonce, bad, aad, nullptr).error().is(ErrorKind::Authentication)) << i;
  }
  Bytes otherNonce = nonce;
  otherNonce[0] ^= 1;
  Bytes otherAad = aad;
  otherAad[5] = 1;
  EXPECT_TRUE(gcm.open(otherNonce, tag, aad, nullptr).error().is(ErrorKind::Authentication));
  EXPECT_TRUE(gcm.open(nonce, tag, otherAad, nullptr).error().is(ErrorKind::Authentication));
  EXPECT_TRUE(makeGcm(Bytes(kKeySize, 4)).open(nonce, tag, aad, nullptr).error().is(ErrorKind::Authentication));
}

TEST(Aes256Gcm, RejectsBadKeyAndNonceSizes) {
  for (size_t len : {size_t{0}, size_t{16}, size_t{31}, size_t{33}}) {
    EXPECT_FALSE(Aes256Gcm::create(Bytes(len, 1))) << len;
  }
  const Aes256Gcm gcm = makeGcm(Bytes(kKeySize, 1));
  Bytes out(64);
  for (size_t len : {size_t{0}, size_t{8}, size_t{16}}) {
    EXPECT_FALSE(gcm.seal(Bytes(len, 2), Bytes(4, 3), {}, out.data())) << len;
    EXPECT_FALSE(gcm.open(Bytes(len, 2), Bytes(20, 3), {}, out.data())) << len;
  }
}

// The object keeps its key and context between messages; nothing of one message (nonce,
// AAD, length) may carry into the next. Each result must match a fresh object's.
TEST(Aes256Gcm, ReusedObjectMatchesFreshOnes) {
  const Bytes key(kKeySize, 0x42);
  const Aes256Gcm reused = makeGcm(key);
  struct Msg {
    size_t length;
    size_t aadLength;
    uint8_t nonceByte;
  };
  const Msg msgs[] = {{1 << 20, 47, 1}, {0, 0, 2}, {17, 0, 3}, {16, 16, 4}, {1000003, 1, 5}};
  for (const auto& m : msgs) {
    SCOPED_TRACE(m.length);
    Bytes plaintext(m.length);
    for (size_t i = 0; i < plaintext.size(); ++i) plaintext[i] = static_cast<uint8_t>(i * 31 + 7);
    const Bytes aad(m.aadLength, 0x5A), nonce(kNonceSize, m.nonceByte);

    Bytes a(m.length + kTagSize), b(m.length + kTagSize);
    ASSERT_TRUE(reused.seal(nonce, plaintext, aad, a.data()));
    ASSERT_TRUE(makeGcm(key).seal(nonce, plaintext, aad, b.data()));
    EXPECT_TRUE(a == b);

    Bytes opened(m.length);
    ASSERT_TRUE(reused.open(nonce, a, aad, opened.data()));
    EXPECT_TRUE(opened == plaintext);
  }
}

TEST(Aes256Gcm, MovedObjectKeepsItsKey) {
  const GcmCase& c = kGcmCases[3];
  Aes256Gcm first = makeGcm(fromHex(c.key));
  Aes256Gcm moved(std::move(first));
  // Move-assignment over a live object releases the old key's context.
  Aes256Gcm target = makeGcm(Bytes(kKeySize, 9));
  target = std::move(moved);
  Bytes sealed(fromHex(c.plaintext).size() + kTagSize);
  ASSERT_TRUE(target.seal(fromHex(c.nonce), fromHex(c.plaintext), fromHex(c.aad), sealed.data()));
  EXPECT_EQ(hexLower(sealed), c.sealed);
}

TEST(RandomBytes, FillsAndDiffers) {
  Bytes a(64, 0), b(64, 0);
  randomBytes(a.data(), a.size());
  randomBytes(b.data(), b.size());
  EXPECT_FALSE(a == b);
  EXPECT_FALSE(std::all_of(a.begin(), a.end(), [](uint8_t v) { return v == 0; }));
  randomBytes(nullptr, 0);
}

}  // namespace
}  // namespace zv::crypto
