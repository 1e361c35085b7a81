#include "service/tls_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include <openssl/err.h>
#include <openssl/pem.h>

#include "service/connection_log.h"
#include "service/held_writes.h"
#include "service/log_file.h"
#include "service/loopback_origin.h"
#include "service/memory_reuse.h"
#include "service/peer_user.h"
#include "service/port_block.h"
#include "service/program_paths.h"
#include "service/refusal_log.h"

namespace {

constexpr int kStopLookMs = 100;

// The most lines OpenSSL's error queue gives the log at one failure (the
// queue itself holds 16).
constexpr int kMaxOpensslErrorLines = 16;

// Moves OpenSSL's error queue into the log, oldest first, and empties it:
// standard error keeps the one line that says why the start failed.
void LogOpensslErrors() {
  const char* file = nullptr;
  int line = 0;
  const char* function = nullptr;
  const char* data = nullptr;
  int flags = 0;
  for (int n = 0; n < kMaxOpensslErrorLines; ++n) {
    const unsigned long code = ERR_get_error_all(&file, &line, &function, &data, &flags);
    if (code == 0) break;
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    std::string message = text;
    if (function && *function) message += std::string(" in ") + function;
    if ((flags & ERR_TXT_STRING) && data && *data) message += std::string(": ") + data;
    GetLogFile()->Write(LogLevel::kError, 0, "OpenSSL", message);
  }
  ERR_clear_error();
}

int Fail(const char* message, bool logErrors) {
  if (logErrors) LogOpensslErrors();
  GetLogFile()->Write(LogLevel::kError, 0, kServiceTag, message);
  return -1;
}

// ": <why>" when `path` cannot be opened for reading, else empty.
std::string Unreadable(const std::string& path) {
  if (access(path.c_str(), R_OK) == 0) return {};
  return std::string(": ") + std::strerror(errno);
}

struct SocketHolder {
  int fd = -1;
  ~SocketHolder() {
    if (fd >= 0) close(fd);
  }
};

// Serves one accepted connection to its end on the listener's own thread:
// the listener waits for it anyway, so connections are served strictly one
// after another, and no thread is handed the connection and woken for it.
// A connection that ends here had no request: its line is bounded.
void ServeOne(SSL_CTX* context, int client, const ConnectionLimits& limits) {
  ossl::SslPtr ssl(SSL_new(context));
  if (!ssl) {
    ConnectionLog().Write(LogLevel::kNotice, 0, kServiceTag, "SSL_new return Null");
    close(client);
    return;
  }
  if (!AttachHoldingSocket(ssl.get(), client)) {
    ConnectionLog().Write(LogLevel::kDebug, 0, kServiceTag, "SSL_set_fd continue");
    close(client);
    return;
  }
  thread_main_process(ssl.release(), limits);  // frees the TLS object and closes the socket
}

// Only a process of the service's own user is served: another local account
// could otherwise sign with this user's keys. Anything else is closed before
// the handshake, its line bounded with those of every connection that ends
// without a request.
bool IsOwnUsersConnection(PeerUserLookup& peers, const sockaddr_in& local, const sockaddr_in& peer) {
  const std::optional<uid_t> uid = peers.PeerUid(local, peer);
  if (uid && *uid == geteuid()) return true;
  ConnectionLog().Write(LogLevel::kNotice, uid ? static_cast<int>(*uid) : -1, kServiceTag,
                        uid ? "connection of another user closed" : "connection of an unknown user closed");
  return false;
}

}  // namespace

int verify_callback_server(int preverified, X509_STORE_CTX* /*context*/) {
  GetLogFile()->Write(LogLevel::kDebug, 0, "verify_callback_server", "");
  return preverified;
}

int load_server_private_key(SSL_CTX* context, const std::string& keyPath, const std::string& password) {
  ossl::BioPtr file(BIO_new_file(keyPath.c_str(), "r"));
  ossl::EvpPkeyPtr key;
  if (file) {
    key.reset(PEM_read_bio_PrivateKey(file.get(), nullptr, nullptr, const_cast<char*>(password.c_str())));
  }
  if (!key) {
    GetLogFile()->Write(LogLevel::kDebug, 0, ":PEM_read_bio_PrivateKey_error", "");
    return -1;
  }
  int result = SSL_CTX_use_PrivateKey(context, key.get());
  if (result <= 0) {
    GetLogFile()->Write(LogLevel::kDebug, result, ":SSL_CTX_use_PrivateKey_error", "");
    return -1;
  }
  return 1;
}

