#include "recovery/device_id.h"

#include <gtest/gtest.h>

#include "base/paths.h"
#include "recovery/unicode_text.h"

namespace zv::recovery {
namespace {

using hw::HardwareValues;

TEST(UnicodeTextTest, TrimsUnicodeSpaceAndUpperCasesCommonAlphabets) {
  struct Case {
    std::string in, trimmed, upper;
    std::string upperOnWindows = {};  // where Windows maps differently; empty: the same
  } cases[] = {
      {" \t\n\v\f\r abc \r\n", "abc", " \t\n\v\f\r ABC \r\n"},
      {"\u3000\u00a0x y\u2003\u205f", "x y", "\u3000\u00a0X Y\u2003\u205f"},
      {"\u200bz", "\u200bz", "\u200bZ"},  // zero-width space is not white space
      {"àéîõüÿß", "àéîõüÿß", "ÀÉÎÕÜŸß"},
      // Windows gives the long s, the dotless i and the final sigma no upper case.
      {"łńőžſı", "łńőžſı", "ŁŃŐŽSI", "ŁŃŐŽſı"},
      {"σίσυφος", "σίσυφος", "ΣΊΣΥΦΟΣ", "ΣΊΣΥΦΟς"},
      {"плата ёж", "плата ёж", "ПЛАТА ЁЖ"},
      {"ｂｏａｒｄ", "ｂｏａｒｄ", "ＢＯＡＲＤ"},
      // The platform's mapping reaches every script it knows.
      {"ƀɓⓐ", "ƀɓⓐ", "ɃƁⒶ"},
      {"序列号abc", "序列号abc", "序列号ABC"},
      // Bytes that are not UTF-8 pass through and do not stop the trim at the other end.
      {"\xff" "a ", "\xff" "a", "\xff" "A "},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trimSpace(c.in), c.trimmed) << c.in;
    const bool windows = path::separator() == '\\';
    EXPECT_EQ(toUpper(c.in), windows && !c.upperOnWindows.empty() ? c.upperOnWindows : c.upper) << c.in;
  }
}

TEST(AppendHardwarePartTest, KeepsNormalisedValuesAndDropsPlaceholders) {
  struct Case {
    const char* raw;
    const char* kept;  // nullptr: discarded
  } cases[] = {
      {"  abc-123\n", "ABC-123"},
      {"Default String", nullptr},
      {"\tto be filled by o.e.m. ", nullptr},
      {"unknown", nullptr},
      {"ffffffff-ffff-ffff-ffff-ffffffffffff", nullptr},
      {"Unknown-1", "UNKNOWN-1"},
      {"DEFAULT STRING X", "DEFAULT STRING X"},
      {" \u3000 ", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    std::vector<std::string> parts = {"FIRST"};
    appendHardwarePart(parts, c.raw);
    std::vector<std::string> expected = {"FIRST"};
    if (c.kept) expected.push_back(c.kept);
    EXPECT_EQ(parts, expected) << c.raw;
  }
}

TEST(DeviceIDTest, DigestOfKeptPartsInFixedOrder) {
  // Expected digests computed independently (Python hashlib over the joined text).
  const std::string uuid = "4c4c4544-0042-3510-8052-b4c04f4b3232";
  struct Case {
    const char* name;
    HardwareValues values;
    const char* hex;
  } cases[] = {
      {"all four", {uuid, std::pair{"BSN12345", "X570 AORUS"}, "bios-77"},
       "47dfc5d4d38defb7825f5d22a2e9bd905e350c4396d03c70e16fda99cd4f597f"},
      {"bios query failed", {uuid, std::pair{"BSN12345", "X570 AORUS"}, std::nullopt},
       "a394503b019f04be0594d469e29fad6b77f64386dae44c1edddf97fc9b026e3d"},
      {"letter case does not matter",
       {"4C4C4544-0042-3510-8052-B4C04F4B3232", std::pair{"bsn12345", "x570 aorus"}, "\tBIOS-77"},
       "47dfc5d4d38defb7825f5d22a2e9bd905e350c4396d03c70e16fda99cd4f597f"},
      {"placeholder serial leaves no gap",
       {" uuid-1", std::pair{"DeFaulT StrinG", "  prime b450m-a  "}, "ser-9"},
       "40eac6de00f1ba4e12025454189125f21b002708f79a6082610092374a142aaf"},
      {"value containing a placeholder", {std::nullopt, std::nullopt, "unknown-1"},
       "d13259a736392539b236072700b7448db58a745adcc750ad9604383895c0fb9e"},
      {"non-ASCII letters", {"äbc-σοφία", std::pair{"", "плата"}, ""},
       "07f50a847c9d5d6021d1db6605afbeaa4cb6e980e736d90cbd4ba8b0ee91deeb"},
  };
  for (const Case& c : cases) {
    auto id = deviceIDFromValues(c.values);
    ASSERT_TRUE(id.has_value()) << c.name;
    EXPECT_EQ(*id, c.hex) << c.name;
  }
}

TEST(DeviceIDTest, NothingKeptIsAnError) {
  const HardwareValues cases[] = {
      {},
      {"", std::pair{"", ""}, ""},
      {" Unknown ", std::pair{"to be filled by O.E.M.", "default string"},
       "FFFFFFFF-ffff-FFFF-FFFF-FFFFFFFFFFFF\n"},
  };
  for (const HardwareValues& values : cases) {
    auto id = deviceIDFromValues(values);
    ASSERT_FALSE(id.has_value());
    EXPECT_EQ(id.error().text(), "无法读取电脑硬件标识。");
  }
}

TEST(DeviceIDTest, ThisMachineGivesAStableIdentifier) {
  // Every machine the tests run on has at least one value (a DMI file or the machine id
  // on Linux; WMI answers under Wine).
  auto first = deviceID();
  ASSERT_TRUE(first.has_value()) << first.error().text();
  EXPECT_EQ(first->size(), 64u);
  EXPECT_EQ(first->find_first_not_of("0123456789abcdef"), std::string::npos);
  auto second = deviceID();
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(*first, *second);
}

}  // namespace
}  // namespace zv::recovery
