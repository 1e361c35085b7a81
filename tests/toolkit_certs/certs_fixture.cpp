#include "certs_fixture.h"

#include "platform/known_folders.h"
#include "platform/last_error.h"
#include "platform/registry.h"
#include "toolkit/base64.h"

namespace certtest {
namespace {

Pki* Build(bool sm2) {
  auto* pki = new Pki();
  pki->sm2 = sm2;
  pki->dir = std::make_unique<testsupport::TempDir>();
  auto& dir = *pki->dir;
  pki->root = std::make_unique<capitest::OpensslCa>(dir / "root", "/CN=Toolkit Root/O=Corvane Test", sm2);
  pki->stranger = std::make_unique<capitest::OpensslCa>(dir / "stranger", "/CN=Unknown CA", sm2);
  capitest::OpensslCa::Issue issue;
  issue.sm2 = sm2;
  issue.subject = "/C=CN/O=Corvane Test/CN=Good Signer";
  pki->leaves["good"] = pki->root->IssueCert("good", issue);
  issue.subject = "/CN=Revoked Signer";
  pki->leaves["revoked"] = pki->root->IssueCert("revoked", issue);
  issue.subject = "/CN=Stranger Signer";
  pki->leaves["unknown"] = pki->stranger->IssueCert("unknown", issue);
  issue.subject = "/CN=Expired Signer";
  issue.startDate = "20200101000000Z";
  issue.endDate = "20210101000000Z";
  pki->leaves["expired"] = pki->root->IssueCert("expired", issue);
  pki->root->Revoke(pki->leaves["revoked"]);
  pki->root->WriteCrl(dir / "root.crl");
  return pki;
}

}  // namespace

std::string Pki::Key(const std::string& leaf) const {
  std::string pem = leaves.at(leaf);
  return pem.substr(0, pem.size() - 4) + ".key";
}

// Kept to the end of the program, then removed with its folder.
const Pki& RsaPki() {
  static const std::unique_ptr<Pki> pki(Build(false));
  return *pki;
}

const Pki& Sm2Pki() {
  static const std::unique_ptr<Pki> pki(Build(true));
  return *pki;
}

void Install(const Pki& pki) {
  ASSERT_TRUE(platform::Registry::SetDword(platform::RegistryHive::CurrentUser, "Software\\Corvane\\CertStore",
                                           "AllowRootStoreAdd", 1));
  HCERTSTORE store = CertOpenSystemStoreW(0, u"ROOT");
  ASSERT_TRUE(store);
  const std::string der = pki.RootDer();
  ASSERT_TRUE(CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, Bytes(der), static_cast<DWORD>(der.size()),
                                               CERT_STORE_ADD_USE_EXISTING, nullptr))
      << std::hex << GetLastError();
  CertCloseStore(store, 0);
  const std::string crlDir = platform::LocalAppDataDir() + "/capi/crl";
  ASSERT_TRUE(platform::EnsurePrivateDir(crlDir));
  testsupport::WriteFile(crlDir + "/root.crl", testsupport::ReadFile(*pki.dir / "root.crl"));
}

std::string Base64(const std::string& bytes) {
  return toolkit::EncodeBase64(View(bytes), false);
}

capitest::CertPtr Context(const std::string& der) {
  return capitest::CertPtr(CertCreateCertificateContext(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, Bytes(der),
                                                        static_cast<DWORD>(der.size())));
}

}  // namespace certtest
