#include "operators/skf_pin.h"

#include "bytes.h"
#include "code_pages.h"
#include "pin_handover.h"

namespace keyhold {

PinText::~PinText() { SecureClear(token_); }

int PinText::read(bool privateDesktop) {
  constexpr size_t kRoom = 512;
  char16_t buffer[kRoom] = {};
  int result = privateDesktop ? readPinOnPrivateDesktop(buffer, kRoom) : readPinPlain(buffer, kRoom);
  if (result == 1) {
    SecureClear(token_);
    token_ = wideToCodePage(std::u16string_view(buffer));
  }
  SecureClear(buffer, sizeof buffer);
  return result;
}

}  // namespace keyhold
