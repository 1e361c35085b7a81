// Whether a listed certificate serves as the signing certificate of a
// signed envelope. Any SM2 certificate does; an RSA certificate does when
// it carries key-provider information and its list entry names the store
// "MY" (exact, case counts). Otherwise false with `code` set: kBadSwitchValue
// for no certificate, a negative position or another store, kKeyTypeUnreadable,
// kNoPrivateKey (no key-provider information), kStoreNameMissing.
#pragma once

#include <cstdint>

#include "corvane/error_codes.h"
#include "platform/capi/capi.h"

namespace signops {

bool CheckSigningCertificate(std::int64_t position, PCCERT_CONTEXT cert, corvane::ErrorCode& code);

}  // namespace signops
