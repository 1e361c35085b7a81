#include "assuan_client.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/hex_text.h"

extern char** environ;

namespace quorrel {
namespace {

constexpr size_t kMaxLine = 16 * 1024;
constexpr size_t kMaxData = 64 * 1024;

using Clock = std::chrono::steady_clock;

class Peer {
 public:
  explicit Peer(Clock::time_point deadline) : deadline_(deadline) {}
  ~Peer() {
    if (to_ >= 0) close(to_);
    if (from_ >= 0) close(from_);
    if (pid_ > 0) {
      // A pinentry that does not end once its pipes close is ended.
      int status = 0;
      const auto grace = Clock::now() + std::chrono::milliseconds(timedOut_ ? 0 : 1000);
      pid_t done = 0;
      while ((done = waitpid(pid_, &status, WNOHANG)) == 0 && Clock::now() < grace)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (done == 0) {
        kill(pid_, SIGKILL);
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
      }
    }
    explicit_bzero(buffer_.data(), buffer_.size());
  }
  bool timedOut() const { return timedOut_; }

  bool Start(const std::string& program) {
    if (program.empty() || program.front() != '/') return false;
    int in[2];
    int out[2];
    if (pipe2(in, O_CLOEXEC) != 0) return false;
    if (pipe2(out, O_CLOEXEC) != 0) {
      close(in[0]);
      close(in[1]);
      return false;
    }
    // Started by hand rather than with posix_spawn so that the pinentry
    // ends with us: when keyhold has to end a PIN program that overran its
    // bound, no dialog stays behind. A program that cannot be run ends at
    // once, and the greeting never comes.
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    const pid_t parent = getpid();
    pid_t child = fork();
    if (child == 0) {
      if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent || dup2(in[0], 0) < 0 ||
          dup2(out[1], 1) < 0)
        _exit(127);
      execve(program.c_str(), argv, environ);
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    to_ = in[1];
    from_ = out[0];
    pid_ = child > 0 ? child : -1;
    return child > 0;
  }

  bool Send(const std::string& line) {
    std::string data = line + "\n";
    size_t done = 0;
    while (done < data.size()) {
      ssize_t n = write(to_, data.data() + done, data.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        explicit_bzero(data.data(), data.size());
        return false;
      }
      done += static_cast<size_t>(n);
    }
    explicit_bzero(data.data(), data.size());
    return true;
  }

  // One line without its line feed; false at the end or on an overlong line.
  bool ReadLine(std::string& line) {
    line.clear();
    while (true) {
      size_t nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        line.assign(buffer_, 0, nl);
        explicit_bzero(buffer_.data(), nl + 1);
        buffer_.erase(0, nl + 1);
        return true;
      }
      if (buffer_.size() > kMaxLine) return false;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
      if (left <= 0) {
        timedOut_ = true;
        return false;
      }
      pollfd wait{from_, POLLIN, 0};
      int ready = poll(&wait, 1, static_cast<int>(std::min<long long>(left, 60000)));
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return false;
      if (ready == 0) continue;
      char chunk[1024];
      ssize_t n = read(from_, chunk, sizeof(chunk));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      buffer_.append(chunk, static_cast<size_t>(n));
      explicit_bzero(chunk, sizeof(chunk));
    }
  }

 private:
  Clock::time_point deadline_;
  bool timedOut_ = false;
  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
  std::string buffer_;
};

int HexValue(char c) { return platform::HexDigitValue(static_cast<unsigned char>(c)); }

void AppendUnescaped(const std::string& text, size_t from, std::string& out) {
  for (size_t i = from; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
        HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>((HexValue(text[i + 1]) << 4) | HexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
}

// Reads lines up to "OK" or "ERR"; data lines go to `data`.
enum class Reply { kOk, kErr, kBroken };

Reply ReadReply(Peer& peer, std::string* data, std::string* error) {
  std::string line;
  while (peer.ReadLine(line)) {
    if (line == "OK" || line.rfind("OK ", 0) == 0) return Reply::kOk;
    if (line.rfind("ERR", 0) == 0) {
      if (error) *error = line;
      return Reply::kErr;
    }
    if (line.rfind("D ", 0) == 0 && data) {
      AppendUnescaped(line, 2, *data);
      explicit_bzero(line.data(), line.size());
      if (data->size() > kMaxData) return Reply::kBroken;
      continue;
    }
    if (line.rfind("INQUIRE", 0) == 0) {
      if (!peer.Send("END")) return Reply::kBroken;
      continue;
    }
    // Status ("S ...") and comment ("# ...") lines carry nothing we need.
  }
  return Reply::kBroken;
}

bool IsCancel(const std::string& error) {
  // GPG_ERR_CANCELED (99) from the pinentry source, with or without the source bits.
  unsigned long code = std::strtoul(error.c_str() + 3, nullptr, 10);
  return (code & 0xFFFF) == 99 || error.find("ancel") != std::string::npos;
}

}  // namespace

std::string AssuanEscape(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == '%' || c == '\n' || c == '\r' || c < 0x20) {
      out += '%';
      platform::AppendHexByte(out, c, platform::HexCase::kUpper);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

PinOutcome AskPin(const PinRequest& request, std::string& pin) {
  signal(SIGPIPE, SIG_IGN);
  Peer peer(Clock::now() + std::chrono::seconds(request.timeoutSeconds));
  auto broken = [&] { return peer.timedOut() ? PinOutcome::kTimedOut : PinOutcome::kFailed; };
  if (!peer.Start(request.program)) return PinOutcome::kFailed;
  if (ReadReply(peer, nullptr, nullptr) != Reply::kOk) return broken();
  for (const std::string& command : request.commands) {
    if (!peer.Send(command)) return PinOutcome::kFailed;
    // A pinentry that does not know an option still answers; only a broken
    // connection ends the dialog.
    if (ReadReply(peer, nullptr, nullptr) == Reply::kBroken) return broken();
  }
  if (!peer.Send("GETPIN")) return PinOutcome::kFailed;
  std::string error;
  Reply reply = ReadReply(peer, &pin, &error);
  if (!peer.timedOut()) peer.Send("BYE");
  if (reply == Reply::kOk) return PinOutcome::kPin;
  explicit_bzero(pin.data(), pin.size());
  pin.clear();
  if (reply == Reply::kErr && IsCancel(error)) return PinOutcome::kCancelled;
  return broken();
}

}  // namespace quorrel
