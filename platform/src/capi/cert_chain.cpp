// Chains over X509_verify_cert, with every fault collected into the
// CryptoAPI trust status bits instead of stopping at the first.
#include "platform/capi/cert_chain.h"

#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/x509_vfy.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "capi_internal.h"
#include "crl_files.h"
#include "sm2_id.h"
#include "store_certificates.h"
#include "platform/capi/capi_handles.h"
#include "platform/capi/cert_store.h"
#include "platform/last_error.h"
#include "platform/ossl_ptr.h"
#include "platform/win_errors.h"

namespace capi::internal {
namespace {

constexpr int64_t kSecondsFrom1601To1970 = 11644473600LL;
constexpr DWORD kRevocationFlags = CERT_CHAIN_REVOCATION_CHECK_END_CERT | CERT_CHAIN_REVOCATION_CHECK_CHAIN |
                                   CERT_CHAIN_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT;

// A chain context with everything it points to; the certificate contexts
// of its elements are held by `certificates` and go with it.
struct ChainHolder {
  CERT_CHAIN_CONTEXT context{};
  CERT_SIMPLE_CHAIN simple{};
  PCERT_SIMPLE_CHAIN simplePointer = nullptr;
  std::vector<CERT_CHAIN_ELEMENT> elements;
  std::vector<PCERT_CHAIN_ELEMENT> elementPointers;
  std::vector<platform::CertContextPtr> certificates;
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

// Adds every certificate of a store.
template <typename Sink>
void ForEachInStore(HCERTSTORE store, Sink sink) {
  if (store == nullptr) return;
  PCCERT_CONTEXT cert = nullptr;
  while ((cert = CertEnumCertificatesInStore(store, cert)) != nullptr) {
    if (ossl::X509Ptr x509 = ToX509(cert->pbCertEncoded, cert->cbCertEncoded)) sink(std::move(x509));
  }
}

// Adds every certificate of a system store (nothing when it is missing).
template <typename Sink>
void ForEachInSystemStore(DWORD location, const char16_t* name, Sink sink) {
  std::string folder = capi::SystemStoreFolder(location, name);
  if (folder.empty()) return;
  for (ossl::X509Ptr& cert : StoreFolderCertificates(folder)) sink(std::move(cert));
}

std::string Sha1Of(const X509* cert) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (X509_digest(cert, EVP_sha1(), digest, &length) != 1) return {};
  return std::string(reinterpret_cast<char*>(digest), length);
}

std::string Sha1Of(const X509_CRL* crl) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (X509_CRL_digest(crl, EVP_sha1(), digest, &length) != 1) return {};
  return std::string(reinterpret_cast<char*>(digest), length);
}

// Whether `issuer`'s key made the CRL's signature; remembered by the two
// SHA-1 fingerprints, as the same files are checked on every call.
bool CrlSignedBy(X509_CRL* crl, X509* issuer) {
  static auto* mutex = new std::mutex();
  static auto* known = new std::unordered_map<std::string, bool>();
  constexpr size_t kMaxRemembered = 1u << 16;
  std::string crlHash = Sha1Of(crl), certHash = Sha1Of(issuer);
  if (crlHash.empty() || certHash.empty()) return false;
  std::string key = crlHash + certHash;
  {
    std::lock_guard<std::mutex> guard(*mutex);
    auto found = known->find(key);
    if (found != known->end()) return found->second;
  }
  EVP_PKEY* pkey = X509_get0_pubkey(issuer);
  bool signedBy = pkey != nullptr && VerifyCrlSignature(crl, pkey);
  ERR_clear_error();
  std::lock_guard<std::mutex> guard(*mutex);
  if (known->size() >= kMaxRemembered) known->clear();
  known->emplace(std::move(key), signedBy);
  return signedBy;
}

unsigned long NameHash(const X509_NAME* name) {
  int ok = 0;
  unsigned long hash = X509_NAME_hash_ex(name, nullptr, nullptr, &ok);
  return ok ? hash : 0;
}

// Which CRLs a known certificate bearing the CRL's issuer name verifies.
std::vector<bool> CrlsSignedByKnown(const std::vector<X509_CRL*>& crls, const std::vector<X509*>& known) {
  std::unordered_multimap<unsigned long, X509*> bySubject;
  for (X509* cert : known) bySubject.emplace(NameHash(X509_get_subject_name(cert)), cert);
  std::vector<bool> keep;
  keep.reserve(crls.size());
  for (X509_CRL* crl : crls) {
    const X509_NAME* issuerName = X509_CRL_get_issuer(crl);
    auto [begin, end] = bySubject.equal_range(NameHash(issuerName));
    bool signedByKnown = false;
    for (auto it = begin; it != end && !signedByKnown; ++it) {
      signedByKnown =
          X509_NAME_cmp(X509_get_subject_name(it->second), issuerName) == 0 && CrlSignedBy(crl, it->second);
    }
    keep.push_back(signedByKnown);
  }
  return keep;
}

// The last answer of CrlsSignedByKnown, given again while the same decoded
// objects (the cached files) come in. It holds references, so an address
// cannot come back as another object.
struct CrlFilterMemo {
  std::mutex mutex;
  std::vector<ossl::X509Ptr> known;
  std::vector<ossl::X509CrlPtr> crls;
  std::vector<bool> keep;
};

template <typename Held, typename Raw>
bool SameObjects(const std::vector<Held>& held, const std::vector<Raw*>& raw) {
  if (held.size() != raw.size()) return false;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (held[i].get() != raw[i]) return false;
  }
  return true;
}

