#include "platform/http.h"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <mutex>

namespace zv::http {
namespace {

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using UniqueEasy = std::unique_ptr<CURL, EasyDeleter>;
using UniqueSlist = std::unique_ptr<curl_slist, SlistDeleter>;

void globalInitOnce() {
  // curl_global_init is not thread-safe on every build of libcurl; run it once.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Exchange {
  Response response;
  // Set once the header block of a final (non-1xx) response has ended.
  bool headersDone = false;
  bool truncated = false;
  long statusOfBlock = 0;
};

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  const size_t n = size * count;
  const std::string_view line(data, n);
  if (line.rfind("HTTP/", 0) == 0) {
    // A status line: "HTTP/1.1 200 OK". 1xx blocks are followed by another one.
    const size_t sp = line.find(' ');
    ex->statusOfBlock = sp == std::string_view::npos ? 0 : std::strtol(std::string(line.substr(sp + 1, 3)).c_str(), nullptr, 10);
  } else if (line == "\r\n" || line == "\n") {
    if (ex->statusOfBlock >= 200) {
      ex->headersDone = true;
      ex->response.status = static_cast<int>(ex->statusOfBlock);
    }
  }
  return n;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  const size_t n = size * count;
  std::string& body = ex->response.body;
  if (body.size() + n > kMaxBodyBytes) {
    body.append(data, kMaxBodyBytes - body.size());
    ex->truncated = true;
    return CURL_WRITEFUNC_ERROR;
  }
  body.append(data, n);
  return n;
}

}  // namespace

Result<Response> post(const std::string& url, const Headers& headers, const std::string& body,
                      int timeoutMs) {
  globalInitOnce();
  UniqueEasy easy(curl_easy_init());
  if (!easy) return Error{ErrorKind::Network, "curl_easy_init failed"};
  CURL* c = easy.get();

  UniqueSlist list;
  auto append = [&](const std::string& line) {
    curl_slist* next = curl_slist_append(list.get(), line.c_str());
    if (next) {
      (void)list.release();
      list.reset(next);
    }
    return next != nullptr;
  };
  for (const auto& [name, value] : headers) {
    if (!append(name + ": " + value)) return Error{ErrorKind::Network, "out of memory"};
  }
  // libcurl would add "Expect: 100-continue" to larger bodies; nothing but the given
  // headers goes out, so it is switched off.
  if (!append("Expect:")) return Error{ErrorKind::Network, "out of memory"};

  Exchange ex;
  char errorBuffer[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_POST, 1L);
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, list.get());
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeoutMs));
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeoutMs));
  // Timeouts by signal would disturb the caller's process.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &ex);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &ex);
  // Another bundle replaces the default one; verification itself stays on.
  if (const char* bundle = std::getenv("CURL_CA_BUNDLE"); bundle && *bundle) {
    curl_easy_setopt(c, CURLOPT_CAINFO, bundle);
  }

  const CURLcode rc = curl_easy_perform(c);
  if (ex.headersDone) {
    // The response has arrived; whatever stopped the body only makes it incomplete.
    ex.response.bodyComplete = rc == CURLE_OK && !ex.truncated;
    return std::move(ex.response);
  }
  if (rc == CURLE_OK) return Error{ErrorKind::Network, "no response headers"};
  std::string text = errorBuffer[0] ? errorBuffer : curl_easy_strerror(rc);
  return Error{ErrorKind::Network, std::move(text)};
}

}  // namespace zv::http
