#include "tls_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include <openssl/ssl.h>

namespace servicetest {

TlsClient::TlsClient() {
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
  context_ = context;
}

TlsClient::~TlsClient() {
  if (ssl_) SSL_free(static_cast<SSL*>(ssl_));
  if (context_) SSL_CTX_free(static_cast<SSL_CTX*>(context_));
  if (fd_ >= 0) close(fd_);
}

bool TlsClient::Connect(int port, int receiveBuffer) {
  fd_ = socket(AF_INET, SOCK_STREAM, 0);
  if (receiveBuffer > 0) setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

bool TlsClient::Handshake() {
  SSL* ssl = SSL_new(static_cast<SSL_CTX*>(context_));
  ssl_ = ssl;
  SSL_set_fd(ssl, fd_);
  return SSL_connect(ssl) == 1;
}

bool TlsClient::Send(const std::string& bytes) {
  if (bytes.empty()) return true;
  return SSL_write(static_cast<SSL*>(ssl_), bytes.data(), static_cast<int>(bytes.size())) ==
         static_cast<int>(bytes.size());
}

bool TlsClient::SendRaw(const std::string& bytes) {
  return write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

std::string TlsClient::ReadUpTo(size_t maxBytes, int waitMs) {
  SSL* ssl = static_cast<SSL*>(ssl_);
  if (SSL_pending(ssl) <= 0) {
    pollfd waiter{fd_, POLLIN, 0};
    if (poll(&waiter, 1, waitMs) <= 0) return std::string();
  }
  std::string out(maxBytes, '\0');
  int got = SSL_read(ssl, out.data(), static_cast<int>(maxBytes));
  out.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return out;
}

std::string TlsClient::ReadAll(int waitMs) {
  std::string out;
  ReadToEnd(waitMs, &out);
  return out;
}

size_t TlsClient::Drain(int waitMs) { return ReadToEnd(waitMs, nullptr); }

size_t TlsClient::ReadToEnd(int waitMs, std::string* kept) {
  size_t count = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  SSL* ssl = static_cast<SSL*>(ssl_);
  char buffer[16384];
  while (std::chrono::steady_clock::now() < deadline) {
    if (SSL_pending(ssl) <= 0) {
      pollfd waiter{fd_, POLLIN, 0};
      if (poll(&waiter, 1, 100) <= 0) continue;
    }
    int got = SSL_read(ssl, buffer, sizeof buffer);
    if (got <= 0) {
      closeNotify_ = SSL_get_error(ssl, got) == SSL_ERROR_ZERO_RETURN;
      break;
    }
    count += static_cast<size_t>(got);
    if (kept) kept->append(buffer, static_cast<size_t>(got));
  }
  return count;
}

std::string Exchange(int port, const std::string& request) {
  TlsClient client;
  if (!client.Connect(port) || !client.Handshake() || !client.Send(request)) return "<no connection>";
  return client.ReadAll();
}

}  // namespace servicetest
