#include "service/connection.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "platform/ossl_ssl_ptr.h"
#include "service/connection_log.h"
#include "service/client_watch.h"
#include "service/held_writes.h"
#include "service/log_file.h"
#include "service/log_redaction.h"
#include "service/refusal_log.h"
#include "service/request_driver.h"
#include "service/web_server_base.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kReadBufferSize = 65536;
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

// How often a wait looks whether the service was asked to stop.
constexpr int kStopLookMs = 50;

// The stop request as a connection sees it: once the service is asked to
// end, whatever the connection still does must be over by End().
class StopGrace {
 public:
  StopGrace(const std::atomic<bool>* flag, int graceMs) : flag_(flag), graceMs_(graceMs) {}
  // The far future until the stop is asked for; from then on, the time the
  // stop came plus the grace.
  Clock::time_point End() {
    if (!seen_ && flag_ && flag_->load()) {
      seen_ = true;
      end_ = Clock::now() + std::chrono::milliseconds(graceMs_);
    }
    return seen_ ? end_ : Clock::time_point::max();
  }
  bool Passed() { return Clock::now() >= End(); }

 private:
  const std::atomic<bool>* flag_;
  int graceMs_;
  bool seen_ = false;
  Clock::time_point end_{};
};

// Milliseconds from now to `at`, rounded up (0 only once it has passed), at
// most `cap`.
int MillisecondsUntil(Clock::time_point at, int cap) {
  const auto now = Clock::now();
  if (at <= now) return 0;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(at - now).count();
  return static_cast<int>(std::min<long long>(left, cap));
}

// poll() for up to `waitMs`, cut short by the stop's grace: looks at the
// stop request every kStopLookMs, and a signal does not end the wait. The
// number of ready descriptors, 0 when the time ran out, -1 on an error.
int PollWithin(pollfd& waiter, int waitMs, StopGrace& stop) {
  const Clock::time_point waitEnd = Clock::now() + std::chrono::milliseconds(waitMs);
  while (true) {
    const int left = MillisecondsUntil(std::min(waitEnd, stop.End()), kStopLookMs);
    if (left == 0) return 0;
    const int ready = poll(&waiter, 1, left);
    if (ready != 0 && !(ready < 0 && errno == EINTR)) return ready;
  }
}

// The one deadline of a connection; each phase moves it on. The stop's
// grace caps it.
class Deadline {
 public:
  explicit Deadline(StopGrace& stop) : stop_(stop) {}
  void After(int milliseconds) { at_ = Clock::now() + std::chrono::milliseconds(milliseconds); }
  // Time for `bytes` at `bytesPerSecond`, beyond `allowanceMs`.
  void ForTransfer(size_t bytes, size_t bytesPerSecond, int allowanceMs) {
    const double seconds = static_cast<double>(bytes) / static_cast<double>(bytesPerSecond ? bytesPerSecond : 1);
    const auto transfer = std::chrono::milliseconds(static_cast<long long>(seconds * 1000.0));
    at_ = Clock::now() + std::chrono::milliseconds(allowanceMs) + transfer;
  }
  // Milliseconds left (0 when passed), at most `cap`.
  int Left(int cap) const { return MillisecondsUntil(End(), cap); }
  bool Passed() const { return Clock::now() >= End(); }
  StopGrace& Stop() const { return stop_; }

 private:
  Clock::time_point End() const { return std::min(at_, stop_.End()); }

  StopGrace& stop_;
  Clock::time_point at_ = Clock::now();
};

enum class Wait { kReady, kTimedOut, kFailed };

// Waits up to `waitMs` for what the TLS layer needs after `result`.
Wait WaitForTls(SSL* ssl, int result, int waitMs, StopGrace& stop) {
  const int error = SSL_get_error(ssl, result);
  short events = 0;
  if (error == SSL_ERROR_WANT_READ) events = POLLIN;
  if (error == SSL_ERROR_WANT_WRITE) events = POLLOUT;
  if (events == 0) return Wait::kFailed;
  // Before waiting for the peer, what the TLS layer wrote goes out: the peer
  // may be waiting for it.
  const HeldPush push = PushHeldWrites(ssl);
  if (push == HeldPush::kFailed) return Wait::kFailed;
  if (push == HeldPush::kAgain) events |= POLLOUT;
  pollfd waiter{SSL_get_fd(ssl), events, 0};
  const int ready = PollWithin(waiter, waitMs, stop);
  if (ready < 0) return Wait::kFailed;
  return ready == 0 ? Wait::kTimedOut : Wait::kReady;
}

bool IsDebugLogging() { return GetLogFile()->MinLevel() <= LogLevel::kDebug; }

