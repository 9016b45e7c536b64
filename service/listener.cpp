/*
 * Accepts TCP connections on one listening socket shared by several event loops, each on its own
 * thread, optionally completes a TLS handshake, reads a request head and a body of exactly the
 * announced length, hands the request to a handler, and writes back the reply that handler later
 * posts. Each ListenerLoop owns its connections in a map keyed by an id and watches them with its
 * own epoll; ids 0 and 1 are reserved for the listening socket and the loop's eventfd. Worker
 * threads answer through Responder, which queues the finished response under a mutex and writes
 * the eventfd, so the loop thread moves that connection to Writing. Shared holds the options, TLS
 * context, listening socket and an atomic count of open connections that caps accepting across all
 * loops. open() must come before start(), and stop() sets the stop flag and wakes every loop
 * before joining its thread.
 */
#include "service/listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace zv::service {
namespace {

using Clock = std::chrono::steady_clock;

// TLS 1.2 suites with forward secrecy and authenticated encryption only (TLS 1.3 has
// nothing else); the server's order wins.
constexpr const char* kTls12Suites =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:ECDHE-ECDSA-CHACHA20-POLY1305:"
    "ECDHE-RSA-CHACHA20-POLY1305:ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384";

// Cap on a request head: Phase::Head reads at most one byte past it, so an endless head is seen
// and refused with 431.
constexpr size_t kMaxHeadBytes = 8 * 1024;
constexpr int kBacklog = 128;
// Both the epoll_wait timeout and the interval between deadline sweeps, so a connection may
// outlive its deadline by about this much.
constexpr auto kSweepEvery = std::chrono::milliseconds(100);
// After refusing a request whose body is still coming, the connection is half-closed and
// drained for a moment before closing, so the client reads the refusal instead of a reset.
constexpr auto kLingerTime = std::chrono::seconds(2);
// Bound on the bytes thrown away while lingering; past it the connection is closed at once.
constexpr size_t kMaxLingerBytes = 1024 * 1024;

// epoll data values reserved for the listening socket and the wake-up eventfd; connection ids
// start at 2 (nextId_) so they never collide with these.
constexpr uint64_t kListenId = 0;
constexpr uint64_t kWakeId = 1;

// Reason phrase for the status line; a status not listed here gets the generic word "Status".
const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 411: return "Length Required";
    case 413: return "Content Too Large";
    case 415: return "Unsupported Media Type";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

std::string peerText(const sockaddr_storage& ss) {
  char text[INET6_ADDRSTRLEN] = {};
  if (ss.ss_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(ss).sin_addr, text, sizeof text);
  } else if (ss.ss_family == AF_INET6) {
    const in6_addr& a = reinterpret_cast<const sockaddr_in6&>(ss).sin6_addr;
    if (IN6_IS_ADDR_V4MAPPED(&a)) {
      inet_ntop(AF_INET, a.s6_addr + 12, text, sizeof text);
    } else {
      inet_ntop(AF_INET6, &a, text, sizeof text);
    }
  }
  return text;
}

struct SslCtxDeleter {
  void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
};

