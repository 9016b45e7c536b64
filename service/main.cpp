// zorvane-recovery: the recovery service that the program's password recovery and account
// sign-in talk to. `zorvane-recovery --config FILE`.
#include <curl/curl.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "service/clock.h"
#include "service/config.h"
#include "service/http_server.h"
#include "service/log.h"
#include "service/mailer.h"
#include "service/recovery_service.h"
#include "service/server_key.h"
#include "service/storage.h"

namespace {

constexpr const char* kUsage = "usage: zorvane-recovery --config FILE\n";

int fail(const std::string& text) {
  zv::service::logLine("cannot start: " + text);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace zv::service;
  std::string configPath;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--config" && i + 1 < argc) {
      configPath = argv[++i];
    } else if (arg.rfind("--config=", 0) == 0) {
      configPath = arg.substr(9);
    } else if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  if (configPath.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }

  auto config = loadConfig(configPath);
  if (!config) return fail(config.error().text());
  auto key = ServerKey::load(config->serverKeyFile);
  if (!key) return fail(key.error().text());
  if (!config->tlsKeyFile.empty()) {
    if (zv::Status st = checkSecretFile(config->tlsKeyFile); !st) return fail(st.error().text());
  }
#ifndef ZV_SERVICE_MOVABLE_CLOCK
  // A clock that a file can move would let whoever writes the file stretch every code's
  // lifetime and reset every limit; only the tests' build of the service reads one.
  if (!config->clockOffsetFile.empty()) {
    return fail("clock_offset_file is read only by the test build (zorvane_recovery_clock); remove it from " +
                configPath);
  }
#endif
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return fail("libcurl could not start");
  auto mailer = SmtpMailer::create(*config);
  if (!mailer) return fail(mailer.error().text());
  auto storage = openStorage(*config);
  if (!storage) return fail(storage.error().text());
  SystemClock clock(config->clockOffsetFile);
  if (!config->clockOffsetFile.empty()) logLine("clock offset file in use (for tests only): " + config->clockOffsetFile);

  RecoveryService service(*config, **storage, *mailer, clock, std::move(*key));
  zv::Status served = serve(*config, service, **storage);
  curl_global_cleanup();
  if (!served) return fail(served.error().text());
  logLine("stopped");
  return 0;
}
