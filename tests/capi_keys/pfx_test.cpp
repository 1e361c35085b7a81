// PFX export: openssl pkcs12 opens what we write with the password, its key
// matching the certificate; a key that is not exportable is refused.
#include <gtest/gtest.h>

#include "key_peers.h"
#include "platform/last_error.h"
#include "platform/win_errors.h"
#include "test_support.h"

using namespace keytest;
using testsupport::ShellQuote;

namespace {

// A memory store holding the identity's certificate with its key property.
HCERTSTORE ExportStore(const Identity& id, const std::u16string& container) {
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr);
  PCCERT_CONTEXT added = nullptr;
  EXPECT_TRUE(CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING,
                                               reinterpret_cast<const BYTE*>(id.certDer.data()),
                                               static_cast<DWORD>(id.certDer.size()), CERT_STORE_ADD_REPLACE_EXISTING,
                                               &added));
  std::u16string name = container;
  std::u16string provider = MS_DEF_PROV_W;
  CRYPT_KEY_PROV_INFO info{name.data(), provider.data(), PROV_RSA_FULL, 0, 0, nullptr, AT_KEYEXCHANGE};
  EXPECT_TRUE(CertSetCertificateContextProperty(added, CERT_KEY_PROV_INFO_PROP_ID, 0, &info));
  CertFreeCertificateContext(added);
  return store;
}

TEST(Pfx, OpensslOpensOurPfxAndItsKeyMatchesTheCertificate) {
  testsupport::ScopedHome home;
  testsupport::TempDir dir;
  Identity id;
  MakeIdentity(dir.path(), u"pfx-key", "Pfx Holder", id);
  HCERTSTORE store = ExportStore(id, u"pfx-key");
  CRYPT_DATA_BLOB pfx{0, nullptr};
  ASSERT_TRUE(PFXExportCertStoreEx(store, &pfx, u"pa55 wörd", nullptr, EXPORT_PRIVATE_KEYS));
  std::vector<BYTE> bytes(pfx.cbData);
  pfx.pbData = bytes.data();
  pfx.cbData = 10;
  EXPECT_FALSE(PFXExportCertStoreEx(store, &pfx, u"pa55 wörd", nullptr, EXPORT_PRIVATE_KEYS));
  EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
  pfx.cbData = static_cast<DWORD>(bytes.size());
  ASSERT_TRUE(PFXExportCertStoreEx(store, &pfx, u"pa55 wörd", nullptr, EXPORT_PRIVATE_KEYS));
  CertCloseStore(store, 0);
  testsupport::WriteFile(dir / "out.pfx", std::string(bytes.begin(), bytes.begin() + pfx.cbData));

  const std::string in = " -in " + ShellQuote(dir / "out.pfx") + " -passin " + ShellQuote("pass:pa55 wörd");
  Openssl("pkcs12" + in + " -nocerts -nodes -out " + ShellQuote(dir / "key.pem"));
  Openssl("pkcs12" + in + " -nokeys -out " + ShellQuote(dir / "cert.pem"));
  EXPECT_EQ(Openssl("rsa -in " + ShellQuote(dir / "key.pem") + " -noout -modulus"),
            Openssl("x509 -in " + ShellQuote(dir / "cert.pem") + " -noout -modulus"));
  EXPECT_EQ(Openssl("x509 -in " + ShellQuote(dir / "cert.pem") + " -noout -fingerprint"),
            Openssl("x509 -in " + ShellQuote(id.certPem) + " -noout -fingerprint"));
  EXPECT_FALSE(OpensslOk("pkcs12" + std::string(" -in ") + ShellQuote(dir / "out.pfx") +
                         " -passin pass:wrong -nodes -out /dev/null"));
}

TEST(Pfx, KeysThatAreNotExportableAreRefused) {
  testsupport::ScopedHome home;
  testsupport::TempDir dir;
  Identity id;
  MakeIdentity(dir.path(), u"pfx-locked", "Locked", id, false);
  HCERTSTORE store = ExportStore(id, u"pfx-locked");
  CRYPT_DATA_BLOB pfx{0, nullptr};
  EXPECT_FALSE(PFXExportCertStoreEx(store, &pfx, u"secret", nullptr, EXPORT_PRIVATE_KEYS));
  EXPECT_EQ(GetLastError(), NTE_BAD_KEY_STATE);
  // Without private keys the certificate alone goes out.
  EXPECT_TRUE(PFXExportCertStoreEx(store, &pfx, u"secret", nullptr, 0));
  CertCloseStore(store, 0);
}

// Every way an export ends: the contexts of the store it walked are let go,
// whichever certificate stopped it.
TEST(Pfx, ExportsHoldNoContextOfTheStoreWhateverStopsThem) {
  testsupport::ScopedHome home;
  testsupport::TempDir dir;
  Identity open, locked;
  MakeIdentity(dir.path(), u"pfx-open", "Open", open);
  MakeIdentity(dir.path(), u"pfx-shut", "Shut", locked, false);
  struct Case {
    const char* name;
    const Identity& id;
    const char16_t* container;  // the key property's container; none when null
    DWORD flags;
    DWORD error;  // 0: the export succeeds
  } const cases[] = {
      {"exported with its key", open, u"pfx-open", EXPORT_PRIVATE_KEYS, 0},
      {"a key that may not leave", locked, u"pfx-shut", EXPORT_PRIVATE_KEYS, NTE_BAD_KEY_STATE},
      {"another certificate's key", locked, u"pfx-open", EXPORT_PRIVATE_KEYS, NTE_BAD_PUBLIC_KEY},
      {"a container that does not exist", open, u"pfx-none", EXPORT_PRIVATE_KEYS, NTE_BAD_KEYSET},
      {"no key where one must be reported", open, nullptr, EXPORT_PRIVATE_KEYS | REPORT_NO_PRIVATE_KEY,
       CRYPT_E_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HCERTSTORE store = c.container != nullptr
                           ? ExportStore(c.id, c.container)
                           : CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr);
    if (c.container == nullptr) {
      ASSERT_TRUE(CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING,
                                                   reinterpret_cast<const BYTE*>(c.id.certDer.data()),
                                                   static_cast<DWORD>(c.id.certDer.size()), CERT_STORE_ADD_NEW,
                                                   nullptr));
    }
    CRYPT_DATA_BLOB pfx{0, nullptr};
    const BOOL ok = PFXExportCertStoreEx(store, &pfx, u"secret", nullptr, c.flags);
    EXPECT_EQ(ok != FALSE, c.error == 0);
    if (c.error != 0) {
      EXPECT_EQ(GetLastError(), c.error);
    }
    EXPECT_TRUE(CertCloseStore(store, CERT_CLOSE_STORE_CHECK_FLAG)) << "a context of the store is still held";
  }
}

}  // namespace
