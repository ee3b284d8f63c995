/*
 * Runs a loopback HTTP or HTTPS server for tests. One thread polls the listening socket and an
 * eventfd, and each accepted connection gets its own worker thread that reads one request head,
 * records it, picks a script and plays its steps. A script routed to the request's path comes
 * first, then the front of the queue, else a 500 answer. One mutex guards the queue, routes,
 * records, open descriptors and the stopping flag, and its condition variable wakes both request
 * waiters and paused or stalled workers. The destructor sets the flag, shuts down open sockets,
 * cancels gates and signals the eventfd, then joins the acceptor before the workers.
 */
#include "support/ScriptedHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#ifdef ARDELIO_TEST_TLS
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#endif

namespace testsupport {

namespace {

// Cap on bytes read while looking for the blank line that ends the head; a client that sends this
// much without one gets no recorded request, and its connection is closed.
constexpr std::size_t kMaxRequestHeadBytes = 64 * 1024;

// Goes through unsigned char so bytes above 127 never reach tolower as negative values; used to
// compare header names without regard to case.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Strips spaces and tabs from both ends. Empty or all-blank input gives an empty string; " a b\t"
// gives "a b".
std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A write to a socket the peer has closed must fail with EPIPE, not kill the
// test program; SIGPIPE is thread-directed, so blocking it here is enough.
void BlockSigpipeOnThisThread() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// Splits on CRLF. The first line is the request line, cut at its first two spaces into method and
// target. Later lines, up to the first empty one, become headers cut at the first colon with the
// value trimmed; lines without a colon are skipped. Example: "GET /a?b HTTP/1.1" gives method GET
// and target /a?b, while a line with one space gives everything after it as the target.
RecordedRequest ParseRequest(const std::string& raw) {
  RecordedRequest request;
  request.Raw = raw;
  std::size_t lineStart = 0;
  bool first = true;
  while (lineStart < raw.size()) {
    std::size_t lineEnd = raw.find("\r\n", lineStart);
    // A last line without CRLF is taken whole; lineStart then moves past the end and the loop
    // stops.
    if (lineEnd == std::string::npos) lineEnd = raw.size();
    const std::string line = raw.substr(lineStart, lineEnd - lineStart);
    lineStart = lineEnd + 2;
    if (first) {
      first = false;
      request.RequestLine = line;
      const auto space1 = line.find(' ');
      // With no first space the search starts at 0; the method then takes the whole line and the
      // target stays empty.
      const auto space2 = line.find(' ', space1 == std::string::npos ? 0 : space1 + 1);
      request.Method = line.substr(0, space1);
      if (space1 != std::string::npos)
        request.Target = line.substr(
            space1 + 1, space2 == std::string::npos ? std::string::npos : space2 - space1 - 1);
      continue;
    }
    // The empty line ends the head, so body bytes that arrived with it stay in Raw and are never
    // parsed as headers.
    if (line.empty()) break;
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    request.Headers.emplace_back(line.substr(0, colon), Trim(line.substr(colon + 1)));
  }
  return request;
}

}  // namespace

// Writes the headers in their given order, then adds a Content-Length with the body's byte count
// unless a header of that name is already there in any letter case. A length the caller gave is
// kept even if it differs from the body. Example: body "hi" with no headers gives "Content-Length:
// 2".
std::string HttpAnswer(const std::string& statusLine, const HeaderList& headers,
                       const std::string& body) {
  std::string answer = statusLine + "\r\n";
  bool hasLength = false;
  for (const auto& [name, value] : headers) {
    answer += name + ": " + value + "\r\n";
    hasLength = hasLength || Lower(name) == "content-length";
  }
  if (!hasLength) answer += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return answer + "\r\n" + body;
}

// Lowercases both sides and returns the first match in the order the headers were sent.
std::optional<std::string> RecordedRequest::Header(const std::string& name) const {
  const std::string wanted = Lower(name);
  for (const auto& [key, value] : Headers)
    if (Lower(key) == wanted) return value;
  return std::nullopt;
}

// The shared state lets copies of a gate, and the script steps holding it, all see one latch.
Gate::Gate() : state_(std::make_shared<State>()) {}

// Released is set under the lock before notifying, so a waiting step cannot miss it; releasing
// again leaves it released.
void Gate::Release() const {
  std::lock_guard lock(state_->Mutex);
  state_->Released = true;
  state_->Changed.notify_all();
}

Script& Script::Send(std::string bytes) {
  steps_.push_back({Kind::Send, std::move(bytes), {}, {}});
  return *this;
}

Script& Script::SendInPieces(const std::string& bytes, std::size_t pieceSize,
                             std::chrono::milliseconds between) {
  // A zero piece size is raised to 1 so the loop advances. Example: 10 bytes in pieces of 4 gives
  // sends of 4, 4 and 2 with two pauses between them; empty bytes add no step.
  pieceSize = std::max<std::size_t>(pieceSize, 1);
  for (std::size_t at = 0; at < bytes.size(); at += pieceSize) {
    if (at > 0) Pause(between);
    Send(bytes.substr(at, pieceSize));
  }
  return *this;
}

Script& Script::Pause(std::chrono::milliseconds duration) {
  steps_.push_back({Kind::Pause, {}, duration, {}});
  return *this;
}

Script& Script::WaitFor(const Gate& gate) {
  // The step shares the gate's state, so a Release from the test reaches the serving thread.
  steps_.push_back({Kind::WaitFor, {}, {}, gate.state_});
  return *this;
}

Script& Script::Run(std::function<void()> step) {
  // The callable runs later on the worker thread, outside the server's lock, so it may call
  // Requests() and the other locked members.
  steps_.push_back({Kind::Run, {}, {}, {}, std::move(step)});
  return *this;
}

Script& Script::Stall() {
  steps_.push_back({Kind::Stall, {}, {}, {}});
  return *this;
}

Script& Script::Close() {
  steps_.push_back({Kind::Close, {}, {}, {}});
  return *this;
}

Script& Script::Reset() {
  steps_.push_back({Kind::Reset, {}, {}, {}});
  return *this;
}

// One accepted connection, plain or TLS, used only by its serving thread.
struct ScriptedHttpServer::Connection {
  // Owned by Serve, which closes it after the script.
  int Fd = -1;
#ifdef ARDELIO_TEST_TLS
  // Null over plain HTTP; then Read and WriteAll use the socket directly.
  SSL* Ssl = nullptr;
#endif

