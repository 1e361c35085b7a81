// The SM2 operations of the CFCA SM2 CSP (operator [2]): signing and
// exchange key pairs with the signing key's PKCS#10 request, the imports of
// the signing certificate and of the enveloped encryption key pair with its
// certificate, and SM2 signatures. The CSP is reached through CryptoAPI with
// its vendor algorithms (0x3E00 signing pair, 0xBE00 exchange pair, 0x800F
// SM3); it returns 140-byte public key blobs and 64-byte signatures.
#include <cstring>

#include "base64.h"
#include "code_pages.h"
#include "container_names.h"
#include "operators/csp_fail.h"
#include "operators/csp_operator.h"
#include "pkcs10_request.h"
#include "sm2_structures.h"

namespace keyhold {
namespace {

// Creates the container, or opens it when it exists. 0, or the failing step
// (1 the open after NTE_EXISTS, 2 the creation).
int AcquireCfcaContainer(ProvHandle& prov, const std::u16string& container, const std::u16string& provider) {
  if (CryptAcquireContextW(prov.out(), container.c_str(), provider.c_str(), PROV_RSA_FULL, CRYPT_NEWKEYSET)) {
    return 0;
  }
  if (lastErrorCode() != resultCode(NTE_EXISTS)) return 2;
  if (CryptAcquireContextW(prov.out(), container.c_str(), provider.c_str(), PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) {
    return 0;
  }
  return 1;
}

bool OpenCfcaContainer(ProvHandle& prov, const std::u16string& container, const std::u16string& provider) {
  return CryptAcquireContextW(prov.out(), container.c_str(), provider.c_str(), PROV_RSA_FULL,
                              CRYPT_VERIFYCONTEXT) != FALSE;
}

// The public key of a new key pair as a SubjectPublicKeyInfo; nullopt with
// the failure recorded.
std::optional<Bytes> NewKeyPair(std::u16string_view operation, HCRYPTPROV prov, ALG_ID algorithm, int genStep,
                                KeyHandle& key) {
  if (!CryptGenKey(prov, algorithm, 0, key.out())) {
    cspFailLast(operation, genStep, u"CryptGenKey");
    return std::nullopt;
  }
  std::optional<Bytes> blob = exportKeyBlob(key.get(), PUBLICKEYBLOB);
  if (!blob) {
    cspFailLast(operation, genStep + 1, u"CryptExportKey");
    return std::nullopt;
  }
  std::optional<Bytes> spki = sm2CspBlobToSpki(*blob);
  if (!spki) cspFail(operation, genStep + 1, u"CryptExportKey", resultCode(NTE_BAD_KEY));
  return spki;
}

// The CSP's 64-byte signature as DER SEQUENCE { r, s }; nullopt for any
// other length or a value the writer refuses.
std::optional<Bytes> SignatureDer(const Bytes& signature) {
  if (signature.size() != 64) return std::nullopt;
  return sm2SignatureToDer(sm2CspSignatureToBlob(signature.data()));
}

// SM3 of `data` signed by the container's signing key, as DER; nullopt with
// the failure recorded at hashStep (create), hashStep + 1 (data) and
// hashStep + 2 (signature).
std::optional<Bytes> SignSm3(std::u16string_view operation, HCRYPTPROV prov, const uint8_t* data, size_t size,
                             int hashStep) {
  HashHandle hash;
  if (!CryptCreateHash(prov, CALG_CFCA_SM3, 0, 0, hash.out())) {
    cspFailLast(operation, hashStep, u"CryptCreateHash");
    return std::nullopt;
  }
  if (!CryptHashData(hash.get(), data, static_cast<DWORD>(size), 0)) {
    cspFailLast(operation, hashStep + 1, u"CryptHashData");
    return std::nullopt;
  }
  std::optional<Bytes> signature = signHash(hash.get(), AT_SIGNATURE);
  if (!signature) {
    cspFailLast(operation, hashStep + 2, u"CryptSignHash");
    return std::nullopt;
  }
  std::optional<Bytes> der = SignatureDer(*signature);
  if (!der) cspFail(operation, hashStep + 2, u"CryptSignHash", resultCode(NTE_BAD_SIGNATURE));
  return der;
}

std::u16string LastCfcaContainer() {
  return containerNameFromFileBytes(loadTempContainerName(kCfcaContainerKind));
}

}  // namespace

int CSPOperator::cfcaGenP10Encpubkey(const OptText& container, bool newContainer, const OptText& dn,
                                     std::vector<std::u16string>& result) {
  const char16_t* operation = newContainer ? u"genContainerP10Encpubkey" : u"genP10Encpubkey";
  if (!dn || (!newContainer && isEmptyText(container))) return cspFail(operation, 0, kParamFail, 0);
  if (provider_.empty()) return cspFail(operation, 0, kNoProvider, 0);
  std::optional<Bytes> subject = requestSubject(*dn);
  if (!subject) return cspFail(operation, 0, kParamFail, 0);
  const std::u16string name = newContainer ? newContainerName() : *container;
  if (name.empty()) return cspFail(operation, 2, u"CoCreateGuid", resultCode(E_FAIL));
  Bytes saved = containerNameToFileBytes(name);
  saveTempContainerName(kCfcaContainerKind, saved.data(), saved.size());

  ProvHandle prov;
  if (int step = AcquireCfcaContainer(prov, name, provider_); step != 0) {
    return cspFailLast(operation, step, u"CryptAcquireContext");
  }
  KeyHandle signKey;
  std::optional<Bytes> signSpki = NewKeyPair(operation, prov.get(), CALG_CFCA_SM2_SIGN, 3, signKey);
  if (!signSpki) return 1;
  std::optional<Bytes> info = requestInfo(*subject, *signSpki, nullptr);
  if (!info) return cspFail(operation, 0, kParamFail, 0);
  std::optional<Bytes> signature = SignSm3(operation, prov.get(), info->data(), info->size(), 5);
  if (!signature) return 1;
  static const std::vector<int> kSm2WithSm3 = {1, 2, 156, 10197, 1, 501};
  std::optional<Bytes> request = signedRequest(*info, kSm2WithSm3, *signature);
  if (!request) return cspFail(operation, 0, kParamFail, 0);

  KeyHandle exchangeKey;
  std::optional<Bytes> exchangeSpki = NewKeyPair(operation, prov.get(), CALG_CFCA_SM2_KEYX, 8, exchangeKey);
  if (!exchangeSpki) return 1;
  if (newContainer) {
    result = {name, encodeWideBase64(*request), encodeWideBase64(*exchangeSpki)};
  } else {
    result = {encodeWideBase64(*request), encodeWideBase64(*exchangeSpki)};
  }
  return 0;
}

int CSPOperator::cfcaImportSignX509Cert(const OptText& container, const OptText& certificate) {
  constexpr char16_t kOperation[] = u"importSignX509Cert";
  if (!container || isEmptyText(certificate)) return cspFail(kOperation, 0, kParamFail, 0);
  if (provider_.empty()) return cspFail(kOperation, 0, kNoProvider, 0);
  const std::u16string name = container->empty() ? LastCfcaContainer() : *container;
  if (name.empty()) return cspFail(kOperation, 0, kNoContainer, 0);
  ProvHandle prov;
  if (!OpenCfcaContainer(prov, name, provider_)) return cspFailLast(kOperation, 1, u"CryptAcquireContext");
  std::optional<Bytes> der = decodeWideBase64(certTextToDer(*certificate));
  if (!der || der->empty()) return cspFail(kOperation, 0, kBadBase64, 0);
  KeyHandle key;
  if (!CryptGetUserKey(prov.get(), AT_SIGNATURE, key.out())) return cspFailLast(kOperation, 5, u"CryptGetUserKey");
  if (!CryptSetKeyParam(key.get(), KP_CERTIFICATE, der->data(), 0)) {
    return cspFailLast(kOperation, 6, u"CryptSetKeyParam");
  }
  return 0;
}

int CSPOperator::cfcaImportEncX509Cert(const OptText& container, const OptText& certificate,
                                       const OptText& encPrivateKey) {
  constexpr char16_t kOperation[] = u"importEncX509Cert";
  if (!container || isEmptyText(certificate) || isEmptyText(encPrivateKey)) {
    return cspFail(kOperation, 0, kParamFail, 0);
  }
  if (provider_.empty()) return cspFail(kOperation, 0, kNoProvider, 0);
  std::u16string name = *container;
  if (name.empty()) {
    name = LastCfcaContainer();
    saveTempContainerName(kCfcaContainerKind, nullptr, 0);
  }
  if (name.empty()) {
    name = newContainerName();
    ProvHandle created;
    if (name.empty() ||
        !CryptAcquireContextW(created.out(), name.c_str(), provider_.c_str(), PROV_RSA_FULL, CRYPT_NEWKEYSET)) {
      return cspFail(kOperation, 0, kNoContainer, 0);
    }
  }
  ProvHandle prov;
  if (!OpenCfcaContainer(prov, name, provider_)) return cspFailLast(kOperation, 1, u"CryptAcquireContext");
  std::optional<Bytes> der = decodeWideBase64(certTextToDer(*certificate));
  std::optional<Bytes> enveloped = decodeWideBase64(*encPrivateKey);
  if (!der || der->empty() || !enveloped || enveloped->empty()) return cspFail(kOperation, 0, kBadBase64, 0);
  if (enveloped->size() > 0x0FFFFFFF) return cspFail(kOperation, 0, kParamFail, 0);

  // The import blob points at the enveloped key, which stays here until the
  // import has returned: header 07 02 0001, 0xBE00 twice, the key's bit
  // count, then the address of its bytes.
  Bytes blob(CFCA_SM2_ENVELOPED_BLOB_SIZE, 0);
  blob[0] = PRIVATEKEYBLOB;
  blob[1] = CUR_BLOB_VERSION;
  blob[2] = 1;
  const uint32_t algorithm = CALG_CFCA_SM2_KEYX;
  const uint32_t bits = static_cast<uint32_t>(enveloped->size() * 8);
  const uint8_t* address = enveloped->data();
  std::memcpy(blob.data() + 4, &algorithm, 4);
  std::memcpy(blob.data() + 8, &algorithm, 4);
  std::memcpy(blob.data() + 12, &bits, 4);
  std::memcpy(blob.data() + 16, &address, sizeof address);
  KeyHandle key;
  const bool imported = CryptImportKey(prov.get(), blob.data(), static_cast<DWORD>(blob.size()), 0, 0, key.out());
  const int32_t importError = lastErrorCode();
  SecureClear(*enveloped);
  if (!imported) return cspFail(kOperation, 2, u"CryptImportKey", importError);
  if (!CryptSetKeyParam(key.get(), KP_CERTIFICATE, der->data(), 0)) {
    return cspFailLast(kOperation, 3, u"CryptSetKeyParam");
  }
  return 0;
}

int CSPOperator::cfcaSignData(const OptText& container, const OptText& data, bool base64Input, OptText& signature) {
  const char16_t* operation = base64Input ? u"signDataOfBytesBase64" : u"signData";
  if (isEmptyText(container) || isEmptyText(data)) return cspFail(operation, 0, u"Param fail!", 0);
  if (provider_.empty()) return cspFail(operation, 0, kNoProvider, 0);
  signature = std::u16string();
  ProvHandle prov;
  if (!OpenCfcaContainer(prov, *container, provider_)) return cspFailLast(operation, 1, u"CryptAcquireContext");
  const std::optional<Bytes> bytes = bytesToSign(*data, base64Input);
  if (!bytes) return cspFail(operation, 0, kBadBase64, 0);
  std::optional<Bytes> der = SignSm3(operation, prov.get(), bytes->data(), bytes->size(), 2);
  if (!der) return 1;
  signature = encodeWideBase64(*der);
  return 0;
}

}  // namespace keyhold
