// The TLS listener of sealhost: builds the server context from the program
// folder's cert/ files (cert/127cert.pem, cert/127key.pem protected by the
// key password of the settings, cert/serverroot.pem as CA file and client CA
// list; no client certificate is asked for), binds 127.0.0.1 on the first
// usable configured port (sections port1..port9; 0 or less, or above 65535,
// is skipped), publishes it in the port block and serves connections
// strictly one at a time. A connection whose other end is not a process of
// the service's own user (service/peer_user.h) is closed before the
// handshake, with one log line. SIGPIPE is ignored and SO_REUSEADDR set before
// bind. Returns -1 after a set-up failure; does not return otherwise.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include <openssl/ssl.h>

#include "platform/ossl_ssl_ptr.h"
#include "service/connection.h"
#include "service/service_config.h"

// `onListening` is called with the bound port once the service listens,
// `onFailure` with a sentence saying why the set-up failed (for the person
// who started the program; the log keeps its own lines).
int run_tls_server(std::function<void(int port)> onListening = {},
                   std::function<void(const std::string& reason)> onFailure = {});

// The same listener with its inputs given (tests run it in-process): the
// program folder (ending in "/"), the settings, the connection limits (their
// stop flag is what a connection being served looks at; run_tls_server sets
// it to the listener's), a stop flag looked at every 100 ms (nullptr: never
// stops), a call made with the bound port once it listens, and one with the
// reason, in words, when the set-up fails. Returns -1 after a set-up failure,
// 0 after a stop.
struct ListenerOptions {
  std::string programFolder;
  ServiceConfig config;
  ConnectionLimits limits;
  const std::atomic<bool>* stop = nullptr;
  std::function<void(int port)> onListening;
  std::function<void(const std::string& reason)> onFailure;
};
int RunTlsListener(const ListenerOptions& options);

// Steps of the set-up, exposed for tests.
// On failure `reason` (when given) receives what went wrong, in words.
ossl::SslCtxPtr BuildServerContext(const std::string& programFolder, const std::string& keyPassword,
                                   std::string* reason = nullptr);
int load_server_private_key(SSL_CTX* context, const std::string& keyPath, const std::string& password);
int verify_callback_server(int preverified, X509_STORE_CTX* context);
// The value of key "port" in section "port<n>" of the settings, 0 when absent.
int read_port_setting(const ServiceConfig& config, int n);
