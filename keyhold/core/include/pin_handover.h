// The PIN hand-over: keyhold creates the PIN block, starts its PIN program
// (<keyhold's folder>/Quorrel, by absolute path only, with the launch
// argument), waits for it to end and reads the PIN it left in the block.
// Results: 1 PIN read (out holds it and its terminator), 2 no PIN (the user
// cancelled; out holds the empty text), 0 text too long for `capacity`
// characters, not terminated within the block's first 1024 bytes, or too
// long for the block (out unchanged), -1 no out buffer or capacity, -2 no PIN
// dialog: the program or its pinentry did not start or failed, or the block
// could not be created for us alone (out unchanged), -3 no answer within the
// PIN timeout (CORVANE_PIN_TIMEOUT; the program is ended; out unchanged). The block is zeroed before it is
// unmapped and removed afterwards; the local copy of the PIN is cleared.
// The private-desktop form records the desktop switches (there is no
// interactive desktop here) and otherwise behaves as the plain form.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace keyhold {

int readPinPlain(char16_t* out, size_t capacity);
int readPinOnPrivateDesktop(char16_t* out, size_t capacity);

// The hand-over with the PIN program taken from `folder` (absolute, ending in "/").
int runPinHandOver(const std::string& folder, char16_t* out, size_t capacity,
                   bool privateDesktop);
// The folder holding keyhold's own file, ending in "/"; empty when unknown.
std::string ownModuleFolder();
// The desktop switches recorded by the private-desktop form, oldest first.
const std::vector<std::string>& desktopSwitches();

}  // namespace keyhold
