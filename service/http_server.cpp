#include "service/http_server.h"

#include <arpa/inet.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "service/client_address.h"
#include "service/listener.h"
#include "recovery/protocol.h"
#include "service/log.h"
#include "service/request.h"
#include "service/work_lane.h"

namespace zv::service {
namespace {

namespace status = recovery::protocol::status;

using Clock = std::chrono::steady_clock;

constexpr const char* kMalformed = R"({"ok":false,"error":"请求格式无效。"})";
constexpr const char* kTooLarge = R"({"ok":false,"error":"请求过大。"})";
constexpr const char* kBusy = R"({"ok":false,"error":"找回密码服务繁忙，请稍后再试。"})";

// How long a request may wait for a worker before it is answered "busy" instead. A mail
// request then still has the mailer's whole deadline (mailer.h) and is answered well
// within the client's 12 seconds.
constexpr auto kMaxQueueWait = std::chrono::seconds(2);

bool isLoopback(const std::string& host) {
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return host == "localhost";
}

// The address limits count: the peer, or with a trusted proxy in front, the last address
// that proxy appended (earlier entries are the client's own claims).
std::string clientAddress(const Config& config, const Incoming& in) {
  if (!config.trustForwardedFor || !isLoopback(in.peer) || in.request.forwardedFor.empty()) return in.peer;
  return lastForwardedAddress({in.request.forwardedFor}).value_or(in.peer);
}

bool isJsonType(const std::string& contentType) {
  std::string type = contentType.substr(0, contentType.find(';'));
  while (!type.empty() && type.back() == ' ') type.pop_back();
  std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return std::tolower(c); });
  return type == "application/json";
}

// Requests that wait on the SMTP server go to their own lane.
bool sendsMail(const std::string& body) {
  auto r = parseRequest(body);
  return r && (r->action == Action::RequestLoginOTP || r->action == Action::RequestOTP);
}

std::string path(const std::string& target) { return target.substr(0, target.find('?')); }

class Router {
 public:
  Router(const Config& config, RecoveryService& service, Storage& storage)
      : config_(config),
        service_(service),
        storage_(storage),
        general_(config.threads, static_cast<size_t>(config.maxConnections)),
        mail_(config.mailThreads, static_cast<size_t>(config.maxConnections)) {}

  void stop() {
    general_.stop();
    mail_.stop();
  }

  // On a listener thread: answers at once what needs no work, queues the rest.
  void route(Incoming&& in, Responder responder) {
    if (in.refusal) {
      return answer(in, responder, in.refusal, in.refusal == 413 || in.refusal == 431 ? kTooLarge : kMalformed,
                    std::string("outcome=") + in.outcome);
    }
    const std::string p = path(in.request.target);
    if (p == "/health") {
      if (in.request.method != "GET") return answer(in, responder, 405, kMalformed, "");
      return queue(general_, std::move(in), responder, &Router::health);
    }
    if (p != recovery::protocol::kPath) return answer(in, responder, 404, kMalformed, "");
    if (in.request.method != "POST") return answer(in, responder, 405, kMalformed, "");
    if (!isJsonType(in.request.contentType)) return answer(in, responder, status::kNotJSON, kMalformed, "outcome=not-json");
    WorkLane& lane = sendsMail(in.request.body) ? mail_ : general_;
    return queue(lane, std::move(in), responder, &Router::api);
  }

 private:
  using Work = void (Router::*)(const Incoming&, Responder);

  void queue(WorkLane& lane, Incoming&& in, Responder responder, Work work) {
    auto shared = std::make_shared<Incoming>(std::move(in));
    const bool queued = lane.tryPush([this, shared, responder, work] {
      if (Clock::now() - shared->received > kMaxQueueWait) {
        return answer(*shared, responder, status::kUnavailable, kBusy, "outcome=busy");
      }
      (this->*work)(*shared, responder);
    });
    if (!queued) answer(*shared, responder, status::kUnavailable, kBusy, "outcome=busy");
  }

  void health(const Incoming& in, Responder responder) {
    Status st = storage_.ping();
    answer(in, responder, st ? 200 : 503, st ? R"({"ok":true})" : R"({"ok":false,"error":"storage"})",
           st ? "" : "storage error: " + st.error().text());
  }

  void api(const Incoming& in, Responder responder) {
    std::string detail;
    Reply reply = service_.handle(in.request.body, clientAddress(config_, in), detail);
    answer(in, responder, reply.status, reply.body, detail + (detail.empty() ? "" : " ") + "outcome=" + reply.outcome);
  }

  // One log line per request, after its reply is handed over.
  void answer(const Incoming& in, Responder responder, int status, std::string body, const std::string& detail) {
    responder.reply(status, std::move(body));
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - in.received).count();
    logLine(clientAddress(config_, in) + " " + (in.request.method.empty() ? "-" : in.request.method) + " " +
            (in.request.target.empty() ? "-" : path(in.request.target)) + " " + std::to_string(status) + " " +
            std::to_string(ms) + "ms" + (detail.empty() ? "" : " " + detail));
  }

  const Config& config_;
  RecoveryService& service_;
  Storage& storage_;
  WorkLane general_;
  WorkLane mail_;
};

}  // namespace

Status serve(const Config& config, RecoveryService& service, Storage& storage) {
  if (config.tlsCertFile.empty() && !isLoopback(config.listenHost)) {
    return Error::refused("plain HTTP is served on a loopback address only; set tls_cert_file and tls_key_file "
                          "to listen on " + config.listenHost);
  }
  // Signals are taken by one thread with sigwait; every other thread blocks them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  Router router(config, service, storage);
  ListenerOptions options;
  options.host = config.listenHost;
  options.port = config.listenPort;
  options.certFile = config.tlsCertFile;
  options.keyFile = config.tlsKeyFile;
  options.maxConnections = config.maxConnections;
  options.requestTimeout = std::chrono::seconds(config.requestTimeoutSeconds);
  options.maxBody = kMaxBodyBytes;
  // One loop per core: they do the TLS handshakes.
  options.loops = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
  auto listener = Listener::open(options, [&router](Incoming&& in, Responder r) { router.route(std::move(in), r); });
  if (!listener) {
    router.stop();
    return listener.error();
  }
  logLine(std::string("listening on ") + (config.tlsCertFile.empty() ? "http" : "https") + "://" + config.listenHost +
          ":" + std::to_string((*listener)->port()) + " storage=" + config.storage);
  (*listener)->start();

  int sig = 0;
  sigwait(&stopSignals, &sig);
  logLine("stopping on signal " + std::to_string(sig));
  // Running requests finish and post their replies to loops that still exist; then the
  // loops stop and close every connection.
  router.stop();
  (*listener)->stop();
  return ok();
}

}  // namespace zv::service
