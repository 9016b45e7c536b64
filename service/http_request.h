// One HTTP/1.x request head as the listener reads it, and the checks made on it before any
// body byte is read: a body must be announced by one plain Content-Length within the cap,
// never by Transfer-Encoding, and never compressed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zv::service {

struct HttpRequest {
  std::string method;
  std::string target;        // as sent, starting with '/'
  std::string contentType;
  std::string forwardedFor;  // every X-Forwarded-For line, joined with ", " in arrival order
  size_t contentLength = 0;
  std::string body;
};

struct ParsedHead {
  HttpRequest request;
  // 0 when the request may go on; otherwise the status to refuse it with, and a word for
  // the log saying why.
  int refusal = 0;
  const char* outcome = "";
};

// head: the request line and header lines, each ending in CRLF (a bare LF is taken too),
// without the empty line that ends them. maxBody: the largest Content-Length accepted.
ParsedHead parseHead(std::string_view head, size_t maxBody);

// Where a head ends in what has arrived so far: the offset just past its empty line, or 0.
size_t headEnd(std::string_view received);

}  // namespace zv::service
