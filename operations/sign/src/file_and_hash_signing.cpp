// Detached signatures of what a page does not send whole, RSA keys only:
//   "/PelBigFileDetachedSign" / "/PelBigFileDetachedVerify": a local file of
//     any size, digested in steps (never held whole) and only the digest
//     signed or verified;
//   "/PelSignHash" / "/PelVerifyHash": a digest value the page computed
//     (standard Base64 in "PlainText").
// "DigestArithmetic" is the digest's dotted OID (MD5, SHA-1, SHA-256,
// SHA-384, SHA-512). The package is our own detached SignedData (no signed
// attributes), gzip-compressed from the compression threshold on, sent as
// URL-safe Base64 without line breaks. A successful signature frees the
// certificate list unless list keeping is on; verification does not touch it
// and also reads packages with signed attributes (CMS rules).
#include <string>
#include <utility>

#include "operations_sign/web_operate_pellary.h"
#include "platform/leading_number.h"
#include "service/process_switches.h"
#include "sign_conventions.h"
#include "signing_context.h"
#include "toolkit/base64.h"
#include "toolkit/cert_info.h"
#include "toolkit/digest_functions.h"
#include "toolkit/digest_table.h"
#include "toolkit/page_file.h"
#include "toolkit/pkcs7_build.h"
#include "toolkit/pkcs7_parse.h"
#include "toolkit/pkcs7_verify.h"

namespace {

using signops::ErrorCode;
using signops::Fail;

// Signs with the RSA key of the listed certificate at `position` what
// `sign` makes of the opened certificate, and wraps the signature in a
// detached SignedData.
template <class SignStep>
std::string SignDetachedWithListedRsaKey(std::int64_t position, const std::string& digestOid, int threshold,
                                         SignStep sign) {
  toolkit::SigningCertContext context;
  context.listIndex = position;
  try {
    signops::OpenListedCertificate(context);
  } catch (const corvane::Failure& failure) {
    Fail(ErrorCode::kSigningCertificateNotOpened, failure.what());
  }
  PCCERT_CONTEXT cert = context.certificate.get();
  int keyType = 0;
  if (corvane::CodeOf([&] { keyType = toolkit::cert_key_algorithm(cert); }) != 0 || keyType < 0 ||
      keyType == toolkit::kKeyAlgorithmSm2) {
    Fail(ErrorCode::kKeyTypeUnreadable, "not an RSA certificate");
  }
  const toolkit::Bytes signature = sign(cert);
  toolkit::Bytes package = toolkit::build_rsa_signed_data(true, {}, cert, digestOid, signature);
  toolkit::gzip_compress_in_place(package, static_cast<size_t>(threshold));
  return toolkit::EncodeUrlSafeBase64(package);
}

std::int64_t ListPosition(const std::string& index) {
  const std::int64_t position = platform::LeadingNumber(index);
  if (position < 0) Fail(ErrorCode::kBadSwitchValue, "negative CertIndex");
  return position;
}

std::string StandardBase64(std::string text) {
  toolkit::ReplaceChar(text, '-', '+');
  toolkit::ReplaceChar(text, '_', '/');
  return text;
}

}  // namespace

void CWebOperatePellary::BigFileDetachedSign() {
  RunHandler(*this, signops::kFailureLine, [this] {
    const std::string path = toolkit::AnsiPathOfPage(signops::RequiredParam(*this, "FilePathName"));
    const std::string index = signops::RequiredParam(*this, "CertIndex");
    const std::string digestOid = signops::RequiredParam(*this, "DigestArithmetic");
    const std::int64_t position = ListPosition(index);
    const std::string signedData =
        SignDetachedWithListedRsaKey(position, digestOid, CompressThreshold(), [&](PCCERT_CONTEXT cert) {
          return signops::SignFileHashWithCapi(cert, digestOid, path, GoOn());
        });
    ReleaseListedCertificates();
    SetAnswer("signedData", signedData);
  });
}

void CWebOperatePellary::BigFileDetachedVerify() {
  RunHandler(*this, signops::kFailureLine, [this] {
    const std::string packageText = StandardBase64(signops::RequiredParam(*this, "signedMsg"));
    const std::string path = toolkit::AnsiPathOfPage(signops::RequiredParam(*this, "FilePathName"));
    toolkit::Bytes package = toolkit::DecodeBase64(packageText);
    toolkit::gzip_uncompress_in_place(package);
    toolkit::Pkcs7SignerKey type = toolkit::Pkcs7SignerKey::kOther;
    corvane::CodeOf([&] { type = toolkit::pkcs7_signer_key_type(package); });
    if (type != toolkit::Pkcs7SignerKey::kRsa) Fail(ErrorCode::kPackageTypeUnknown, "not an RSA package");
    const toolkit::Pkcs7SignedData parsed = toolkit::parse_pkcs7_signed_data(package, false);
    const toolkit::DigestAlgorithm* digest = toolkit::DigestByOid(parsed.digestOid);
    if (digest == nullptr || digest->openssl == nullptr) {
      Fail(ErrorCode::kUnknownDigestName, "no file digest for the package's algorithm");
    }
    const toolkit::Bytes value = toolkit::digest_file(path, digest->name, GoOn());
    // The digest stands in for the file: the signature (or the signed
    // attributes' message digest) is checked against it, then the chain.
    toolkit::verify_pkcs7_hash(std::move(package), toolkit::EncodeBase64(value, false));
  });
}

void CWebOperatePellary::SignHash() {
  RunHandler(*this, signops::kFailureLine, [this] {
    const std::string digestText = signops::RequiredParam(*this, "PlainText");
    const std::string index = signops::RequiredParam(*this, "CertIndex");
    const std::string digestOid = signops::RequiredParam(*this, "DigestArithmetic");
    const std::int64_t position = ListPosition(index);
    std::string signedData =
        SignDetachedWithListedRsaKey(position, digestOid, CompressThreshold(), [&](PCCERT_CONTEXT cert) {
          return signops::SignGivenHashWithCapi(cert, digestOid, digestText);
        });
    std::erase(signedData, '\n');
    ReleaseListedCertificates();
    SetAnswer("signedData", signedData);
  });
}

void CWebOperatePellary::VerifyHash() {
  RunHandler(*this, signops::kFailureLine, [this] {
    const std::string packageText = StandardBase64(signops::RequiredParam(*this, "signedMsg"));
    const std::string digestText = signops::RequiredParam(*this, "PlainText");
    toolkit::verify_pkcs7_hash(packageText, digestText);
  });
}
