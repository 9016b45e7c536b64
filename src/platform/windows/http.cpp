#include "platform/http.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <string_view>

#include "base/bytes.h"
#include "base/unique_handle.h"
#include "base/version.h"
#include "platform/windows/text.h"

namespace zv::http {
namespace {

// A WinHTTP handle (session, connection or request). The traits stay here so that only
// this file sees winhttp.h.
struct InternetTraits {
  using Value = HINTERNET;
  static Value none() { return nullptr; }
  static void close(Value h) { WinHttpCloseHandle(h); }
};
using InternetHandle = UniqueHandle<InternetTraits>;

// Used where winhttp.dll carries no message table (Wine).
std::string fallbackText(DWORD code) {
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT: return "The operation timed out (12002)";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED: return "The server name or address could not be resolved (12007)";
    case ERROR_WINHTTP_CANNOT_CONNECT: return "A connection with the server could not be established (12029)";
    case ERROR_WINHTTP_CONNECTION_ERROR: return "The connection with the server was reset or terminated (12030)";
    case ERROR_WINHTTP_SECURE_FAILURE: return "A security error occurred (12175)";
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR: return "A security error occurred (12157)";
    default: return "error " + std::to_string(code);
  }
}

// WinHTTP's own messages live in winhttp.dll, not in the system's message table.
Error transportError(const char* step, DWORD code) {
  std::string text = win::messageText(code, GetModuleHandleW(L"winhttp.dll"));
  if (text.empty()) text = fallbackText(code);
  return Error{ErrorKind::Network, std::string(step) + ": " + text};
}

using Clock = std::chrono::steady_clock;

// The whole exchange shares one deadline; each phase may use what is left of it.
class Deadline {
 public:
  explicit Deadline(int timeoutMs) : end_(Clock::now() + std::chrono::milliseconds(timeoutMs)) {}
  int remainingMs() const {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end_ - Clock::now()).count();
    return static_cast<int>(std::max<long long>(left, 0));
  }
  bool expired() const { return remainingMs() <= 0; }

 private:
  Clock::time_point end_;
};

bool boundTimeouts(HINTERNET h, const Deadline& deadline) {
  // 0 would mean "no limit" to WinHTTP, so an exhausted budget becomes 1 ms.
  const int ms = std::max(deadline.remainingMs(), 1);
  if (!WinHttpSetTimeouts(h, ms, ms, ms, ms)) return false;
  // Waiting for the response headers has a limit of its own, which the four above do
  // not set; it is an option of requests only.
  DWORD headersMs = static_cast<DWORD>(ms);
  WinHttpSetOption(h, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &headersMs, sizeof headersMs);
  return true;
}

std::wstring headerBlock(const Headers& headers) {
  std::string block;
  for (const auto& [name, value] : headers) block += name + ": " + value + "\r\n";
  return win::widen(block);
}

// The most one read asks for.
constexpr size_t kReadChunk = 65536;

// WinHTTP's timeouts apply to each read and write, and a read's restarts with every byte
// that arrives: a peer sending a byte now and then could hold a blocking call for as long
// as it likes. So the request runs asynchronously and post() waits for each operation only
// until the deadline, then closes the request and leaves.
//
// What the request shares with WinHTTP's status callback lives on the heap, held by post()
// and by WinHTTP. Closing the handle does not end an operation at once everywhere (Wine
// finishes the one it has begun, calls back, and only then lets the handle go; closing a
// request from another thread does not end a blocking call there either), so the state
// stays until the last notification, HANDLE_CLOSING, as well as until post() has finished
// with it. The body and the read buffer are here too, since WinHTTP may use them until
// then.
class SharedState {
 public:
  // The end of one operation, as the callback reported it.
  struct Completion {
    DWORD status = 0;  // a WINHTTP_CALLBACK_STATUS_* value
    DWORD bytes = 0;   // available (DATA_AVAILABLE) or read (READ_COMPLETE)
    DWORD error = 0;   // REQUEST_ERROR's code
  };

  SharedState(const std::string& body, std::wstring headers)
      : body_(body),
        headers_(std::move(headers)),
        buffer_(kReadChunk, '\0'),
        done_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
  SharedState(const SharedState&) = delete;
  SharedState& operator=(const SharedState&) = delete;

  bool ready() const { return done_ != nullptr; }
  void addRef() { ++refs_; }
  void release() {
    if (--refs_ == 0) delete this;
  }

