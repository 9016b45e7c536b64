/*
 * Checks the hex encoder, the unpadded base64 encoders for both alphabets, and the strict
 * standard-alphabet decoder. It uses fixed vectors, exact error texts and a round trip over many
 * lengths. Decoder errors are checked both for the Format kind and for the byte offset they name.
 */
#include "base/encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace zv {
namespace {

// Each byte gives two lowercase digits, high nibble first: 0x0f becomes "0f" and 0xa0 becomes
// "a0".
TEST(HexLower, HighHalfFirstLowercase) {
  EXPECT_EQ(hexLower({}), "");
  const Bytes b = {0x00, 0x0f, 0xa0, 0xff, 0x5c};
  EXPECT_EQ(hexLower(b), "000fa0ff5c");
}

// RFC 4648 section 10 vectors without padding, plus bytes that land on the two characters
// in which the standard and URL alphabets differ.
TEST(Base64Raw, EncodesBothAlphabets) {
  struct Case {
    std::string in, std, url;
  };
  const Case cases[] = {
      {"", "", ""},
      {"f", "Zg", "Zg"},
      {"fo", "Zm8", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {"foob", "Zm9vYg", "Zm9vYg"},
      {"fooba", "Zm9vYmE", "Zm9vYmE"},
      {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
      {"\xfb\xff\xbf", "+/+/", "-_-_"},
      {"\xff", "/w", "_w"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base64RawStd(asBytes(c.in)), c.std) << c.std;
    EXPECT_EQ(base64RawURL(asBytes(c.in)), c.url) << c.url;
  }
}

TEST(Base64Raw, DecodesStandardAlphabet) {
  const struct {
    std::string text, bytes;
  } cases[] = {
      {"", ""}, {"Zg", "f"}, {"Zm8", "fo"}, {"Zm9v", "foo"}, {"Zm9vYmE", "fooba"},
      {"+/+/", "\xfb\xff\xbf"},
  };
  for (const auto& c : cases) {
    auto r = decodeBase64RawStd(c.text);
    ASSERT_TRUE(r) << c.text << ": " << r.error().text();
    EXPECT_EQ(asText(*r), c.bytes) << c.text;
  }
}

// Lengths of the form 4k+1 are reported at the last character: "Z" at 0, "Zm9vY" at 4, "Zm9vYmFyZ"
// at 8. A disallowed character is reported at its own position, as "=" in "Zg==" at 2.
TEST(Base64Raw, RejectsWithOffsetOfFirstBadByte) {
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"Zg==", "illegal base64 data at input byte 2"},   // padding is not accepted
      {"Zm8=", "illegal base64 data at input byte 3"},
      {"Zm9v\n", "illegal base64 data at input byte 4"},  // no line breaks
      {"Zm\r\n9v", "illegal base64 data at input byte 2"},
      {"Zm 9v", "illegal base64 data at input byte 2"},
      {"Zm9v-_", "illegal base64 data at input byte 4"},  // URL alphabet is not standard
      {std::string("Zm\0v", 4), "illegal base64 data at input byte 2"},
      {"\xc3\xa9Zg", "illegal base64 data at input byte 0"},
      {"Z", "illegal base64 data at input byte 0"},       // 4k+1 characters
      {"Zm9vY", "illegal base64 data at input byte 4"},
      {"Zm9vYmFyZ", "illegal base64 data at input byte 8"},
      {"Zm9vY=", "illegal base64 data at input byte 5"},  // bad character before length
  };
  for (const auto& c : cases) {
    auto r = decodeBase64RawStd(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_TRUE(r.error().is(ErrorKind::Format));
    EXPECT_EQ(r.error().text(), c.error);
  }
}

TEST(Base64Raw, RoundTripsEveryLengthUpTo40) {
  for (size_t n = 0; n <= 40; ++n) {
    Bytes b(n);
    // The fill mixes i and n so each length gets different bytes. The product wraps to 8 bits: for
    // n=1, i=0 it is 0xF7+1 = 0xF8.
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(0xF7 * (i + 1) + n);
    const std::string text = base64RawStd(b);
    // The unpadded length is ceil(4n/3). For n=1 that is (4+2)/3 = 2 characters, for n=2 it is
    // 10/3 = 3, and for n=3 it is 14/3 = 4.
    EXPECT_EQ(text.size(), (n * 4 + 2) / 3) << n;
    auto back = decodeBase64RawStd(text);
    ASSERT_TRUE(back) << n;
    EXPECT_TRUE(*back == b) << n;

    std::string url = base64RawURL(b);
    // Mapping '-' and '_' back to '+' and '/' must give the standard text, so the two alphabets
    // differ only in those two characters.
    for (char& ch : url) ch = ch == '-' ? '+' : ch == '_' ? '/' : ch;
    EXPECT_EQ(url, text) << n;
  }
}

}  // namespace
}  // namespace zv
