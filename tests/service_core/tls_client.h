// A small TLS client for the service tests: connects to 127.0.0.1, sends
// bytes in pieces with pauses, and reads until the server closes.
#pragma once

#include <string>
#include <vector>

namespace servicetest {

class TlsClient {
 public:
  TlsClient();
  ~TlsClient();
  TlsClient(const TlsClient&) = delete;
  TlsClient& operator=(const TlsClient&) = delete;

  // TCP connect only; a `receiveBuffer` above 0 sets the socket's receive
  // buffer first (a client that takes little before it stops reading).
  bool Connect(int port, int receiveBuffer = 0);
  // TLS handshake (no certificate check: these tests are about the loop).
  bool Handshake();
  bool Send(const std::string& bytes);
  // Plain TCP bytes, under TLS (a handshake trickled by hand).
  bool SendRaw(const std::string& bytes);
  // At most `maxBytes` of the answer, waiting up to `waitMs` for the first.
  std::string ReadUpTo(size_t maxBytes, int waitMs);
  // Everything until the server closes (or `waitMs` passes).
  std::string ReadAll(int waitMs = 20000);
  // Reads as ReadAll, as fast as the bytes come, and keeps only their count.
  size_t Drain(int waitMs = 20000);
  // Whether the last read ended on the server's TLS close_notify, not on a
  // bare end of the stream or an error.
  bool EndedWithCloseNotify() const { return closeNotify_; }

 private:
  // Reads until the server closes (or `waitMs` passes), appending to `kept`
  // when given; the number of bytes read.
  size_t ReadToEnd(int waitMs, std::string* kept);

  int fd_ = -1;
  void* context_ = nullptr;
  void* ssl_ = nullptr;
  bool closeNotify_ = false;
};

// Connect, handshake, send, read all.
std::string Exchange(int port, const std::string& request);

}  // namespace servicetest
