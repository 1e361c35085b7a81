// Chains over X509_verify_cert, with every fault collected into the
// CryptoAPI trust status bits instead of stopping at the first.
#include "platform/capi/cert_chain.h"

#include <openssl/err.h>
#include <openssl/x509_vfy.h>

#include <map>
#include <memory>
#include <unordered_map>

#include "capi_internal.h"
#include "crl_files.h"
#include "sm2_id.h"
#include "platform/capi/cert_context.h"
#include "platform/capi/cert_store.h"
#include "platform/last_error.h"
#include "platform/ossl_ptr.h"
#include "platform/win_errors.h"

namespace capi::internal {
namespace {

constexpr int64_t kSecondsFrom1601To1970 = 11644473600LL;
constexpr DWORD kRevocationFlags = CERT_CHAIN_REVOCATION_CHECK_END_CERT | CERT_CHAIN_REVOCATION_CHECK_CHAIN |
                                   CERT_CHAIN_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT;

struct ChainHolder {
  CERT_CHAIN_CONTEXT context{};
  CERT_SIMPLE_CHAIN simple{};
  PCERT_SIMPLE_CHAIN simplePointer = nullptr;
  std::vector<CERT_CHAIN_ELEMENT> elements;
  std::vector<PCERT_CHAIN_ELEMENT> elementPointers;
  int refs = 1;
};

std::unordered_map<const CERT_CHAIN_CONTEXT*, ChainHolder*>& LiveChains() {
  static auto* live = new std::unordered_map<const CERT_CHAIN_CONTEXT*, ChainHolder*>();
  return *live;
}

ossl::X509Ptr ToX509(const BYTE* der, DWORD length) {
  const unsigned char* p = der;
  ossl::X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(length)));
  UseSm2SignerId(cert.get());
  return cert;
}

// Adds every certificate of a store (read-only, not created when missing).
template <typename Sink>
void ForEachInStore(HCERTSTORE store, Sink sink) {
  if (store == nullptr) return;
  PCCERT_CONTEXT cert = nullptr;
  while ((cert = CertEnumCertificatesInStore(store, cert)) != nullptr) {
    if (ossl::X509Ptr x509 = ToX509(cert->pbCertEncoded, cert->cbCertEncoded)) sink(std::move(x509));
  }
}

template <typename Sink>
void ForEachInSystemStore(DWORD location, const char16_t* name, Sink sink) {
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, location | CERT_STORE_READONLY_FLAG, name);
  ForEachInStore(store, sink);
  CertCloseStore(store, 0);
}

struct Collected {
  std::map<int, DWORD> errorsByDepth;
};

int CollectCallback(int ok, X509_STORE_CTX* ctx) {
  if (ok) return 1;
  auto* collected = static_cast<Collected*>(X509_STORE_CTX_get_app_data(ctx));
  int depth = X509_STORE_CTX_get_error_depth(ctx);
  DWORD bits = 0;
  switch (X509_STORE_CTX_get_error(ctx)) {
    case X509_V_ERR_CERT_NOT_YET_VALID:
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
    case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD:
      bits = CERT_TRUST_IS_NOT_TIME_VALID;
      break;
    case X509_V_ERR_CERT_REVOKED:
      bits = CERT_TRUST_IS_REVOKED;
      break;
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
    case X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE:
    case X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY:
      bits = CERT_TRUST_IS_NOT_SIGNATURE_VALID;
      break;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
      bits = CERT_TRUST_IS_PARTIAL_CHAIN;
      break;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
      bits = CERT_TRUST_IS_UNTRUSTED_ROOT;
      break;
    case X509_V_ERR_CRL_SIGNATURE_FAILURE: {
      // OpenSSL checks SM2 CRLs with an empty signer id; check with the standard one.
      X509_CRL* crl = X509_STORE_CTX_get0_current_crl(ctx);
      X509* issuer = X509_STORE_CTX_get0_current_issuer(ctx);
      if (crl && issuer && IsSm2Signed(crl) && VerifySm2Crl(crl, X509_get0_pubkey(issuer))) return 1;
      bits = CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION;
      break;
    }
    case X509_V_ERR_UNABLE_TO_GET_CRL:
    case X509_V_ERR_UNABLE_TO_GET_CRL_ISSUER:
    case X509_V_ERR_CRL_NOT_YET_VALID:
    case X509_V_ERR_CRL_HAS_EXPIRED:
    case X509_V_ERR_UNABLE_TO_DECRYPT_CRL_SIGNATURE:
    case X509_V_ERR_KEYUSAGE_NO_CRL_SIGN:
    case X509_V_ERR_DIFFERENT_CRL_SCOPE:
      bits = CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION;
      break;
    case X509_V_ERR_INVALID_CA:
    case X509_V_ERR_PATH_LENGTH_EXCEEDED:
      bits = CERT_TRUST_INVALID_BASIC_CONSTRAINTS;
      break;
    case X509_V_ERR_INVALID_PURPOSE:
    case X509_V_ERR_KEYUSAGE_NO_CERTSIGN:
      bits = CERT_TRUST_IS_NOT_VALID_FOR_USAGE;
      break;
    case X509_V_ERR_UNHANDLED_CRITICAL_EXTENSION:
      bits = CERT_TRUST_HAS_NOT_SUPPORTED_CRITICAL_EXT;
      break;
    case X509_V_ERR_INVALID_POLICY_EXTENSION:
    case X509_V_ERR_NO_EXPLICIT_POLICY:
      bits = CERT_TRUST_INVALID_POLICY_CONSTRAINTS;
      break;
    case X509_V_ERR_PERMITTED_VIOLATION:
    case X509_V_ERR_EXCLUDED_VIOLATION:
    case X509_V_ERR_SUBTREE_MINMAX:
    case X509_V_ERR_UNSUPPORTED_NAME_SYNTAX:
    case X509_V_ERR_UNSUPPORTED_CONSTRAINT_TYPE:
    case X509_V_ERR_UNSUPPORTED_CONSTRAINT_SYNTAX:
      bits = CERT_TRUST_INVALID_NAME_CONSTRAINTS;
      break;
    default:
      bits = CERT_TRUST_INVALID_EXTENSION;
  }
  collected->errorsByDepth[depth] |= bits;
  return 1;
}

