/*
 * Reads the service configuration from a text file of `key = value` lines and turns it into a
 * Config. All lines are collected into a map first, so a repeated key or a line without `=` fails
 * before any value is applied; blank lines and lines starting with `#` are skipped. Each key is
 * then sent through a table of setters that parse and range-check its value into a Config field.
 * Last, the combinations of settings are checked.
 */
#include "service/config.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

namespace zv::service {
namespace {

// Strips spaces, tabs and carriage returns from both ends, so a file with CRLF line endings parses
// like one with LF endings; an all-blank input yields an empty view.
std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

Error configError(const std::string& text) { return Error::format("configuration: " + text); }

// Accepts only a value that from_chars consumes entirely and that lies in [min, max]: with max 60,
// `30` passes, while `30s`, `61`, an empty value or a leading `+` fail with a message naming the
// key and the range.
Result<int64_t> parseInt(const std::string& key, const std::string& value, int64_t min, int64_t max) {
  int64_t n = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (ec != std::errc{} || end != value.data() + value.size() || n < min || n > max) {
    return configError(key + " must be a whole number from " + std::to_string(min) + " to " +
                       std::to_string(max));
  }
  return n;
}

}  // namespace

Result<Config> loadConfig(const std::string& path) {
  std::ifstream in(path);
  if (!in) return configError("cannot read " + path);
  const std::filesystem::path base = std::filesystem::absolute(path).parent_path();
  // Relative file names in the file are relative to the file itself, not to the working
  // directory the service happens to be started in.
  auto file = [&](const std::string& v) {
    // An empty name stays empty, so the required-setting checks below still see it as unset;
    // otherwise, with the file at /etc/zv/service.conf, `keys/a.pem` becomes /etc/zv/keys/a.pem
    // and `../a.pem` becomes /etc/a.pem.
    if (v.empty()) return v;
    std::filesystem::path p(v);
    return (p.is_absolute() ? p : base / p).lexically_normal().string();
  };

  std::map<std::string, std::string> values;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    const std::string_view t = trim(line);
    if (t.empty() || t.front() == '#') continue;
    // Only the first `=` splits the line, so a value may itself contain `=`: `a = b=c` sets a to
    // `b=c`.
    const auto eq = t.find('=');
    if (eq == std::string_view::npos) {
      return configError("line " + std::to_string(number) + " is not `key = value`");
    }
    std::string key(trim(t.substr(0, eq)));
    // emplace keeps the first value and returns false on a repeat, which is rejected instead of
    // silently overriding; key names are not checked here, so an unknown key is caught only when
    // the setters run.
    if (!values.emplace(key, std::string(trim(t.substr(eq + 1)))).second) {
      return configError("line " + std::to_string(number) + " repeats " + key);
    }
  }

  Config c;
  using Setter = std::function<Status(const std::string&)>;
  // Each setter captures a reference to a field of c, so the table is usable only while c lives in
  // this call.
  auto text = [](std::string& field) {
    return Setter([&field](const std::string& v) -> Status { field = v; return ok(); });
  };
  auto path_ = [&](std::string& field) {
    return Setter([&field, &file](const std::string& v) -> Status { field = file(v); return ok(); });
  };
  // Takes the key name in a second call and stores it in the setter, so a range error can name the
  // key.
  auto integer = [](int64_t& field, int64_t min, int64_t max) {
    return [&field, min, max](const std::string& key) {
      return Setter([&field, min, max, key](const std::string& v) -> Status {
        ZV_ASSIGN_OR_RETURN(field, parseInt(key, v, min, max));
        return ok();
      });
    };
  };
  auto small = [](int& field, int min, int max) {
    return [&field, min, max](const std::string& key) {
      return Setter([&field, min, max, key](const std::string& v) -> Status {
        // parseInt bounds n to [min, max], and every range given below fits in int, before n is
        // narrowed.
        ZV_ASSIGN_OR_RETURN(const int64_t n, parseInt(key, v, min, max));
        field = static_cast<int>(n);
        return ok();
      });
    };
  };
  auto boolean = [](bool& field) {
    return Setter([&field](const std::string& v) -> Status {
      if (v != "true" && v != "false") return configError("expected true or false, not " + v);
      field = v == "true";
      return ok();
    });
  };

