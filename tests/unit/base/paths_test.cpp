/*
 * Checks the lexical path helpers: POSIX and Windows cleaning, absoluteness under both syntaxes,
 * Unicode case folding, containment, and the native join, base and dir helpers. Cleaning and
 * absoluteness are tested for both syntaxes on any host. The containment table and the extra join
 * checks are chosen by the host's separator().
 */
#include "base/paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zv::path {
namespace {

struct CleanCase {
  std::string in;
  std::string out;
};

// Example: in "abc/def/../../../ghi/jkl/../../../mno" the first two ".." remove def and abc, and
// the third has nothing left to remove, so it stays as "..". The next two remove jkl and ghi, and
// the last adds a second "..", giving "../../mno". Above a root ".." is dropped instead, so
// "/../abc" becomes "/abc".
TEST(PathsTest, CleanPosix) {
  const std::vector<CleanCase> cases = {
      {"", "."},
      {".", "."},
      {"..", ".."},
      {"../..", "../.."},
      {"abc", "abc"},
      {"abc/def", "abc/def"},
      {"abc/", "abc"},
      {"/", "/"},
      {"//abc", "/abc"},
      {"abc//def//ghi", "abc/def/ghi"},
      {"abc/./def", "abc/def"},
      {"/./abc/def", "/abc/def"},
      {"abc/.", "abc"},
      {"abc/def/ghi/../jkl", "abc/def/jkl"},
      {"abc/def/../ghi/../jkl", "abc/jkl"},
      {"abc/def/../..", "."},
      {"/abc/def/../..", "/"},
      {"abc/def/../../..", ".."},
      {"/abc/def/../../..", "/"},
      {"abc/def/../../../ghi/jkl/../../../mno", "../../mno"},
      {"/../abc", "/abc"},
      {"a/../../x", "../x"},
      {"a\\b", "a\\b"},  // a backslash is an ordinary character here
  };
  for (const auto& c : cases) EXPECT_EQ(cleanPosix(c.in), c.out) << "input: " << c.in;
}

// Both slashes count as separators, and the output uses backslashes. A drive or "\\host\share"
// prefix stays apart from the rest: "c:\abc\def\..\.." becomes "c:\". The drive-relative
// "c:abc\..\..\.\.\..\def" keeps its two ".." as "c:..\..\def".
TEST(PathsTest, CleanWindows) {
  const std::vector<CleanCase> cases = {
      {"", "."},
      {"a/b\\c", "a\\b\\c"},
      {"a/./b//c", "a\\b\\c"},
      {"a/../b", "b"},
      {"../x", "..\\x"},
      {"a/../../x", "..\\x"},
      {"abc\\", "abc"},
      {"\\", "\\"},
      {"/", "\\"},
      {"c:", "c:."},
      {"c:\\", "c:\\"},
      {"c:/", "c:\\"},
      {"C:\\abc\\", "C:\\abc"},
      {"c:abc\\..\\..\\.\\.\\..\\def", "c:..\\..\\def"},
      {"c:\\abc\\def\\..\\..", "c:\\"},
      {"c:\\..\\abc", "c:\\abc"},
      {"C:/x/../../y", "C:\\y"},
      {"\\\\host\\share", "\\\\host\\share"},
      {"\\\\host\\share\\", "\\\\host\\share\\"},
      {"\\\\host\\share\\..", "\\\\host\\share\\"},
      {"\\\\host\\share\\foo\\..\\bar", "\\\\host\\share\\bar"},
      {"//host/share/foo/../baz", "\\\\host\\share\\baz"},
      {"\\\\i\\..\\c$", "\\c$"},  // ".." is no share name
      {"//x", "\\x"},              // no share: just a rooted path
      // Cleaning never turns a relative path into a drive path.
      {"a\\..\\c:", ".\\c:"},
      {"a/../c:/x", ".\\c:\\x"},
  };
  for (const auto& c : cases) EXPECT_EQ(cleanWindows(c.in), c.out) << "input: " << c.in;
}

TEST(PathsTest, IsAbsolute) {
  struct Case {
    std::string path;
    bool windows;
    bool posix;
  };
  // Windows needs a drive plus separator, or a UNC prefix, so "C:x" and "\x" are relative there.
  // POSIX needs a leading "/", so "//server/share/x" is absolute under both rules.
  const std::vector<Case> cases = {
      {"", false, false},
      {"x", false, false},
      {"/", false, true},
      {"/a/b", false, true},
      {"\\x", false, false},
      {"C:\\x", true, false},
      {"C:/x", true, false},
      {"C:x", false, false},
      {"C:", false, false},
      {"\\\\server\\share", true, false},
      {"//server/share/x", true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isAbsoluteWindows(c.path), c.windows) << "windows: " << c.path;
    EXPECT_EQ(isAbsolutePosix(c.path), c.posix) << "posix: " << c.path;
  }
}

// Names are compared without letter case the way the platform maps it, for every script
// it knows, not only the few alphabets of a table of our own.
TEST(PathsTest, FoldCase) {
  struct Case {
    std::string a, b;
    bool equal;
  };
  const std::vector<Case> cases = {
      {"ABC xyz 09", "abc XYZ 09", true},
      {"ÀÉÎÕÜÞ × ß", "àéîõüþ × ß", true},
      {"ĀĂĹŁŊŸŽ", "āăĺłŋÿž", true},
      {"ΑΩΆΈΌΏΪ", "αωάέόώϊ", true},
      {"ЁЂЏАЯ", "ёђџая", true},
      {"ɃƁⒶԱ", "ƀɓⓐա", true},
      // Simple mappings only: one character never becomes two.
      {"ß", "SS", false},
      {"中文😀", "中文😁", false},
      {"a", "b", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(foldCase(c.a) == foldCase(c.b), c.equal) << c.a << " / " << c.b;
  }
  // Invalid UTF-8 is copied byte for byte, including a lead byte at the very end.
  EXPECT_EQ(foldCase("\xff\xc3(\xc0\x80"), "\xff\xc3(\xc0\x80");
  // The lone lead byte 0xc3 at the end is copied after the folded "A", so the result equals
  // foldCase("a") followed by that byte.
  EXPECT_EQ(foldCase("A\xc3"), foldCase("a") + "\xc3");
  EXPECT_EQ(foldCase("中文😀"), "中文😀");
}

TEST(PathsTest, IsInside) {
  struct Case {
    std::string root;
    std::string path;
    bool inside;
  };
  const bool windows = separator() == '\\';
  // Matching is by whole components with case folded: "/ab" is not inside "/a", and "/a/../b" is
  // outside too, because its ".." leaves the root.
  const std::vector<Case> cases =
      windows ? std::vector<Case>{
                    {"C:\\a", "C:\\a", true},
                    {"C:\\a", "C:\\a\\b", true},
                    {"C:\\a", "c:/A/B", true},
                    {"C:\\a\\", "C:\\a\\b", true},
                    {"C:\\a", "C:\\ab", false},
                    {"C:\\a", "C:\\a\\..\\b", false},
                    {"C:\\a", "C:\\", false},
                    {"C:\\", "C:\\x", true},
                    {"C:\\", "D:\\x", false},
                    {"C:\\ÄRGER", "c:\\ärger\\Δ", true},
                    {"C:\\Ж", "C:\\жx", false},
                    {"\\\\srv\\share\\", "\\\\srv\\share\\x", true},
                }
              : std::vector<Case>{
                    {"/a", "/a", true},
                    {"/a", "/a/b", true},
                    {"/a", "/A/B", true},
                    {"/a/", "/a/b", true},
                    {"/a", "/ab", false},
                    {"/a", "/a/../b", false},
                    {"/a", "/", false},
                    {"/", "/x", true},
                    {"/ÄRGER", "/ärger/Δ", true},
                    {"/Ж", "/жx", false},
                };
  for (const auto& c : cases) {
    EXPECT_EQ(isInside(c.root, c.path), c.inside) << c.root << " vs " << c.path;
  }
}

TEST(PathsTest, JoinBaseDirNative) {
  const std::string s(1, separator());
  // The join results show cleaning: "a" with "../../b" collapses to "../b", and empty or
  // trailing-separator parts leave no extra separator.
  EXPECT_EQ(join("a", "b"), "a" + s + "b");
  EXPECT_EQ(join("", "x/y/"), fromSlash("x/y"));
  EXPECT_EQ(join("x//", ""), "x");
  EXPECT_EQ(join("a", "../../b"), ".." + s + "b");
  EXPECT_EQ(baseName(fromSlash("a/b/")), "b");
  EXPECT_EQ(baseName(fromSlash("a/b.txt")), "b.txt");
  EXPECT_EQ(baseName(""), ".");
  // A path made only of separators has the separator itself as its base name.
  EXPECT_EQ(baseName(s + s), s);
  EXPECT_EQ(dirName("a"), ".");
  EXPECT_EQ(dirName(fromSlash("a/b/c")), fromSlash("a/b"));
  EXPECT_EQ(toSlash(fromSlash("a/b/c")), "a/b/c");
  // dirName keeps a root's trailing separator, as "C:\" for "C:\a" and "\\srv\share\" for a UNC
  // path. fromSlash converts "/" to "\" on Windows but leaves a backslash unchanged on POSIX.
  if (s == "\\") {
    EXPECT_EQ(dirName("C:\\a"), "C:\\");
    EXPECT_EQ(dirName("C:\\a\\b.exe"), "C:\\a");
    EXPECT_EQ(dirName("\\\\srv\\share\\x"), "\\\\srv\\share\\");
    EXPECT_EQ(baseName("C:\\"), "\\");
    EXPECT_EQ(fromSlash("a/b"), "a\\b");
  } else {
    EXPECT_EQ(dirName("/a"), "/");
    EXPECT_EQ(dirName("/a/b/exe"), "/a/b");
    EXPECT_EQ(fromSlash("a\\b"), "a\\b");
  }
}

}  // namespace
}  // namespace zv::path
