#include "signing_context.h"

#include <algorithm>
#include <span>
#include <vector>

#include "listed_certs.h"
#include "platform/capi/capi_handles.h"
#include "platform/code_page_text.h"
#include "platform/last_error.h"
#include "platform/os_version.h"
#include "platform/win_errors.h"
#include "service/operation_services.h"
#include "service/process_switches.h"
#include "sign_conventions.h"
#include "toolkit/base64.h"
#include "toolkit/cert_info.h"
#include "toolkit/digest_functions.h"
#include "toolkit/digest_table.h"

namespace signops {
namespace {

constexpr char kEnhancedProvider[] = "Microsoft Enhanced Cryptographic Provider v1.0";
constexpr char kAesProvider[] = "Microsoft Enhanced RSA and AES Cryptographic Provider";
constexpr char kAesPrototypeProvider[] = "Microsoft Enhanced RSA and AES Cryptographic Provider (Prototype)";

// The AES provider of this system (for SHA-2 digests).
const char* AesProviderOfSystem() {
  switch (platform::OsVersionClass()) {
    case 1: return kAesProvider;
    case 0: return kAesPrototypeProvider;
    case -2: Fail(ErrorCode::kSystemVersionUnreadable, "system version unreadable");
    default: Fail(ErrorCode::kBadAlgorithm, "system does not support SHA256");
  }
}

ErrorCode SignFailureCode(DWORD error) {
  if (error == SCARD_W_CANCELLED_BY_USER) return ErrorCode::kCancelledByUser;
  if (error == SCARD_F_WAITED_TOO_LONG) return ErrorCode::kWaitedTooLong;
  return ErrorCode::kCspSignFailed;
}

void Trace(const char* tag, const char* text) { Services().Log(LogLevel::kDebug, 0, tag, text); }

}  // namespace

bool IsSha2Oid(std::string_view oid) {
  const toolkit::DigestAlgorithm* digest = toolkit::DigestByOid(oid);
  if (digest == nullptr) return false;
  const ALG_ID algorithm = digest->capiAlgorithm;
  return algorithm == CALG_SHA_256 || algorithm == CALG_SHA_384 || algorithm == CALG_SHA_512;
}

void OpenListedCertificate(toolkit::SigningCertContext& context) {
  const std::int64_t index = context.listIndex;
  if (index < 0) Fail(ErrorCode::kBadSwitchValue, "negative list position");
  if (index >= g_certCount || index >= ListedCertificateItems()) Fail(ErrorCode::kBadSwitchValue, "no certificate at that list position");
  const std::u16string storeName = ListedText(index, toolkit::CertListItem::kStoreName);
  if (storeName.empty()) Fail(ErrorCode::kBadSwitchValue, "no store name at that list position");

  const char* provider = kEnhancedProvider;
  DWORD type = PROV_RSA_FULL;
  if (!context.digestOid.empty() && IsSha2Oid(context.digestOid)) {
    provider = AesProviderOfSystem();
    type = PROV_RSA_AES;
  }
  HCRYPTPROV prov = 0;
  if (!CryptAcquireContextA(&prov, nullptr, provider, type, 0)) {
    prov = 0;
    if (GetLastError() == static_cast<DWORD>(NTE_EXISTS) &&
        !CryptAcquireContextA(&prov, nullptr, provider, type, CRYPT_NEWKEYSET)) {
      Fail(ErrorCode::kPrivateKeyNotAcquired, "cannot find the device (2)");
    }
  }
  context.provider.reset(prov);
  context.store.reset(
      CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, prov, CERT_SYSTEM_STORE_CURRENT_USER, storeName.c_str()));
  if (!context.store) {
    context.Release();
    Fail(ErrorCode::kPersonalStoreNotOpened, "cannot open the certificate store");
  }
  const std::vector<std::uint8_t> issuer = ListedIssuer(index);
  const std::u16string serial = ListedText(index, toolkit::CertListItem::kSerial);
  const HCERTSTORE store = context.store.get();
  context.certificate = toolkit::find_cert_by_issuer(std::span<const HCERTSTORE>(&store, 1), issuer, serial);
  if (!context.certificate) {
    context.Release();
    Fail(ErrorCode::kCertificateNotSuitable, "certificate not found");
  }
}

