// HTTPS POST, the one kind of request the program sends. One implementation per platform
// (posix/http.cpp on libcurl, windows/http.cpp on WinHTTP). Certificates are always
// verified against the platform's trust store; there is no switch to turn that off.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/result.h"

namespace zv::http {

struct Response {
  int status = 0;
  // What arrived of the body, at most kMaxBodyBytes.
  std::string body;
  // False when the body stopped early: the time limit ran out while it was read, the
  // connection broke, or it was longer than kMaxBodyBytes.
  bool bodyComplete = false;
};

// Replies of the services we talk to are small; a longer body is cut off here rather than
// held in memory whole.
constexpr size_t kMaxBodyBytes = 1 << 20;

using Headers = std::vector<std::pair<std::string, std::string>>;

// Sends body to url (https only) with exactly the given headers besides those the protocol
// needs (Host, Content-Length, ...). timeoutMs bounds the whole exchange. When no response
// arrives (no connection, TLS refused, time up before the headers) the error has kind
// Network and the transport's own wording as its text. No cookies, credentials or
// redirects.
//
// The trust store is the system's: libcurl's default CA bundle on Linux, the certificate
// stores on Windows. caFile, for test builds on Linux only, names a PEM bundle that replaces
// it (verification itself stays on); Windows ignores it, since its tests add their CA to the
// test prefix's Root store instead.
Result<Response> post(const std::string& url, const Headers& headers, const std::string& body,
                      int timeoutMs, const std::string& caFile = {});

}  // namespace zv::http