// Builds the server TLS context with TLS 1.2 as the floor and no renegotiation or compression; if
// the cipher list, certificate chain or key fails, the OpenSSL error queue is cleared and one
// error naming both files is returned, with the unique_ptr freeing the context.
Result<std::unique_ptr<SSL_CTX, SslCtxDeleter>> makeTlsContext(const std::string& cert, const std::string& key) {
  std::unique_ptr<SSL_CTX, SslCtxDeleter> ctx(SSL_CTX_new(TLS_server_method()));
  if (!ctx) return Error::system("OpenSSL cannot make a TLS context");
  SSL_CTX* c = ctx.get();
  SSL_CTX_set_min_proto_version(c, TLS1_2_VERSION);
  SSL_CTX_set_options(c, SSL_OP_CIPHER_SERVER_PREFERENCE | SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_COMPRESSION);
  // Partial writes let writeSome send a long reply in pieces, retrying from c.out.data() + c.sent,
  // a pointer that differs from the previous call's.
  SSL_CTX_set_mode(c, SSL_MODE_RELEASE_BUFFERS | SSL_MODE_ENABLE_PARTIAL_WRITE |
                          SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  SSL_CTX_sess_set_cache_size(c, 4096);
  if (SSL_CTX_set_cipher_list(c, kTls12Suites) != 1 ||
      SSL_CTX_use_certificate_chain_file(c, cert.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(c, key.c_str(), SSL_FILETYPE_PEM) != 1 || SSL_CTX_check_private_key(c) != 1) {
    ERR_clear_error();
    return Error::system("cannot use the TLS certificate " + cert + " with key " + key);
  }
  return ctx;
}

// Handshake occurs only with TLS; Waiting means handed to the handler and not watched; Lingering
// drains a refused request after its reply.
enum class Phase { Handshake, Head, Body, Waiting, Writing, Lingering };

// One client's connection, owned by the loop that accepted it.
struct ClientConnection {
  int fd = -1;
  SSL* ssl = nullptr;
  // Points at Shared::open; the destructor decrements it, so it is set right after each connection
  // is made, before any early exit can destroy it.
  std::atomic<int>* open = nullptr;
  std::string peer;
  Phase phase = Phase::Head;
  uint32_t events = 0;  // what epoll watches for now
  // sweep() destroys the connection once this passes; dispatch() sets it to the maximum while
  // workers hold the request.
  Clock::time_point deadline;
  std::string in;
  // Offset just past the head's empty line within in, as found by headEnd().
  size_t headBytes = 0;
  ParsedHead head;
  std::string out;
  size_t sent = 0;
  // Set when the request was refused, so after the reply the socket is half-closed and drained
  // instead of closed.
  bool linger = false;
  size_t discarded = 0;

  // Destruction is how a connection is closed: the SSL object is freed, the socket closed, and its
  // slot in the shared count returned.
  ~ClientConnection() {
    if (ssl) SSL_free(ssl);
    if (fd >= 0) ::close(fd);
    open->fetch_sub(1);
  }
};

}  // namespace

// State shared by every loop; `open` counts accepted connections across all loops, and `stopping`
// ends every run().
struct Listener::Shared {
  ListenerOptions options;
  RequestHandler handler;
  std::unique_ptr<SSL_CTX, SslCtxDeleter> tls;
  int listenFd = -1;
  std::atomic<int> open{0};
  std::atomic<bool> stopping{false};
  ~Shared() {
    if (listenFd >= 0) ::close(listenFd);
  }
};

// One epoll loop on one thread; connections are touched only on that thread, except done_, which
// post() fills from worker threads under mutex_.
class ListenerLoop {
 public:
  explicit ListenerLoop(Listener::Shared& shared) : shared_(shared) {}
  ~ListenerLoop() {
    conns_.clear();
    if (epoll_ >= 0) ::close(epoll_);
    if (wake_ >= 0) ::close(wake_);
  }

  // The eventfd is non-blocking, so reading it in run() never blocks; init also starts watching
  // the listening socket.
  Status init() {
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (epoll_ < 0 || wake_ < 0) return Error::system(std::string("epoll: ") + std::strerror(errno));
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = kWakeId;
    if (epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &ev) != 0) return Error::system("epoll: cannot watch the wake-up");
    resumeAccepting();
    return ok();
  }

  void run();
  // Callable from any thread; the eventfd only has to become readable, so the write's result is
  // ignored.
  void wake() {
    const uint64_t one = 1;
    (void)!write(wake_, &one, sizeof one);
  }
  // Called from a worker thread through Responder; the bytes wait in done_ until takeReplies()
  // runs on the loop thread.
  void post(uint64_t id, std::string bytes) {
    {
      std::lock_guard lock(mutex_);
      done_.emplace_back(id, std::move(bytes));
    }
    wake();
  }

 private:
  void acceptSome();
  void resumeAccepting();
  void pauseAccepting();
  void advance(uint64_t id, ClientConnection& c);
  void dispatch(uint64_t id, ClientConnection& c);
  void takeReplies();
  void sweep(Clock::time_point now);
  void watch(uint64_t id, ClientConnection& c, uint32_t events);
  // Erasing destroys the connection and frees a slot, so a loop that had paused accepting tries
  // again.
  void close(uint64_t id) {
    conns_.erase(id);
    if (!accepting_) resumeAccepting();
  }

  Listener::Shared& shared_;
  int epoll_ = -1;
  int wake_ = -1;
  bool accepting_ = false;
  uint64_t nextId_ = 2;
  std::unordered_map<uint64_t, std::unique_ptr<ClientConnection>> conns_;
  std::mutex mutex_;
  std::vector<std::pair<uint64_t, std::string>> done_;
};

