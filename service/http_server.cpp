#include "service/http_server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <openssl/ssl.h>
#include <signal.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "service/client_address.h"
#include "service/log.h"
#include "service/request.h"

namespace zv::service {
namespace {

constexpr const char* kApiPath = "/api/recovery.php";
constexpr const char* kJson = "application/json; charset=utf-8";

bool isLoopback(const std::string& host) {
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return host == "localhost";
}

// The address limits count: the peer, or with a trusted proxy in front, the last address
// that proxy appended (earlier entries are the client's own claims).
std::string clientAddress(const Config& config, const httplib::Request& req) {
  if (!config.trustForwardedFor || !isLoopback(req.remote_addr)) return req.remote_addr;
  std::vector<std::string> lines;
  for (auto [it, end] = req.headers.equal_range("X-Forwarded-For"); it != end; ++it) lines.push_back(it->second);
  return lastForwardedAddress(lines).value_or(req.remote_addr);
}

bool isJsonType(const std::string& contentType) {
  const std::string type = contentType.substr(0, contentType.find(';'));
  return type == "application/json";
}

// Per connection thread: what the handler learned, for the one log line of the request.
thread_local std::string t_logDetail;
thread_local std::chrono::steady_clock::time_point t_start;

std::unique_ptr<httplib::Server> makeServer(const Config& config) {
  if (config.tlsCertFile.empty()) return std::make_unique<httplib::Server>();
  const std::string cert = config.tlsCertFile, key = config.tlsKeyFile;
  return std::make_unique<httplib::SSLServer>([cert, key](SSL_CTX& ctx) {
    SSL_CTX_set_min_proto_version(&ctx, TLS1_2_VERSION);
    return SSL_CTX_use_certificate_chain_file(&ctx, cert.c_str()) == 1 &&
           SSL_CTX_use_PrivateKey_file(&ctx, key.c_str(), SSL_FILETYPE_PEM) == 1 &&
           SSL_CTX_check_private_key(&ctx) == 1;
  });
}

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

  auto server = makeServer(config);
  if (!server->is_valid()) {
    return Error::system("cannot use the TLS certificate " + config.tlsCertFile + " with key " + config.tlsKeyFile);
  }
  const int threads = config.threads;
  server->new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<size_t>(threads)); };
  server->set_payload_max_length(kMaxBodyBytes);
  // Headers and body leave in separate writes; without this, Nagle's algorithm holds the
  // body back until the client's delayed acknowledgement (about 40 ms per reply).
  server->set_tcp_nodelay(true);
  server->set_read_timeout(10, 0);
  server->set_write_timeout(10, 0);
  server->set_keep_alive_timeout(5);

  server->set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
    t_logDetail.clear();
    t_start = std::chrono::steady_clock::now();
    return httplib::Server::HandlerResponse::Unhandled;
  });

  server->Post(kApiPath, [&](const httplib::Request& req, httplib::Response& res) {
    if (!isJsonType(req.get_header_value("Content-Type"))) {
      res.status = 415;
      res.set_content(R"({"ok":false,"error":"请求格式无效。"})", kJson);
      t_logDetail = "outcome=not-json";
      return;
    }
    std::string detail;
    Reply reply = service.handle(req.body, clientAddress(config, req), detail);
    res.status = reply.status;
    res.set_content(reply.body, kJson);
    t_logDetail = detail + (detail.empty() ? "" : " ") + "outcome=" + reply.outcome;
  });

  server->Get("/health", [&](const httplib::Request&, httplib::Response& res) {
    Status st = storage.ping();
    res.status = st ? 200 : 503;
    res.set_content(st ? R"({"ok":true})" : R"({"ok":false,"error":"storage"})", kJson);
    if (!st) t_logDetail = "storage error: " + st.error().text();
  });

  // Every reply at or above 400 passes here; ours carry their JSON already, the library's
  // own (unknown path, wrong method, body too large) get one.
  server->set_error_handler(httplib::Server::HandlerWithResponse(
      [](const httplib::Request&, httplib::Response& res) -> httplib::Server::HandlerResponse {
    if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
    const char* text = res.status == 413 ? R"({"ok":false,"error":"请求过大。"})" : R"({"ok":false,"error":"请求格式无效。"})";
    res.set_content(text, kJson);
    return httplib::Server::HandlerResponse::Handled;
  }));

  server->set_logger([&config](const httplib::Request& req, const httplib::Response& res) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t_start).count();
    logLine(clientAddress(config, req) + " " + req.method + " " + req.path + " " + std::to_string(res.status) + " " +
            std::to_string(ms) + "ms" + (t_logDetail.empty() ? "" : " " + t_logDetail));
    t_logDetail.clear();
  });

  int port = config.listenPort;
  if (port == 0) {
    port = server->bind_to_any_port(config.listenHost);
    if (port < 0) return Error::system("cannot listen on " + config.listenHost);
  } else if (!server->bind_to_port(config.listenHost, port)) {
    return Error::system("cannot listen on " + config.listenHost + ":" + std::to_string(port));
  }
  logLine(std::string("listening on ") + (config.tlsCertFile.empty() ? "http" : "https") + "://" + config.listenHost +
          ":" + std::to_string(port) + " storage=" + config.storage);

  std::thread stopper([&] {
    int sig = 0;
    sigwait(&stopSignals, &sig);
    logLine("stopping on signal " + std::to_string(sig));
    server->stop();
  });
  const bool served = server->listen_after_bind();
  // A listen that ended by itself (not by a signal) still has to release the waiting thread.
  if (stopper.joinable()) {
    pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
  }
  if (!served) return Error::system("the listening socket failed");
  return ok();
}

}  // namespace zv::service