// The request path, for the answer's log line (the first line's target).
std::string PathForLog(const std::string& request) {
  size_t space = request.find(' ');
  if (space == std::string::npos) return std::string();
  size_t end = request.find_first_of("? \r\n", space + 1);
  return request.substr(space + 1, end == std::string::npos ? std::string::npos : end - space - 1);
}

// How a write ended; true when all of it went out.
struct Sent {
  enum class End {
    kAll,
    kStalled,   // a wait of the stall limit saw the client take nothing
    kLate,      // the connection's deadline passed
    kStopping,  // the stop's grace passed
    kFailed,    // the peer failed, or a piece could not be made
  };
  End end = End::kAll;
  explicit operator bool() const { return end == End::kAll; }
};

// Why the time of a write ran out: the stop's grace, else the connection's
// deadline, else a wait of the stall limit in which nothing moved.
Sent TimedOut(const Deadline& deadline) {
  if (deadline.Stop().Passed()) return {Sent::End::kStopping};
  return {deadline.Passed() ? Sent::End::kLate : Sent::End::kStalled};
}

// Sends what the TLS layer holds before `deadline`, each wait for the socket
// also bounded by `stallMs`.
Sent PushAll(SSL* ssl, const Deadline& deadline, int stallMs) {
  while (true) {
    const HeldPush push = PushHeldWrites(ssl);
    if (push == HeldPush::kDone) return {};
    if (push == HeldPush::kFailed) return {Sent::End::kFailed};
    const int waitMs = deadline.Left(stallMs);
    if (waitMs == 0) return TimedOut(deadline);
    pollfd waiter{SSL_get_fd(ssl), POLLOUT, 0};
    const int ready = PollWithin(waiter, waitMs, deadline.Stop());
    if (ready == 0) return TimedOut(deadline);
    if (ready < 0) return {Sent::End::kFailed};
  }
}

// How a write ends the exchange: the connection goes on, or the answer is
// the last thing said on it.
enum class After { kMore, kClose };

// Writes all of `answer`, piece after piece (an encoded value is encoded
// as it goes), onto the socket before `deadline`, each wait for the socket
// also bounded by `stallMs`. A last answer is followed by the TLS
// close_notify, which leaves in the same send: the client learns at once
// that nothing was cut off, and need not answer a bare end of the stream
// with an alert of its own.
Sent WriteAll(SSL* ssl, const HttpAnswer& answer, const Deadline& deadline, int stallMs, After after) try {
  HttpAnswer::Pieces pieces(answer);
  bool begun = false;
  for (std::string_view bytes = pieces.Next(); !bytes.empty(); bytes = pieces.Next()) {
    size_t sent = 0;
    while (sent < bytes.size()) {
      // Once begun, the answer goes on only within its time: a client that
      // takes it as fast as it comes never makes this loop wait, and the
      // deadline and the stop's grace hold for it all the same.
      if (begun && deadline.Passed()) return TimedOut(deadline);
      begun = true;
      const size_t chunk = std::min<size_t>(bytes.size() - sent, 1u << 30);
      size_t written = 0;
      const int result = SSL_write_ex(ssl, bytes.data() + sent, chunk, &written);
      if (result == 1) {
        sent += written;
        continue;
      }
      const int waitMs = deadline.Left(stallMs);
      if (waitMs == 0) return TimedOut(deadline);
      const Wait wait = WaitForTls(ssl, 0, waitMs, deadline.Stop());
      if (wait == Wait::kTimedOut) return TimedOut(deadline);
      if (wait == Wait::kFailed) return {Sent::End::kFailed};
    }
  }
  // Only our side closes: the client's close_notify is not waited for.
  if (after == After::kClose) SSL_shutdown(ssl);
  return PushAll(ssl, deadline, stallMs);
} catch (...) {
  return {Sent::End::kFailed};
}

// Why an answer that ran out of time was given up, for its log line.
std::string GivenUpBecause(Sent::End end, int stallMs) {
  switch (end) {
    case Sent::End::kStalled:
      return "its client took no part of the answer for " +
             (stallMs % 1000 == 0 ? std::to_string(stallMs / 1000) + " s" : std::to_string(stallMs) + " ms");
    case Sent::End::kLate:
      return "its client did not take the answer within its time";
    default:
      return "the service is stopping";
  }
}

// How reading a request ended.
struct ReadOutcome {
  RequestReader::State state = RequestReader::State::kReading;
  std::string earlyAnswer;  // a refusal decided on the head alone
  bool timedOut = false;    // a phase's deadline passed
};

