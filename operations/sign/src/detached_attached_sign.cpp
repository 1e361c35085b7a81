// "/PelDetachedSign" and "/PelAttachedSign": PKCS#7 SignedData of
// "PlainText" (its UTF-8 bytes) with a listed certificate, made by
// CryptoAPI's message signing ("PortGrade" 1) or by our own builders
// ("PortGrade" 2, RSA and SM2 keys). The list is freed after a successful
// signature unless list keeping is on.
#include <cstdlib>
#include <string>
#include <vector>

#include "operations_sign/process_switches.h"
#include "operations_sign/web_operate_pellary.h"
#include "sign_conventions.h"
#include "signing_context.h"
#include "toolkit/capi_sign.h"
#include "toolkit/cert_info.h"
#include "toolkit/pkcs7_build.h"

namespace {

using signops::Fail;

constexpr ALG_ID kSm2CspSm3 = 0x800F;  // SM3 in the SM2 CSP
constexpr char kSm3Oid[] = "1.2.156.10197.1.401";

std::vector<unsigned char> TakeMalloced(void* bytes, int length) {
  const auto* begin = static_cast<const unsigned char*>(bytes);
  std::vector<unsigned char> out(begin, begin + (length > 0 ? length : 0));
  std::free(bytes);
  return out;
}

// PortGrade 1: the package of CryptoAPI's message signing (never compressed).
std::vector<unsigned char> SignWithCapi(const std::string& data, std::int64_t position, const std::string& digestOid,
                                        bool detached) {
  toolkit::SigningCertContext context;
  context.listIndex = position;
  if (detached) {
    signops::OpenListedCertificate(context);
  } else {
    try {
      signops::OpenListedCertificate(context);
    } catch (const signops::HandlerFailure& failure) {
      Fail(signops::kSigningCertificateNotOpened, failure.what());
    }
  }
  void* package = nullptr;
  int length = 0;
  const int rc = toolkit::capi_sign_message(context.certificate, data.data(), static_cast<int>(data.size()),
                                            detached ? 1 : 0, &package, &length, 0, digestOid.c_str(), nullptr);
  if (rc != 0) Fail(rc, "message signing failed");
  return TakeMalloced(package, length);
}

// PortGrade 2: our own SignedData around a signature of the key's CSP;
// packages from the compression threshold on are gzip-compressed.
std::vector<unsigned char> SignPkcs7WithListedCert(bool detached, const std::string& data, std::int64_t position,
                                                   const std::string& digestOid, int threshold) {
  toolkit::SigningCertContext context;
  context.listIndex = position;
  try {
    signops::OpenListedCertificate(context);
  } catch (const signops::HandlerFailure& failure) {
    Fail(signops::kSigningCertificateNotOpened, failure.what());
  }
  const int keyType = toolkit::cert_key_algorithm(context.certificate);
  if (keyType < 0) Fail(signops::kKeyTypeUnreadable, "key type unreadable");
  unsigned char* package = nullptr;
  int length = 0;
  int rc = 0;
  if (keyType == 2) {
    unsigned char* signature = nullptr;
    int signatureLength = 0;
    rc = toolkit::capi_sign_hash(context.certificate, kSm2CspSm3, data.data(), static_cast<int>(data.size()),
                                 &signature, &signatureLength, nullptr);
    if (rc != 0) Fail(rc, "signing failed");
    rc = toolkit::build_sm2_signed_data(detached ? 1 : 0, data.data(), static_cast<int>(data.size()),
                                        context.certificate, kSm3Oid, signature, signatureLength, &package, &length);
    std::free(signature);
  } else {
    const std::vector<std::uint8_t> signature = signops::SignHashWithCapi(context.certificate, digestOid, data);
    rc = toolkit::build_rsa_signed_data(detached ? 1 : 0, data.data(), static_cast<int>(data.size()),
                                        context.certificate, digestOid.c_str(), signature.data(),
                                        static_cast<int>(signature.size()), &package, &length);
  }
  if (rc != 0) Fail(rc, "building the PKCS#7 package failed");
  toolkit::gzip_compress_in_place(&package, &length, threshold);
  return TakeMalloced(package, length);
}

}  // namespace

void CWebOperatePellary::SignPlainText(bool detached) {
  signops::RunHandler(*this, [this, detached] {
    const std::string grade = signops::RequiredParam(*this, "PortGrade");
    const std::string plain = signops::RequiredParam(*this, "PlainText");
    const std::string index = signops::RequiredParam(*this, "CertIndex");
    const std::string digest = signops::DigestOidOf(signops::RequiredParam(*this, "DigestArithmetic"));
    const std::int64_t position = signops::LeadingNumber(index);
    if (position < 0) Fail(signops::kBadSwitchValue, "negative CertIndex");
    const int portGrade = signops::ReadPortGrade(*this);
    (void)grade;
    const std::vector<unsigned char> package =
        portGrade == 1 ? SignWithCapi(plain, position, digest, detached)
                       : SignPkcs7WithListedCert(detached, plain, position, digest, CompressThreshold());
    const std::string signedData = signops::EncodeUrlSafeBase64(package.data(), package.size());
    ReleaseListedCertificates();
    SetAnswer("signedData", signedData);
  });
}

void CWebOperatePellary::DetachedSign() { SignPlainText(true); }

void CWebOperatePellary::AttachedSign() { SignPlainText(false); }
