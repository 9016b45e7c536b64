/*
 * Tests the console helpers: argument collection, line-by-line secret reading and raw writes to
 * standard error. On POSIX, Redirect swaps a standard descriptor for a pipe, either to feed bytes
 * in or to capture output, and puts the saved descriptor back when captured() is called or when it
 * is destroyed. On Windows, the standard-error handle is replaced through SetStdHandle instead.
 * Arguments there are checked against what GoogleTest recorded from main.
 */
#include "platform/console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace zv::console {
namespace {

#ifndef _WIN32

// Points one standard descriptor at a pipe for the life of the object.
class Redirect {
 public:
  // Keeps a duplicate of the original descriptor before anything replaces it, so that captured()
  // and the destructor can restore it with dup2.
  explicit Redirect(int target) : target_(target) {
    EXPECT_EQ(::pipe(fds_), 0);
    saved_ = ::dup(target_);
  }
  ~Redirect() {
    ::dup2(saved_, target_);
    ::close(saved_);
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  // Standard input reads what is fed here; the write end is closed so input ends.
  void feed(const std::string& data) {
    // Nothing reads the other end yet, so feeding more than the pipe buffer holds would block
    // here.
    EXPECT_EQ(::write(fds_[1], data.data(), data.size()), static_cast<ssize_t>(data.size()));
    ::close(fds_[1]);
    // Marked -1 so the destructor does not close this descriptor number a second time, when it may
    // already belong to another file.
    fds_[1] = -1;
    ::dup2(fds_[0], target_);
  }
  // Must be paired with captured(), which restores the target before it reads.
  void capture() { ::dup2(fds_[1], target_); }
  // Restoring the target first drops its copy of the write end, and fds_[1] is closed too. With no
  // write end left open, the read loop stops at end of file instead of blocking.
  std::string captured() {
    ::dup2(saved_, target_);
    ::close(fds_[1]);
    fds_[1] = -1;
    std::string out;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(fds_[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
    return out;
  }

 private:
  int target_;
  int fds_[2] = {-1, -1};
  int saved_ = -1;
};

// argc counts the program name, so arguments(4, argv) yields three entries, with non-ASCII text,
// spaces and the empty string kept as they are. argc 1 yields none.
TEST(ConsoleTest, ArgumentsSkipTheProgramName) {
  char prog[] = "zorvane", a[] = "--lock", b[] = "密码 x", empty[] = "";
  char* argv[] = {prog, a, b, empty, nullptr};
  EXPECT_EQ(arguments(4, argv), (std::vector<std::string>{"--lock", "密码 x", ""}));
  EXPECT_TRUE(arguments(1, argv).empty());
}

TEST(ConsoleTest, ReadSecretReadsOneLineAtATimeFromStandardInput) {
  Redirect err(STDERR_FILENO);
  err.capture();
  {
    Redirect in(STDIN_FILENO);
    // Each call takes one line. The \r before \n is dropped, the blank line gives "", and the last
    // line needs no newline. After that, end of input gives nullopt.
    in.feed("first\r\n\nsecond line\nlast");
    EXPECT_EQ(readSecret("输入密码："), "first");
    EXPECT_EQ(readSecret("p2"), "");
    EXPECT_EQ(readSecret("p3"), "second line");
    EXPECT_EQ(readSecret("p4"), "last");
    EXPECT_EQ(readSecret("p5"), std::nullopt);
  }
  // Every prompt reaches standard error exactly as given, with no newline added, including p5 for
  // the read that found no input.
  EXPECT_EQ(err.captured(), "输入密码：p2p3p4p5");
}

TEST(ConsoleTest, WriteStderrAndTerminalWriteBytesAsTheyAre) {
  Redirect err(STDERR_FILENO);
  err.capture();
  writeStderr("当前文件夹已经处于加密状态。\n");
  writeTerminal("line\n");
  EXPECT_EQ(err.captured(), "当前文件夹已经处于加密状态。\nline\n");
}

#else

TEST(ConsoleTest, WriteStderrGoesToTheInheritedHandleUnchanged) {
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
  const HANDLE saved = GetStdHandle(STD_ERROR_HANDLE);
  ASSERT_TRUE(SetStdHandle(STD_ERROR_HANDLE, writeEnd));
  writeStderr("命令行模式需要提供密码。\n");
  SetStdHandle(STD_ERROR_HANDLE, saved);
  // Closing this last write handle lets ReadFile fail or return 0 at the end of the pipe, which
  // ends the loop instead of blocking.
  CloseHandle(writeEnd);
  std::string out;
  char buffer[256];
  DWORD n = 0;
  while (ReadFile(readEnd, buffer, sizeof buffer, &n, nullptr) && n > 0) out.append(buffer, n);
  CloseHandle(readEnd);
  EXPECT_EQ(out, "命令行模式需要提供密码。\n");

  // Without a standard-error handle nothing is written and nothing fails.
  ASSERT_TRUE(SetStdHandle(STD_ERROR_HANDLE, nullptr));
  writeStderr("nowhere\n");
  SetStdHandle(STD_ERROR_HANDLE, saved);
}

// On Windows, readSecret returns nullopt even when given a prompt.
TEST(ConsoleTest, WindowsHasNoTerminalPrompt) { EXPECT_EQ(readSecret("密码："), std::nullopt); }

TEST(ConsoleTest, ArgumentsComeFromTheProcessCommandLine) {
  // GoogleTest keeps the arguments the runtime gave main; the program name is not ours.
  std::vector<std::string> expected = ::testing::internal::GetArgvs();
  ASSERT_FALSE(expected.empty());
  // Drops the program name, which arguments also skips.
  expected.erase(expected.begin());
  // With argc 0 and a null argv the result still matches, so this build takes its arguments from
  // the process and not from these parameters.
  EXPECT_EQ(arguments(0, nullptr), expected);
}

#endif

}  // namespace
}  // namespace zv::console