int read_port_setting(const ServiceConfig& config, int n) { return config.PortSetting(n); }

ossl::SslCtxPtr BuildServerContext(const std::string& folder, const std::string& keyPassword, std::string* reason) {
  OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
  const std::string certPath = folder + "cert/127cert.pem";
  const std::string keyPath = folder + "cert/127key.pem";
  const std::string caPath = folder + "cert/serverroot.pem";
  auto failed = [reason](const char* message, bool logErrors, std::string why) {
    Fail(message, logErrors);
    if (reason) *reason = std::move(why);
    return nullptr;
  };
  ossl::SslCtxPtr context(SSL_CTX_new(TLS_server_method()));
  if (!context) return failed("SSL_CTX_new error", true, "OpenSSL could not make a TLS server context");
  if (SSL_CTX_load_verify_locations(context.get(), caPath.c_str(), nullptr) != 1 ||
      SSL_CTX_set_default_verify_paths(context.get()) != 1) {
    return failed("load certificate CAFile error", false,
                  "cannot read the root certificate " + caPath + Unreadable(caPath));
  }
  if (SSL_CTX_use_certificate_file(context.get(), certPath.c_str(), SSL_FILETYPE_PEM) != 1) {
    return failed("certificate file error", true,
                  "cannot read the server certificate " + certPath + Unreadable(certPath));
  }
  if (load_server_private_key(context.get(), keyPath, keyPassword) != 1) {
    const std::string unreadable = Unreadable(keyPath);
    return failed("certificate file password error", true,
                  "cannot open the server key " + keyPath +
                      (unreadable.empty() ? " with the keypassword of [settings] (a wrong password, or not a PEM key)"
                                          : unreadable));
  }
  if (SSL_CTX_check_private_key(context.get()) != 1) {
    return failed("Private key does not match the certificate public key", false,
                  "the server key " + keyPath + " does not belong to the certificate " + certPath);
  }
  // The chain is built once here: the leaf and any intermediates go out in
  // every handshake, the root (which the client must already trust) never,
  // and OpenSSL does not look for a chain again per connection.
  SSL_CTX_build_cert_chain(context.get(), SSL_BUILD_CHAIN_FLAG_NO_ROOT | SSL_BUILD_CHAIN_FLAG_IGNORE_ERROR);
  ERR_clear_error();
  SSL_CTX_set_mode(context.get(), SSL_MODE_NO_AUTO_CHAIN);
  // Each socket read takes whatever has arrived, not one record header and
  // then its body: half the reads per connection.
  SSL_CTX_set_read_ahead(context.get(), 1);
  SSL_CTX_set_verify(context.get(), SSL_VERIFY_NONE, verify_callback_server);
  SSL_CTX_set_client_CA_list(context.get(), SSL_load_client_CA_file(caPath.c_str()));
  return context;
}