// Each reply is a complete HTTP/1.1 response with Connection: close, so a connection carries one
// request; http_server stops its worker lanes before the listener, so loop_ is still alive when
// this posts.
void Responder::reply(int status, std::string jsonBody) const {
  std::string r = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\n";
  r += "Content-Type: application/json; charset=utf-8\r\n";
  r += "Content-Length: " + std::to_string(jsonBody.size()) + "\r\n";
  r += "Cache-Control: no-store\r\nConnection: close\r\n\r\n";
  r += jsonBody;
  loop_->post(id_, std::move(r));
}

void ListenerLoop::resumeAccepting() {
  if (accepting_ || shared_.stopping || shared_.open.load() >= shared_.options.maxConnections) return;
  // Every loop waits on the one listening socket; EXCLUSIVE wakes one of them per arrival.
  epoll_event ev{};
  ev.events = EPOLLIN | EPOLLEXCLUSIVE;
  ev.data.u64 = kListenId;
  // If the add fails, accepting_ stays false and the next close() or sweep() retries.
  accepting_ = epoll_ctl(epoll_, EPOLL_CTL_ADD, shared_.listenFd, &ev) == 0;
}

void ListenerLoop::pauseAccepting() {
  if (!accepting_) return;
  epoll_ctl(epoll_, EPOLL_CTL_DEL, shared_.listenFd, nullptr);
  accepting_ = false;
}

void ListenerLoop::acceptSome() {
  // At most 64 accepts per wake-up, so a burst of arrivals does not hold this loop away from its
  // existing connections for long.
  for (int i = 0; i < 64; ++i) {
    // A slot is taken before the accept, so the loops together never pass the cap.
    if (shared_.open.fetch_add(1) >= shared_.options.maxConnections) {
      shared_.open.fetch_sub(1);
      pauseAccepting();
      return;
    }
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    const int fd = accept4(shared_.listenFd, reinterpret_cast<sockaddr*>(&ss), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      // The slot taken above is given back; EINTR and ECONNABORTED retry, and EAGAIN or any other
      // error ends this round.
      shared_.open.fetch_sub(1);
      // Out of descriptors: wait for connections to close (the sweep resumes).
      if (errno == EMFILE || errno == ENFILE) pauseAccepting();
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    auto c = std::make_unique<ClientConnection>();
    c->fd = fd;
    c->open = &shared_.open;
    c->peer = peerText(ss);
    c->deadline = Clock::now() + shared_.options.requestTimeout;
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (shared_.tls) {
      c->ssl = SSL_new(shared_.tls.get());
      if (!c->ssl || SSL_set_fd(c->ssl, fd) != 1) continue;  // the destructor closes it
      c->phase = Phase::Handshake;
    }
    const uint64_t id = nextId_++;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = id;
    // On failure, dropping c closes the socket and returns its slot.
    if (epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev) != 0) continue;
    c->events = EPOLLIN;
    conns_.emplace(id, std::move(c));
  }
}