  // Gives bytes read, 0 at end of stream or a negative value on error, from SSL_read or recv
  // alike; Serve stops reading at any value of 0 or less.
  long Read(char* buffer, std::size_t size) {
#ifdef ARDELIO_TEST_TLS
    if (Ssl) return SSL_read(Ssl, buffer, static_cast<int>(size));
#endif
    return ::recv(Fd, buffer, size, 0);
  }

  // Loops because send and SSL_write may write fewer bytes than asked. MSG_NOSIGNAL keeps a closed
  // peer from raising SIGPIPE on this call too.
  bool WriteAll(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      long sent;
#ifdef ARDELIO_TEST_TLS
      if (Ssl)
        sent = SSL_write(Ssl, bytes.data() + done, static_cast<int>(bytes.size() - done));
      else
#endif
        sent = ::send(Fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      // Zero or less means the peer is gone or the socket was shut down; RunScript then ends the
      // script with an orderly close.
      if (sent <= 0) return false;
      done += static_cast<std::size_t>(sent);
    }
    return true;
  }
};

ScriptedHttpServer::ScriptedHttpServer() { Start(); }

ScriptedHttpServer::ScriptedHttpServer(Loopback address, int port) { Start(address, port); }

#ifdef ARDELIO_TEST_TLS
namespace {

// Holds the context to one version and, when given, to the named ciphers.
bool ApplyPolicy(SSL_CTX* context, const TlsPolicy& policy) {
  // Min and max are set to the same version, so the handshake can settle on no other. An unknown
  // name fails the policy, and the constructor throws.
  if (!policy.OnlyVersion.empty()) {
    const struct {
      const char* Name;
      int Version;
    } versions[] = {{"TLSv1", TLS1_VERSION},
                    {"TLSv1.1", TLS1_1_VERSION},
                    {"TLSv1.2", TLS1_2_VERSION},
                    {"TLSv1.3", TLS1_3_VERSION}};
    int version = 0;
    for (const auto& known : versions)
      if (policy.OnlyVersion == known.Name) version = known.Version;
    if (version == 0 || SSL_CTX_set_min_proto_version(context, version) != 1 ||
        SSL_CTX_set_max_proto_version(context, version) != 1)
      return false;
    // Versions before 1.2 only work at OpenSSL's lowest security level.
    if (version < TLS1_2_VERSION) SSL_CTX_set_security_level(context, 0);
  }
  if (policy.Ciphers.empty()) return true;
  // TLS 1.3 suites are set by a different call than the older cipher lists, so the names go to
  // whichever one fits the pinned version; with no pinned version they are read as a pre-1.3
  // cipher list.
  if (policy.OnlyVersion == "TLSv1.3")
    return SSL_CTX_set_ciphersuites(context, policy.Ciphers.c_str()) == 1;
  return SSL_CTX_set_cipher_list(context, policy.Ciphers.c_str()) == 1;
}

}  // namespace
#endif

// The context is built from PEM held in memory before any socket is opened, so a bad identity or
// policy throws before a thread exists.
ScriptedHttpServer::ScriptedHttpServer(const TlsIdentity& identity, const TlsPolicy& policy)
    : tls_(true) {
#ifdef ARDELIO_TEST_TLS
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  BIO* certBio = BIO_new_mem_buf(identity.CertificatePem.data(),
                                 static_cast<int>(identity.CertificatePem.size()));
  BIO* keyBio = BIO_new_mem_buf(identity.PrivateKeyPem.data(),
                                static_cast<int>(identity.PrivateKeyPem.size()));
  X509* certificate = PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr);
  EVP_PKEY* key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
  const bool loaded = context && certificate && key &&
                      SSL_CTX_use_certificate(context, certificate) == 1 &&
                      SSL_CTX_use_PrivateKey(context, key) == 1 && ApplyPolicy(context, policy);
  // The context holds its own references, so the local certificate, key and memory BIOs are
  // released here whether loading worked or not.
  X509_free(certificate);
  EVP_PKEY_free(key);
  BIO_free(certBio);
  BIO_free(keyBio);
  if (!loaded) {
    SSL_CTX_free(context);
    throw std::runtime_error("ScriptedHttpServer: cannot load the TLS identity or policy");
  }
  // Stored behind void* and cast back to SSL_CTX* by Serve and the destructor.
  sslContext_ = context;
  Start();
#else
  (void)identity;
  (void)policy;
  throw std::runtime_error("ScriptedHttpServer: built without TLS");
#endif
}