  // One operation runs at a time, so one slot and one event serve them all.
  void complete(const Completion& c) {
    completion_ = c;
    SetEvent(done_);
  }
  // The end of the operation running now, or nothing if the deadline comes first.
  std::optional<Completion> wait(const Deadline& deadline) const {
    if (WaitForSingleObject(done_, static_cast<DWORD>(deadline.remainingMs())) != WAIT_OBJECT_0) return {};
    return completion_;
  }

  std::string& body() { return body_; }
  const std::wstring& headers() const { return headers_; }
  std::string& buffer() { return buffer_; }

 private:
  ~SharedState() {
    // Request and reply may carry secrets.
    wipe(body_);
    wipe(buffer_);
    if (done_) CloseHandle(done_);
  }

  std::atomic<int> refs_{1};
  std::string body_;
  std::wstring headers_;
  std::string buffer_;
  HANDLE done_;
  Completion completion_;
};

void CALLBACK onStatus(HINTERNET, DWORD_PTR context, DWORD status, void* info, DWORD length) {
  auto* state = reinterpret_cast<SharedState*>(context);
  if (!state) return;
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
      state->complete({status, 0, 0});
      break;
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
      state->complete({status, *static_cast<DWORD*>(info), 0});
      break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
      state->complete({status, length, 0});
      break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
      state->complete({status, 0, static_cast<DWORD>(static_cast<WINHTTP_ASYNC_RESULT*>(info)->dwError)});
      break;
    case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
      // Nothing calls back after this one.
      state->release();
      break;
    default:
      break;
  }
}

// An open request in asynchronous mode and its shared state. Each call starts one
// operation and waits for its end until the deadline; running out of time gives
// WinHTTP's own timeout error. Destroying it closes the request.
class AsyncRequest {
 public:
  AsyncRequest(InternetHandle request, const std::string& body, std::wstring headers)
      : request_(std::move(request)), state_(new SharedState(body, std::move(headers))) {}
  AsyncRequest(const AsyncRequest&) = delete;
  AsyncRequest& operator=(const AsyncRequest&) = delete;
  ~AsyncRequest() {
    request_.reset();
    state_->release();
  }

  HINTERNET get() const { return request_.get(); }

  // Gives WinHTTP its reference to the state and the callback that reports to it.
  Status attach() {
    if (!state_->ready()) return transportError("CreateEventW", GetLastError());
    auto context = reinterpret_cast<DWORD_PTR>(state_);
    if (!WinHttpSetOption(request_.get(), WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context)) {
      return transportError("WinHttpSetOption", GetLastError());
    }
    const DWORD notifications = WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES;
    state_->addRef();
    if (WinHttpSetStatusCallback(request_.get(), onStatus, notifications, 0) == WINHTTP_INVALID_STATUS_CALLBACK) {
      const DWORD code = GetLastError();
      state_->release();
      return transportError("WinHttpSetStatusCallback", code);
    }
    return ok();
  }

  // The body goes out with its length in Content-Length, never chunked.
  Status send(const Deadline& deadline) {
    std::string& body = state_->body();
    const std::wstring& headers = state_->headers();
    ZV_TRY(finish("WinHttpSendRequest", deadline,
                  WinHttpSendRequest(request_.get(), headers.c_str(), static_cast<DWORD>(headers.size()),
                                     body.data(), static_cast<DWORD>(body.size()),
                                     static_cast<DWORD>(body.size()), reinterpret_cast<DWORD_PTR>(state_))));
    return ok();
  }

  Status receiveResponse(const Deadline& deadline) {
    ZV_TRY(finish("WinHttpReceiveResponse", deadline, WinHttpReceiveResponse(request_.get(), nullptr)));
    return ok();
  }

  // How many bytes of the body can be read now without waiting; 0 at its end.
  Result<DWORD> dataAvailable(const Deadline& deadline) {
    return finish("WinHttpQueryDataAvailable", deadline, WinHttpQueryDataAvailable(request_.get(), nullptr));
  }

  // Up to `want` bytes of the body (at most kReadChunk); empty at its end. The view is
  // valid until the next read.
  Result<std::string_view> read(size_t want, const Deadline& deadline) {
    std::string& buffer = state_->buffer();
    want = std::min(want, buffer.size());
    ZV_ASSIGN_OR_RETURN(const DWORD got, finish("WinHttpReadData", deadline,
                                               WinHttpReadData(request_.get(), buffer.data(),
                                                               static_cast<DWORD>(want), nullptr)));
    return std::string_view(buffer.data(), std::min<size_t>(got, want));
  }