// Reads one request under the connection's deadline.
ReadOutcome ReadRequest(SSL* ssl, RequestReader& reader, const ConnectionLimits& limits, Deadline& deadline,
                        ConnectionLog& log) {
  ReadOutcome outcome;
  // Only the bytes each read delivers are looked at: no zero-fill.
  const std::unique_ptr<char[]> buffer(new char[kReadBufferSize]);
  deadline.After(limits.headMs);
  bool headSeen = false;
  while (outcome.state == RequestReader::State::kReading) {
    size_t got = 0;
    const int result = SSL_read_ex(ssl, buffer.get(), kReadBufferSize, &got);
    if (result == 1) {
      outcome.state = reader.Feed(buffer.get(), got);
      if (!headSeen && reader.HeadComplete()) {
        headSeen = true;
        if (outcome.state == RequestReader::State::kReading ||
            outcome.state == RequestReader::State::kComplete) {
          outcome.earlyAnswer = RefuseByHead(reader.HeadFields());
          if (!outcome.earlyAnswer.empty()) return outcome;
        }
        if (outcome.state == RequestReader::State::kReading && reader.ExpectsContinue() &&
            reader.BodyReceived() == 0) {
          Deadline answer(deadline.Stop());
          answer.After(limits.transferAllowanceMs);
          if (!WriteAll(ssl, HttpAnswer(std::string(kContinue)), answer, limits.sendTimeoutMs, After::kMore)) {
            outcome.state = RequestReader::State::kIncomplete;
          }
        }
        deadline.ForTransfer(reader.HasLength() ? reader.ContentLength() : 0, limits.minBytesPerSecond,
                             limits.transferAllowanceMs);
      }
      if (outcome.state == RequestReader::State::kComplete) {
        log.Write(LogLevel::kDebug, 0, kServiceTag,
                  reader.IsPost() ? "RecieveData find end symbol and POST break"
                                  : "RecieveData find end symbol and GET break");
      }
      continue;
    }
    // Nothing to read yet: wait for the next bytes, at most the idle time
    // of a read and never past the phase's deadline.
    const int left = deadline.Left(limits.receiveTimeoutMs);
    const Wait wait = left == 0 ? Wait::kTimedOut : WaitForTls(ssl, result, left, deadline.Stop());
    if (wait == Wait::kReady) continue;
    if (wait == Wait::kTimedOut && deadline.Passed()) {
      outcome.timedOut = true;
      return outcome;
    }
    outcome.state = reader.Finish();  // idle, closed or failed: the request ends here
  }
  return outcome;
}

// The listener accepts its sockets non-blocking already; one look suffices.
void SetNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL, 0);
  if (flags >= 0 && (flags & O_NONBLOCK) == 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

}  // namespace

namespace {

// ShakeHandOfServer within the stop's grace.
Handshake ShakeHands(SSL* ssl, int firstByteWaitMs, int handshakeMs, StopGrace& stop, ConnectionLog& log) {
  if (!ssl) return Handshake::kNoConnection;
  Deadline firstByte(stop);
  firstByte.After(firstByteWaitMs);
  pollfd waiter{SSL_get_fd(ssl), POLLIN, 0};
  if (PollWithin(waiter, firstByte.Left(firstByteWaitMs), stop) <= 0) return Handshake::kFailed;
  Deadline deadline(stop);
  deadline.After(handshakeMs);
  while (true) {
    const int result = SSL_accept(ssl);
    if (result == 1) break;
    const int left = deadline.Left(handshakeMs);
    if (left == 0 || WaitForTls(ssl, result, left, stop) != Wait::kReady) {
      log.Write(LogLevel::kDebug, SSL_get_error(ssl, result), ":SSL handshake error", "");
      return Handshake::kFailed;
    }
  }
  // The session tickets go out now, while the request is read and
  // answered: the client takes them in meanwhile, not after the answer.
  if (PushHeldWrites(ssl) == HeldPush::kFailed) return Handshake::kFailed;
  log.Write(LogLevel::kDebug, 0, "ssl3_verify succeed", "");
  return Handshake::kDone;
}

}  // namespace

Handshake ShakeHandOfServer(SSL* ssl, int firstByteWaitMs, int handshakeMs) {
  StopGrace never(nullptr, 0);
  ConnectionLog log;
  const Handshake shake = ShakeHands(ssl, firstByteWaitMs, handshakeMs, never, log);
  if (shake == Handshake::kDone) log.RequestInHand();  // the caller goes on with the connection
  return shake;
}