// Port 0 lets the kernel pick one; getsockname reads back the port actually bound, so Port() and
// Url() report it.
void ScriptedHttpServer::Start(Loopback where, int port) {
  ipv6_ = where == Loopback::Ipv6;
  sockaddr_storage address{};
  socklen_t length = 0;
  if (ipv6_) {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    v6->sin6_family = AF_INET6;
    v6->sin6_addr = in6addr_loopback;
    v6->sin6_port = htons(static_cast<std::uint16_t>(port));
    length = sizeof *v6;
  } else {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    v4->sin_family = AF_INET;
    v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    v4->sin_port = htons(static_cast<std::uint16_t>(port));
    length = sizeof *v4;
  }
  // If any step fails, the socket is closed and the constructor throws with errno's text, for
  // example when the port is already taken.
  listenFd_ = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listenFd_, 64) != 0 ||
      ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // errno is read before close, which may change it.
    const std::string reason = std::strerror(errno);
    if (listenFd_ >= 0) ::close(listenFd_);
    throw std::runtime_error("ScriptedHttpServer: " + reason);
  }
  port_ = ntohs(ipv6_ ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                      : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
  // Second poll source for the acceptor: the destructor writes to it to wake poll.
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC);
  // Started last, once listenFd_, wakeFd_ and port_ are set, because the loop reads them.
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

