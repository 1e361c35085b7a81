// A listed certificate, or its public key, by list position; and the three
// process switches pages set (list keeping, the enrollment library's error
// windows, a persistent token connection).
#include <string>

#include "listed_certs.h"
#include "operations_sign/web_operate_pellary.h"
#include "platform/leading_number.h"
#include "service/process_switches.h"
#include "sign_conventions.h"
#include "signing_context.h"
#include "toolkit/base64.h"

namespace {

// "true" sets the switch, "false" clears it, anything else leaves it and
// answers kBadSwitchValue.
void SetSwitch(CWebServerBase& operation, const std::string& parameter, int& value) {
  const std::string given = operation.GetParam(parameter);
  if (given == "true") {
    value = 1;
  } else if (given == "false") {
    value = 0;
  } else {
    operation.SetAnswer("errorCode", CWebServerBase::IntToString(corvane::CodeValue(corvane::ErrorCode::kBadSwitchValue)));
    return;
  }
  operation.SetAnswer("errorCode", "0");
}

// Opens the listed certificate named by "CertIndex" (which must be given and
// not negative); false when there is none. The list stays as it is.
bool OpenByIndex(const CWebServerBase& operation, toolkit::SigningCertContext& context) {
  const std::string index = operation.GetParam("CertIndex");
  if (index.empty()) return false;
  context.listIndex = platform::LeadingNumber(index);
  return corvane::CodeOf([&] { signops::OpenListedCertificate(context); }) == 0 && context.certificate;
}

// Standard Base64 (this one answer keeps "+" and "/"), without line breaks.
std::string StandardBase64(PCCERT_CONTEXT cert) {
  std::string text;
  const toolkit::ByteView der(cert->pbCertEncoded, cert->cbCertEncoded);
  if (corvane::CodeOf([&] { text = toolkit::EncodeBase64(der, false); }) != 0) return {};
  return text;
}

}  // namespace

void CWebOperatePellary::SetCertsListInfoCache() { SetSwitch(*this, "IsStore", g_keepCertList); }

void CWebOperatePellary::SetCertEnrollShowErrMsg() { SetSwitch(*this, "IsShow", g_showEnrollErrors); }

void CWebOperatePellary::SetCertEnrollConnectType() {
  g_connectPersistent = GetParam("nType") == "true" ? 1 : 0;
  SetAnswer("errorCode", "0");
}

void CWebOperatePellary::GetCertInfoForIndex() {
  std::string text;
  toolkit::SigningCertContext context;
  if (OpenByIndex(*this, context)) {
    text = StandardBase64(context.certificate.get());
  }
  SetAnswer("CertInfoData", text);
}

void CWebOperatePellary::GetCertPublicKeyInfoForIndex() {
  std::string text;
  toolkit::SigningCertContext context;
  if (OpenByIndex(*this, context)) {
    text = signops::CertItemNarrow(context.certificate.get(), toolkit::CertItem::kPublicKey);
  }
  SetAnswer("CertPublicKeyInfoData", text);
}