int RunTlsListener(const ListenerOptions& options) {
  std::signal(SIGPIPE, SIG_IGN);
  CLogFile* log = GetLogFile();
  auto failed = [&options](const char* message, const std::string& why) {
    if (options.onFailure) options.onFailure(why);
    return Fail(message, false);
  };
  std::string reason;
  ossl::SslCtxPtr context = BuildServerContext(options.programFolder, options.config.keyPassword, &reason);
  if (!context) {
    if (options.onFailure) options.onFailure(reason);
    return -1;
  }

  SocketHolder listener;
  listener.fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener.fd < 0) return failed("socket error", std::string("cannot make a socket: ") + std::strerror(errno));
  int reuse = 1;
  setsockopt(listener.fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);

  int boundPort = 0;
  std::string tried;  // "port (why), ..." of each port that could not be bound
  for (int n = 1; n <= 9 && boundPort == 0; ++n) {
    int port = read_port_setting(options.config, n);
    if (port <= 0 || port > 65535) continue;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      boundPort = port;
    } else {
      tried += (tried.empty() ? "" : ", ") + std::to_string(port) + " (" + std::strerror(errno) + ")";
    }
  }
  if (boundPort == 0) {
    return failed("socket all port bind() failed.",
                  tried.empty() ? "no port to listen on: [port1] .. [port9] of the settings name none from 1 to 65535"
                                : "no port to listen on 127.0.0.1; tried " + tried);
  }
  sockaddr_in local{};  // every connection's own end
  local.sin_family = AF_INET;
  local.sin_port = htons(static_cast<uint16_t>(boundPort));
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);

  void* block = GetServerShareMemAddr();
  if (!block) return failed("GetServerShareMemAddr failed.", "cannot publish the port in the shared-memory block");
  const uint32_t portValue = static_cast<uint32_t>(boundPort);
  unsigned char little[4] = {static_cast<unsigned char>(portValue), static_cast<unsigned char>(portValue >> 8),
                             static_cast<unsigned char>(portValue >> 16), static_cast<unsigned char>(portValue >> 24)};
  std::memcpy(block, little, sizeof little);

  if (listen(listener.fd, SOMAXCONN) != 0) log->Write(LogLevel::kError, 0, kServiceTag, "socket listen() failed.");
  log->Write(LogLevel::kNotice, 0, "already set IP Address:", "127.0.0.1");
  log->Write(LogLevel::kNotice, boundPort, ":already set port", "");
  log->Write(LogLevel::kNotice, 0, kServiceTag, "recv .....");
  if (options.onListening) options.onListening(boundPort);

  PeerUserLookup peers;
  OpenLoopbackServerLookup();  // the owner checks of loopback page origins keep theirs, too
  FreedMemoryHold freedMemory;
  while (!(options.stop && options.stop->load())) {
    pollfd waiter{listener.fd, POLLIN, 0};
    // Short waits: a stop that comes just before one is seen at once.
    const int ready = poll(&waiter, 1, kStopLookMs);
    GetRefusalLog().Flush();
    if (ready == 0 && freedMemory.ReturnDue(std::chrono::steady_clock::now(), CurrentMemoryFigures)) {
      ReturnFreedMemory();  // long enough without connections, or memory short: give back what they freed
    }
    if (ready <= 0) continue;  // a time-out or a signal: look at the stop flag
    sockaddr_in peer{};
    socklen_t peerLength = sizeof peer;
    int client = accept4(listener.fd, reinterpret_cast<sockaddr*>(&peer), &peerLength, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (client < 0) continue;
    if (!IsOwnUsersConnection(peers, local, peer)) {
      close(client);
      continue;
    }
    ServeOne(context.get(), client, options.limits);
    freedMemory.Served(std::chrono::steady_clock::now());
  }
  GetRefusalLog().Flush(true);
  return 0;
}

namespace {

std::atomic<bool> g_stopRequested{false};

extern "C" void OnStopSignal(int) { g_stopRequested.store(true); }

// SIGTERM and SIGINT end the loop instead of the process, so the closing
// line is written and the port block removed. The listener and a
// connection being served look at the flag every few tens of milliseconds;
// the connection gets its stop grace (ConnectionLimits) and the loop ends
// after it.
void CatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

}  // namespace

int run_tls_server(std::function<void(int port)> onListening,
                   std::function<void(const std::string& reason)> onFailure) {
  CatchStopSignals();
  KeepFreedMemory();
  ListenerOptions options;
  options.onListening = std::move(onListening);
  options.onFailure = std::move(onFailure);
  options.stop = &g_stopRequested;
  options.programFolder = ProgramFolder();
  options.config = GetServiceConfig();
  options.limits.firstByteWaitMs = options.config.firstByteWaitMs;
  options.limits.handshakeMs = options.config.handshakeMs;
  options.limits.headMs = options.config.headMs;
  options.limits.transferAllowanceMs = options.config.transferAllowanceMs;
  options.limits.minBytesPerSecond = static_cast<size_t>(options.config.minBytesPerSecond);
  options.limits.stop = &g_stopRequested;  // a connection in hand ends within its stop grace
  return RunTlsListener(options);
}