// Order matters: workers are first released from their blocking points (stopping flag, socket
// shutdown, gate cancel), because a stalled, paused or gated step would otherwise keep its join
// from returning.
ScriptedHttpServer::~ScriptedHttpServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Unblocks serving threads stuck in recv/send/handshake.
    for (int fd : openFds_) ::shutdown(fd, SHUT_RDWR);
    changed_.notify_all();
  }
  // Each gate is cancelled under its own mutex; a step whose gate was already released goes on.
  for (const auto& gate : gates_) {
    std::lock_guard lock(gate->Mutex);
    gate->Cancelled = true;
    gate->Changed.notify_all();
  }
  const std::uint64_t one = 1;
  if (::write(wakeFd_, &one, sizeof one) < 0) { /* the acceptor also sees stopping_ */
  }
  acceptor_.join();
  // No new workers can appear once the acceptor has ended.
  for (auto& worker : workers_) worker.join();
  ::close(listenFd_);
  ::close(wakeFd_);
#ifdef ARDELIO_TEST_TLS
  // Freed only after every worker has joined and freed its own SSL object.
  SSL_CTX_free(static_cast<SSL_CTX*>(sslContext_));
#endif
}

void ScriptedHttpServer::Enqueue(Script script) {
  std::lock_guard lock(mutex_);
  // Collects the script's gates so the destructor can cancel any step still waiting on one.
  Remember(script);
  queue_.push_back(std::move(script));
}

void ScriptedHttpServer::Enqueue(const std::string& rawAnswer) {
  Enqueue(Script().Send(rawAnswer));
}

void ScriptedHttpServer::Route(const std::string& path, Script script) {
  std::lock_guard lock(mutex_);
  Remember(script);
  // A later route for the same path replaces the earlier one.
  routes_[path] = std::move(script);
}

void ScriptedHttpServer::Route(const std::string& path, const std::string& rawAnswer) {
  Route(path, Script().Send(rawAnswer));
}

void ScriptedHttpServer::Remember(const Script& script) {
  for (const auto& step : script.steps_)
    if (step.Latch) gates_.push_back(step.Latch);
}

QString ScriptedHttpServer::Url(const std::string& path) const {
  // An IPv6 host needs brackets in a URL; the path is appended exactly as given.
  return QStringLiteral("%1://%2:%3%4")
      .arg(tls_ ? QStringLiteral("https") : QStringLiteral("http"))
      .arg(ipv6_ ? QStringLiteral("[::1]") : QStringLiteral("127.0.0.1"))
      .arg(port_)
      .arg(QString::fromStdString(path));
}

std::vector<RecordedRequest> ScriptedHttpServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t ScriptedHttpServer::RequestCount() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

std::size_t ScriptedHttpServer::ConnectionCount() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

bool ScriptedHttpServer::WaitForRequests(std::size_t count,
                                         std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // The predicate is checked under the lock, so requests recorded before the call make it return
  // true at once; Serve notifies after each new record.
  return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

// Each wake takes the lock and checks stopping_ before accepting, so no worker is added once the
// destructor has set it, and the destructor joins a complete workers_ list.
void ScriptedHttpServer::AcceptLoop() {
  BlockSigpipeOnThisThread();
  for (;;) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    // An EINTR goes around again; any other poll error ends the loop.
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    // Woken only by the eventfd, or by an error on the listener: there is nothing to accept.
    if (!(fds[0].revents & POLLIN)) continue;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    // A failed accept is skipped and the loop polls again.
    if (fd < 0) continue;
    ++connections_;
    // Tracked so the destructor can shut it down; the worker erases it under the same lock before
    // closing it.
    openFds_.insert(fd);
    workers_.emplace_back([this, fd] { Serve(fd); });
  }
}

// Called with mutex_ held by Serve. The query is cut off for route matching, so target /a?x=1
// matches route /a. Routed scripts are copied and stay in place; queued ones are taken once each,
// in the order requests are recorded.
Script ScriptedHttpServer::NextScript(const std::string& target) {
  const std::string path = target.substr(0, target.find('?'));
  if (const auto routed = routes_.find(path); routed != routes_.end()) return routed->second;
  if (!queue_.empty()) {
    Script next = std::move(queue_.front());
    queue_.erase(queue_.begin());
    return next;
  }
  // The fallback body names the target, so a test that fails shows which request had no script.
  return Script().Send(HttpAnswer("HTTP/1.1 500 Unscripted", {}, "no script for " + target));
}

