#include "capi/capi_message_errors.h"

#include "corvane/failure.h"
#include "platform/last_error.h"
#include "platform/win_errors.h"

namespace toolkit {

using corvane::ErrorCode;

ErrorCode MessageErrorCode(DWORD error, ErrorCode other) {
  switch (error) {
    case CRYPT_E_NO_KEY_PROPERTY:
    case CRYPT_E_NO_DECRYPT_CERT:
      return ErrorCode::kNoPrivateKey;
    case CRYPT_E_OSS_ERROR:
      return ErrorCode::kMessageUndecodable;
    case NTE_BAD_SIGNATURE:
      return ErrorCode::kBadSignature;
    case NTE_BAD_ALGID:
      return ErrorCode::kBadAlgorithm;
    default:
      return other;
  }
}

void FailMessage(ErrorCode other, const char* text) {
  const DWORD error = GetLastError();
  corvane::Fail(MessageErrorCode(error, other), text, error);
}

}  // namespace toolkit
