// Windows-only file-system behaviour: reserved device names, long paths, attributes,
// reparse points and the "\\?\" form.
#ifdef _WIN32

#include <windows.h>

#include <set>

#include "platform/fs.h"
#include "platform/windows/text.h"
#include "temp_dir.h"

namespace zv::fs {
namespace {

using FsWindowsTest = zv::testing::TempDirTest;

// Each name is one Windows reserves for a device (`CON`, `nul.txt`, `aux`, `COM1`) or would
// normally strip (the trailing dot of `prn.`, the trailing space). The listing must show every
// name exactly as written, with each file holding its own name as content.
TEST_F(FsWindowsTest, DeviceNamesAreOrdinaryNames) {
  const std::set<std::string> expected = {"CON", "nul.txt", "aux", "COM1", "prn.", "trailing "};
  for (const std::string& name : expected) {
    // `aux` becomes a directory so that a reserved name (`LPT1`) is also checked one level down,
    // below another reserved name.
    if (name == "aux") {
      ASSERT_TRUE(makeDir(at(name), 0755));
      writeFile(name + "/LPT1", "inside");
    } else {
      writeFile(name, name);
    }
  }
  // `names` returns a `std::set`, so this comparison ignores listing order.
  EXPECT_EQ(names(root_), expected);
  EXPECT_EQ(readFile("nul.txt"), "nul.txt");
  EXPECT_EQ(readFile("CON"), "CON");
  EXPECT_EQ(readFile("aux/LPT1"), "inside");
  // Only the other three names remain afterwards, which shows each removal reached its own entry
  // and not a device.
  ASSERT_TRUE(removeFile(at("CON")));
  ASSERT_TRUE(removeFile(at("nul.txt")));
  ASSERT_TRUE(removeTree(at("aux")));
  EXPECT_EQ(names(root_), (std::set<std::string>{"COM1", "prn.", "trailing "}));
}

TEST_F(FsWindowsTest, PathsBeyond260CharactersWork) {
  std::string rel;
  // Twelve components of 40 letters (`a` to `l`) plus 11 separators give 491 characters before the
  // root is even added, far beyond the 260-character limit.
  for (int i = 0; i < 12; ++i) rel += (i ? "/" : "") + std::string(40, static_cast<char>('a' + i));
  ASSERT_GT(at(rel).size(), 400u);
  ASSERT_TRUE(makeDirs(at(rel), 0755));
  // The file is read-only (0444), so the later rename and tree removal must also cope with that
  // attribute at depth.
  writeFile(rel + "/file.txt", "deep", 0444);
  EXPECT_EQ(readFile(rel + "/file.txt"), "deep");
  ASSERT_TRUE(setTimes(at(rel + "/file.txt"), {1000000000, 100}));
  // The timestamp read back through `lstat` must equal the one set, both fields included.
  EXPECT_EQ(lstat(at(rel + "/file.txt"))->mtime, (Timestamp{1000000000, 100}));
  EXPECT_EQ(names(at(rel)), (std::set<std::string>{"file.txt"}));
  ASSERT_TRUE(rename(at(rel + "/file.txt"), at(rel + "/moved.txt")));
  // Removing only the first 40-letter component must take the whole deep chain, including the
  // read-only `moved.txt`, leaving the root empty.
  auto removed = removeTree(at("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"));
  ASSERT_TRUE(removed) << removed.error().text();
  EXPECT_TRUE(names(root_).empty());
}

// `hideFile` on a read-only file must add `HIDDEN` and keep `READONLY`; the check uses the raw
// Win32 call on the extended path, independent of the library's own stat.
TEST_F(FsWindowsTest, HideFileAddsTheAttributeOnly) {
  writeFile("v", "v", 0444);
  hideFile(at("v"));
  const DWORD attrs = GetFileAttributesW(win::extendedPath(at("v")).c_str());
  EXPECT_NE(attrs & FILE_ATTRIBUTE_HIDDEN, 0u);
  EXPECT_NE(attrs & FILE_ATTRIBUTE_READONLY, 0u);
  hideFile(at("missing"));                   // nothing to report
  hideFile(at("v") + std::string(1, '\0'));  // left alone
  // A hidden file can still be replaced through createTruncate.
  writeFile("h", "old");
  hideFile(at("h"));
  // Opening a hidden file for truncation must succeed; the error text is printed if it does not.
  auto again = createTruncate(at("h"), 0644);
  ASSERT_TRUE(again) << again.error().text();
  ASSERT_TRUE(again->write(asBytes("new")));
  ASSERT_TRUE(again->close());
  EXPECT_EQ(readFile("h"), "new");
}

// File permissions map onto the single read-only attribute. So 0444 reads back as 0444, while 0644
// reads back as 0666, with write bits for everyone.
TEST_F(FsWindowsTest, PermissionsToggleReadOnlyForFilesOnly) {
  writeFile("f", "f");
  ASSERT_TRUE(setPermissions(at("f"), 0444));
  EXPECT_EQ(lstat(at("f"))->mode, 0444u);
  ASSERT_TRUE(setPermissions(at("f"), 0644));
  EXPECT_EQ(lstat(at("f"))->mode, 0666u);
  ASSERT_TRUE(makeDir(at("d"), 0555));
  ASSERT_TRUE(setPermissions(at("d"), 0555));
  // The low nine bits are 0x1FF, that is 0777, even though 0555 was requested. A directory's
  // read-only attribute therefore does not change its reported mode.
  EXPECT_EQ(lstat(at("d"))->mode, 0x800001FFu);
}

// Explorer marks customised folders read-only; such a folder is removed like any other,
// and one that cannot be removed keeps the attribute.
TEST_F(FsWindowsTest, RemoveDirClearsTheReadOnlyAttribute) {
  struct Case {
    const char* name;
    bool withEntry;
  };
  // The empty directory must be removed despite being read-only; the one with an entry must fail
  // and keep the attribute.
  for (const Case c : {Case{"empty", false}, Case{"full", true}}) {
    ASSERT_TRUE(makeDir(at(c.name), 0755));
    if (c.withEntry) writeFile(std::string(c.name) + "/x", "x");
    const std::wstring wide = win::extendedPath(at(c.name));
    // The attribute is set directly through Win32, not through `setPermissions`, which leaves
    // directories alone.
    ASSERT_TRUE(SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY));
    if ((GetFileAttributesW(wide.c_str()) & FILE_ATTRIBUTE_READONLY) == 0) {
      // Wine keeps no read-only attribute on directories; Windows does.
      GTEST_SKIP() << "the read-only attribute of a directory is not kept here";
    }
    Status s = removeDir(at(c.name));
    // `removeDir` succeeds exactly when the directory has no entry.
    EXPECT_EQ(static_cast<bool>(s), !c.withEntry) << c.name;
    const DWORD attrs = GetFileAttributesW(wide.c_str());
    if (c.withEntry) {
      EXPECT_NE(attrs & FILE_ATTRIBUTE_READONLY, 0u);
    } else {
      EXPECT_EQ(attrs, INVALID_FILE_ATTRIBUTES);
    }
  }
}

TEST_F(FsWindowsTest, RemoveTreeRemovesLinksNotTheirTargets) {
  ASSERT_TRUE(makeDirs(at("outside/inner"), 0755));
  writeFile("outside/target.txt", "keep me", 0444);
  ASSERT_TRUE(makeDirs(at("tree/sub"), 0755));
  writeFile("tree/sub/ro.txt", "r", 0444);
  // Wine 8 reports success for CreateSymbolicLinkW but creates nothing, so a link counts
  // only once it can be seen.
  auto makeLink = [&](const char* link, const char* target, DWORD flags) {
    // The link path uses the extended form, while the target is only widened.
    // `SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE` lets an unelevated process create links where
    // the system permits it.
    const std::wstring wide = win::extendedPath(at(link));
    return CreateSymbolicLinkW(wide.c_str(), win::widen(at(target)).c_str(),
                               flags | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) &&
           GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES;
  };
  const bool dirLink = makeLink("tree/dirlink", "outside", SYMBOLIC_LINK_FLAG_DIRECTORY);
  const bool fileLink = makeLink("tree/sub/filelink", "outside/target.txt", 0);
  // `lstat` must describe the link itself: a link, not a directory, even though its target is one.
  if (dirLink) {
    auto info = lstat(at("tree/dirlink"));
    ASSERT_TRUE(info) << info.error().text();
    EXPECT_TRUE(info->isLink);
    EXPECT_FALSE(info->isDir);
  }
  auto removed = removeTree(at("tree"));
  ASSERT_TRUE(removed) << removed.error().text();
  // The tree is gone, yet the read-only target file and the directory behind the directory link
  // are untouched.
  EXPECT_EQ(lstat(at("tree")).error().kind(), ErrorKind::NotFound);
  EXPECT_EQ(readFile("outside/target.txt"), "keep me");
  EXPECT_TRUE(lstat(at("outside/inner"))->isDir);
  // The skip comes after the checks, so removal is still tested without links; only the link part
  // is reported as skipped.
  if (!dirLink || !fileLink) GTEST_SKIP() << "this Windows (or Wine) cannot create symbolic links";
}

TEST(WindowsTextTest, ExtendedPathForms) {
  // `..` is resolved, forward slashes become backslashes and the drive path gets the `\\?\`
  // prefix.
  EXPECT_EQ(win::extendedPath("C:\\a\\..\\b/c"), L"\\\\?\\C:\\b\\c");
  EXPECT_EQ(win::extendedPath("c:/"), L"\\\\?\\c:\\");
  // A UNC path `\\srv\share` becomes `\\?\UNC\srv\share`.
  EXPECT_EQ(win::extendedPath("\\\\srv\\share\\x"), L"\\\\?\\UNC\\srv\\share\\x");
  // A path already in `\\?\` form is passed through untouched, including its `.` component.
  EXPECT_EQ(win::extendedPath("\\\\?\\C:\\as is\\."), L"\\\\?\\C:\\as is\\.");
  EXPECT_EQ(win::extendedPath("C:\\中文\\😀"), L"\\\\?\\C:\\\u4e2d\u6587\\\U0001F600");
  // A relative name joins the current directory and stays a name, even a device one.
  const std::wstring rel = win::extendedPath("nul");
  // `rfind` from position 0 checks for a prefix only.
  EXPECT_EQ(rel.rfind(L"\\\\?\\", 0), 0u);
  EXPECT_EQ(rel.substr(rel.size() - 4), L"\\nul");
  // UTF-8 to UTF-16 and back must round-trip, including a character outside the Basic Multilingual
  // Plane.
  EXPECT_EQ(win::narrow(win::widen("Ärger 中文 😀")), "Ärger 中文 😀");
}

TEST(WindowsTextTest, SystemErrorTextHasNoLineBreak) {
  for (DWORD code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_FILE_EXISTS}) {
    const std::string text = win::systemErrorText(code);
    ASSERT_FALSE(text.empty());
    // The system message text must end without a trailing CR or LF.
    EXPECT_NE(text.back(), '\n');
    EXPECT_NE(text.back(), '\r');
  }
}

TEST(FsWindowsEnvTest, UserConfigDirIsAppData) {
  wchar_t saved[4096];
  // `n` is the length of the old value, or 0 if the variable is unset; a value too long for the
  // buffer makes `n` at least 4096.
  const DWORD n = GetEnvironmentVariableW(L"APPDATA", saved, 4096);
  ASSERT_TRUE(SetEnvironmentVariableW(L"APPDATA", L"C:\\Users\\\u5f20\\AppData\\Roaming"));
  auto dir = userConfigDir();
  ASSERT_TRUE(dir);
  // A UTF-16 `APPDATA` holding U+5F20 must come back as UTF-8.
  EXPECT_EQ(*dir, "C:\\Users\\张\\AppData\\Roaming");
  ASSERT_TRUE(SetEnvironmentVariableW(L"APPDATA", L""));
  auto empty = userConfigDir();
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().text(), "%AppData% is not defined");
  // The old value is restored only if it fit the buffer; otherwise a null value deletes the
  // variable.
  SetEnvironmentVariableW(L"APPDATA", n > 0 && n < 4096 ? saved : nullptr);
}

}  // namespace
}  // namespace zv::fs

#endif  // _WIN32
