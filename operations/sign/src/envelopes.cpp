// "/PelEncryptedEnvelop", "/PelDecryptEnvelop", "/PelEncryptedSignEnvelop"
// and "/PelDecryptSignEnvelop": PKCS#7 EnvelopedData for a listed recipient
// certificate (the signed form holds an attached SignedData made with a
// second listed certificate), and their opening with a key of the current
// user's "MY" store. "SymmetryArithmetic" is the dotted OID of the content
// cipher, handed to the message functions as it stands. Envelopes are never
// compressed.
//
// The certificate list is freed (unless list keeping is on) by the plain
// envelope after success only, by the signed envelope once it reached the
// enveloping step, by the opening of a signed envelope once it reached the
// decryption; the opening of a plain envelope leaves it alone.
#include <string>

#include "envelope_checks.h"
#include "listed_certs.h"
#include "operations_sign/web_operate_pellary.h"
#include "platform/capi/crypt_prov.h"
#include "platform/code_page_text.h"
#include "platform/leading_number.h"
#include "platform/percent_coding.h"
#include "service/process_switches.h"
#include "sign_conventions.h"
#include "signing_context.h"
#include "toolkit/base64.h"
#include "toolkit/capi_sign.h"
#include "toolkit/cert_info.h"
#include "toolkit/envelope.h"
#include "toolkit/pkcs7_build.h"

namespace {

using signops::ErrorCode;
using signops::Fail;

constexpr char kSm3Oid[] = "1.2.156.10197.1.401";

std::string UrlSafeAlphabet(std::string text) {
  toolkit::ReplaceChar(text, '+', '-');
  toolkit::ReplaceChar(text, '/', '_');
  return text;
}

std::string StandardAlphabet(std::string text) {
  toolkit::ReplaceChar(text, '-', '+');
  toolkit::ReplaceChar(text, '_', '/');
  return text;
}

// A list position parameter (required); negative: kBadSwitchValue.
std::int64_t PositionParam(const CWebServerBase& operation, const std::string& name) {
  const std::int64_t position = platform::LeadingNumber(signops::RequiredParam(operation, name));
  if (position < 0) Fail(ErrorCode::kBadSwitchValue, "negative " + name);
  return position;
}

std::string SubjectAnswer(const toolkit::CertInfoText& info) {
  std::string utf8;
  platform::WideToUtf8(info.subjectWide, utf8);
  return platform::UrlEncodeTwice(utf8);
}

// Opens the listed certificate at `position`; any failure answers
// kSigningCertificateNotOpened.
void OpenForSignedEnvelope(toolkit::SigningCertContext& context, std::int64_t position) {
  context.listIndex = position;
  try {
    signops::OpenListedCertificate(context);
  } catch (const corvane::Failure& failure) {
    Fail(ErrorCode::kSigningCertificateNotOpened, std::string("certificate not opened: ") + failure.what());
  }
}

// The attached SignedData of `data` with the signing certificate: RSA keys
// sign through their CSP with the page's digest (any failure answers
// kBadSignature), SM2 keys with SM3 in the SM2 CSP.
toolkit::Bytes SignedDataOf(PCCERT_CONTEXT signer, const std::string& digestOid, const std::string& data) {
  int keyType = -1;
  if (corvane::CodeOf([&] { keyType = toolkit::cert_key_algorithm(signer); }) != 0 || keyType < 0) {
    Fail(ErrorCode::kKeyTypeUnreadable, "key type unreadable");
  }
  if (keyType == toolkit::kKeyAlgorithmRsa) {
    toolkit::Bytes signature;
    try {
      signature = signops::SignHashWithCapi(signer, digestOid, data);
    } catch (const corvane::Failure& failure) {
      Fail(ErrorCode::kBadSignature, std::string("signing failed: ") + failure.what());
    }
    return toolkit::build_rsa_signed_data(false, toolkit::AsBytes(data), signer, digestOid, signature);
  }
  const toolkit::Bytes signature = toolkit::capi_sign_hash(signer, CALG_CFCA_SM3, toolkit::AsBytes(data));
  return toolkit::build_sm2_signed_data(false, toolkit::AsBytes(data), signer, kSm3Oid, signature);
}

}  // namespace

