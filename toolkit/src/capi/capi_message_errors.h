// The service codes of CryptoAPI message failures, shared by the message
// signing, verification and envelope functions.
#pragma once

#include "corvane/error_codes.h"
#include "platform/win_types.h"

namespace toolkit {

// The code of `error` after a failed message call: no private key
// (CRYPT_E_NO_KEY_PROPERTY, CRYPT_E_NO_DECRYPT_CERT) kNoPrivateKey,
// undecodable kMessageUndecodable, bad signature kBadSignature, bad algorithm
// kBadAlgorithm; `other` otherwise.
corvane::ErrorCode MessageErrorCode(DWORD error, corvane::ErrorCode other);

// Fails with the code of the thread's last error and that error.
[[noreturn]] void FailMessage(corvane::ErrorCode other, const char* text);

}  // namespace toolkit