// Skips the system call when nothing changes; events 0 keeps the socket registered but silent,
// though epoll still reports EPOLLERR and EPOLLHUP, which run() uses for Waiting connections.
void ListenerLoop::watch(uint64_t id, ClientConnection& c, uint32_t events) {
  if (c.events == events) return;
  epoll_event ev{};
  ev.events = events;
  ev.data.u64 = id;
  epoll_ctl(epoll_, EPOLL_CTL_MOD, c.fd, &ev);
  c.events = events;
}

namespace {

enum class Io { Done, WantRead, WantWrite, Closed };

// Only WANT_READ and WANT_WRITE mean try later; any other result, a clean close included, is
// Closed, and the error queue is cleared so it cannot spill into later OpenSSL calls on this
// thread.
Io tlsResult(SSL* ssl, int rc) {
  switch (SSL_get_error(ssl, rc)) {
    case SSL_ERROR_WANT_READ: return Io::WantRead;
    case SSL_ERROR_WANT_WRITE: return Io::WantWrite;
    default: ERR_clear_error(); return Io::Closed;
  }
}

// Reads up to `room` bytes onto the end of c.in.
Io readSome(ClientConnection& c, size_t room) {
  // room bounds the read, so Head never gathers more than the cap plus one byte and Body never
  // reads past the announced length.
  char buffer[16 * 1024];
  const size_t want = std::min(room, sizeof buffer);
  if (c.ssl) {
    ERR_clear_error();
    const int n = SSL_read(c.ssl, buffer, static_cast<int>(want));
    if (n <= 0) return tlsResult(c.ssl, n);
    c.in.append(buffer, static_cast<size_t>(n));
    return Io::Done;
  }
  const ssize_t n = recv(c.fd, buffer, want, 0);
  if (n > 0) {
    c.in.append(buffer, static_cast<size_t>(n));
    return Io::Done;
  }
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return Io::WantRead;
  return Io::Closed;
}

Io writeSome(ClientConnection& c) {
  const char* data = c.out.data() + c.sent;
  const size_t left = c.out.size() - c.sent;
  if (c.ssl) {
    ERR_clear_error();
    const int n = SSL_write(c.ssl, data, static_cast<int>(left));
    if (n <= 0) return tlsResult(c.ssl, n);
    c.sent += static_cast<size_t>(n);
    return Io::Done;
  }
  const ssize_t n = send(c.fd, data, left, MSG_NOSIGNAL);
  if (n >= 0) {
    c.sent += static_cast<size_t>(n);
    return Io::Done;
  }
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return Io::WantWrite;
  return Io::Closed;
}

// Done and WantRead both wait for input; only WantWrite waits for room to send.
uint32_t eventsFor(Io io) { return io == Io::WantWrite ? EPOLLOUT : EPOLLIN; }

}  // namespace

