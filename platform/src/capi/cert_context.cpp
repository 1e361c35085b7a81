// Live context and store records, and the context calls.
#include <openssl/evp.h>

#include <unordered_map>
#include <unordered_set>

#include "capi_internal.h"
#include "decoded_cert_cache.h"
#include "platform/capi/cert_context.h"
#include "platform/last_error.h"
#include "platform/win_errors.h"

namespace capi::internal {
namespace {

std::unordered_map<const CERT_CONTEXT*, CertImpl*>& LiveCerts() {
  static auto* live = new std::unordered_map<const CERT_CONTEXT*, CertImpl*>();
  return *live;
}

std::unordered_set<const StoreImpl*>& LiveStores() {
  static auto* live = new std::unordered_set<const StoreImpl*>();
  return *live;
}

void DestroyCert(CertImpl* cert) {
  LiveCerts().erase(&cert->context);
  delete cert;
}

std::string Digest(const EVP_MD* md, const BYTE* data, size_t length) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(data, length, out, &size, md, nullptr) != 1) return {};
  return std::string(reinterpret_cast<char*>(out), size);
}

}  // namespace

std::recursive_mutex& Lock() {
  static auto* lock = new std::recursive_mutex();
  return *lock;
}

CertImpl* FindCert(PCCERT_CONTEXT context) {
  auto found = context ? LiveCerts().find(context) : LiveCerts().end();
  if (found == LiveCerts().end()) {
    SetLastError(E_INVALIDARG);
    return nullptr;
  }
  return found->second;
}

StoreImpl* FindStore(HCERTSTORE store) {
  auto* impl = static_cast<StoreImpl*>(store);
  if (impl == nullptr || LiveStores().count(impl) == 0 || impl->handles <= 0) {
    SetLastError(E_INVALIDARG);
    return nullptr;
  }
  return impl;
}

CertImpl* NewCert(std::shared_ptr<const CertData> data) {
  auto* cert = new CertImpl();
  cert->data = std::move(data);
  cert->context.dwCertEncodingType = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;
  cert->context.pbCertEncoded = const_cast<BYTE*>(cert->data->der.data());
  cert->context.cbCertEncoded = static_cast<DWORD>(cert->data->der.size());
  cert->context.pCertInfo = const_cast<CERT_INFO*>(&cert->data->info);
  cert->context.hCertStore = nullptr;
  LiveCerts().emplace(&cert->context, cert);
  return cert;
}

void ReleaseCert(CertImpl* cert) {
  if (--cert->refs > 0) return;
  StoreImpl* store = cert->store;
  if (store == nullptr) {
    DestroyCert(cert);
    return;
  }
  MaybeDestroyStore(store);
}

void RegisterStore(StoreImpl* store) { LiveStores().insert(store); }

void MaybeDestroyStore(StoreImpl* store) {
  if (store->handles > 0) return;
  for (CertImpl* cert : store->certs) {
    if (cert->refs > 0) return;
  }
  for (CertImpl* cert : store->certs) DestroyCert(cert);
  LiveStores().erase(store);
  delete store;
}

std::string Sha1(const BYTE* data, size_t length) { return Digest(EVP_sha1(), data, length); }
std::string Md5(const BYTE* data, size_t length) { return Digest(EVP_md5(), data, length); }

}  // namespace capi::internal

using namespace capi::internal;

extern "C" {

PCCERT_CONTEXT CertCreateCertificateContext(DWORD dwCertEncodingType, const BYTE* pbCertEncoded,
                                            DWORD cbCertEncoded) {
  if ((dwCertEncodingType & X509_ASN_ENCODING) == 0) {
    SetLastError(E_INVALIDARG);
    return nullptr;
  }
  auto data = DecodeKeptCertificate(pbCertEncoded, cbCertEncoded);
  if (!data) return nullptr;
  std::lock_guard<std::recursive_mutex> guard(Lock());
  return &NewCert(std::move(data))->context;
}

PCCERT_CONTEXT CertDuplicateCertificateContext(PCCERT_CONTEXT pCertContext) {
  if (pCertContext == nullptr) return nullptr;
  std::lock_guard<std::recursive_mutex> guard(Lock());
  CertImpl* cert = FindCert(pCertContext);
  if (cert == nullptr) return nullptr;
  ++cert->refs;
  return pCertContext;
}

BOOL CertFreeCertificateContext(PCCERT_CONTEXT pCertContext) {
  if (pCertContext == nullptr) return TRUE;
  std::lock_guard<std::recursive_mutex> guard(Lock());
  CertImpl* cert = FindCert(pCertContext);
  if (cert == nullptr || cert->refs <= 0) {
    SetLastError(E_INVALIDARG);
    return FALSE;
  }
  ReleaseCert(cert);
  return TRUE;
}

}  // extern "C"
