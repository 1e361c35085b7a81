#include "envelope_checks.h"

#include <string>

#include "corvane/failure.h"
#include "listed_certs.h"
#include "toolkit/cert_info.h"

namespace signops {

bool CheckSigningCertificate(std::int64_t position, PCCERT_CONTEXT cert, corvane::ErrorCode& code) {
  using corvane::ErrorCode;
  if (cert == nullptr || position < 0) {
    code = ErrorCode::kBadSwitchValue;
    return false;
  }
  int keyType = -1;
  if (corvane::CodeOf([&] { keyType = toolkit::cert_key_algorithm(cert); }) != 0 || keyType < 0) {
    code = ErrorCode::kKeyTypeUnreadable;
    return false;
  }
  if (keyType != toolkit::kKeyAlgorithmRsa) return true;
  if (!toolkit::cert_has_key_prov_info(cert)) {
    code = ErrorCode::kNoPrivateKey;
    return false;
  }
  const std::u16string store = ListedText(position, toolkit::CertListItem::kStoreName);
  if (store.empty()) {
    code = ErrorCode::kStoreNameMissing;
    return false;
  }
  if (store != u"MY") {
    code = ErrorCode::kBadSwitchValue;
    return false;
  }
  return true;
}

}  // namespace signops
