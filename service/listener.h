// The service's listening socket: a few event loops (epoll) that accept connections, do the
// TLS handshake, and read one request each, all without blocking, so a connection that is
// silent, slow or hostile costs a slot and a little memory but never a thread. Each request
// must arrive whole (handshake, head and body) within one deadline; at most maxConnections
// are open at once, further ones wait in the kernel's bounded backlog. A complete request
// (or the reason it was refused before its body) goes to the handler on the loop's thread;
// the handler must not block, and answers through the Responder from any thread. One
// request per connection: every reply closes it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/result.h"
#include "service/http_request.h"

namespace zv::service {

struct ListenerOptions {
  std::string host;
  int port = 0;          // 0: any free port (see Listener::port)
  std::string certFile;  // both empty: plain HTTP
  std::string keyFile;
  int maxConnections = 1024;
  std::chrono::milliseconds requestTimeout{10'000};
  size_t maxBody = 64 * 1024;
  int loops = 2;
};

class ListenerLoop;

// Hands a reply back to the connection its request came on. Calling it after the
// connection has gone (deadline, client away, shutdown) does nothing.
class Responder {
 public:
  void reply(int status, std::string jsonBody) const;

 private:
  friend class ListenerLoop;
  Responder(ListenerLoop* loop, uint64_t id) : loop_(loop), id_(id) {}
  ListenerLoop* loop_;
  uint64_t id_;
};

struct Incoming {
  HttpRequest request;  // the body is there unless refused
  std::string peer;     // the connecting address
  int refusal = 0;      // non-zero: refused before its body, with this status
  const char* outcome = "";
  std::chrono::steady_clock::time_point received;  // when the request was complete
};

using RequestHandler = std::function<void(Incoming&&, Responder)>;

class Listener {
 public:
  static Result<std::unique_ptr<Listener>> open(const ListenerOptions& options, RequestHandler handler);
  ~Listener();

  int port() const { return port_; }
  // Runs the loops on their own threads.
  void start();
  // Stops the loops and closes every connection; replies after this are dropped.
  void stop();

  struct Shared;

 private:
  Listener() = default;
  std::unique_ptr<Shared> shared_;
  std::vector<std::unique_ptr<ListenerLoop>> loops_;
  std::vector<std::thread> threads_;
  int port_ = 0;
};

}  // namespace zv::service
