#include "platform/http.h"

// Only the types and constants come from the header; the library itself is loaded when the
// first request is made. libcurl brings some thirty shared libraries with it, which would
// otherwise be mapped into every run, locks and unlocks included, that never sends one.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdlib>
#include <memory>
#include <mutex>

namespace zv::http {
namespace {

struct CurlApi {
  decltype(&curl_global_init) global_init = nullptr;
  decltype(&curl_easy_init) easy_init = nullptr;
  decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&curl_easy_setopt) easy_setopt = nullptr;
  decltype(&curl_easy_perform) easy_perform = nullptr;
  decltype(&curl_easy_strerror) easy_strerror = nullptr;
  decltype(&curl_slist_append) slist_append = nullptr;
  decltype(&curl_slist_free_all) slist_free_all = nullptr;
};

template <typename F>
bool resolve(void* lib, const char* name, F& fn) {
  fn = reinterpret_cast<F>(dlsym(lib, name));
  return fn != nullptr;
}

// The loaded library, or the reason it could not be loaded. Loaded once and kept for the
// life of the process; curl_global_init runs once, as it is not thread-safe everywhere.
const CurlApi* curlApi(std::string& why) {
  static CurlApi api;
  static std::string failure;
  static std::once_flag once;
  std::call_once(once, [] {
    void* lib = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
      const char* text = dlerror();
      failure = text ? text : "libcurl.so.4 cannot be loaded";
      return;
    }
    const bool complete =
        resolve(lib, "curl_global_init", api.global_init) && resolve(lib, "curl_easy_init", api.easy_init) &&
        resolve(lib, "curl_easy_cleanup", api.easy_cleanup) && resolve(lib, "curl_easy_setopt", api.easy_setopt) &&
        resolve(lib, "curl_easy_perform", api.easy_perform) &&
        resolve(lib, "curl_easy_strerror", api.easy_strerror) &&
        resolve(lib, "curl_slist_append", api.slist_append) &&
        resolve(lib, "curl_slist_free_all", api.slist_free_all);
    if (!complete) {
      failure = "libcurl.so.4 lacks a function this program needs";
      return;
    }
    api.global_init(CURL_GLOBAL_DEFAULT);
  });
  if (!failure.empty()) {
    why = failure;
    return nullptr;
  }
  return &api;
}

struct EasyDeleter {
  const CurlApi* api;
  void operator()(CURL* c) const { api->easy_cleanup(c); }
};
struct SlistDeleter {
  const CurlApi* api;
  void operator()(curl_slist* l) const { api->slist_free_all(l); }
};
using UniqueEasy = std::unique_ptr<CURL, EasyDeleter>;
using UniqueSlist = std::unique_ptr<curl_slist, SlistDeleter>;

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
                      int timeoutMs, const std::string& caFile) {
  std::string loadFailure;
  const CurlApi* api = curlApi(loadFailure);
  if (!api) return Error{ErrorKind::Network, std::move(loadFailure)};
  UniqueEasy easy(api->easy_init(), EasyDeleter{api});
  if (!easy) return Error{ErrorKind::Network, "curl_easy_init failed"};
  CURL* c = easy.get();

  UniqueSlist list(nullptr, SlistDeleter{api});
  auto append = [&](const std::string& line) {
    curl_slist* next = api->slist_append(list.get(), line.c_str());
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
  api->easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
  api->easy_setopt(c, CURLOPT_URL, url.c_str());
  api->easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  api->easy_setopt(c, CURLOPT_POST, 1L);
  api->easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
  api->easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  api->easy_setopt(c, CURLOPT_HTTPHEADER, list.get());
  api->easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeoutMs));
  api->easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeoutMs));
  // Timeouts by signal would disturb the caller's process.
  api->easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  api->easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  api->easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  api->easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  api->easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
  api->easy_setopt(c, CURLOPT_HEADERDATA, &ex);
  api->easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
  api->easy_setopt(c, CURLOPT_WRITEDATA, &ex);
  // A test bundle replaces the default one; verification itself stays on.
  if (!caFile.empty()) api->easy_setopt(c, CURLOPT_CAINFO, caFile.c_str());

  const CURLcode rc = api->easy_perform(c);
  if (ex.headersDone) {
    // The response has arrived; whatever stopped the body only makes it incomplete.
    ex.response.bodyComplete = rc == CURLE_OK && !ex.truncated;
    return std::move(ex.response);
  }
  if (rc == CURLE_OK) return Error{ErrorKind::Network, "no response headers"};
  std::string text = errorBuffer[0] ? errorBuffer : api->easy_strerror(rc);
  return Error{ErrorKind::Network, std::move(text)};
}

}  // namespace zv::http