namespace {

// The key container that the certificate's key-provider property names and
// a hash object of the digest OID on it; released on every path.
class CertKeyHash {
 public:
  CertKeyHash(PCCERT_CONTEXT cert, const std::string& digestOid) {
    DWORD property = 0;
    do {
      property = CertEnumCertificateContextProperties(cert, property);
    } while (property != 0 && property != CERT_KEY_PROV_INFO_PROP_ID);
    if (property == 0) Fail(ErrorCode::kNoKeyProviderProperty, "no private key property on the certificate");
    DWORD size = 0;
    if (!CertGetCertificateContextProperty(cert, CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size) || size == 0) {
      Fail(ErrorCode::kPropertyUnreadable, "cannot read the certificate property");
    }
    std::vector<std::uint8_t> buffer(size);
    if (!CertGetCertificateContextProperty(cert, CERT_KEY_PROV_INFO_PROP_ID, buffer.data(), &size)) {
      Fail(ErrorCode::kPropertyUnreadable, "cannot read the certificate property");
    }
    const auto* info = reinterpret_cast<const CRYPT_KEY_PROV_INFO*>(buffer.data());
    keySpec_ = info->dwKeySpec;
    algorithm_ = CertOIDToAlgId(digestOid.c_str());

    std::u16string providerName = info->pwszProvName != nullptr ? std::u16string(info->pwszProvName) : u"";
    DWORD type = PROV_RSA_FULL;
    if (IsSha2Oid(digestOid) && providerName.rfind(u"Microsoft", 0) == 0) {
      std::u16string aes;
      platform::Utf8ToWide(AesProviderOfSystem(), aes);
      providerName = aes;
      type = PROV_RSA_AES;
    }
    if (!CryptAcquireContextW(prov_.out(), info->pwszContainerName,
                              providerName.empty() ? nullptr : providerName.c_str(), type, 0)) {
      (void)prov_.release();
      Fail(ErrorCode::kPrivateKeyNotAcquired, "cannot find the device (2)");
    }
    Trace("CreateHash:", "s");
    if (!CryptCreateHash(prov_.get(), algorithm_, 0, 0, hash_.out())) {
      Fail(ErrorCode::kHashNotCreated, "cannot create the hash object");
    }
  }

  HCRYPTHASH hash() const { return hash_.get(); }
  ALG_ID algorithm() const { return algorithm_; }

  // Signs the hash with the key; the signature in PKCS#1 (big-endian) order.
  std::vector<std::uint8_t> Sign() {
    Trace("SignHash:", "one");
    DWORD length = 0;
    if (!CryptSignHashA(hash_.get(), keySpec_, nullptr, 0, nullptr, &length)) {
      Fail(SignFailureCode(GetLastError()), "signing the hash failed");
    }
    Trace("SignHash:", "two");
    std::vector<std::uint8_t> signature(static_cast<size_t>(length) + 1, 0);
    if (!CryptSignHashA(hash_.get(), keySpec_, nullptr, 0, signature.data(), &length)) {
      Fail(SignFailureCode(GetLastError()), "signing the hash failed");
    }
    Trace("SignHash:", "end");
    signature.resize(length);
    std::reverse(signature.begin(), signature.end());  // CryptoAPI's little-endian to PKCS#1 order
    return signature;
  }

 private:
  // Released on every path, the hash before the provider.
  platform::ProviderHandle prov_;
  platform::HashHandle hash_;
  DWORD keySpec_ = 0;
  ALG_ID algorithm_ = 0;
};

}  // namespace

std::vector<std::uint8_t> SignHashWithCapi(PCCERT_CONTEXT cert, const std::string& digestOid, std::string_view data) {
  CertKeyHash key(cert, digestOid);
  Trace("HashData:", "s");
  if (!CryptHashData(key.hash(), reinterpret_cast<const BYTE*>(data.data()), static_cast<DWORD>(data.size()), 0)) {
    Fail(ErrorCode::kHashNotFed, "cannot hash the data");
  }
  return key.Sign();
}

std::vector<std::uint8_t> SignFileHashWithCapi(PCCERT_CONTEXT cert, const std::string& digestOid,
                                               const std::string& ansiPath, corvane::GoOnCheck& goOn) {
  CertKeyHash key(cert, digestOid);
  const toolkit::DigestAlgorithm* digest = nullptr;
  for (const toolkit::DigestAlgorithm& entry : toolkit::DigestAlgorithms()) {
    if (entry.capiAlgorithm == key.algorithm() && entry.openssl != nullptr) digest = &entry;
  }
  if (digest == nullptr) Fail(ErrorCode::kUnknownDigestName, "no file digest for the hash algorithm");
  const toolkit::Bytes value = toolkit::digest_file(ansiPath, digest->name, goOn);
  if (!CryptSetHashParam(key.hash(), HP_HASHVAL, value.data(), 0)) Fail(ErrorCode::kHashNotFed, "cannot set the hash value");
  return key.Sign();
}

std::vector<std::uint8_t> SignGivenHashWithCapi(PCCERT_CONTEXT cert, const std::string& digestOid,
                                                std::string_view digestBase64) {
  const toolkit::Bytes value = toolkit::DecodeBase64(digestBase64);
  CertKeyHash key(cert, digestOid);
  DWORD hashSize = 0;
  DWORD sizeLength = sizeof hashSize;
  if (!CryptGetHashParam(key.hash(), HP_HASHSIZE, reinterpret_cast<BYTE*>(&hashSize), &sizeLength, 0)) {
    Fail(ErrorCode::kHashSizeUnreadable, "cannot read the hash size");
  }
  if (value.size() != hashSize) Fail(ErrorCode::kHashSizeMismatch, "the digest does not fit the algorithm");
  if (!CryptSetHashParam(key.hash(), HP_HASHVAL, value.data(), 0)) {
    Fail(ErrorCode::kHashValueNotSet, "cannot set the hash value");
  }
  return key.Sign();
}

}  // namespace signops