// The CRLs whose signature a known certificate bearing the CRL's issuer name
// verifies. Others (forged, or from an issuer nobody knows) are left out, so
// that they can neither revoke nor clear a certificate.
ossl::X509CrlStackPtr SignedCrls(std::vector<ossl::X509CrlPtr> crls, const std::vector<X509*>& known) {
  static auto* memo = new CrlFilterMemo();
  std::vector<X509_CRL*> raw;
  for (const ossl::X509CrlPtr& crl : crls) raw.push_back(crl.get());
  std::vector<bool> keep;
  {
    std::lock_guard<std::mutex> guard(memo->mutex);
    if (SameObjects(memo->known, known) && SameObjects(memo->crls, raw)) keep = memo->keep;
  }
  if (keep.size() != raw.size()) {
    keep = CrlsSignedByKnown(raw, known);
    std::lock_guard<std::mutex> guard(memo->mutex);
    memo->known.clear();
    for (X509* cert : known) {
      X509_up_ref(cert);
      memo->known.emplace_back(cert);
    }
    memo->crls.clear();
    for (X509_CRL* crl : raw) {
      X509_CRL_up_ref(crl);
      memo->crls.emplace_back(crl);
    }
    memo->keep = keep;
  }
  ossl::X509CrlStackPtr out(sk_X509_CRL_new_null());
  if (!out) return out;
  for (size_t i = 0; i < crls.size(); ++i) {
    if (keep[i] && sk_X509_CRL_push(out.get(), crls[i].get()) > 0) crls[i].release();
  }
  return out;
}

struct Collected {
  std::map<int, DWORD> errorsByDepth;
  std::set<const X509_CRL*> unusableCrls;  // not to be believed when they name a certificate
};

// OpenSSL checks SM2 CRLs with an empty signer id; check with the standard one.
bool Sm2CrlVerifies(X509_STORE_CTX* ctx) {
  X509_CRL* crl = X509_STORE_CTX_get0_current_crl(ctx);
  X509* issuer = X509_STORE_CTX_get0_current_issuer(ctx);
  return crl && issuer && IsSm2Signed(crl) && VerifySm2Crl(crl, X509_get0_pubkey(issuer));
}

