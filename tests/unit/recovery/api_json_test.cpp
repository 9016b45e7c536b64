/*
 * Tests for `compactJSONObject`, which writes a string map as one-line JSON, and `decodeReply`,
 * which reads the service's reply. `compactJSONObject` must sort keys by bytes and escape
 * HTML-sensitive and control characters, turning invalid UTF-8 into U+FFFD. `decodeReply` reads
 * the `ok`, `error`, `message` and `recovery_secret` members of the first JSON value only. Absent
 * or null members count as false or empty, and unknown members and trailing text are ignored. A
 * member of the wrong type, truncated JSON, or a top-level value other than an object or `null` is
 * refused as a `Format` error.
 */
#include "recovery/api_json.h"

#include <gtest/gtest.h>

namespace zv::recovery {
namespace {

TEST(CompactJSONObjectTest, SortedKeysAndEscapes) {
  EXPECT_EQ(compactJSONObject({}), "{}");
  // Byte order gives `B` (0x42) < `_` (0x5F) < `a` (0x61) < `b` (0x62).
  EXPECT_EQ(compactJSONObject({{"b", "2"}, {"a", "1"}, {"B", "0"}, {"_", "3"}}),
            R"({"B":"0","_":"3","a":"1","b":"2"})");
  // Keys compare as bytes: a non-ASCII key sorts after every ASCII one.
  EXPECT_EQ(compactJSONObject({{"é", "x"}, {"z", "y"}}), "{\"z\":\"y\",\"é\":\"x\"}");

  struct Case {
    std::string value, written;
  } cases[] = {
      {"plain", R"("plain")"},
      {"C:\\Users\\李\\文件夹", R"("C:\\Users\\李\\文件夹")"},
      {"<a href=\"x\">&</a>", R"("\u003ca href=\"x\"\u003e\u0026\u003c/a\u003e")"},
      {"tab\tnl\ncr\r", R"("tab\tnl\ncr\r")"},
      {std::string("\x01\x08\x0c\x1f", 4), R"("\u0001\u0008\u000c\u001f")"},
      {"\x7f/'", "\"\x7f/'\""},
      {"\u3000\U0001F600", "\"\u3000\U0001F600\""},
      {"bad\xff" "\xc3(" "\xed\xa0\x80", R"("bad\ufffd\ufffd(\ufffd\ufffd\ufffd")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compactJSONObject({{"k", c.value}}), "{\"k\":" + c.written + "}") << c.value;
  }
}

TEST(DecodeReplyTest, ReadsTheFourMembersOfTheFirstValue) {
  struct Case {
    const char* body;
    RecoveryAPIResponse expected;
  } cases[] = {
      {R"({"ok":true})", {true, "", "", ""}},
      {R"({"ok":false,"error":"错误","message":"m","recovery_secret":"s3"})", {false, "错误", "m", "s3"}},
      {R"(  {"ok":true,"extra":[1,{"ok":"x"}],"n":5,"o":{"error":7}}  )", {true, "", "", ""}},
      {R"({"ok":null,"error":null})", {false, "", "", ""}},
      {R"({"recovery_secret":"  spaced  "})", {false, "", "", "  spaced  "}},
      {R"({"OK":"yes","Error":5})", {false, "", "", ""}},  // keys match exactly
      {R"({"ok":true}{"ok":false,"error":"second"})", {true, "", "", ""}},
      {R"({"ok":true} trailing <html> not json)", {true, "", "", ""}},
      {R"({"ok":true,"error":"a"}, garbage)", {true, "a", "", ""}},
      {"null", {false, "", "", ""}},
  };
  for (const Case& c : cases) {
    // Nested objects with an `ok` or `error` member are skipped; only top-level members of the
    // first value count, and `null` yields all defaults.
    auto r = decodeReply(c.body);
    ASSERT_TRUE(r.has_value()) << c.body;
    EXPECT_EQ(r->OK, c.expected.OK) << c.body;
    EXPECT_EQ(r->Error, c.expected.Error) << c.body;
    EXPECT_EQ(r->Message, c.expected.Message) << c.body;
    EXPECT_EQ(r->RecoverySecret, c.expected.RecoverySecret) << c.body;
  }
}

TEST(DecodeReplyTest, RefusesWhatIsNotTheRecord) {
  const char* cases[] = {
      "",
      "   ",
      "<html><body>502 Bad Gateway</body></html>",
      R"({"ok":"true"})",
      R"({"ok":1})",
      R"({"error":false})",
      R"({"message":["a"]})",
      R"({"recovery_secret":{"a":"b"}})",
      R"({"ok":true,"error":"cut)",
      R"({"ok":tru)",
      R"([{"ok":true}])",
      R"("ok")",
      "true",
      "42",
  };
  // Strings `"true"`, numbers for `ok`, arrays or objects for string members, and top-level
  // arrays, strings, booleans or numbers are all refused.
  for (const char* body : cases) {
    auto r = decodeReply(body);
    EXPECT_FALSE(r.has_value()) << body;
    // The guard keeps `error()` from being called on a value that was unexpectedly accepted.
    if (!r) {
      EXPECT_TRUE(r.error().is(ErrorKind::Format)) << body;
    }
  }
}

}  // namespace
}  // namespace zv::recovery