// Serves one request per connection: TLS handshake if enabled, read the head, record it, run the
// script, then close or reset.
void ScriptedHttpServer::Serve(int fd) {
  BlockSigpipeOnThisThread();
  Connection connection;
  connection.Fd = fd;
  bool reset = false;
  bool handshaken = true;
#ifdef ARDELIO_TEST_TLS
  if (tls_) {
    connection.Ssl = SSL_new(static_cast<SSL_CTX*>(sslContext_));
    SSL_set_fd(connection.Ssl, fd);
    // A failed handshake skips reading, so no request is recorded, though the connection was
    // already counted.
    handshaken = SSL_accept(connection.Ssl) == 1;
    // Clears this thread's OpenSSL error queue so the failure does not surface on a later call
    // here.
    if (!handshaken) ERR_clear_error();
  }
#endif
  std::string head;
  if (handshaken) {
    char buffer[4096];
    // Reads 4096 bytes at a time until the blank line appears or the cap is reached; any body
    // bytes read with the head end up in Raw.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < kMaxRequestHeadBytes) {
      const long got = connection.Read(buffer, sizeof buffer);
      if (got <= 0) break;
      head.append(buffer, static_cast<std::size_t>(got));
    }
  }
  if (head.find("\r\n\r\n") != std::string::npos) {
    Script script;
    {
      std::lock_guard lock(mutex_);
      // Recording the request and choosing its script happen under one lock, so requests and
      // queued scripts pair up in the same order.
      requests_.push_back(ParseRequest(head));
#ifdef ARDELIO_TEST_TLS
      if (connection.Ssl) {
        requests_.back().TlsVersion = SSL_get_version(connection.Ssl);
        requests_.back().TlsCipher = SSL_get_cipher_name(connection.Ssl);
      }
#endif
      script = NextScript(requests_.back().Target);
      // Wakes WaitForRequests callers.
      changed_.notify_all();
    }
    // The script runs without the server lock, so Pause, WaitFor and Run steps block neither other
    // connections nor the test.
    reset = !RunScript(connection, script);
  }
#ifdef ARDELIO_TEST_TLS
  if (connection.Ssl) {
    // A reset skips the TLS close_notify, so the client sees only the abort.
    if (!reset) SSL_shutdown(connection.Ssl);
    SSL_free(connection.Ssl);
    ERR_clear_error();
  }
#endif
  if (reset) {
    // SO_LINGER on with a zero timeout makes close send RST instead of FIN.
    linger abort{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  }
  // Erased and closed under the lock, so the destructor's shutdown loop never sees a descriptor
  // number after close has released it for reuse.
  std::lock_guard lock(mutex_);
  openFds_.erase(fd);
  ::close(fd);
}

// Runs the steps; returns false when the connection is to be reset.
bool ScriptedHttpServer::RunScript(Connection& connection, const Script& script) {
  // A failed send, a pause cut short, a cancelled gate, the end of a stall, a Close step and the
  // end of the steps all return true for an orderly close; only a Reset step returns false.
  for (const auto& step : script.steps_) {
    switch (step.What) {
      case Script::Kind::Send:
        if (!connection.WriteAll(step.Bytes)) return true;
        break;
      case Script::Kind::Pause:
        if (!WaitWhileRunning(step.Duration)) return true;
        break;
      case Script::Kind::WaitFor: {
        std::unique_lock lock(step.Latch->Mutex);
        step.Latch->Changed.wait(lock,
                                 [&] { return step.Latch->Released || step.Latch->Cancelled; });
        // A release wins over cancellation, so a gate released just before destruction still lets
        // the step go on.
        if (step.Latch->Cancelled && !step.Latch->Released) return true;
        break;
      }
      case Script::Kind::Run:
        step.Call();
        break;
      case Script::Kind::Stall: {
        std::unique_lock lock(mutex_);
        // Blocks on the server's condition until the destructor sets stopping_.
        changed_.wait(lock, [&] { return stopping_; });
        return true;
      }
      case Script::Kind::Close:
        return true;
      case Script::Kind::Reset:
        return false;
    }
  }
  return true;
}

// Sleeps for `duration` unless the server is being destroyed; false then.
bool ScriptedHttpServer::WaitWhileRunning(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex_);
  // wait_for with a predicate returns true when stopping_ became true, so the negation is true
  // only after the full sleep.
  return !changed_.wait_for(lock, duration, [&] { return stopping_; });
}

}  // namespace testsupport
