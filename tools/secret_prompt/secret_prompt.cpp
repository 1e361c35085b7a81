#include "tools/secret_prompt.h"

#include <openssl/crypto.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <iterator>

namespace secretprompt {
namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The settings to put back from a signal handler; only touched while echo is off.
termios g_saved{};
volatile sig_atomic_t g_quiet = 0;

void RestoreAndRaise(int signal) {
  if (g_quiet) {
    tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
    g_quiet = 0;
    const char newline = '\n';
    ssize_t ignored = write(STDERR_FILENO, &newline, 1);
    (void)ignored;
  }
  // Ends the program the way the signal would have (it is blocked in here
  // and delivered when the handler returns).
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  raise(signal);
}

// Echo off on the terminal for its lifetime, with handlers that turn it back
// on should the program be ended meanwhile.
class QuietTerminal {
 public:
  QuietTerminal() {
    if (tcgetattr(STDIN_FILENO, &g_saved) != 0) return;
    struct sigaction handler {};
    handler.sa_handler = RestoreAndRaise;
    sigemptyset(&handler.sa_mask);
    for (int signal : kEndingSignals) sigaddset(&handler.sa_mask, signal);
    for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
      sigaction(kEndingSignals[i], nullptr, &previous_[i]);
      // A signal the program was started with ignored stays ignored.
      if (previous_[i].sa_handler != SIG_IGN) sigaction(kEndingSignals[i], &handler, nullptr);
    }
    termios silent = g_saved;
    silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    g_quiet = 1;
    if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent) != 0) g_quiet = 0;
  }
  ~QuietTerminal() {
    if (g_quiet) tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved);
    g_quiet = 0;
    for (size_t i = 0; i < std::size(kEndingSignals); ++i) sigaction(kEndingSignals[i], &previous_[i], nullptr);
  }
  QuietTerminal(const QuietTerminal&) = delete;
  QuietTerminal& operator=(const QuietTerminal&) = delete;

 private:
  struct sigaction previous_[std::size(kEndingSignals)] {};
};

bool ReadLine(std::string& out) {
  if (!std::getline(std::cin, out)) return false;
  if (!out.empty() && out.back() == '\r') out.pop_back();
  return true;
}

// "New user PIN" -> "new user PIN"; a word in capitals ("PIN") stays.
std::string LowerFirstWord(std::string text) {
  if (text.size() > 1 && text[0] >= 'A' && text[0] <= 'Z' && text[1] >= 'a' && text[1] <= 'z')
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

}  // namespace

bool InputIsTerminal() { return isatty(STDIN_FILENO) == 1; }

bool ReadSecret(const std::string& prompt, std::string& out) {
  if (!InputIsTerminal()) return ReadLine(out);
  std::fprintf(stderr, "%s: ", prompt.c_str());
  std::fflush(stderr);
  bool read = false;
  {
    QuietTerminal quiet;
    read = ReadLine(out);
  }
  std::fputc('\n', stderr);
  return read;
}

NewSecret ReadNewSecret(const std::string& prompt, std::string& out) {
  if (!ReadSecret(prompt, out)) return NewSecret::kEnd;
  if (!InputIsTerminal()) return NewSecret::kRead;
  std::string again;
  const bool read = ReadSecret("Repeat " + LowerFirstWord(prompt), again);
  const bool same = read && again == out;
  OPENSSL_cleanse(again.data(), again.size());
  if (same) return NewSecret::kRead;
  OPENSSL_cleanse(out.data(), out.size());
  out.clear();
  return read ? NewSecret::kMismatch : NewSecret::kEnd;
}

}  // namespace secretprompt
