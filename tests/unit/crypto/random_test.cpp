/*
 * Checks the shapes of the random text helpers: randomHex gives lowercase hex, randomURLToken
 * gives unpadded URL-alphabet text, two calls give different results, and zero bytes give empty
 * output.
 */
#include "crypto/random.h"

#include <gtest/gtest.h>

namespace zv {
namespace {

TEST(RandomText, ShapesOfHexAndURLToken) {
  const std::string hex = randomHex(16);
  // 16 bytes at two hex digits each make 32 characters.
  EXPECT_EQ(hex.size(), 32u);
  EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos) << hex;
  EXPECT_NE(hex, randomHex(16));

  // 32 bytes give the 43 characters of a recovery secret, URL alphabet, no padding.
  const std::string token = randomURLToken(32);
  EXPECT_EQ(token.size(), 43u);
  EXPECT_EQ(token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                    "0123456789-_"),
            std::string::npos)
      << token;
  EXPECT_NE(token, randomURLToken(32));

  EXPECT_EQ(randomBytes(12).size(), 12u);
  EXPECT_TRUE(randomBytes(0).empty());
  EXPECT_EQ(randomHex(0), "");
}

}  // namespace
}  // namespace zv