// Drives one connection as far as it can go without blocking: each phase either continues to the
// next, returns after choosing the epoll events, or closes; after close(id) the reference c is
// destroyed and must not be used.
void ListenerLoop::advance(uint64_t id, ClientConnection& c) {
  for (;;) {
    switch (c.phase) {
      case Phase::Handshake: {
        ERR_clear_error();
        const int rc = SSL_accept(c.ssl);
        if (rc == 1) {
          c.phase = Phase::Head;
          continue;
        }
        const Io io = tlsResult(c.ssl, rc);
        if (io == Io::Closed) return close(id);
        return watch(id, c, eventsFor(io));
      }
      case Phase::Head: {
        // With the 8192-byte cap and 8000 bytes held, room is 193, so c.in can reach 8193; from
        // 8192 on, room is 1.
        const Io io = readSome(c, kMaxHeadBytes + 1 - std::min(c.in.size(), kMaxHeadBytes));
        if (io == Io::Closed) return close(id);
        if (io != Io::Done) return watch(id, c, eventsFor(io));
        c.headBytes = headEnd(c.in);
        if (c.headBytes == 0) {
          // An unfinished head within the cap reads again; the loop stops when readSome reports
          // WantRead.
          if (c.in.size() <= kMaxHeadBytes) continue;
          c.head.refusal = 431;
          c.head.outcome = "head-too-large";
          return dispatch(id, c);
        }
        // On refusal the unread rest stays in c.in, and dispatch() marks the connection to linger.
        c.head = parseHead(std::string_view(c.in).substr(0, c.headBytes), shared_.options.maxBody);
        if (c.head.refusal) return dispatch(id, c);
        c.in.erase(0, c.headBytes);
        // Exactly the announced body's room: growing by doubling could take twice the cap.
        c.in.reserve(c.head.request.contentLength);
        c.phase = Phase::Body;
        continue;
      }
      case Phase::Body: {
        const size_t need = c.head.request.contentLength;
        if (c.in.size() >= need) {
          // Bytes after the announced body, such as a pipelined second request, are dropped.
          c.in.resize(need);
          return dispatch(id, c);
        }
        const Io io = readSome(c, need - c.in.size());
        if (io == Io::Closed) return close(id);
        if (io != Io::Done) return watch(id, c, eventsFor(io));
        continue;
      }
      case Phase::Waiting:
        // A Waiting connection stays silent until takeReplies() moves it to Writing.
        return watch(id, c, 0);
      case Phase::Writing: {
        if (c.sent == c.out.size()) {
          if (c.ssl) {
            ERR_clear_error();
            SSL_shutdown(c.ssl);  // close_notify; the client's answer is not awaited
            ERR_clear_error();
          }
          if (!c.linger) return close(id);
          ::shutdown(c.fd, SHUT_WR);
          c.phase = Phase::Lingering;
          c.deadline = Clock::now() + kLingerTime;
          continue;
        }
        const Io io = writeSome(c);
        if (io == Io::Closed) return close(id);
        if (io != Io::Done) return watch(id, c, eventsFor(io));
        continue;
      }
      case Phase::Lingering: {
        // What is left of the refused request is read from the socket and dropped.
        char buffer[16 * 1024];
        const ssize_t n = recv(c.fd, buffer, sizeof buffer, 0);
        // Lingering reads the raw socket even under TLS, since the drained bytes are discarded
        // unread.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return watch(id, c, EPOLLIN);
        if (n <= 0) return close(id);
        c.discarded += static_cast<size_t>(n);
        if (c.discarded > kMaxLingerBytes) return close(id);
        continue;
      }
    }
  }
}

// The Responder carries this loop and the connection id, so the reply comes back to this loop even
// if the connection is gone by then.
void ListenerLoop::dispatch(uint64_t id, ClientConnection& c) {
  c.phase = Phase::Waiting;
  c.deadline = Clock::time_point::max();  // the lanes bound the wait from here
  watch(id, c, 0);
  Incoming in;
  in.peer = c.peer;
  in.received = Clock::now();
  in.refusal = c.head.refusal;
  in.outcome = c.head.outcome;
  // A refusal leaves the body unread: drain it after the reply.
  c.linger = c.head.refusal != 0;
  in.request = std::move(c.head.request);
  // Only an accepted request carries its body; resetting c.in frees the buffer in both cases.
  if (!c.linger) in.request.body = std::move(c.in);
  c.in = std::string();
  shared_.handler(std::move(in), Responder(this, id));
}

// Swapping under the lock keeps it held briefly, so workers posting replies do not wait for
// writes.
void ListenerLoop::takeReplies() {
  std::vector<std::pair<uint64_t, std::string>> done;
  {
    std::lock_guard lock(mutex_);
    done.swap(done_);
  }
  for (auto& [id, bytes] : done) {
    const auto it = conns_.find(id);
    if (it == conns_.end()) continue;  // gone meanwhile
    ClientConnection& c = *it->second;
    c.out = std::move(bytes);
    c.sent = 0;
    c.phase = Phase::Writing;
    // The reply gets a fresh deadline of its own for being written.
    c.deadline = Clock::now() + shared_.options.requestTimeout;
    advance(id, c);
  }
}

