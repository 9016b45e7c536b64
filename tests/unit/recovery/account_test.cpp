/*
 * Tests for the account file that holds the signed-in email, through `accountFilePath`,
 * `saveVIPEmail`, `loadVIPEmail` and `clearVIPEmail` on the real file system. The fixture points
 * the user configuration directory at a fresh random temp folder by setting `AppData` on Windows
 * or `XDG_CONFIG_HOME` elsewhere, before each test. It then reads and writes
 * `Zorvane/account.json` below that folder directly, so expected file contents can be compared
 * byte for byte. Loading never fails outright: a missing, damaged or foreign file yields an empty
 * address, which the tests treat as signed out.
 */
#include "recovery/account.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "base/paths.h"
#include "platform/fs.h"

#ifdef _WIN32
#include <windows.h>
#include <cstdlib>
#else
#include <sys/stat.h>
#include <cstdlib>
#endif

namespace zv::recovery {
namespace {

namespace stdfs = std::filesystem;

// Points the user's configuration directory at a fresh temporary folder.
class AccountFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    // Two `random_device` draws concatenated make collisions between parallel runs unlikely.
    root_ = stdfs::temp_directory_path() / ("zv-account-" + std::to_string(rd()) + std::to_string(rd()));
    stdfs::create_directories(root_);
    // Must be set before any call resolves the account path, since that path derives from this
    // directory.
    setConfigDir(root_.u8string());
  }
  void TearDown() override {
    std::error_code ec;
    stdfs::remove_all(root_, ec);
  }

  static void setConfigDir(const std::u8string& dir) {
    const std::string value(dir.begin(), dir.end());
#ifdef _WIN32
    // Set in both the process environment and the C runtime's copy, whichever is read.
    SetEnvironmentVariableA("AppData", value.c_str());
    // Set in both places so either lookup sees the same value.
    _putenv_s("AppData", value.c_str());
#else
    setenv("XDG_CONFIG_HOME", value.c_str(), 1);
#endif
  }

  // Built independently of `accountFilePath`, so the tests check the library's path rather than
  // reuse it.
  std::string file() const { return (root_ / "Zorvane" / "account.json").string(); }
  void writeFile(const std::string& text) {
    stdfs::create_directories(root_ / "Zorvane");
    // `createTruncate` replaces the previous case's content instead of failing on an existing
    // file.
    auto f = fs::createTruncate(file(), 0600);
    ASSERT_TRUE(f.has_value());
    ASSERT_TRUE(f->write(asBytes(text)).has_value());
    ASSERT_TRUE(f->close().has_value());
  }
  std::string readFile() const {
    auto b = fs::readWholeFile(file());
    // `<missing>` distinguishes an absent file from an empty one.
    return b ? std::string(asText(*b)) : "<missing>";
  }

  stdfs::path root_;
};

TEST_F(AccountFileTest, PathIsBelowTheConfigurationDirectory) {
  auto p = accountFilePath();
  ASSERT_TRUE(p.has_value());
  // Both sides are cleaned, so separator or redundant-component differences do not matter.
  EXPECT_EQ(path::clean(*p), path::clean(file()));
}

TEST_F(AccountFileTest, SaveWritesTrimmedCompactRecordAndLoadReadsIt) {
  EXPECT_EQ(loadVIPEmail(fs::realFileSystem()), "");  // no file: signed out
  // Leading space, U+3000 and a trailing tab are trimmed; the stored record is compact JSON with
  // one member.
  ASSERT_TRUE(saveVIPEmail(" \u3000user+tag@例子.com\t", fs::realFileSystem()).has_value());
  EXPECT_EQ(readFile(), "{\"email\":\"user+tag@例子.com\"}");
  EXPECT_EQ(loadVIPEmail(fs::realFileSystem()), "user+tag@例子.com");
#ifndef _WIN32
  struct stat st;
  ASSERT_EQ(stat((root_ / "Zorvane").c_str(), &st), 0);
  // The folder is created as 0700 and the file as 0600, so only the owner can read the address.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
#endif
  // A second save truncates: a shorter address leaves nothing of the longer one.
  ASSERT_TRUE(saveVIPEmail("a@b.co", fs::realFileSystem()).has_value());
  EXPECT_EQ(readFile(), "{\"email\":\"a@b.co\"}");
}

TEST_F(AccountFileTest, DamagedOrForeignContentMeansSignedOut) {
  const char* cases[] = {
      "",
      "not json",
      "[\"a@b.co\"]",
      "{\"email\":5}",
      "{\"email\":\"not an address\"}",
      "{\"Email\":\"a@b.co\"}",
      "{\"email\":\"a@b.co\"",
  };
  for (const char* text : cases) {
    writeFile(text);
    // Empty input, non-objects, wrong types, invalid addresses, a differently cased key and
    // truncated JSON all load as an empty address.
    EXPECT_EQ(loadVIPEmail(fs::realFileSystem()), "") << text;
  }
  // The next save overwrites whatever was there.
  ASSERT_TRUE(saveVIPEmail("x@y.cn", fs::realFileSystem()).has_value());
  EXPECT_EQ(loadVIPEmail(fs::realFileSystem()), "x@y.cn");
}

TEST_F(AccountFileTest, ExtraMembersAreReadAndDroppedOnSave) {
  writeFile(R"({"token":"t","email":"  me@host.org ","n":[1,2]})");
  EXPECT_EQ(loadVIPEmail(fs::realFileSystem()), "me@host.org");
  // The extra members `token` and `n` are ignored on load and absent after saving.
  ASSERT_TRUE(saveVIPEmail(loadVIPEmail(fs::realFileSystem()), fs::realFileSystem()).has_value());
  EXPECT_EQ(readFile(), "{\"email\":\"me@host.org\"}");
}

TEST_F(AccountFileTest, ClearRemovesAndToleratesAbsence) {
  // Clearing with neither file nor folder present still succeeds.
  EXPECT_TRUE(clearVIPEmail(fs::realFileSystem()).has_value());  // neither file nor folder
  ASSERT_TRUE(saveVIPEmail("a@b.co", fs::realFileSystem()).has_value());
  ASSERT_TRUE(clearVIPEmail(fs::realFileSystem()).has_value());
  EXPECT_EQ(readFile(), "<missing>");
  EXPECT_EQ(loadVIPEmail(fs::realFileSystem()), "");
  EXPECT_TRUE(clearVIPEmail(fs::realFileSystem()).has_value());  // deleted already
}

TEST_F(AccountFileTest, UnwritableFolderIsReported) {
  // A file where the Zorvane folder should be: neither saving nor clearing can work.
  { auto f = fs::createTruncate((root_ / "Zorvane").string(), 0600); ASSERT_TRUE(f.has_value()); }
  // Creating the folder fails because a file has its name, so the save reports an error, and
  // loading still yields an empty address.
  EXPECT_FALSE(saveVIPEmail("a@b.co", fs::realFileSystem()).has_value());
  EXPECT_EQ(loadVIPEmail(fs::realFileSystem()), "");
}

}  // namespace
}  // namespace zv::recovery
