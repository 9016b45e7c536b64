// What the listener decides from a request head alone, before any body byte is read.
#include "service/http_request.h"

#include <gtest/gtest.h>

namespace zv::service {
namespace {

// Tests parseHead and headEnd on request heads alone. A table pairs malformed or unsupported heads
// with the refusal status parseHead must report. Two heads must pass, and their method, target,
// length, type and forwarded chain are checked. Last, the offset where headEnd finds the blank
// line is checked. kMax, 64 KiB, is the body limit handed to parseHead, so a length of 65536
// passes and 65537 gets 413.
constexpr size_t kMax = 64 * 1024;

// Builds a POST head from its request line and Host; callers append header lines but no blank
// line, since parseHead is given only the head.
std::string post(const std::string& headers) {
  return "POST /api/recovery.php HTTP/1.1\r\nHost: a\r\n" + headers;
}

TEST(HttpHead, RefusalsBeforeTheBody) {
  const struct {
    const char* name;
    std::string head;
    int refusal;
  } cases[] = {
      {"chunked", post("Transfer-Encoding: chunked\r\nContent-Length: 5\r\n"), 411},
      {"any transfer coding", post("transfer-encoding: identity\r\n"), 411},
      {"gzip", post("Content-Length: 5\r\nContent-Encoding: gzip\r\n"), 415},
      {"no length", post("Content-Type: application/json\r\n"), 411},
      {"too long", post("Content-Length: 65537\r\n"), 413},
      {"beyond 64 bits", post("Content-Length: 99999999999999999999999\r\n"), 413},
      {"two lengths", post("Content-Length: 5\r\nContent-Length: 5\r\n"), 400},
      {"signed length", post("Content-Length: +5\r\n"), 400},
      {"negative length", post("Content-Length: -1\r\n"), 400},
      {"length and text", post("Content-Length: 5 6\r\n"), 400},
      {"empty length", post("Content-Length:\r\n"), 400},
      {"folded line", post("Content-Length: 5\r\n X-Hidden: 1\r\n"), 400},
      {"space before colon", post("Content-Length : 5\r\n"), 400},
      {"no colon", post("Content-Length 5\r\n"), 400},
      {"control character", post("Content-Length: 5\r\nX-A: a\x01b\r\n"), 400},
      {"two types", post("Content-Length: 5\r\nContent-Type: a\r\nContent-Type: b\r\n"), 400},
      {"HTTP/2 line", "PRI * HTTP/2.0\r\n", 400},
      {"absolute target", "GET http://a/health HTTP/1.1\r\n", 400},
      {"space in target", "GET /he alth HTTP/1.1\r\n", 400},
      {"no version", "GET /health\r\n", 400},
  };
  // The case name goes into the failure message so that a failing row can be told apart from the
  // rest.
  for (const auto& c : cases) {
    EXPECT_EQ(parseHead(c.head, kMax).refusal, c.refusal) << c.name;
  }
}

TEST(HttpHead, AcceptedRequests) {
  // Header names in any case are accepted, the type value loses its surrounding spaces, an
  // identity encoding passes, and both X-Forwarded-For lines are joined with ", " in their order.
  ParsedHead p = parseHead(post("content-length: 65536\r\nCONTENT-TYPE:  application/json \r\n"
                                "Content-Encoding: identity\r\nX-Forwarded-For: 1.1.1.1\r\n"
                                "X-Forwarded-For: 2.2.2.2, 3.3.3.3\r\n"),
                           kMax);
  ASSERT_EQ(p.refusal, 0);
  EXPECT_EQ(p.request.method, "POST");
  EXPECT_EQ(p.request.target, "/api/recovery.php");
  EXPECT_EQ(p.request.contentLength, 65536u);
  EXPECT_EQ(p.request.contentType, "application/json");
  EXPECT_EQ(p.request.forwardedFor, "1.1.1.1, 2.2.2.2, 3.3.3.3");

  // A GET needs no length; a bare LF ends lines too.
  p = parseHead("GET /health?x=1 HTTP/1.0\nHost: a\n", kMax);
  ASSERT_EQ(p.refusal, 0);
  EXPECT_EQ(p.request.target, "/health?x=1");
  EXPECT_EQ(p.request.contentLength, 0u);
}

TEST(HttpHead, EndOfHead) {
  // headEnd gives 0 while no blank line has arrived, else the offset just past it, where the body
  // starts: 16 bytes of request line, 9 of Host line and 2 of blank line make 27; with bare LF 15
  // + 8 + 1 make 24.
  EXPECT_EQ(headEnd("GET / HTTP/1.1\r\nHost: a\r\n"), 0u);
  EXPECT_EQ(headEnd("GET / HTTP/1.1\r\nHost: a\r\n\r\n{}"), 27u);
  EXPECT_EQ(headEnd("GET / HTTP/1.1\nHost: a\n\n{}"), 24u);
  // A CR without its LF does not yet end the head.
  EXPECT_EQ(headEnd("GET / HTTP/1.1\r\nHost: a\r\n\r"), 0u);
}

}  // namespace
}  // namespace zv::service