int CollectCallback(int ok, X509_STORE_CTX* ctx) {
  const int error = X509_STORE_CTX_get_error(ctx);
  if (!ok && error == X509_V_ERR_CRL_SIGNATURE_FAILURE && Sm2CrlVerifies(ctx)) return 1;
  auto* collected = static_cast<Collected*>(X509_STORE_CTX_get_app_data(ctx));
  // OpenSSL checks the path of an indirect CRL's issuer in a context of its
  // own: there its verdict stands, and a failed path leaves the CRL unused.
  if (collected == nullptr || X509_STORE_CTX_get0_parent_ctx(ctx) != nullptr) return ok;
  if (ok) return 1;
  int depth = X509_STORE_CTX_get_error_depth(ctx);
  DWORD bits = 0;
  switch (error) {
    case X509_V_ERR_CERT_NOT_YET_VALID:
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
    case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD:
      bits = CERT_TRUST_IS_NOT_TIME_VALID;
      break;
    case X509_V_ERR_CERT_REVOKED:
      bits = collected->unusableCrls.count(X509_STORE_CTX_get0_current_crl(ctx)) != 0
                 ? CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION
                 : CERT_TRUST_IS_REVOKED;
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
    case X509_V_ERR_CRL_SIGNATURE_FAILURE:
    case X509_V_ERR_UNHANDLED_CRITICAL_CRL_EXTENSION:
      // OpenSSL goes on to apply the list once told to continue: it must not
      // count, whatever it says.
      collected->unusableCrls.insert(X509_STORE_CTX_get0_current_crl(ctx));
      bits = CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION;
      break;
    case X509_V_ERR_UNABLE_TO_GET_CRL:
    case X509_V_ERR_UNABLE_TO_GET_CRL_ISSUER:
    case X509_V_ERR_CRL_NOT_YET_VALID:
    case X509_V_ERR_CRL_HAS_EXPIRED:
    case X509_V_ERR_ERROR_IN_CRL_LAST_UPDATE_FIELD:
    case X509_V_ERR_ERROR_IN_CRL_NEXT_UPDATE_FIELD:
    case X509_V_ERR_UNABLE_TO_DECRYPT_CRL_SIGNATURE:
    case X509_V_ERR_KEYUSAGE_NO_CRL_SIGN:
    case X509_V_ERR_DIFFERENT_CRL_SCOPE:
    case X509_V_ERR_CRL_PATH_VALIDATION_ERROR:
      bits = CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION;
      break;
    case X509_V_ERR_INVALID_CA:
    case X509_V_ERR_PATH_LENGTH_EXCEEDED:
    // Proxy certificates are not honoured. Told to go on, OpenSSL takes the
    // proxy's issuer for a proxy issuer and no longer asks it to be a CA: the
    // proxy reports what its issuer may not do.
    case X509_V_ERR_PROXY_CERTIFICATES_NOT_ALLOWED:
    case X509_V_ERR_PROXY_PATH_LENGTH_EXCEEDED:
    case X509_V_ERR_INVALID_NON_CA:
      bits = CERT_TRUST_INVALID_BASIC_CONSTRAINTS;
      break;
    case X509_V_ERR_INVALID_PURPOSE:
    case X509_V_ERR_KEYUSAGE_NO_CERTSIGN:
    case X509_V_ERR_KEYUSAGE_NO_DIGITAL_SIGNATURE:
      bits = CERT_TRUST_IS_NOT_VALID_FOR_USAGE;
      break;
    case X509_V_ERR_UNHANDLED_CRITICAL_EXTENSION:
      bits = CERT_TRUST_HAS_NOT_SUPPORTED_CRITICAL_EXT;
      break;
    // The path's policy processing: no acceptable policy where a CA requires
    // an explicit one, or policy extensions that contradict themselves (a
    // mapping to or from anyPolicy).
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
    default:  // any other fault of the path (proxy names, resources...)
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
  std::vector<ossl::X509Ptr> anchors;
  if (!leaf || !trust || !untrusted || !ctx) return nullptr;

  std::vector<X509*> known;  // every certificate that may sign a CRL
  auto addAnchor = [&](ossl::X509Ptr cert) {
    if (X509_STORE_add_cert(trust.get(), cert.get()) == 1) known.push_back(cert.get());
    anchors.push_back(std::move(cert));
  };
  auto addIntermediate = [&](ossl::X509Ptr cert) {
    known.push_back(cert.get());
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
  ossl::X509CrlStackPtr crls;
  if (flags & kRevocationFlags) {
    crls = SignedCrls(LoadCrlFiles(currentUser), known);
    // Indirect and delta CRLs need the extended support, and the whole list on
    // the context: OpenSSL looks up the store by the certificate's issuer only.
    verifyFlags |= X509_V_FLAG_CRL_CHECK | X509_V_FLAG_EXTENDED_CRL_SUPPORT | X509_V_FLAG_USE_DELTAS;
    if (flags & (CERT_CHAIN_REVOCATION_CHECK_CHAIN | CERT_CHAIN_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT))
      verifyFlags |= X509_V_FLAG_CRL_CHECK_ALL;
  }
  if (X509_STORE_CTX_init(ctx.get(), trust.get(), leaf.get(), untrusted.get()) != 1) return nullptr;
  if (crls) X509_STORE_CTX_set0_crls(ctx.get(), crls.get());
  // The path's policies are processed with anyPolicy as the initial set: no
  // policy is asked for, but what the path's CAs require (an explicit policy,
  // no mapping, no anyPolicy) and how they map policies is honoured.
  ossl::Asn1ObjectPtr anyPolicy(OBJ_txt2obj("2.5.29.32.0", 1));
  if (!anyPolicy || X509_VERIFY_PARAM_add0_policy(X509_STORE_CTX_get0_param(ctx.get()), anyPolicy.get()) != 1)
    return nullptr;
  anyPolicy.release();
  verifyFlags |= X509_V_FLAG_POLICY_CHECK;
  X509_STORE_CTX_set_flags(ctx.get(), verifyFlags);
  FILETIME now = when ? *when : NowFileTime();
  time_t seconds = static_cast<time_t>(static_cast<int64_t>(FileTimeTicks(now) / 10000000ULL) - kSecondsFrom1601To1970);
  X509_STORE_CTX_set_time(ctx.get(), 0, seconds);
  Collected collected;
  X509_STORE_CTX_set_app_data(ctx.get(), &collected);
  X509_STORE_CTX_set_verify_cb(ctx.get(), CollectCallback);
  // Told to go on past every fault, X509_verify_cert fails only when it could
  // not finish (no memory, or a policy tree grown past OpenSSL's bound): then
  // nothing is proved.
  if (X509_verify_cert(ctx.get()) <= 0) collected.errorsByDepth[0] |= CERT_TRUST_INVALID_EXTENSION;
  ERR_clear_error();

  STACK_OF(X509)* built = X509_STORE_CTX_get0_chain(ctx.get());
  int count = built ? sk_X509_num(built) : 0;
  if (count <= 0) {
    count = 1;  // nothing built: the leaf alone, as a partial chain
    collected.errorsByDepth[0] |= CERT_TRUST_IS_PARTIAL_CHAIN;
  }
  auto holder = std::make_unique<ChainHolder>();
  holder->elements.resize(static_cast<size_t>(count));
  holder->certificates.resize(static_cast<size_t>(count));
  DWORD chainErrors = 0;
  for (int i = 0; i < count; ++i) {
    X509* cert = built && sk_X509_num(built) > i ? sk_X509_value(built, i) : leaf.get();
    CERT_CHAIN_ELEMENT& element = holder->elements[static_cast<size_t>(i)];
    platform::CertContextPtr& certificate = holder->certificates[static_cast<size_t>(i)];
    element.cbSize = sizeof(CERT_CHAIN_ELEMENT);
    if (i == 0) {
      certificate.reset(CertDuplicateCertificateContext(leafContext));
    } else {
      const std::vector<unsigned char> der = ossl::I2dToVector(i2d_X509, cert);
      if (!der.empty())
        certificate.reset(CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size())));
    }
    element.pCertContext = certificate.get();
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

void DestroyChain(ChainHolder* holder) { delete holder; }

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
