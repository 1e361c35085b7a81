// Quorrel, keyhold's PIN program. Started by keyhold with its one launch
// argument, it asks for the PIN through pinentry (the program named by
// PINENTRY_PROGRAM, an absolute path, else /usr/bin/pinentry) and writes it
// as UTF-16LE with a terminating NUL at offset 0 of the PIN block that keyhold
// holds. A cancelled dialog writes nothing. A pinentry that has not answered
// within CORVANE_PIN_TIMEOUT seconds (default 300) is ended.
// Exit status (keyhold::PinProgramExit): 0 PIN written, 1 cancelled,
// 2 wrong argument, 3 no PIN block, 4 pinentry did not start or failed,
// 5 PIN too long for the block, 6 no answer in time.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "assuan_client.h"
#include "keyhold/pin_handover_block.h"
#include "platform/code_page.h"
#include "platform/shared_memory.h"

namespace {

using namespace keyhold;

std::string PinentryProgram() {
  const char* chosen = std::getenv("PINENTRY_PROGRAM");
  if (chosen && *chosen) return chosen;
  return "/usr/bin/pinentry";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || std::strcmp(argv[1], keyhold::kPinLaunchArgument) != 0) return kPinBadArgument;
  std::unique_ptr<platform::SharedMemory> block =
      platform::SharedMemory::OpenExisting(keyhold::kPinBlockName, keyhold::kPinBlockSize, true);
  if (!block) return kPinNoBlock;
  block->set_secret(false);  // keyhold zeroes the block once it has read it

  quorrel::PinRequest request;
  request.program = PinentryProgram();
  request.timeoutSeconds = PinTimeoutSeconds();
  // A terminal pinentry asks on the terminal Quorrel was started from.
  if (isatty(STDIN_FILENO) && ttyname(STDIN_FILENO)) {
    request.commands.push_back("OPTION ttyname=" + quorrel::AssuanEscape(ttyname(STDIN_FILENO)));
    const char* term = std::getenv("TERM");
    if (term && *term) request.commands.push_back("OPTION ttytype=" + quorrel::AssuanEscape(term));
  }
  request.commands.insert(request.commands.end(), {
      "SETTITLE " + quorrel::AssuanEscape("Corvane"),
      "SETDESC " + quorrel::AssuanEscape("Please enter the PIN of your token."),
      "SETPROMPT " + quorrel::AssuanEscape("PIN:"),
  });
  std::string pin;
  quorrel::PinOutcome outcome = quorrel::AskPin(request, pin);
  if (outcome == quorrel::PinOutcome::kCancelled) return kPinCancelled;
  if (outcome == quorrel::PinOutcome::kTimedOut) return kPinTimedOut;
  if (outcome != quorrel::PinOutcome::kPin) return kPinDialogFailed;

  std::u16string wide;
  bool converted = platform::MultiByteToUtf16(CP_UTF8, pin, wide);
  explicit_bzero(pin.data(), pin.size());
  size_t limit = keyhold::kPinBlockSize / sizeof(char16_t) - 1;
  int status = kPinWritten;
  if (!converted) {
    status = kPinDialogFailed;
  } else if (wide.size() > limit) {
    status = kPinTooLong;
  } else {
    auto* target = static_cast<char16_t*>(block->data());
    std::memcpy(target, wide.data(), wide.size() * sizeof(char16_t));
    target[wide.size()] = u'\0';
  }
  explicit_bzero(wide.data(), wide.size() * sizeof(char16_t));
  return status;
}