// Expired connections in any phase are destroyed; Waiting ones have the maximum deadline and never
// expire here. Resuming afterwards also restarts accepting after a pause for running out of
// descriptors.
void ListenerLoop::sweep(Clock::time_point now) {
  for (auto it = conns_.begin(); it != conns_.end();) {
    if (now >= it->second->deadline) {
      it = conns_.erase(it);
    } else {
      ++it;
    }
  }
  resumeAccepting();
}

void ListenerLoop::run() {
  epoll_event events[128];
  auto nextSweep = Clock::now() + kSweepEvery;
  while (!shared_.stopping) {
    const int n = epoll_wait(epoll_, events, 128, static_cast<int>(kSweepEvery.count()));
    for (int i = 0; i < n; ++i) {
      const uint64_t id = events[i].data.u64;
      if (id == kListenId) {
        acceptSome();
      } else if (id == kWakeId) {
        uint64_t count;
        (void)!read(wake_, &count, sizeof count);
        takeReplies();
      } else {
        const auto it = conns_.find(id);
        // The connection may have been closed by an earlier event in the same batch.
        if (it == conns_.end()) continue;
        ClientConnection& c = *it->second;
        // A connection whose request is being answered is not read; if its client has
        // gone, nobody waits for the answer.
        if (c.phase == Phase::Waiting) {
          if (events[i].events & (EPOLLERR | EPOLLHUP)) close(id);
          continue;
        }
        advance(id, c);
      }
    }
    const auto now = Clock::now();
    if (now >= nextSweep) {
      sweep(now);
      nextSweep = now + kSweepEvery;
    }
  }
  conns_.clear();
}

// A failure at any step returns an error, and destroying the unique_ptr's Shared closes the
// listening socket if it was opened.
Result<std::unique_ptr<Listener>> Listener::open(const ListenerOptions& options, RequestHandler handler) {
  auto shared = std::make_unique<Shared>();
  shared->options = options;
  shared->handler = std::move(handler);
  if (!options.certFile.empty()) {
    ZV_ASSIGN_OR_RETURN(shared->tls, makeTlsContext(options.certFile, options.keyFile));
  }

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string where = options.host + ":" + std::to_string(options.port);
  // Only the first address getaddrinfo returns is bound.
  if (getaddrinfo(options.host.c_str(), std::to_string(options.port).c_str(), &hints, &found) != 0 || !found) {
    return Error::system("cannot listen on " + where + ": unknown address");
  }
  const int fd = socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  shared->listenFd = fd;
  const int one = 1;
  const bool bound = fd >= 0 && setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) == 0 &&
                     bind(fd, found->ai_addr, found->ai_addrlen) == 0 && ::listen(fd, kBacklog) == 0;
  // errno is saved before freeaddrinfo can change it.
  const int err = errno;
  freeaddrinfo(found);
  if (!bound) return Error::system("cannot listen on " + where + ": " + std::strerror(err));
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  // The bound port is read back, so a configured port 0 reports the port the system chose.
  getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);

  std::unique_ptr<Listener> listener(new Listener());
  listener->port_ = ntohs(ss.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(ss).sin6_port
                                                   : reinterpret_cast<sockaddr_in&>(ss).sin_port);
  listener->shared_ = std::move(shared);
  // At least one loop, even when options.loops is zero or negative.
  for (int i = 0; i < std::max(1, options.loops); ++i) {
    auto loop = std::make_unique<ListenerLoop>(*listener->shared_);
    ZV_TRY(loop->init());
    listener->loops_.push_back(std::move(loop));
  }
  return listener;
}

void Listener::start() {
  // One thread per loop; start() is meant to be called once.
  for (auto& loop : loops_) threads_.emplace_back([l = loop.get()] { l->run(); });
}

// stopping is set before waking, so each loop leaves run() on its next check; a second call, such
// as the destructor's after serve(), finds no threads left to join.
void Listener::stop() {
  shared_->stopping = true;
  for (auto& loop : loops_) loop->wake();
  for (auto& t : threads_) {
    if (t.joinable()) t.join();
  }
  threads_.clear();
}

Listener::~Listener() {
  if (shared_) stop();
  loops_.clear();
}

}  // namespace zv::service