  const std::map<std::string, Setter> setters = {
      {"listen_host", text(c.listenHost)},
      {"listen_port", small(c.listenPort, 0, 65535)("listen_port")},
      {"tls_cert_file", path_(c.tlsCertFile)},
      {"tls_key_file", path_(c.tlsKeyFile)},
      {"trust_forwarded_for", boolean(c.trustForwardedFor)},
      {"threads", small(c.threads, 1, 256)("threads")},
      {"server_key_file", path_(c.serverKeyFile)},
      {"storage", text(c.storage)},
      {"sqlite_path", path_(c.sqlitePath)},
      {"postgres_conninfo", text(c.postgresConninfo)},
      {"postgres_password_file", path_(c.postgresPasswordFile)},
      {"postgres_connections", small(c.postgresConnections, 1, 64)("postgres_connections")},
      {"smtp_host", text(c.smtpHost)},
      {"smtp_port", small(c.smtpPort, 1, 65535)("smtp_port")},
      {"smtp_security", text(c.smtpSecurity)},
      {"smtp_user", text(c.smtpUser)},
      {"smtp_password_file", path_(c.smtpPasswordFile)},
      {"smtp_ca_file", path_(c.smtpCAFile)},
      {"smtp_timeout_seconds", small(c.smtpTimeoutSeconds, 1, 60)("smtp_timeout_seconds")},
      {"mail_from", text(c.mailFrom)},
      {"code_lifetime_seconds", integer(c.codeLifetimeSeconds, 60, 86400)("code_lifetime_seconds")},
      {"max_wrong_tries", integer(c.maxWrongTries, 1, 100)("max_wrong_tries")},
      {"rate_window_seconds", integer(c.limits.windowSeconds, 1, 86400 * 7)("rate_window_seconds")},
      {"max_mails_per_email", integer(c.limits.mailsPerEmail, 1, 1'000'000'000)("max_mails_per_email")},
      {"max_login_mails_per_address",
       integer(c.limits.loginMailsPerAddress, 1, 1'000'000)("max_login_mails_per_address")},
      {"max_recovery_mails_per_folder",
       integer(c.limits.recoveryMailsPerFolder, 1, 1'000'000)("max_recovery_mails_per_folder")},
      {"max_mails_per_address", integer(c.limits.mailsPerAddress, 1, 1'000'000)("max_mails_per_address")},
      {"max_wrong_tries_per_day", integer(c.limits.wrongTriesPerDay, 1, 1'000'000)("max_wrong_tries_per_day")},
      {"max_wrong_tries_per_day_per_address",
       integer(c.limits.wrongTriesPerDayPerAddress, 1, 1'000'000)("max_wrong_tries_per_day_per_address")},
      {"max_requests_per_device", integer(c.limits.requestsPerDevice, 1, 1'000'000'000)("max_requests_per_device")},
      {"max_requests_per_address", integer(c.limits.requestsPerAddress, 1, 1'000'000'000)("max_requests_per_address")},
      {"clock_offset_file", path_(c.clockOffsetFile)},
      // The listener's defences.
      {"max_connections", small(c.maxConnections, 16, 100'000)("max_connections")},
      {"request_timeout_seconds", small(c.requestTimeoutSeconds, 1, 60)("request_timeout_seconds")},
      {"mail_threads", small(c.mailThreads, 1, 256)("mail_threads")},
  };
  // values is a std::map, so keys are applied in alphabetical order; the first unknown or invalid
  // key in that order is the one reported, and with no line number.
  for (const auto& [key, value] : values) {
    const auto it = setters.find(key);
    if (it == setters.end()) return configError("unknown key " + key);
    ZV_TRY(it->second(value));
  }

  if (c.serverKeyFile.empty()) return configError("server_key_file is required");
  // TLS needs both the certificate and the key, or neither.
  if (c.tlsCertFile.empty() != c.tlsKeyFile.empty()) {
    return configError("tls_cert_file and tls_key_file go together");
  }
  // Only these two exact storage names are accepted, and each requires its own connection setting.
  if (c.storage == "sqlite") {
    if (c.sqlitePath.empty()) return configError("sqlite_path is required with storage = sqlite");
  } else if (c.storage == "postgresql") {
    if (c.postgresConninfo.empty()) return configError("postgres_conninfo is required with storage = postgresql");
  } else {
    return configError("storage must be sqlite or postgresql");
  }
  if (c.smtpHost.empty() || c.mailFrom.empty()) return configError("smtp_host and mail_from are required");
  if (c.smtpSecurity != "starttls" && c.smtpSecurity != "tls" && c.smtpSecurity != "none") {
    return configError("smtp_security must be starttls, tls or none");
  }
  // A user name without a password file is rejected; a password file without a user is allowed.
  if (!c.smtpUser.empty() && c.smtpPasswordFile.empty()) {
    return configError("smtp_user needs smtp_password_file");
  }
  return c;
}

}  // namespace zv::service
