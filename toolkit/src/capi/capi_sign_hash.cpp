// SM2 hash signing with a certificate's key in its CSP: the CSP's two
// little-endian halves leave as r || s, big-endian.
#include <cstdint>
#include <string>
#include <vector>

#include "corvane/failure.h"
#include "platform/capi/capi_handles.h"
#include "platform/last_error.h"
#include "platform/win_errors.h"
#include "toolkit/capi_sign.h"
#include "toolkit/cert_spans.h"
#include "toolkit/digest_functions.h"
#include "toolkit/sm2/sm2.h"

namespace toolkit {
namespace {

using corvane::ErrorCode;
using corvane::Fail;

constexpr int kSignatureSize = 64;

// The provider of the certificate's key and a hash object on it; released
// on every path.
class CspHash {
 public:
  CspHash(PCCERT_CONTEXT cert, ALG_ID algorithm) {
    if (cert == nullptr) Fail(ErrorCode::kMissingInput, "no certificate");
    BOOL callerFree = FALSE;
    if (!CryptAcquireCertificatePrivateKey(cert, 0, nullptr, &prov_, &keySpec_, &callerFree)) {
      const DWORD error = GetLastError();
      Fail(ErrorCode::kPrivateKeyNotAcquired, "private key not acquired", error);
    }
    if (callerFree != FALSE) ownedProv_.reset(prov_);
    if (!CryptCreateHash(prov_, algorithm, 0, 0, hash_.out())) {
      Release();
      Fail(ErrorCode::kHashNotCreated, "hash not created");
    }
  }
  CspHash(const CspHash&) = delete;
  CspHash& operator=(const CspHash&) = delete;
  HCRYPTHASH hash() const { return hash_.get(); }

  // Signs and hands out r || s.
  Bytes Sign() {
    DWORD size = 0;
    if (!CryptSignHashA(hash_.get(), keySpec_, nullptr, 0, nullptr, &size)) SignFailure();
    std::vector<BYTE> raw(static_cast<size_t>(size) + 1, 0);
    if (!CryptSignHashA(hash_.get(), keySpec_, nullptr, 0, raw.data(), &size)) SignFailure();
    // Only an SM2 signature of r and s can be reordered.
    if (size != kSignatureSize) Fail(ErrorCode::kCspSignFailed, "signature is not r and s");
    Bytes out(kSignatureSize);
    for (int i = 0; i < 32; ++i) {
      out[static_cast<size_t>(i)] = raw[static_cast<size_t>(31 - i)];
      out[static_cast<size_t>(32 + i)] = raw[static_cast<size_t>(63 - i)];
    }
    return out;
  }

 private:
  [[noreturn]] static void SignFailure() {
    const DWORD error = GetLastError();
    if (error == SCARD_W_CANCELLED_BY_USER) Fail(ErrorCode::kCancelledByUser, "signing cancelled", error);
    if (error == SCARD_F_WAITED_TOO_LONG) Fail(ErrorCode::kWaitedTooLong, "signing timed out", error);
    Fail(ErrorCode::kCspSignFailed, "hash not signed", error);
  }
  void Release() {
    hash_.reset();
    ownedProv_.reset();
  }

  HCRYPTPROV prov_ = 0;
  // The provider again when the caller is to release it; the hash goes first.
  platform::ProviderHandle ownedProv_;
  platform::HashHandle hash_;
  DWORD keySpec_ = 0;
};

}  // namespace

Bytes capi_sign_hash(PCCERT_CONTEXT cert, ALG_ID hashAlgorithm, ByteView data) {
  if (data.size() > UINT32_MAX) Fail(ErrorCode::kMissingInput, "data too large");
  CspHash csp(cert, hashAlgorithm);
  if (!CryptHashData(csp.hash(), data.data(), static_cast<DWORD>(data.size()), 0)) {
    Fail(ErrorCode::kHashNotFed, "hash not fed");
  }
  return csp.Sign();
}

Bytes capi_sign_given_hash(PCCERT_CONTEXT cert, ALG_ID hashAlgorithm, const std::string& filePath) {
  CspHash csp(cert, hashAlgorithm);
  CertificateSpans spans{};
  if (!SplitCertificateSpans({cert->pbCertEncoded, cert->cbCertEncoded}, spans) ||
      spans.subjectPublicKey.length != kSm2PublicKeySize + 1) {
    Fail(ErrorCode::kHashNotFed, "certificate key is not SM2");
  }
  const ByteView key(cert->pbCertEncoded + spans.tbsCertificate.offset + spans.subjectPublicKey.offset + 1,
                     kSm2PublicKeySize);
  Bytes digest;
  try {
    digest = sm3_file(filePath, key, true, corvane::AlwaysGoOn());  // no request calls this
  } catch (const corvane::Failure&) {
    Fail(ErrorCode::kHashNotFed, "file not digested");
  }
  if (!CryptSetHashParam(csp.hash(), HP_HASHVAL, digest.data(), 0)) Fail(ErrorCode::kHashNotFed, "hash not set");
  return csp.Sign();
}

}  // namespace toolkit
