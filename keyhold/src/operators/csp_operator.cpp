#include "operators/csp_operator.h"

#include "bstr_text.h"
#include "cert_texts.h"
#include "container_names.h"
#include "operators/csp_fail.h"
#include "operators/csp_handles.h"
#include "platform/last_error.h"

namespace keyhold {

void CSPOperator::setCertStore(BSTR name) {
  if (name == certStore_) return;
  BSTR copy = name ? SysAllocStringLen(name, SysStringLen(name)) : nullptr;
  if (name && !copy) return;  // out of memory: the old name stays
  SysFreeString(certStore_);
  certStore_ = copy;
}

std::u16string CSPOperator::storeName() const { return FromBstr(certStore_); }

int CSPOperator::getCountOfCert(int32_t& count) {
  certificates_.clear();
  count = 0;
  ProvHandle base;
  acquireBaseDefaultKeySet(base);
  StoreHandle store = openUserSystemStore(storeName(), base.get());
  if (!store) {
    lastResult_ = lastErrorCode();
    return cspFail(u"getCountOfCert", 1, u"CSPOperator", lastResult_);
  }
  PCCERT_CONTEXT cert = nullptr;
  while ((cert = CertEnumCertificatesInStore(store.get(), cert)) != nullptr) {
    std::optional<KeyProvInfo> info = certKeyProvInfo(cert);
    if (!info) continue;
    CspCertRecord record;
    record.provider = info->provider;
    record.container = info->container;
    record.subject = certSubjectText(cert);
    record.issuer = certIssuerText(cert);
    record.validFrom = certValidFromText(cert);
    record.validTo = certValidToText(cert);
    record.serial = certSerialText(cert);
    record.keySpec = certKeySpecText(cert);
    const char* oid = cert->pCertInfo->SignatureAlgorithm.pszObjId;
    if (oid) record.signatureAlgorithm.assign(oid, oid + std::char_traits<char>::length(oid));
    certificates_.push_back(std::move(record));
  }
  lastResult_ = 0;
  count = static_cast<int32_t>(certificates_.size());
  return 0;
}

int CSPOperator::getCertInfo(int32_t index, std::vector<std::u16string>& info) const {
  if (static_cast<uint32_t>(index) >= certificates_.size()) {
    return cspFail(u"getCertInfo", 0, kParamFail, 0);
  }
  const CspCertRecord& r = certificates_[static_cast<size_t>(index)];
  info = {r.provider, r.container, r.subject, r.issuer, r.validFrom, r.validTo, r.serial, r.keySpec};
  return 0;
}

int CSPOperator::listProvider(std::vector<std::u16string>& names) {
  for (DWORD index = 0;; ++index) {
    DWORD type = 0;
    DWORD size = 0;
    if (!CryptEnumProvidersW(index, nullptr, 0, &type, nullptr, &size)) {
      if (lastErrorIsNoMoreItems()) break;
      continue;
    }
    std::u16string name(size / sizeof(char16_t) + 1, u'\0');
    DWORD bytes = static_cast<DWORD>(name.size() * sizeof(char16_t));
    if (!CryptEnumProvidersW(index, nullptr, 0, &type, name.data(), &bytes)) {
      cspFailLast(u"CryptEnumProviders", 0, u"GetLastError");
      continue;
    }
    name.resize(std::char_traits<char16_t>::length(name.c_str()));
    names.push_back(std::move(name));
  }
  return 0;
}

int CSPOperator::setProvider(const OptText& name) {
  if (isEmptyText(name)) return cspFail(u"setProvider", 0, kParamFail, 0);
  provider_ = *name;
  return 0;
}

int CSPOperator::createContainer(const OptText& container) {
  if (isEmptyText(container)) return cspFail(u"createContainer", 0, kParamFail, 0);
  if (provider_.empty()) return cspFail(u"createContainer", 1, kNoProvider, 0);
  ProvHandle prov;
  if (int step = acquireOrCreateContainer(prov, *container, provider_); step != 0) {
    return cspFailLast(u"createContainer", step, u"CryptAcquireContext");
  }
  return 0;
}

int CSPOperator::deleteContainer(const OptText& container) {
  if (isEmptyText(container)) return cspFail(u"deleteContainer", 0, kParamFail, 0);
  if (provider_.empty()) return cspFail(u"deleteContainer", 1, kNoProvider, 0);
  HCRYPTPROV ignored = 0;
  if (!CryptAcquireContextW(&ignored, container->c_str(), provider_.c_str(), PROV_RSA_FULL,
                            CRYPT_DELETEKEYSET)) {
    return cspFailLast(u"deleteContainer", 2, u"CryptAcquireContext");
  }
  return 0;
}

int CSPOperator::delContainer(const OptText& provider, const OptText& container) {
  if (isEmptyText(provider) || isEmptyText(container)) {
    return cspFail(u"delContainer", 0, kParamFail, 0);
  }
  ProvHandle base;
  acquireBaseDefaultKeySet(base);
  StoreHandle store = openUserSystemStore(storeName(), base.get());
  if (!store) return cspFailLast(u"delContainer", 1, u"CertOpenStore");
  std::vector<CertContextPtr> doomed;
  PCCERT_CONTEXT cert = nullptr;
  while ((cert = CertEnumCertificatesInStore(store.get(), cert)) != nullptr) {
    std::optional<KeyProvInfo> info = certKeyProvInfo(cert);
    if (info && info->provider == *provider && info->container == *container) {
      doomed.emplace_back(CertDuplicateCertificateContext(cert));
    }
  }
  HCRYPTPROV ignored = 0;
  if (!CryptAcquireContextW(&ignored, container->c_str(), provider->c_str(), PROV_RSA_FULL,
                            CRYPT_DELETEKEYSET)) {
    return cspFailLast(u"delContainer", 2, u"CryptAcquireContext");
  }
  for (CertContextPtr& certificate : doomed) {
    // The call frees the context whatever it answers.
    if (!CertDeleteCertificateFromStore(certificate.release())) {
      return cspFailLast(u"delContainer", 3, u"CertDeleteCertificateFromStore");
    }
  }
  return 0;
}

int CSPOperator::genContainer(OptText& name) {
  if (provider_.empty()) return cspFail(u"genContainer", 0, kNoProvider, 0);
  name = std::u16string();
  std::u16string fresh = newContainerName();
  if (fresh.empty()) return cspFail(u"genContainer", 1, u"CoCreateGuid", resultCode(E_FAIL));
  ProvHandle prov;
  if (int step = acquireOrCreateContainer(prov, fresh, provider_); step != 0) {
    return cspFailLast(u"genContainer", step, u"CryptAcquireContext");
  }
  name = std::move(fresh);
  return 0;
}

}  // namespace keyhold
