// A lock with an account email, through the real registrar, against the recovery service
// double: the secret reaches the service, the email is remembered only when it did, and
// the registered secret opens the vault.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "app/recovery_registrar.h"
#include "base/paths.h"
#include "folder/lock.h"
#include "platform/fs.h"
#include "recovery/account.h"
#include "recovery/protocol.h"
#include "unit/recovery/recovery_double.h"
#include "vault/vault_open.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace zv {
namespace {

namespace stdfs = std::filesystem;
using nlohmann::json;
using testing::RecoveryDouble;

// Each test gets a fresh random directory under the temp dir, holding a config directory, a folder
// to lock with two files, and a restore target.
class LockRegistrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The double is reset first, so requests and scripted answers from an earlier test do not
    // count here.
    service().reset();
    std::random_device rd;
    root_ = stdfs::temp_directory_path() / ("zv-lockreg-" + std::to_string(rd()) + std::to_string(rd()));
    stdfs::create_directories(root_ / "config");
    stdfs::create_directories(root_ / "folder" / "sub");
    stdfs::create_directories(root_ / "restore");
    const std::string config = (root_ / "config").string();
#ifdef _WIN32
    // Both the process environment block and the C runtime copy are set, so either getter finds
    // the temporary config directory; on other systems XDG_CONFIG_HOME plays that role.
    SetEnvironmentVariableA("AppData", config.c_str());
    _putenv_s("AppData", config.c_str());
#else
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
#endif
    writeFile(folder() + "/a.txt", "alpha");
    writeFile(folder() + "/sub/b.txt", "beta");
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing out of TearDown.
    stdfs::remove_all(root_, ec);
  }

  static RecoveryDouble& service() { return RecoveryDouble::instance(); }
  std::string folder() const { return (root_ / "folder").string(); }
  std::string vault() const { return path::join(folder(), ".zorvane.vault"); }
  std::string exe() const { return path::join(folder(), "zorvane.exe"); }

  static void writeFile(const std::string& p, const std::string& text) {
    auto f = fs::createTruncate(path::fromSlash(p), 0644);
    ASSERT_TRUE(f.has_value());
    ASSERT_TRUE(f->write(asBytes(text)).has_value());
    ASSERT_TRUE(f->close().has_value());
  }
  static std::string readFile(const std::string& p) {
    auto b = fs::readWholeFile(path::fromSlash(p));
    // Returns "<missing>" when the file cannot be read. The tests use this to check that locking
    // removed the plain files, or that no account file was written.
    return b ? std::string(asText(*b)) : "<missing>";
  }

  stdfs::path root_;
};

TEST_F(LockRegistrationTest, RegisteredSecretOpensTheVaultAndEmailIsSaved) {
  auto registrar = makeRecoveryRegistrar(service().endpoint());
  // The email is passed with spaces around it; the request body and the saved account below both
  // expect it trimmed.
  auto st = lockFolder(folder(), exe(), vault(), "password", "  user@example.com ", registrar.get(), fs::realFileSystem());
  ASSERT_TRUE(st.has_value()) << st.error().text();
  EXPECT_FALSE(st->recoveryNotRegistered.has_value());
  EXPECT_EQ(readFile(folder() + "/a.txt"), "<missing>");

  // Exactly one request must reach the double. Its body is JSON text inside the recorded entry, so
  // it is parsed a second time.
  const json requests = service().requests();
  ASSERT_EQ(requests.size(), 1u);
  const json body = json::parse(requests[0]["body"].get<std::string>());
  // What the program generates has the sizes the service checks.
  namespace protocol = recovery::protocol;
  EXPECT_EQ(body[protocol::member::kAction], protocol::action::kRegisterRecovery);
  EXPECT_EQ(body[protocol::member::kEmail], "user@example.com");
  EXPECT_EQ(body[protocol::member::kFileID].get<std::string>().size(), protocol::kFileIDDigits);
  EXPECT_EQ(body[protocol::member::kDeviceID].get<std::string>().size(), protocol::kDeviceIDDigits);
  const std::string secret = body[protocol::member::kRecoverySecret].get<std::string>();
  EXPECT_EQ(secret.size(), protocol::kRecoverySecretChars);

  EXPECT_EQ(recovery::loadVIPEmail(fs::realFileSystem()), "user@example.com");
  EXPECT_EQ(readFile(*recovery::accountFilePath()), "{\"email\":\"user@example.com\"}");

  // The secret sent to the service is the recovery key: opening the vault with isRecovery set must
  // give back both files with their contents.
  const std::string restore = (root_ / "restore").string();
  auto restored = decryptArchiveToDir(vault(), restore, secret, /*isRecovery=*/true, fs::realFileSystem());
  ASSERT_TRUE(restored.has_value()) << restored.error().text();
  EXPECT_EQ(readFile(restore + "/a.txt"), "alpha");
  EXPECT_EQ(readFile(restore + "/sub/b.txt"), "beta");
}

TEST_F(LockRegistrationTest, RefusingOrUnreachableServiceStillLocksWithoutSavingTheEmail) {
  struct Case {
    const char* name;
    std::string baseURL;
    json answer;
    const char* reported;  // the error the lock hands back; empty: any text
  } cases[] = {
      {"refused", service().baseURL(), {{"status", 500}, {"body", R"({"ok":false,"error":"busy"})"}}, "busy"},
      {"ok false", service().baseURL(), {{"status", 200}, {"body", R"({"ok":false})"}}, ""},
      {"unreachable", "https://127.0.0.1:1", nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The unreachable case scripts nothing; its base URL points at port 1 of the loopback address
    // instead of at the double.
    if (!c.answer.is_null()) service().script(json::array({c.answer}));
    auto registrar = makeRecoveryRegistrar(service().endpoint(c.baseURL));
    auto st = lockFolder(folder(), exe(), vault(), "password", "user@example.com", registrar.get(), fs::realFileSystem());
    ASSERT_TRUE(st.has_value()) << st.error().text();
    // Locking still succeeds in every case, and the failed registration comes back in
    // recoveryNotRegistered.
    ASSERT_TRUE(st->recoveryNotRegistered.has_value());
    EXPECT_FALSE(st->recoveryNotRegistered->text().empty());
    // An empty reported string is the "any text" case, already covered by the non-empty check
    // above.
    if (*c.reported) {
      EXPECT_EQ(st->recoveryNotRegistered->text(), c.reported);
    }
    EXPECT_TRUE(fs::lstat(vault()).has_value());
    EXPECT_EQ(readFile(folder() + "/a.txt"), "<missing>");
    EXPECT_EQ(readFile(*recovery::accountFilePath()), "<missing>");
    EXPECT_EQ(recovery::loadVIPEmail(fs::realFileSystem()), "");

    // Back to the plain folder for the next case.
    ASSERT_TRUE(fs::removeFile(vault()).has_value());
    // lockFolder removed the plain files, so the folder is rebuilt with the same contents for the
    // next case to lock.
    stdfs::create_directories(root_ / "folder" / "sub");
    writeFile(folder() + "/a.txt", "alpha");
    writeFile(folder() + "/sub/b.txt", "beta");
  }
}

}  // namespace
}  // namespace zv
