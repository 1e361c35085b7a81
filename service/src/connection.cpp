#include "service/connection.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "platform/ossl_ssl_ptr.h"
#include "service/log_file.h"
#include "service/log_redaction.h"
#include "service/request_driver.h"
#include "service/web_server_base.h"

namespace {

constexpr size_t kReadBufferSize = 16384;

void SetSocketTimeout(int fd, int option, int milliseconds) {
  timeval value{};
  value.tv_sec = milliseconds / 1000;
  value.tv_usec = (milliseconds % 1000) * 1000;
  setsockopt(fd, SOL_SOCKET, option, &value, sizeof value);
}

// Reads up to `size` bytes, going on while the TLS layer holds buffered
// bytes. Returns the count read; 0 when the read delivered nothing (time-out,
// close, error).
size_t ReadPending(SSL* ssl, char* buffer, size_t size) {
  size_t total = 0;
  while (total < size) {
    int got = SSL_read(ssl, buffer + total, static_cast<int>(size - total));
    if (got <= 0) break;
    total += static_cast<size_t>(got);
    if (SSL_pending(ssl) <= 0) break;
  }
  return total;
}

bool IsDebugLogging() { return GetLogFile()->MinLevel() <= LogLevel::kDebug; }

// The request path, for the answer's log line (the first line's target).
std::string PathForLog(const std::string& request) {
  size_t space = request.find(' ');
  if (space == std::string::npos) return std::string();
  size_t end = request.find_first_of("? \r\n", space + 1);
  return request.substr(space + 1, end == std::string::npos ? std::string::npos : end - space - 1);
}

}  // namespace

int ShakeHandOfServer(SSL* ssl, int waitMs) {
  if (!ssl) return 1;
  if (SSL_pending(ssl) <= 0) {
    pollfd waiter{SSL_get_fd(ssl), POLLIN, 0};
    if (poll(&waiter, 1, waitMs) <= 0) return -1;
  }
  if (SSL_is_init_finished(ssl)) return 0;
  int result = SSL_accept(ssl);
  if (result <= 0) {
    GetLogFile()->Write(LogLevel::kDebug, SSL_get_error(ssl, result), ":SSL handshake error", "");
    return -1;
  }
  GetLogFile()->Write(LogLevel::kDebug, 0, "ssl3_verify succeed", "");
  return 0;
}

int thread_main_process(SSL* rawSsl, const ConnectionLimits& limits) {
  ossl::SslPtr ssl(rawSsl);
  const int fd = ssl ? SSL_get_fd(ssl.get()) : -1;
  struct SocketCloser {
    int fd;
    ~SocketCloser() {
      if (fd >= 0) close(fd);
    }
  } closer{fd};
  if (!ssl) return 0;
  CLogFile* log = GetLogFile();
  log->Write(LogLevel::kDebug, 0, "thread_main_process", "start");
  SetSocketTimeout(fd, SO_SNDTIMEO, limits.sendTimeoutMs);
  int noDelay = 1;  // the answer goes out in one write; do not hold it back
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);

  // The handshake's own reads get a longer, still bounded, wait than the
  // request's: a client's second flight can take more than the 500 ms of a
  // request read on a busy machine, and failing it there drops the request.
  SetSocketTimeout(fd, SO_RCVTIMEO, limits.handshakeReadMs);
  int shake = ShakeHandOfServer(ssl.get(), limits.handshakeWaitMs);
  log->Write(LogLevel::kDebug, shake, ":ShakeHandOfServer return", "");
  SetSocketTimeout(fd, SO_RCVTIMEO, limits.receiveTimeoutMs);

  RequestReader reader(limits.requestLimit);
  RequestReader::State state = RequestReader::State::kReading;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limits.requestReadMs);
  if (shake == 0) {
    char buffer[kReadBufferSize];
    while (state == RequestReader::State::kReading) {
      size_t got = ReadPending(ssl.get(), buffer, kReadBufferSize - 1);
      state = got > 0 ? reader.Feed(buffer, got) : reader.Finish();
      if (got > 0 && state == RequestReader::State::kComplete) {
        bool isGet = reader.Text().compare(0, 3, "GET") == 0;
        log->Write(LogLevel::kDebug, 0, kServiceTag,
                   isGet ? "RecieveData find end symbol and GET break" : "RecieveData find end symbol and POST break");
      }
      if (state == RequestReader::State::kReading && std::chrono::steady_clock::now() > deadline) {
        log->Write(LogLevel::kDebug, 0, kServiceTag, "request read time limit out return");
        return 0;
      }
    }
  }
  if (state == RequestReader::State::kTooLarge) {
    log->Write(LogLevel::kDebug, 0, kServiceTag, "ssl readDATA length limit out return");
    return 0;
  }
  if (state == RequestReader::State::kIncomplete) {
    log->Write(LogLevel::kDebug, 0, kServiceTag, "request body shorter than its Content-Length return");
    return 0;
  }
  std::string request = reader.TakeText();
  if (IsDebugLogging()) {
    log->Write(LogLevel::kDebug, static_cast<int>(request.size()), ":ssl read:", RequestForLog(request).c_str());
  }
  if (request.empty()) return 0;

  std::string path = IsDebugLogging() ? PathForLog(request) : std::string();
  std::string answer = AnswerRequest(std::move(request));
  if (answer.empty()) {
    log->Write(LogLevel::kDebug, 0, "SSL_write Length", ":0");
    return 0;
  }
  int written = SSL_write(ssl.get(), answer.data(), static_cast<int>(answer.size()));
  if (IsDebugLogging()) {
    log->Write(LogLevel::kDebug, static_cast<int>(answer.size()), ":SSL_write:", AnswerForLog(answer, path).c_str());
  }
  if (written <= 0) log->Write(LogLevel::kDebug, -1, ":SSL_write return", "");
  return 0;
}
