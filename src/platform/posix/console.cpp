// The console on POSIX: arguments from argv, text on standard error, and secrets read from
// standard input with the terminal's echo off.
#include "platform/console.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "base/bytes.h"

namespace zv::console {
namespace {

void writeAll(int fd, std::string_view text) {
  const char* p = text.data();
  size_t n = text.size();
  while (n > 0) {
    const ssize_t put = ::write(fd, p, n);
    if (put < 0) {
      if (errno == EINTR) continue;
      return;  // nowhere left to report a broken standard error
    }
    p += put;
    n -= static_cast<size_t>(put);
  }
}

// The terminal settings to restore if Ctrl+C ends the process while echo is off; read by
// the signal handler, so they live in static storage.
struct termios gSavedTerminal;
struct sigaction gPreviousSigint;

void restoreOnSigint(int sig) {
  // tcsetattr, sigaction and raise are async-signal-safe.
  ::tcsetattr(STDIN_FILENO, TCSANOW, &gSavedTerminal);
  ::sigaction(SIGINT, &gPreviousSigint, nullptr);
  ::raise(sig);
}

// Echo off for as long as it lives, restored on every way out of readSecret.
class EchoOff {
 public:
  EchoOff() {
    if (!::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &gSavedTerminal) != 0) return;
    struct sigaction sa = {};
    sa.sa_handler = restoreOnSigint;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, &gPreviousSigint);
    struct termios quiet = gSavedTerminal;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;  // the Enter key still moves to the next line
    active_ = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    if (!active_) ::sigaction(SIGINT, &gPreviousSigint, nullptr);
  }
  ~EchoOff() {
    if (!active_) return;
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &gSavedTerminal);
    ::sigaction(SIGINT, &gPreviousSigint, nullptr);
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  bool active_ = false;
};

}  // namespace

std::vector<std::string> arguments(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return args;
}

void writeStderr(std::string_view text) { writeAll(STDERR_FILENO, text); }

namespace {

// One line from standard input, a byte at a time so that nothing after it is consumed; the
// line is collected in wiped storage since it may be a secret.
std::optional<std::string> readInputLine() {
  SecureBytes line;
  line.reserve(256);
  bool sawAny = false;
  for (;;) {
    char c;
    const ssize_t got = ::read(STDIN_FILENO, &c, 1);
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (got == 0) break;
    sawAny = true;
    if (c == '\n') break;
    line.push_back(static_cast<uint8_t>(c));
  }
  if (!sawAny) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return std::string(line.begin(), line.end());
}

}  // namespace

std::optional<std::string> readSecret(std::string_view prompt) {
  // Echo goes off before the prompt appears: a user who types as soon as it is shown is
  // neither echoed nor discarded by the switch.
  EchoOff echoOff;
  writeAll(STDERR_FILENO, prompt);
  return readInputLine();
}

std::optional<std::string> readLine(std::string_view prompt) {
  writeAll(STDERR_FILENO, prompt);
  return readInputLine();
}

void writeTerminal(std::string_view text) { writeAll(STDERR_FILENO, text); }

}  // namespace zv::console
