// Search by issuer and serial, the chain check, and the key tests of a
// certificate context.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/last_error.h"
#include "platform/win_errors.h"
#include "toolkit/cert_info.h"
#include "toolkit/der_reader.h"

namespace toolkit {
namespace {

constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;

bool SerialMatches(PCCERT_CONTEXT cert, const char16_t* serial, int serialLength) {
  int length = 0;
  if (cert_get_item_text_wide(cert, 5, nullptr, &length) != 0 || length < serialLength) return false;
  std::vector<char16_t> text(static_cast<size_t>(length) + 1, u'\0');
  if (cert_get_item_text_wide(cert, 5, text.data(), &length) != 0) return false;
  return std::memcmp(text.data(), serial, static_cast<size_t>(serialLength) * sizeof(char16_t)) == 0;
}

}  // namespace

PCCERT_CONTEXT find_cert_by_issuer(const HCERTSTORE* stores, int storeCount, const BYTE* issuer,
                                   int issuerLength, const char16_t* serial, int serialLength) {
  if (stores == nullptr || issuer == nullptr || issuerLength <= 0 || serial == nullptr || serialLength < 0) {
    return nullptr;
  }
  CERT_NAME_BLOB name{static_cast<DWORD>(issuerLength), const_cast<BYTE*>(issuer)};
  for (int i = 0; i < storeCount; ++i) {
    if (stores[i] == nullptr) continue;
    PCCERT_CONTEXT found = nullptr;
    while ((found = CertFindCertificateInStore(stores[i], kEncoding, 0, CERT_FIND_ISSUER_NAME, &name, found)) !=
           nullptr) {
      if (SerialMatches(found, serial, serialLength)) return found;
    }
  }
  return nullptr;
}

int check_cert_chain(PCCERT_CONTEXT cert, unsigned mask) {
  if (cert == nullptr) return -20001;
  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof para;
  para.dwUrlRetrievalTimeout = 200;
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  if (!CertGetCertificateChain(HCCE_CURRENT_USER, cert, nullptr, nullptr, &para,
                               CERT_CHAIN_REVOCATION_CHECK_CHAIN, nullptr, &chain) ||
      chain == nullptr) {
    return -20013;
  }
  const DWORD status = chain->TrustStatus.dwErrorStatus;
  CertFreeCertificateChain(chain);
  struct Rule {
    unsigned bit;
    DWORD status;
    int code;
  };
  static constexpr Rule kRules[] = {
      {kChainMaskSignature, CERT_TRUST_IS_NOT_SIGNATURE_VALID, -20017},
      {kChainMaskTime, CERT_TRUST_IS_NOT_TIME_VALID, -20011},
      {kChainMaskRevoked, CERT_TRUST_IS_REVOKED, -20012},
      {kChainMaskPartial, CERT_TRUST_IS_PARTIAL_CHAIN, -20061},
  };
  for (const Rule& rule : kRules) {
    if ((mask & rule.bit) != 0 && (status & rule.status) != 0) return rule.code;
  }
  // A chain through a certificate that may not issue certificates is no chain.
  if (mask != 0 && (status & CERT_TRUST_INVALID_BASIC_CONSTRAINTS) != 0) return -20013;
  return 0;
}

bool cert_has_key_prov_info(PCCERT_CONTEXT cert) {
  if (cert == nullptr) return false;
  DWORD size = 0;
  if (!CertGetCertificateContextProperty(cert, CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size) || size == 0) {
    return false;
  }
  std::vector<BYTE> block(size);
  return CertGetCertificateContextProperty(cert, CERT_KEY_PROV_INFO_PROP_ID, block.data(), &size) != 0;
}

int cert_get_key_spec(PCCERT_CONTEXT cert, int* keySpec) {
  if (cert == nullptr || keySpec == nullptr) return -20001;
  DWORD size = 0;
  if (!CertGetCertificateContextProperty(cert, CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size)) {
    return GetLastError() == CRYPT_E_NOT_FOUND ? 0 : -20027;
  }
  if (size < sizeof(CRYPT_KEY_PROV_INFO)) return -20027;
  auto* block = static_cast<BYTE*>(std::malloc(size));
  if (block == nullptr) return -20000;
  int rc = -20027;
  if (CertGetCertificateContextProperty(cert, CERT_KEY_PROV_INFO_PROP_ID, block, &size)) {
    CRYPT_KEY_PROV_INFO info;
    std::memcpy(&info, block, sizeof info);
    *keySpec = static_cast<int>(info.dwKeySpec);
    rc = 0;
  }
  std::free(block);
  return rc;
}

int cert_key_algorithm(PCCERT_CONTEXT cert) {
  if (cert == nullptr || cert->pCertInfo == nullptr) return -20001;
  const CRYPT_OBJID_BLOB& params = cert->pCertInfo->SubjectPublicKeyInfo.Algorithm.Parameters;
  if (params.cbData == 0 || params.pbData == nullptr || params.pbData[0] != 0x06) return 1;
  DerReader* reader = der_reader_new(-1, params.pbData, static_cast<int>(params.cbData));
  if (reader == nullptr) return -20037;
  int* arcs = nullptr;
  int count = 0;
  const int rc = asn1_decode(reader, "O", &arcs, &count);
  der_reader_free(reader);
  static constexpr int kSm2Curve[] = {1, 2, 156, 10197, 1, 301};
  int result = -20037;
  if (rc == 0) {
    result = count == 6 && std::memcmp(arcs, kSm2Curve, sizeof kSm2Curve) == 0 ? 2 : 1;
  }
  std::free(arcs);
  return result;
}

}  // namespace toolkit
