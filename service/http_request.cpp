#include "service/http_request.h"

#include <charconv>

namespace zv::service {
namespace {

bool isTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isToken(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!isTokenChar(c)) return false;
  }
  return true;
}

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string_view trimSpace(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

ParsedHead refuse(int status, const char* outcome) {
  ParsedHead p;
  p.refusal = status;
  p.outcome = outcome;
  return p;
}

// The next line of head, without its line end; advances pos past it.
std::string_view nextLine(std::string_view head, size_t& pos) {
  const size_t lf = head.find('\n', pos);
  const size_t end = lf == std::string_view::npos ? head.size() : lf;
  std::string_view line = head.substr(pos, end - pos);
  pos = lf == std::string_view::npos ? head.size() : lf + 1;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

size_t headEnd(std::string_view received) {
  // A head ends at the first empty line: CRLF CRLF, or LF LF from a lenient client.
  for (size_t i = received.find('\n'); i != std::string_view::npos; i = received.find('\n', i + 1)) {
    const size_t next = i + 1;
    if (next < received.size() && received[next] == '\n') return next + 1;
    if (next + 1 < received.size() && received[next] == '\r' && received[next + 1] == '\n') return next + 2;
  }
  return 0;
}

ParsedHead parseHead(std::string_view head, size_t maxBody) {
  size_t pos = 0;
  const std::string_view requestLine = nextLine(head, pos);
  const size_t sp1 = requestLine.find(' ');
  const size_t sp2 = sp1 == std::string_view::npos ? sp1 : requestLine.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos) return refuse(400, "bad-request-line");
  const std::string_view method = requestLine.substr(0, sp1);
  const std::string_view target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
  const std::string_view version = requestLine.substr(sp2 + 1);
  if (!isToken(method) || target.empty() || target.front() != '/' ||
      (version != "HTTP/1.1" && version != "HTTP/1.0")) {
    return refuse(400, "bad-request-line");
  }
  for (char c : target) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return refuse(400, "bad-request-line");
  }

  ParsedHead parsed;
  HttpRequest& r = parsed.request;
  r.method = method;
  r.target = target;
  bool haveLength = false;
  bool haveType = false;
  while (pos < head.size()) {
    const std::string_view line = nextLine(head, pos);
    if (line.empty()) break;
    // A folded continuation line is obsolete and a classic way to hide a header.
    if (line.front() == ' ' || line.front() == '\t') return refuse(400, "bad-header");
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || !isToken(line.substr(0, colon))) return refuse(400, "bad-header");
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = trimSpace(line.substr(colon + 1));
    for (char c : value) {
      const auto b = static_cast<unsigned char>(c);
      if ((b < 0x20 && c != '\t') || b == 0x7F) return refuse(400, "bad-header");
    }
    // Bodies come in one piece of announced length: a chunked body has no size known before
    // reading it, a compressed one none before inflating it.
    if (sameName(name, "Transfer-Encoding")) return refuse(411, "refused-transfer-encoding");
    if (sameName(name, "Content-Encoding")) {
      if (!sameName(value, "identity")) return refuse(415, "refused-content-encoding");
    } else if (sameName(name, "Content-Length")) {
      // Two lengths (even equal ones) mean a proxy and this server may disagree on the body.
      if (haveLength) return refuse(400, "bad-content-length");
      haveLength = true;
      size_t n = 0;
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
      if (value.empty() || value.front() == '+' || ec == std::errc::invalid_argument ||
          end != value.data() + value.size()) {
        return refuse(400, "bad-content-length");
      }
      if (ec == std::errc::result_out_of_range || n > maxBody) return refuse(413, "too-large");
      r.contentLength = n;
    } else if (sameName(name, "Content-Type")) {
      if (haveType) return refuse(400, "bad-header");
      haveType = true;
      r.contentType = value;
    } else if (sameName(name, "X-Forwarded-For")) {
      if (!r.forwardedFor.empty()) r.forwardedFor += ", ";
      r.forwardedFor += value;
    }
  }
  // A body without a length would be read to the end of the stream.
  if (!haveLength && r.method != "GET" && r.method != "HEAD") return refuse(411, "refused-no-length");
  return parsed;
}

}  // namespace zv::service
