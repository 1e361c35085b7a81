// "/PelDetachedSign" and "/PelAttachedSign": PKCS#7 SignedData of
// "PlainText" (its UTF-8 bytes) with a listed certificate, made by
// CryptoAPI's message signing ("PortGrade" 1) or by our own builders
// ("PortGrade" 2, RSA and SM2 keys). The list is freed after a successful
// signature unless list keeping is on.
#include <string>

#include "operations_sign/web_operate_pellary.h"
#include "platform/capi/crypt_prov.h"
#include "platform/leading_number.h"
#include "service/process_switches.h"
#include "sign_conventions.h"
#include "signing_context.h"
#include "toolkit/base64.h"
#include "toolkit/capi_sign.h"
#include "toolkit/cert_info.h"
#include "toolkit/pkcs7_build.h"

namespace {

using signops::ErrorCode;
using signops::Fail;

constexpr char kSm3Oid[] = "1.2.156.10197.1.401";

// Opens the listed certificate; any failure becomes `code`.
void OpenOrFail(toolkit::SigningCertContext& context, ErrorCode code) {
  try {
    signops::OpenListedCertificate(context);
  } catch (const corvane::Failure& failure) {
    Fail(code, failure.what());
  }
}

// PortGrade 1: the package of CryptoAPI's message signing (never compressed),
// as its URL-safe Base64 text. The text is freed as soon as the package is
// made.
std::string SignWithCapi(std::string data, std::int64_t position, const std::string& digestOid, bool detached) {
  toolkit::SigningCertContext context;
  context.listIndex = position;
  if (detached) {
    signops::OpenListedCertificate(context);
  } else {
    OpenOrFail(context, ErrorCode::kSigningCertificateNotOpened);
  }
  std::string package =
      toolkit::capi_sign_message_text(context.certificate.get(), toolkit::AsBytes(data), detached, digestOid);
  std::string().swap(data);
  return package;
}

// PortGrade 2: our own SignedData around a signature of the key's CSP;
// packages from the compression threshold on are gzip-compressed. The text
// is freed as soon as the package is made.
toolkit::Bytes SignPkcs7WithListedCert(bool detached, std::string data, std::int64_t position,
                                       const std::string& digestOid, int threshold) {
  toolkit::SigningCertContext context;
  context.listIndex = position;
  OpenOrFail(context, ErrorCode::kSigningCertificateNotOpened);
  PCCERT_CONTEXT cert = context.certificate.get();
  int keyType = 0;
  if (corvane::CodeOf([&] { keyType = toolkit::cert_key_algorithm(cert); }) != 0 || keyType < 0) {
    Fail(ErrorCode::kKeyTypeUnreadable, "key type unreadable");
  }
  toolkit::Bytes package;
  if (keyType == toolkit::kKeyAlgorithmSm2) {
    const toolkit::Bytes signature = toolkit::capi_sign_hash(cert, CALG_CFCA_SM3, toolkit::AsBytes(data));
    package = toolkit::build_sm2_signed_data(detached, toolkit::AsBytes(data), cert, kSm3Oid,
                                             signature);
  } else {
    const toolkit::Bytes signature = signops::SignHashWithCapi(cert, digestOid, data);
    package = toolkit::build_rsa_signed_data(detached, toolkit::AsBytes(data), cert, digestOid, signature);
  }
  std::string().swap(data);
  toolkit::gzip_compress_in_place(package, static_cast<size_t>(threshold));
  return package;
}

}  // namespace

void CWebOperatePellary::SignPlainText(bool detached) {
  RunHandler(*this, signops::kFailureLine, [this, detached] {
    signops::RequiredParam(*this, "PortGrade");
    std::string plain = signops::TakeRequiredParam(*this, "PlainText");
    const std::string index = signops::RequiredParam(*this, "CertIndex");
    const std::string digest = signops::DigestOidOf(signops::RequiredParam(*this, "DigestArithmetic"));
    const std::int64_t position = platform::LeadingNumber(index);
    if (position < 0) Fail(ErrorCode::kBadSwitchValue, "negative CertIndex");
    const int portGrade = signops::ReadPortGrade(*this);
    std::string signedData;
    if (portGrade == 1) {
      signedData = SignWithCapi(std::move(plain), position, digest, detached);
    } else {
      toolkit::Bytes package =
          SignPkcs7WithListedCert(detached, std::move(plain), position, digest, CompressThreshold());
      signedData = toolkit::EncodeUrlSafeBase64(package);
    }
    ReleaseListedCertificates();
    SetAnswer("signedData", std::move(signedData));
  });
}

void CWebOperatePellary::DetachedSign() { SignPlainText(true); }

void CWebOperatePellary::AttachedSign() { SignPlainText(false); }