 private:
  // The end of the operation just started (`started` is what its call returned): the
  // byte count the callback reported, or the operation's error under `step`.
  Result<DWORD> finish(const char* step, const Deadline& deadline, BOOL started) {
    if (!started) return transportError(step, GetLastError());
    const auto done = state_->wait(deadline);
    if (!done) return transportError(step, ERROR_WINHTTP_TIMEOUT);
    if (done->status == WINHTTP_CALLBACK_STATUS_REQUEST_ERROR) return transportError(step, done->error);
    return done->bytes;
  }

  InternetHandle request_;
  SharedState* state_;
};

InternetHandle openSession() {
  const std::wstring agent = win::widen("Zorvane/" ZV_VERSION_TEXT);
  InternetHandle session(WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                     WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
  if (!session) {
    // Older systems lack the automatic proxy type; the default one is the next best.
    session = InternetHandle(WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                         WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
  }
  if (!session) return session;
  // TLS 1.2 and newer only. Systems that do not know TLS 1.3 refuse the flag; they get 1.2.
  DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
  if (!WinHttpSetOption(session.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) {
    protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
    WinHttpSetOption(session.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols);
  }
  return session;
}

// From here on a response exists; anything that stops the body only leaves it incomplete.
// Ask what has arrived and read exactly that, so whatever came before a stall is kept.
void readBody(AsyncRequest& request, const Deadline& deadline, Response& response) {
  for (;;) {
    if (deadline.expired() || !boundTimeouts(request.get(), deadline)) return;
    const auto available = request.dataAvailable(deadline);
    if (!available) return;
    if (*available == 0) break;
    const size_t room = kMaxBodyBytes - response.body.size();
    if (room == 0) return;
    const auto chunk = request.read(std::min<size_t>({*available, room, kReadChunk}), deadline);
    if (!chunk) return;
    if (chunk->empty()) break;
    response.body.append(*chunk);
  }
  response.bodyComplete = true;
}

}  // namespace

Result<Response> post(const std::string& url, const Headers& headers, const std::string& body,
                      int timeoutMs, const std::string& /*caFile*/) {
  const Deadline deadline(timeoutMs);
  const std::wstring wideUrl = win::widen(url);

  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(wideUrl.c_str(), static_cast<DWORD>(wideUrl.size()), 0, &parts)) {
    return transportError("WinHttpCrackUrl", GetLastError());
  }
  if (parts.nScheme != INTERNET_SCHEME_HTTPS) {
    return Error{ErrorKind::Network, "only https URLs are allowed"};
  }
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring target(parts.lpszUrlPath, parts.dwUrlPathLength);
  target.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (target.empty()) target = L"/";

  // Declared before the request, so that they are closed after it.
  InternetHandle session = openSession();
  if (!session) return transportError("WinHttpOpen", GetLastError());
  if (!boundTimeouts(session.get(), deadline)) return transportError("WinHttpSetTimeouts", GetLastError());

  InternetHandle connection(WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
  if (!connection) return transportError("WinHttpConnect", GetLastError());

  InternetHandle opened(WinHttpOpenRequest(connection.get(), L"POST", target.c_str(), nullptr, WINHTTP_NO_REFERER,
                                           WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE));
  if (!opened) return transportError("WinHttpOpenRequest", GetLastError());

  // No cookies, no automatic logon with the user's credentials, no redirects.
  DWORD disable = WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_AUTHENTICATION | WINHTTP_DISABLE_REDIRECTS;
  WinHttpSetOption(opened.get(), WINHTTP_OPTION_DISABLE_FEATURE, &disable, sizeof disable);
  DWORD logon = WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH;
  WinHttpSetOption(opened.get(), WINHTTP_OPTION_AUTOLOGON_POLICY, &logon, sizeof logon);

  AsyncRequest request(std::move(opened), body, headerBlock(headers));
  ZV_TRY(request.attach());
  if (!boundTimeouts(request.get(), deadline)) return transportError("WinHttpSetTimeouts", GetLastError());
  ZV_TRY(request.send(deadline));
  if (!boundTimeouts(request.get(), deadline)) return transportError("WinHttpSetTimeouts", GetLastError());
  ZV_TRY(request.receiveResponse(deadline));

  Response response;
  DWORD status = 0;
  DWORD size = sizeof status;
  if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
    return transportError("WinHttpQueryHeaders", GetLastError());
  }
  response.status = static_cast<int>(status);
  readBody(request, deadline, response);
  return response;
}

}  // namespace zv::http
