// A minimal Assuan client for pinentry: starts the program given by absolute
// path with pipes, reads its greeting, sends the dialog texts and GETPIN, and
// collects the data lines of the answer. Lines longer than 16 KiB or a
// program that closes early count as a failure; a program that has not
// answered by the deadline is ended and counts as timed out.
#pragma once

#include <string>
#include <vector>

namespace quorrel {

enum class PinOutcome { kPin, kCancelled, kFailed, kTimedOut };

struct PinRequest {
  std::string program;      // absolute path of the pinentry program
  std::vector<std::string> commands;  // SETDESC, SETPROMPT, ... sent before GETPIN
  unsigned timeoutSeconds = 300;      // for the whole dialog
};

// The PIN (UTF-8) is returned in `pin` for kPin; the caller clears it.
PinOutcome AskPin(const PinRequest& request, std::string& pin);

// Percent-escapes a text for an Assuan command argument.
std::string AssuanEscape(const std::string& text);

}  // namespace quorrel
