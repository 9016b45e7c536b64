// The test's handle on tests/tools/recovery_double.py, the HTTPS stand-in for the
// recovery service. On Linux the first use starts it as a child process; the Windows tests
// run under Wine, which cannot start a Linux process, so tests/tools/with-recovery-double
// starts it beforehand and passes its start-up line in ZV_RECOVERY_DOUBLE.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/http.h"
#include "recovery/service_endpoint.h"

#ifndef _WIN32
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace zv::testing {

class RecoveryDouble {
 public:
  // The one double of this test process, started on first use.
  static RecoveryDouble& instance() {
    static RecoveryDouble d;
    return d;
  }

  int port() const { return port_; }
  int untrustedPort() const { return untrustedPort_; }
  std::string baseURL() const { return "https://127.0.0.1:" + std::to_string(port_); }
  std::string untrustedBaseURL() const { return "https://127.0.0.1:" + std::to_string(untrustedPort_); }
  // The test CA's bundle for the Linux transport; Windows trusts the CA in the test prefix.
  const std::string& caFile() const { return caFile_; }
  // An endpoint with the test CA trusted; the double itself by default.
  recovery::ServiceEndpoint endpoint(std::string url = {}) const {
    return {url.empty() ? baseURL() : std::move(url), caFile_};
  }

  // Answers for the next requests, in order (see the script's description).
  void script(const nlohmann::json& answers) { control("script", answers.dump()); }
  void reset() { control("reset", "{}"); }
  nlohmann::json requests() { return nlohmann::json::parse(control("requests", "{}")); }

  RecoveryDouble(const RecoveryDouble&) = delete;
  RecoveryDouble& operator=(const RecoveryDouble&) = delete;

  ~RecoveryDouble() {
#ifndef _WIN32
    // Closing its standard input tells the double to stop.
    if (toChild_ >= 0) close(toChild_);
    if (fromChild_ >= 0) close(fromChild_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
#endif
  }

 private:
  RecoveryDouble() {
    std::string line;
    if (const char* given = std::getenv("ZV_RECOVERY_DOUBLE"); given && *given) {
      line = given;
    } else {
#ifdef _WIN32
      throw std::runtime_error("run this test through tests/tools/with-recovery-double");
#else
      line = spawn();
#endif
    }
    const auto info = nlohmann::json::parse(line);
    port_ = info.at("port").get<int>();
    untrustedPort_ = info.at("untrusted_port").get<int>();
#ifndef _WIN32
    caFile_ = info.at("ca_pem").get<std::string>();
#endif
  }

  std::string control(const std::string& name, const std::string& body) {
    auto r = http::post(baseURL() + "/__control/" + name, {{"Content-Type", "application/json"}}, body, 20000,
                        caFile_);
    if (!r) throw std::runtime_error("recovery double: " + r.error().text());
    if (r->status != 200 || !r->bodyComplete) throw std::runtime_error("recovery double refused " + name);
    return r->body;
  }

#ifndef _WIN32
  std::string spawn() {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string script = std::string(ZV_TEST_FIXTURES) + "/../tools/recovery_double.py";
    char python[] = "/usr/bin/python3";
    std::string scriptArg = script;
    char* argv[] = {python, scriptArg.data(), nullptr};
    const int rc = posix_spawn(&pid_, python, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    toChild_ = in[1];
    fromChild_ = out[0];
    if (rc != 0) throw std::runtime_error("cannot start " + script);
    std::string line;
    char c;
    // One line, then the double keeps serving; a bounded read in case it dies early.
    while (line.size() < 65536 && read(fromChild_, &c, 1) == 1 && c != '\n') line += c;
    if (line.empty()) throw std::runtime_error("recovery double did not start");
    return line;
  }

  pid_t pid_ = -1;
  int toChild_ = -1;
  int fromChild_ = -1;
#endif
  int port_ = 0;
  int untrustedPort_ = 0;
  std::string caFile_;
};

}  // namespace zv::testing
