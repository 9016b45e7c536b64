#include "platform/http.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>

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
  wchar_t* buffer = nullptr;
  const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  const DWORD n = FormatMessageW(flags, GetModuleHandleW(L"winhttp.dll"), code, 0,
                                 reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (n > 0 && buffer) {
    text = win::narrow(std::wstring_view(buffer, n));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
      text.pop_back();
    }
  }
  if (buffer) LocalFree(buffer);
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

  const std::wstring agent = win::widen("Zorvane/" ZV_VERSION_TEXT);
  InternetHandle session(WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                     WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) {
    // Older systems lack the automatic proxy type; the default one is the next best.
    session = InternetHandle(WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                         WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  }
  if (!session) return transportError("WinHttpOpen", GetLastError());
  // TLS 1.2 and newer only. Systems that do not know TLS 1.3 refuse the flag; they get 1.2.
  DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
  if (!WinHttpSetOption(session.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) {
    protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
    WinHttpSetOption(session.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols);
  }
  if (!boundTimeouts(session.get(), deadline)) return transportError("WinHttpSetTimeouts", GetLastError());

  InternetHandle connection(WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
  if (!connection) return transportError("WinHttpConnect", GetLastError());

  InternetHandle request(WinHttpOpenRequest(connection.get(), L"POST", target.c_str(), nullptr,
                                            WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                            WINHTTP_FLAG_SECURE));
  if (!request) return transportError("WinHttpOpenRequest", GetLastError());

  // No cookies, no automatic logon with the user's credentials, no redirects.
  DWORD disable = WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_AUTHENTICATION | WINHTTP_DISABLE_REDIRECTS;
  WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &disable, sizeof disable);
  DWORD logon = WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH;
  WinHttpSetOption(request.get(), WINHTTP_OPTION_AUTOLOGON_POLICY, &logon, sizeof logon);

  const std::wstring extra = headerBlock(headers);
  if (!boundTimeouts(request.get(), deadline)) return transportError("WinHttpSetTimeouts", GetLastError());
  // The body goes out with its length in Content-Length, never chunked.
  if (!WinHttpSendRequest(request.get(), extra.c_str(), static_cast<DWORD>(extra.size()),
                          const_cast<char*>(body.data()), static_cast<DWORD>(body.size()),
                          static_cast<DWORD>(body.size()), 0)) {
    return transportError("WinHttpSendRequest", GetLastError());
  }
  if (deadline.expired()) return transportError("WinHttpSendRequest", ERROR_WINHTTP_TIMEOUT);
  if (!boundTimeouts(request.get(), deadline)) return transportError("WinHttpSetTimeouts", GetLastError());
  if (!WinHttpReceiveResponse(request.get(), nullptr)) {
    return transportError("WinHttpReceiveResponse", GetLastError());
  }
  if (deadline.expired()) return transportError("WinHttpReceiveResponse", ERROR_WINHTTP_TIMEOUT);

  Response response;
  DWORD status = 0;
  DWORD size = sizeof status;
  if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
    return transportError("WinHttpQueryHeaders", GetLastError());
  }
  response.status = static_cast<int>(status);

  // From here on a response exists; anything that stops the body only leaves it incomplete.
  // Ask what has arrived and read exactly that, so whatever came before a stall is kept.
  std::string chunk;
  for (;;) {
    if (deadline.expired() || !boundTimeouts(request.get(), deadline)) return response;
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(request.get(), &available)) return response;
    if (available == 0) break;
    const size_t room = kMaxBodyBytes - response.body.size();
    if (room == 0) return response;
    chunk.resize(std::min<size_t>({available, room, 65536}));
    DWORD got = 0;
    if (!WinHttpReadData(request.get(), chunk.data(), static_cast<DWORD>(chunk.size()), &got)) return response;
    if (got == 0) break;
    response.body.append(chunk.data(), got);
  }
  response.bodyComplete = true;
  return response;
}

}  // namespace zv::http
