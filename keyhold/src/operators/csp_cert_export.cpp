// RSA certificates of a container read back from the operator's store, and
// exported with their private keys as password-protected PFX, optionally
// saved into a file the user picks.
#include <unistd.h>

#include "base64.h"
#include "dn_text.h"
#include "operators/csp_fail.h"
#include "operators/csp_operator.h"
#include "platform/atomic_file.h"
#include "platform/code_page.h"
#include "platform/file_dialog.h"

namespace keyhold {
namespace {

constexpr int32_t kErrorOpenFailed = 110;  // ERROR_OPEN_FAILED

// Asks for a file and writes the PFX there, as a new file. 0 when saved or
// cancelled.
int SavePfx(std::u16string_view operation, const Bytes& pfx) {
  static constexpr char16_t kFilter[] = u"PFX 文件(*.pfx)\0*.pfx\0";
  char16_t file[256] = {};
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.lpstrFilter = kFilter;
  ofn.lpstrFile = file;
  ofn.nMaxFile = 256;
  ofn.lpstrDefExt = u"pfx";
  ofn.Flags = OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
  if (!GetSaveFileNameW(&ofn)) return 0;  // cancelled
  std::string path;
  if (!platform::Utf16ToMultiByte(CP_UTF8, file, path) || path.empty()) {
    return cspFail(operation, 5, u"Save PFX file", kErrorOpenFailed);
  }
  // A new file, created through the host's guard of chosen paths; a file
  // not written whole is removed.
  const int fd = platform::CreateChosenFile(path);
  if (fd < 0) return cspFail(operation, 5, u"Save PFX file", kErrorOpenFailed);
  const bool written = platform::WriteAll(fd, std::string_view(reinterpret_cast<const char*>(pfx.data()), pfx.size())) &&
                       fsync(fd) == 0;
  close(fd);
  if (!written) {
    unlink(path.c_str());
    return cspFail(operation, 5, u"Save PFX file", kErrorOpenFailed);
  }
  return 0;
}

}  // namespace

int CSPOperator::exportX509Cert(const OptText& container, bool signing, OptText& certificate) {
  const char16_t* operation = signing ? u"exportSignX509Cert" : u"exportEncX509Cert";
  if (isEmptyText(container)) return cspFail(operation, 0, kParamFail, 0);
  if (provider_.empty()) return cspFail(operation, 0, kNoProvider, 0);
  certificate = std::u16string();
  ProvHandle base;
  acquireBaseDefaultKeySet(base);
  StoreHandle store = openUserSystemStore(storeName(), base.get());
  if (!store) return cspFailLast(operation, 1, u"CertOpenStore");
  const std::u16string wanted = signing ? u"AT_SIGNATURE" : u"AT_KEYEXCHANGE";
  PCCERT_CONTEXT cert = nullptr;
  while ((cert = CertEnumCertificatesInStore(store.get(), cert)) != nullptr) {
    std::optional<KeyProvInfo> info = certKeyProvInfo(cert);
    if (info && info->provider == provider_ && info->container == *container && certKeySpecText(cert) == wanted) {
      const CertContextPtr found(cert);
      certificate = encodeWideBase64(encodeCertificate(found.get()));
      return 0;
    }
  }
  return cspFail(operation, 2, u"Have no cert to match", 0);
}

int CSPOperator::exportContainerPfxCert(const OptText& container, bool signing, const OptText& password,
                                        bool saveAs, OptText& pfx) {
  constexpr char16_t kOperation[] = u"exportContainerPfxCert";
  if (isEmptyText(container) || isEmptyText(password)) return cspFail(kOperation, 0, kParamFail, 0);
  pfx = std::u16string();
  OptText text;
  if (exportX509Cert(container, signing, text) != 0) return 1;
  std::optional<Bytes> der = decodeWideBase64(*text);
  if (!der || der->empty()) return cspFail(kOperation, 0, kBadBase64, 0);

  ProvHandle base;
  acquireBaseDefaultKeySet(base);
  StoreHandle store(CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr));
  if (!store) {
    CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_DELETE_FLAG, nullptr);
    store.reset(CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr));
  }
  if (!store) return cspFailLast(kOperation, 1, u"CertOpenStore");
  CertContextPtr added;
  if (!CertAddEncodedCertificateToStore(store.get(), X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, der->data(),
                                        static_cast<DWORD>(der->size()), CERT_STORE_ADD_REPLACE_EXISTING,
                                        added.out())) {
    return cspFailLast(kOperation, 2, u"CertAddEncodedCertificateToStore");
  }
  if (!setCertKeyProvInfo(added.get(), *container, provider_, signing ? AT_SIGNATURE : AT_KEYEXCHANGE)) {
    return cspFailLast(kOperation, 3, u"CertSetCertificateContextProperty");
  }
  CRYPT_DATA_BLOB blob{};
  if (!PFXExportCertStoreEx(store.get(), &blob, password->c_str(), nullptr, EXPORT_PRIVATE_KEYS)) {
    return cspFailLast(kOperation, 4, u"PFXExportCertStoreEx");
  }
  Bytes bytes(blob.cbData);
  blob.pbData = bytes.data();
  if (!PFXExportCertStoreEx(store.get(), &blob, password->c_str(), nullptr, EXPORT_PRIVATE_KEYS)) {
    return cspFailLast(kOperation, 4, u"PFXExportCertStoreEx");
  }
  bytes.resize(blob.cbData);
  if (saveAs && SavePfx(kOperation, bytes) != 0) return 1;
  pfx = encodeWideBase64(bytes);
  return 0;
}

int CSPOperator::exportPfxCert(const OptText& issuer, const OptText& serial, const OptText& password, bool saveAs,
                               OptText& pfx) {
  constexpr char16_t kOperation[] = u"exportPfxCert";
  if (isEmptyText(issuer) || isEmptyText(serial) || isEmptyText(password)) {
    return cspFail(kOperation, 0, kParamFail, 0);
  }
  ProvHandle base;
  acquireBaseDefaultKeySet(base);
  StoreHandle store = openUserSystemStore(storeName(), base.get());
  if (!store) return cspFailLast(kOperation, 1, u"CertOpenStore");
  const std::u16string wantedSerial = removeBlanks(*serial);
  std::optional<KeyProvInfo> found;
  bool signing = false;
  PCCERT_CONTEXT cert = nullptr;
  while ((cert = CertEnumCertificatesInStore(store.get(), cert)) != nullptr) {
    std::optional<KeyProvInfo> info = certKeyProvInfo(cert);
    if (info && compareDistinguishedNames(certIssuerText(cert), *issuer) == 0 &&
        equalIgnoringCase(removeBlanks(certSerialText(cert)), wantedSerial) == 0) {
      const CertContextPtr matched(cert);
      found = std::move(info);
      signing = certKeySpecText(matched.get()) == u"AT_SIGNATURE";
      break;
    }
  }
  store.reset();
  if (!found) return cspFail(kOperation, 2, u"Have no cert to be matched!", 0);
  return exportContainerPfxCert(found->container, signing, password, saveAs, pfx);
}

}  // namespace keyhold