int thread_main_process(SSL* rawSsl, const ConnectionLimits& limits) {
  ossl::SslPtr ssl(rawSsl);
  const int fd = ssl ? SSL_get_fd(ssl.get()) : -1;
  // On every way out: what is still held (an alert after a failed
  // handshake) goes out if the socket takes it at once, then the socket is
  // closed.
  struct ConnectionEnd {
    SSL* ssl;
    int fd;
    ~ConnectionEnd() {
      if (ssl) PushHeldWrites(ssl);
      if (fd >= 0) close(fd);
    }
  } end{ssl.get(), fd};
  if (!ssl) return 0;
  // Until a request is in hand, the connection's lines are held (and bounded
  // with those of every connection that ends without one).
  ConnectionLog log;
  log.Write(LogLevel::kDebug, 0, "thread_main_process", "start");
  SetNonBlocking(fd);
  SSL_set_mode(ssl.get(), SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  int noDelay = 1;  // the answer goes out at once; do not hold it back
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);

  StopGrace stop(limits.stop, limits.stopGraceMs);
  const Handshake shake = ShakeHands(ssl.get(), limits.firstByteWaitMs, limits.handshakeMs, stop, log);
  log.Write(LogLevel::kDebug, static_cast<int>(shake), ":ShakeHandOfServer return", "");
  if (shake != Handshake::kDone) return 0;

  RequestReader reader(limits.requestLimit);
  Deadline deadline(stop);
  ReadOutcome outcome = ReadRequest(ssl.get(), reader, limits, deadline, log);
  HttpAnswer answer;
  std::string path;
  bool ran = false;  // an operation made the answer
  if (!outcome.earlyAnswer.empty()) {
    log.RequestInHand();
    answer = HttpAnswer(std::move(outcome.earlyAnswer));
    if (IsDebugLogging()) path = PathForLog(reader.Text());
  } else if (outcome.state == RequestReader::State::kMalformed) {
    log.RequestInHand();
    log.Write(LogLevel::kDebug, 0, kServiceTag, "request head that HTTP/1.1 forbids return 400");
    answer = BadRequestAnswer();
    if (IsDebugLogging()) path = PathForLog(reader.Text());
  } else {
    if (outcome.timedOut) {
      log.Write(LogLevel::kDebug, 0, kServiceTag, "request read time limit out return");
      return 0;
    }
    switch (outcome.state) {
      case RequestReader::State::kTooLarge:
        log.Write(LogLevel::kDebug, 0, kServiceTag, "ssl readDATA length limit out return");
        return 0;
      case RequestReader::State::kBadRequest:
        log.Write(LogLevel::kDebug, 0, kServiceTag, "conflicting Content-Length headers return");
        return 0;
      case RequestReader::State::kIncomplete:
        log.Write(LogLevel::kDebug, 0, kServiceTag,
                  reader.HeadComplete() ? "request body shorter than its Content-Length return"
                                        : "request head without its end return");
        return 0;
      default:
        break;
    }
    std::string request = reader.TakeText();
    if (IsDebugLogging()) {
      log.Write(LogLevel::kDebug, static_cast<int>(request.size()), ":ssl read:", RequestForLog(request));
    }
    if (request.empty()) return 0;
    log.RequestInHand();
    path = PathForLog(request);
    ran = true;
    // The operation's work in steps stops once the client has gone or the
    // service is stopping: nobody is answered, one line says so.
    ClientWatch watch(fd, limits.stop);
    try {
      answer = AnswerRequest(reader.TakeHead(), std::move(request), watch);
    } catch (const corvane::RequestAbandoned& abandoned) {
      GetRefusalLog().Refused("gave up " + CutRefusedText(path) + ": " + abandoned.what());
      return 0;
    }
  }
  if (answer.empty()) {
    log.Write(LogLevel::kDebug, 0, "SSL_write Length", ":0");
    return 0;
  }
  deadline.ForTransfer(answer.size(), limits.minBytesPerSecond, limits.transferAllowanceMs);
  const Sent sent = WriteAll(ssl.get(), answer, deadline, limits.sendTimeoutMs, After::kClose);
  if (IsDebugLogging()) {
    log.Write(LogLevel::kDebug, static_cast<int>(answer.size()), ":SSL_write:", AnswerForLog(answer.Text(), path));
  }
  if (!sent) {
    log.Write(LogLevel::kDebug, -1, ":SSL_write return", "");
    // An operation's answer that ran out of time ends the connection with one
    // line, at the refusal log's rate.
    if (ran && sent.end != Sent::End::kFailed) {
      GetRefusalLog().Refused("gave up " + CutRefusedText(path) + ": " +
                              GivenUpBecause(sent.end, limits.sendTimeoutMs));
    }
  }
  const bool bodyUnread = outcome.state == RequestReader::State::kMalformed ||
                          (reader.HasLength() && reader.BodyReceived() < reader.ContentLength());
  if (bodyUnread) {
    // Unread body bytes would turn the close into a reset that can destroy
    // the answer before the client reads it: end our side, then let the
    // client's bytes drain for a moment.
    shutdown(fd, SHUT_WR);
    Deadline linger(stop);
    linger.After(std::min(limits.receiveTimeoutMs, 1000));
    char sink[16384];
    while (!linger.Passed()) {
      pollfd waiter{fd, POLLIN, 0};
      if (PollWithin(waiter, linger.Left(1000), stop) <= 0) break;
      if (read(fd, sink, sizeof sink) <= 0) break;
    }
  }
  return 0;
}
