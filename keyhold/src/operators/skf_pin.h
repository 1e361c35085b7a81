// A user PIN typed into the PIN program, held for one token call: read
// through the PIN hand-over into room for 512 wide characters, converted to
// the current code page, and wiped when the object goes.
#pragma once

#include <string>

namespace keyhold {

inline constexpr char16_t kPinTooLong[] = u"PIN is too long";
// The PIN dialog got no answer within the PIN timeout.
inline constexpr char16_t kPinTimedOut[] = u"PIN dialog timed out";

class PinText {
 public:
  PinText() = default;
  ~PinText();
  PinText(const PinText&) = delete;
  PinText& operator=(const PinText&) = delete;

  // The hand-over's result: 1 a PIN was typed, 2 none (cancelled), 0 too
  // long, -2 the PIN program did not start. On the private desktop when asked.
  int read(bool privateDesktop);
  // The PIN in the current code page, NUL-terminated; valid while the object lives.
  char* tokenText() { return token_.data(); }

 private:
  std::string token_;
};

}  // namespace keyhold