void CWebOperatePellary::EncryptedEnvelop() {
  RunHandler(*this, signops::kFailureLine, [this] {
    std::string plain = signops::TakeRequiredParam(*this, "PlainText");
    signops::RequiredParam(*this, "CertIndex");
    const std::string algorithm = signops::RequiredParam(*this, "SymmetryArithmetic");
    toolkit::SigningCertContext context;
    context.listIndex = PositionParam(*this, "CertIndex");
    signops::OpenListedCertificate(context);
    std::string envelope = toolkit::capi_encrypt_envelope_freeing(context.certificate.get(), std::move(plain), algorithm);
    context.Release();
    ReleaseListedCertificates();
    SetAnswer("envelopedMsg", UrlSafeAlphabet(std::move(envelope)));
  });
}

void CWebOperatePellary::DecryptEnvelop() {
  RunHandler(*this, signops::kFailureLine, [this] {
    toolkit::OpenedEnvelope opened =
        toolkit::capi_decrypt_envelope_freeing(StandardAlphabet(signops::TakeRequiredParam(*this, "envelopedMsg")));
    std::string plain = platform::UrlEncodeTwice(toolkit::AsText(opened.content));
    toolkit::Bytes().swap(opened.content);
    SetAnswer("PlainText", std::move(plain));
    SetAnswer("EncryptcertDN", SubjectAnswer(opened.recipient));
  });
}

void CWebOperatePellary::EncryptedSignEnvelop() {
  RunHandler(*this, signops::kFailureLine, [this] {
    std::string plain = signops::TakeRequiredParam(*this, "PlainText");
    signops::RequiredParam(*this, "SignCertIndex");
    signops::RequiredParam(*this, "EncryptCertIndex");
    const std::string digest = signops::DigestOidOf(signops::RequiredParam(*this, "DigestArithmetic"));
    const std::string algorithm = signops::RequiredParam(*this, "SymmetryArithmetic");
    const std::int64_t signPosition = PositionParam(*this, "SignCertIndex");
    const std::int64_t encryptPosition = PositionParam(*this, "EncryptCertIndex");

    toolkit::SigningCertContext signer;
    toolkit::SigningCertContext recipient;
    OpenForSignedEnvelope(signer, signPosition);
    OpenForSignedEnvelope(recipient, encryptPosition);
    ErrorCode code = ErrorCode::kSuccess;
    if (!signops::CheckSigningCertificate(signPosition, signer.certificate.get(), code)) {
      Fail(ErrorCode::kSigningCertificateNotOpened, "not a signing certificate");
    }
    if (signops::CheckSigningCertificate(encryptPosition, recipient.certificate.get(), code)) {
      Fail(ErrorCode::kSigningCertificateNotOpened, "the encryption certificate is a signing certificate");
    }
    toolkit::Bytes signedData = SignedDataOf(signer.certificate.get(), digest, plain);
    std::string().swap(plain);

    std::string envelope;
    try {
      envelope = toolkit::capi_encrypt_envelope_freeing(recipient.certificate.get(), std::move(signedData), algorithm);
    } catch (...) {
      ReleaseListedCertificates();
      throw;
    }
    ReleaseListedCertificates();
    SetAnswer("envelopedMsg", UrlSafeAlphabet(std::move(envelope)));
  });
}

void CWebOperatePellary::DecryptSignEnvelop() {
  RunHandler(*this, signops::kFailureLine, [this] {
    std::string text = StandardAlphabet(signops::TakeRequiredParam(*this, "envelopedMsg"));
    toolkit::OpenedEnvelope opened;
    try {
      opened = toolkit::capi_decrypt_and_verify_freeing(std::move(text));
    } catch (...) {
      ReleaseListedCertificates();
      throw;
    }
    ReleaseListedCertificates();
    std::string plain = platform::UrlEncodeTwice(toolkit::AsText(opened.content));
    toolkit::Bytes().swap(opened.content);
    SetAnswer("PlainText", std::move(plain));
    SetAnswer("SigncertDN", SubjectAnswer(opened.signer));
    SetAnswer("EncryptcertDN", SubjectAnswer(opened.recipient));
  });
}
