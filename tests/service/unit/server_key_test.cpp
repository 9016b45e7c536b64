// The server key's two jobs: sealed secrets open only for their own registration and key,
// and code hashes depend on the key, the subject and the code.
#include "service/server_key.h"

#include <gtest/gtest.h>

#include <set>

#include "service/recovery_service.h"

namespace zv::service {
namespace {

const std::string kKeyHex = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
const std::string kFile = "0123456789abcdef0123456789abcdef";
const std::string kSecret = "q83vEjRWeJ0LHWqHcY7Sgu6FzC5ER3AdkYNX7WE4F9s";

ServerKey key(const std::string& hex = kKeyHex) { return ServerKey::fromHex(hex).value(); }

TEST(ServerKey, SealedSecretOpensOnlyForItsRegistrationAndKey) {
  const ServerKey k = key();
  const std::string sealed = k.seal(kFile, "a@b.cn", kSecret);
  EXPECT_EQ(sealed.find(kSecret), std::string::npos);
  EXPECT_NE(sealed, k.seal(kFile, "a@b.cn", kSecret));  // a fresh nonce every time
  EXPECT_EQ(k.open(kFile, "a@b.cn", sealed).value(), kSecret);

  // Moved to another registration, under another key, or changed anywhere: refused.
  EXPECT_FALSE(k.open(kFile, "c@b.cn", sealed));
  EXPECT_FALSE(k.open("f" + kFile.substr(1), "a@b.cn", sealed));
  EXPECT_FALSE(key("ff" + kKeyHex.substr(2)).open(kFile, "a@b.cn", sealed));
  for (size_t i = 0; i < sealed.size(); ++i) {
    std::string changed = sealed;
    changed[i] = changed[i] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(k.open(kFile, "a@b.cn", changed)) << i;
  }
  EXPECT_FALSE(k.open(kFile, "a@b.cn", ""));
}

TEST(ServerKey, CodeHashDependsOnKeySubjectAndCode) {
  const ServerKey k = key();
  const std::string h = k.codeHash("login\na@b.cn\n00", "123456");
  EXPECT_EQ(h.size(), 64u);
  EXPECT_EQ(h, k.codeHash("login\na@b.cn\n00", "123456"));
  EXPECT_NE(h, k.codeHash("login\na@b.cn\n00", "123457"));
  EXPECT_NE(h, k.codeHash("login\na@b.cn\n01", "123456"));
  EXPECT_NE(h, key("ff" + kKeyHex.substr(2)).codeHash("login\na@b.cn\n00", "123456"));
}

TEST(ServerKey, KeyTextMustBe64HexDigits) {
  for (const std::string& bad : {std::string(), kKeyHex.substr(2), kKeyHex + "00", "zz" + kKeyHex.substr(2)}) {
    EXPECT_FALSE(ServerKey::fromHex(bad)) << bad;
  }
  EXPECT_TRUE(ServerKey::fromHex("000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F"));
}

TEST(Codes, SixDigitsSpreadOverTheRange) {
  std::set<std::string> seen;
  std::set<char> firstDigits;
  for (int i = 0; i < 2000; ++i) {
    const std::string c = makeCode();
    ASSERT_EQ(c.size(), 6u);
    ASSERT_EQ(c.find_first_not_of("0123456789"), std::string::npos) << c;
    seen.insert(c);
    firstDigits.insert(c[0]);
  }
  EXPECT_GT(seen.size(), 1990u);          // about 2 repeats expected among 2000 of 10^6
  EXPECT_EQ(firstDigits.size(), 10u);     // leading zeros are kept
}

}  // namespace
}  // namespace zv::service
