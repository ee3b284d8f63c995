#pragma once

#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/TestCertificateAuthority.h"

namespace testsupport {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// A raw HTTP/1.1 answer: the status line, the headers, a Content-Length
// (unless `headers` already holds one) and the body.
std::string HttpAnswer(const std::string& statusLine, const HeaderList& headers = {},
                       const std::string& body = {});

// A latch a test opens to let a waiting script go on. Copies share one latch.
class Gate {
 public:
  Gate();
  void Release() const;

 private:
  friend class Script;
  friend class ScriptedHttpServer;
  struct State {
    std::mutex Mutex;
    std::condition_variable Changed;
    bool Released = false;
    bool Cancelled = false;  // the server is going away
  };
  std::shared_ptr<State> state_;
};

// What the server does once it has read one request: its steps, in order.
// When the last step has run the connection is closed (one request per
// connection).
class Script {
 public:
  Script& Send(std::string bytes);
  // Sends `bytes` in pieces of `pieceSize`, pausing `between` after each but the last.
  Script& SendInPieces(const std::string& bytes, std::size_t pieceSize,
                       std::chrono::milliseconds between);
  Script& Pause(std::chrono::milliseconds duration);
  Script& WaitFor(const Gate& gate);
  // Runs `step` on the server's thread: a test looks at the client while it
  // waits for the answer.
  Script& Run(std::function<void()> step);
  // Never answers again; only the server's destruction ends it.
  Script& Stall();
  // Closes the connection now (orderly); later steps are not run.
  Script& Close();
  // Aborts the connection with a reset; later steps are not run.
  Script& Reset();

 private:
  friend class ScriptedHttpServer;
  enum class Kind { Send, Pause, WaitFor, Run, Stall, Close, Reset };
  struct Step {
    Kind What;
    std::string Bytes;
    std::chrono::milliseconds Duration{0};
    std::shared_ptr<Gate::State> Latch;
    std::function<void()> Call;
  };
  std::vector<Step> steps_;
};

struct RecordedRequest {
  std::string RequestLine;  // without its CRLF
  std::string Method;
  std::string Target;  // as sent, query included
  HeaderList Headers;  // in order, names as sent
  std::string Raw;     // every byte of the request
  // Over TLS: the version and cipher the handshake settled on, by OpenSSL's
  // names ("TLSv1.3", "TLS_AES_128_GCM_SHA256"); empty over plain HTTP.
  std::string TlsVersion;
  std::string TlsCipher;

  // The first header of that name (any letter case), if sent.
  std::optional<std::string> Header(const std::string& name) const;
};

// What a TLS server agrees to speak; empty fields leave OpenSSL's defaults.
struct TlsPolicy {
  std::string OnlyVersion;  // "TLSv1", "TLSv1.1", "TLSv1.2" or "TLSv1.3"
  std::string Ciphers;      // an OpenSSL cipher list (TLS 1.2 and older) or TLS 1.3 suites
};

// Which loopback address a server listens on.
enum class Loopback { Ipv4, Ipv6 };  // 127.0.0.1, ::1

// An HTTP (or, given a TLS identity, HTTPS) server on 127.0.0.1 with an
// ephemeral port (or plain HTTP on the loopback address and port asked for), run by a thread of its
// own, that answers each request with a scripted answer byte for byte. Per request: the script
// routed to the request's path if any, else the next queued one; with neither it answers "500
// Unscripted". The destructor ends stalled and paused connections and joins every thread.
class ScriptedHttpServer {
 public:
  ScriptedHttpServer();
  explicit ScriptedHttpServer(const TlsIdentity& identity, const TlsPolicy& policy = {});
  // Throws std::runtime_error when the port is taken on that address.
  ScriptedHttpServer(Loopback address, int port);
  ~ScriptedHttpServer();
  ScriptedHttpServer(const ScriptedHttpServer&) = delete;
  ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;

  // Queued scripts are used once each, in request order.
  void Enqueue(Script script);
  void Enqueue(const std::string& rawAnswer);
  // A routed script answers every request whose path (query left out) is `path`.
  void Route(const std::string& path, Script script);
  void Route(const std::string& path, const std::string& rawAnswer);

  int Port() const { return port_; }
  // "http://127.0.0.1:<port>" (or https, or [::1]) followed by `path`.
  QString Url(const std::string& path = "/") const;

  std::vector<RecordedRequest> Requests() const;
  std::size_t RequestCount() const;
  std::size_t ConnectionCount() const;
  // Waits until at least `count` requests have arrived; false on time-out.
  bool WaitForRequests(std::size_t count,
                       std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

 private:
  struct Connection;
  void Start(Loopback address = Loopback::Ipv4, int port = 0);
  void AcceptLoop();
  void Serve(int fd);
  bool RunScript(Connection& connection, const Script& script);
  Script NextScript(const std::string& target);
  void Remember(const Script& script);
  bool WaitWhileRunning(std::chrono::milliseconds duration);

  bool tls_ = false;
  bool ipv6_ = false;
  void* sslContext_ = nullptr;  // SSL_CTX*, kept opaque for builds without TLS
  int listenFd_ = -1;
  int wakeFd_ = -1;  // eventfd that ends the accept loop
  int port_ = 0;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool stopping_ = false;
  std::vector<Script> queue_;
  std::map<std::string, Script> routes_;
  std::vector<std::shared_ptr<Gate::State>> gates_;
  std::vector<RecordedRequest> requests_;
  std::size_t connections_ = 0;
  std::set<int> openFds_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

}  // namespace testsupport
