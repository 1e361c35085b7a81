// Search by issuer and serial, the chain check, and the key tests of a
// certificate context.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "corvane/failure.h"
#include "platform/der_cursor.h"
#include "platform/last_error.h"
#include "platform/win_errors.h"
#include "toolkit/cert_context_ptr.h"
#include "toolkit/cert_info.h"

namespace toolkit {
namespace {

using corvane::ErrorCode;
using corvane::Fail;

constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;

bool SerialMatches(PCCERT_CONTEXT cert, std::u16string_view serial) {
  try {
    return cert_get_item_text_wide(cert, CertItem::kSerial) == serial;
  } catch (const corvane::Failure&) {
    return false;
  }
}

}  // namespace

CertContextPtr find_cert_by_issuer(std::span<const HCERTSTORE> stores, ByteView issuer,
                                   std::u16string_view serial) {
  if (issuer.empty()) return nullptr;
  CERT_NAME_BLOB name{static_cast<DWORD>(issuer.size()), const_cast<BYTE*>(issuer.data())};
  for (HCERTSTORE store : stores) {
    if (store == nullptr) continue;
    PCCERT_CONTEXT found = nullptr;
    while ((found = CertFindCertificateInStore(store, kEncoding, 0, CERT_FIND_ISSUER_NAME, &name, found)) !=
           nullptr) {
      if (SerialMatches(found, serial)) return CertContextPtr(found);
    }
  }
  return nullptr;
}

void check_cert_chain(PCCERT_CONTEXT cert, unsigned mask) {
  if (cert == nullptr) Fail(ErrorCode::kMissingInput, "no certificate");
  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof para;
  para.dwUrlRetrievalTimeout = 200;
  CertChainPtr chain;
  if (!CertGetCertificateChain(HCCE_CURRENT_USER, cert, nullptr, nullptr, &para,
                               CERT_CHAIN_REVOCATION_CHECK_CHAIN, nullptr, chain.out()) ||
      !chain) {
    Fail(ErrorCode::kChainNotBuilt, "chain not built");
  }
  const DWORD status = chain->TrustStatus.dwErrorStatus;
  chain.reset();
  struct Rule {
    unsigned bit;
    DWORD status;
    ErrorCode code;
  };
  static constexpr Rule kRules[] = {
      {kChainMaskSignature, CERT_TRUST_IS_NOT_SIGNATURE_VALID, ErrorCode::kChainSignatureInvalid},
      {kChainMaskTime, CERT_TRUST_IS_NOT_TIME_VALID, ErrorCode::kOutsideValidity},
      {kChainMaskRevoked, CERT_TRUST_IS_REVOKED, ErrorCode::kRevoked},
      {kChainMaskPartial, CERT_TRUST_IS_PARTIAL_CHAIN, ErrorCode::kPartialChain},
      // A chain is whole only when it ends in a root of a ROOT store: one that
      // ends in any other self-signed certificate proves nothing.
      {kChainMaskPartial, CERT_TRUST_IS_UNTRUSTED_ROOT, ErrorCode::kPartialChain},
  };
  for (const Rule& rule : kRules) {
    if ((mask & rule.bit) != 0 && (status & rule.status) != 0) Fail(rule.code, "certificate chain check");
  }
  // A chain that path validation refuses for its structure is no chain: an
  // issuer that may not issue, a proxy certificate, a name outside the name
  // constraints, a critical extension nobody handles, any fault not named.
  // Only what the mask governs, and a revocation status that cannot be had,
  // are not structural.
  constexpr DWORD kNotStructural = CERT_TRUST_IS_NOT_TIME_VALID | CERT_TRUST_IS_NOT_TIME_NESTED |
                                   CERT_TRUST_IS_REVOKED | CERT_TRUST_IS_NOT_SIGNATURE_VALID |
                                   CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN |
                                   CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION;
  if (mask != 0 && (status & ~kNotStructural) != 0) {
    Fail(ErrorCode::kChainNotBuilt, "chain that path validation refuses for its structure");
  }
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

std::optional<int> cert_get_key_spec(PCCERT_CONTEXT cert) {
  if (cert == nullptr) Fail(ErrorCode::kMissingInput, "no certificate");
  DWORD size = 0;
  if (!CertGetCertificateContextProperty(cert, CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size)) {
    if (GetLastError() == CRYPT_E_NOT_FOUND) return std::nullopt;
    Fail(ErrorCode::kPropertyUnreadable, "key-provider property unreadable");
  }
  if (size < sizeof(CRYPT_KEY_PROV_INFO)) Fail(ErrorCode::kPropertyUnreadable, "key-provider property too short");
  std::vector<BYTE> block(size);
  if (!CertGetCertificateContextProperty(cert, CERT_KEY_PROV_INFO_PROP_ID, block.data(), &size)) {
    Fail(ErrorCode::kPropertyUnreadable, "key-provider property unreadable");
  }
  CRYPT_KEY_PROV_INFO info;
  std::memcpy(&info, block.data(), sizeof info);
  return static_cast<int>(info.dwKeySpec);
}

int cert_key_algorithm(PCCERT_CONTEXT cert) {
  if (cert == nullptr || cert->pCertInfo == nullptr) Fail(ErrorCode::kMissingInput, "no certificate");
  // An SM2 key is written either with the SM2 algorithm identifier itself or
  // as id-ecPublicKey with the SM2 curve (as OpenSSL and most CAs write it).
  const char* algorithm = cert->pCertInfo->SubjectPublicKeyInfo.Algorithm.pszObjId;
  if (algorithm != nullptr && std::strcmp(algorithm, "1.2.156.10197.1.301") == 0) return kKeyAlgorithmSm2;
  const CRYPT_OBJID_BLOB& params = cert->pCertInfo->SubjectPublicKeyInfo.Algorithm.Parameters;
  if (params.cbData == 0 || params.pbData == nullptr || params.pbData[0] != 0x06) return kKeyAlgorithmRsa;
  der::Cursor cursor(params.pbData, params.cbData);
  der::Element oid;
  std::vector<std::uint64_t> arcs;
  if (!cursor.ReadElement(der::kTagOid, oid) || !der::DecodeOid(oid.contents, arcs)) {
    Fail(ErrorCode::kUndecodable, "key algorithm parameters not decodable");
  }
  static constexpr std::uint64_t kSm2Curve[] = {1, 2, 156, 10197, 1, 301};
  const bool sm2 = std::ranges::equal(arcs, kSm2Curve);
  return sm2 ? kKeyAlgorithmSm2 : kKeyAlgorithmRsa;
}

}  // namespace toolkit