bool IsSelfSigned(X509* cert) { return X509_self_signed(cert, 0) == 1; }

ChainHolder* BuildChain(bool currentUser, PCCERT_CONTEXT leafContext, const FILETIME* when, HCERTSTORE additional,
                        DWORD flags) {
  ossl::X509Ptr leaf = ToX509(leafContext->pbCertEncoded, leafContext->cbCertEncoded);
  ossl::X509StorePtr trust(X509_STORE_new());
  ossl::X509StackPtr untrusted(sk_X509_new_null());
  ossl::X509StoreCtxPtr ctx(X509_STORE_CTX_new());
  if (!leaf || !trust || !untrusted || !ctx) return nullptr;

  auto addAnchor = [&](ossl::X509Ptr cert) { X509_STORE_add_cert(trust.get(), cert.get()); };
  auto addIntermediate = [&](ossl::X509Ptr cert) {
    if (sk_X509_push(untrusted.get(), cert.get()) > 0) cert.release();
  };
  if (currentUser) {
    ForEachInSystemStore(CERT_SYSTEM_STORE_CURRENT_USER, u"ROOT", addAnchor);
    ForEachInSystemStore(CERT_SYSTEM_STORE_CURRENT_USER, u"CA", addIntermediate);
    ForEachInSystemStore(CERT_SYSTEM_STORE_CURRENT_USER, u"MY", addIntermediate);
  }
  ForEachInSystemStore(CERT_SYSTEM_STORE_LOCAL_MACHINE, u"ROOT", addAnchor);
  ForEachInSystemStore(CERT_SYSTEM_STORE_LOCAL_MACHINE, u"CA", addIntermediate);
  ForEachInSystemStore(CERT_SYSTEM_STORE_LOCAL_MACHINE, u"MY", addIntermediate);
  ForEachInStore(additional, addIntermediate);

  unsigned long verifyFlags = 0;
  if (flags & kRevocationFlags) {
    for (ossl::X509CrlPtr& crl : LoadCrlFiles(currentUser)) X509_STORE_add_crl(trust.get(), crl.get());
    verifyFlags |= X509_V_FLAG_CRL_CHECK;
    if (flags & (CERT_CHAIN_REVOCATION_CHECK_CHAIN | CERT_CHAIN_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT))
      verifyFlags |= X509_V_FLAG_CRL_CHECK_ALL;
  }
  if (X509_STORE_CTX_init(ctx.get(), trust.get(), leaf.get(), untrusted.get()) != 1) return nullptr;
  X509_STORE_CTX_set_flags(ctx.get(), verifyFlags);
  FILETIME now = when ? *when : NowFileTime();
  time_t seconds = static_cast<time_t>(static_cast<int64_t>(FileTimeTicks(now) / 10000000ULL) - kSecondsFrom1601To1970);
  X509_STORE_CTX_set_time(ctx.get(), 0, seconds);
  Collected collected;
  X509_STORE_CTX_set_app_data(ctx.get(), &collected);
  X509_STORE_CTX_set_verify_cb(ctx.get(), CollectCallback);
  X509_verify_cert(ctx.get());
  ERR_clear_error();

  STACK_OF(X509)* built = X509_STORE_CTX_get0_chain(ctx.get());
  int count = built ? sk_X509_num(built) : 0;
  if (count <= 0) {
    count = 1;  // nothing built: the leaf alone, as a partial chain
    collected.errorsByDepth[0] |= CERT_TRUST_IS_PARTIAL_CHAIN;
  }
  auto holder = std::make_unique<ChainHolder>();
  holder->elements.resize(static_cast<size_t>(count));
  DWORD chainErrors = 0;
  for (int i = 0; i < count; ++i) {
    X509* cert = built && sk_X509_num(built) > i ? sk_X509_value(built, i) : leaf.get();
    CERT_CHAIN_ELEMENT& element = holder->elements[static_cast<size_t>(i)];
    element.cbSize = sizeof(CERT_CHAIN_ELEMENT);
    if (i == 0) {
      element.pCertContext = CertDuplicateCertificateContext(leafContext);
    } else {
      const std::vector<unsigned char> der = ossl::I2dToVector(i2d_X509, cert);
      if (!der.empty())
        element.pCertContext = CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()));
    }
    DWORD errors = collected.errorsByDepth[i];
    bool selfSigned = IsSelfSigned(cert);
    // A root is not checked for revocation (no issuer above it publishes a CRL for it).
    if (selfSigned && i == count - 1 && i > 0)
      errors &= ~(CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION);
    element.TrustStatus.dwErrorStatus = errors;
    element.TrustStatus.dwInfoStatus =
        selfSigned ? (CERT_TRUST_IS_SELF_SIGNED | CERT_TRUST_HAS_NAME_MATCH_ISSUER) : CERT_TRUST_HAS_NAME_MATCH_ISSUER;
    chainErrors |= errors;
  }
  for (const auto& [depth, bits] : collected.errorsByDepth) {
    if (depth >= count) chainErrors |= bits;
  }
  for (CERT_CHAIN_ELEMENT& element : holder->elements) holder->elementPointers.push_back(&element);
  holder->simple.cbSize = sizeof(CERT_SIMPLE_CHAIN);
  holder->simple.TrustStatus.dwErrorStatus = chainErrors;
  holder->simple.cElement = static_cast<DWORD>(count);
  holder->simple.rgpElement = holder->elementPointers.data();
  holder->simplePointer = &holder->simple;
  holder->context.cbSize = sizeof(CERT_CHAIN_CONTEXT);
  holder->context.TrustStatus.dwErrorStatus = chainErrors;
  holder->context.cChain = 1;
  holder->context.rgpChain = &holder->simplePointer;
  return holder.release();
}

