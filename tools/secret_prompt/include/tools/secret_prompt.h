// Passwords and PINs typed by the user of a command-line tool.
//
// Secrets come from standard input, one per line (a trailing CR is dropped).
// When standard input is a terminal, the prompt goes to standard error and
// the line is read with echo off; the terminal's settings are put back when
// the line has been read, and also when SIGINT (Ctrl-C), SIGTERM, SIGHUP or
// SIGQUIT arrives while the prompt waits: the signal then ends the program
// as it would have without the prompt. Elsewhere (a pipe, a file) one line
// is read without a prompt.
#pragma once

#include <string>

namespace secretprompt {

// True when standard input is a terminal (secrets are asked for there).
bool InputIsTerminal();

// One secret line after `prompt` (shown only on a terminal, e.g. "User PIN").
// False at the end of standard input.
bool ReadSecret(const std::string& prompt, std::string& out);

enum class NewSecret {
  kRead,      // `out` holds the secret
  kEnd,       // standard input ended
  kMismatch,  // on a terminal, the second entry differed from the first
};

// A secret the user chooses: on a terminal asked twice ("New user PIN", then
// "Repeat new user PIN"), the two entries must match; elsewhere one line.
NewSecret ReadNewSecret(const std::string& prompt, std::string& out);

}  // namespace secretprompt