void DestroyChain(ChainHolder* holder) {
  for (CERT_CHAIN_ELEMENT& element : holder->elements) CertFreeCertificateContext(element.pCertContext);
  delete holder;
}

std::mutex& ChainLock() {
  static auto* lock = new std::mutex();
  return *lock;
}

}  // namespace
}  // namespace capi::internal

using namespace capi::internal;

extern "C" {

BOOL CertGetCertificateChain(HCERTCHAINENGINE hChainEngine, PCCERT_CONTEXT pCertContext, const FILETIME* pTime,
                             HCERTSTORE hAdditionalStore, const CERT_CHAIN_PARA* pChainPara, DWORD dwFlags, void*,
                             PCCERT_CHAIN_CONTEXT* ppChainContext) {
  if (ppChainContext) *ppChainContext = nullptr;
  bool currentUser = hChainEngine == HCCE_CURRENT_USER;
  if (ppChainContext == nullptr || pCertContext == nullptr ||
      (!currentUser && hChainEngine != HCCE_LOCAL_MACHINE) ||
      (pChainPara && pChainPara->cbSize < sizeof(DWORD) + sizeof(CERT_USAGE_MATCH))) {
    SetLastError(E_INVALIDARG);
    return FALSE;
  }
  {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    if (FindCert(pCertContext) == nullptr) return FALSE;
  }
  ChainHolder* holder = BuildChain(currentUser, pCertContext, pTime, hAdditionalStore, dwFlags);
  if (holder == nullptr) {
    SetLastError(E_OUTOFMEMORY);
    return FALSE;
  }
  std::lock_guard<std::mutex> guard(ChainLock());
  LiveChains().emplace(&holder->context, holder);
  *ppChainContext = &holder->context;
  return TRUE;
}

PCCERT_CHAIN_CONTEXT CertDuplicateCertificateChain(PCCERT_CHAIN_CONTEXT pChainContext) {
  std::lock_guard<std::mutex> guard(ChainLock());
  auto found = LiveChains().find(pChainContext);
  if (found == LiveChains().end()) return nullptr;
  ++found->second->refs;
  return pChainContext;
}

void CertFreeCertificateChain(PCCERT_CHAIN_CONTEXT pChainContext) {
  ChainHolder* holder = nullptr;
  {
    std::lock_guard<std::mutex> guard(ChainLock());
    auto found = LiveChains().find(pChainContext);
    if (found == LiveChains().end() || --found->second->refs > 0) return;
    holder = found->second;
    LiveChains().erase(found);
  }
  DestroyChain(holder);
}

}  // extern "C"
