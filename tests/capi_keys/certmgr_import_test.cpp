// corvane-certmgr imports a PKCS#12 file into a container and a store in one
// step: the certificate's key then signs through CryptoAPI, and an
// exportable import comes back out as a PFX that openssl opens.
#include <gtest/gtest.h>

#include "key_peers.h"
#include "platform/last_error.h"
#include "platform/win_errors.h"
#include "test_support.h"

using namespace keytest;
using testsupport::ShellQuote;

namespace {

testsupport::CommandResult Certmgr(const std::string& arguments) {
  return testsupport::RunCommand(ShellQuote(testsupport::BinDir() + "/corvane-certmgr") + " " + arguments, {}, true);
}

PCCERT_CONTEXT FindInMy(const std::string& der, HCERTSTORE& store) {
  store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, u"MY");
  PCCERT_CONTEXT cert = nullptr;
  while ((cert = CertEnumCertificatesInStore(store, cert)) != nullptr) {
    if (std::string(cert->pbCertEncoded, cert->pbCertEncoded + cert->cbCertEncoded) == der) return cert;
  }
  return nullptr;
}

// The key comes in a shrouded bag (encrypted with the password) or, with
// `-keypbe NONE`, in a plain one; either way it is stored as the key of its
// certificate.
TEST(CertmgrImport, Pkcs12GoesIntoAContainerAndTheStore) {
  const struct {
    const char* bag;
    const char* options;
  } cases[] = {{"shrouded", ""}, {"plain", " -keypbe NONE"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bag);
    testsupport::ScopedHome home;
    testsupport::TempDir dir;
    Openssl("req -x509 -newkey rsa:2048 -nodes -keyout " + ShellQuote(dir / "k.pem") + " -subj /CN=Imported -out " +
            ShellQuote(dir / "c.pem"));
    Openssl("pkcs12 -export" + std::string(c.options) + " -inkey " + ShellQuote(dir / "k.pem") + " -in " +
            ShellQuote(dir / "c.pem") + " -out " + ShellQuote(dir / "u.p12") + " -passout pass:pw1");
    Openssl("x509 -in " + ShellQuote(dir / "c.pem") + " -outform DER -out " + ShellQuote(dir / "c.der"));
    testsupport::WriteFile(dir / "pw", "pw1\n");
    auto result = Certmgr("import --exportable --password-file " + ShellQuote(dir / "pw") + " " +
                          ShellQuote(dir / "u.p12"));
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("private key stored"), std::string::npos) << result.output;

    HCERTSTORE store = nullptr;
    PCCERT_CONTEXT cert = FindInMy(testsupport::ReadFile(dir / "c.der"), store);
    ASSERT_NE(cert, nullptr);
    HCRYPTPROV prov = 0;
    DWORD keySpec = 0;
    BOOL callerFrees = FALSE;
    ASSERT_TRUE(CryptAcquireCertificatePrivateKey(cert, CRYPT_ACQUIRE_COMPARE_KEY_FLAG, nullptr, &prov, &keySpec,
                                                  &callerFrees))
        << std::hex << GetLastError();
    EXPECT_EQ(keySpec, static_cast<DWORD>(AT_SIGNATURE));
    EXPECT_TRUE(callerFrees);

    // The stored key signs; openssl checks it with the certificate.
    HCRYPTHASH hash = 0;
    ASSERT_TRUE(CryptCreateHash(prov, CALG_SHA1, 0, 0, &hash));
    const std::string data = "imported key signs";
    testsupport::WriteFile(dir / "data", data);
    ASSERT_TRUE(CryptHashData(hash, reinterpret_cast<const BYTE*>(data.data()), static_cast<DWORD>(data.size()), 0));
    DWORD size = 0;
    ASSERT_TRUE(CryptSignHashA(hash, keySpec, nullptr, 0, nullptr, &size));
    std::vector<BYTE> signature(size);
    ASSERT_TRUE(CryptSignHashA(hash, keySpec, nullptr, 0, signature.data(), &size));
    CryptDestroyHash(hash);
    CryptReleaseContext(prov, 0);
    testsupport::WriteFile(dir / "sig", Reversed(Bytes(signature)));
    Openssl("x509 -in " + ShellQuote(dir / "c.pem") + " -pubkey -noout -out " + ShellQuote(dir / "pub.pem"));
    EXPECT_TRUE(OpensslOk("dgst -sha1 -verify " + ShellQuote(dir / "pub.pem") + " -signature " +
                          ShellQuote(dir / "sig") + " " + ShellQuote(dir / "data")));

    // Exportable: it comes back out as a PFX.
    HCERTSTORE memory = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr);
    ASSERT_TRUE(CertAddCertificateContextToStore(memory, cert, CERT_STORE_ADD_ALWAYS, nullptr));
    CRYPT_DATA_BLOB pfx{0, nullptr};
    ASSERT_TRUE(PFXExportCertStoreEx(memory, &pfx, u"pw2", nullptr, EXPORT_PRIVATE_KEYS)) << std::hex << GetLastError();
    std::vector<BYTE> bytes(pfx.cbData);
    pfx.pbData = bytes.data();
    ASSERT_TRUE(PFXExportCertStoreEx(memory, &pfx, u"pw2", nullptr, EXPORT_PRIVATE_KEYS));
    testsupport::WriteFile(dir / "back.p12", std::string(bytes.begin(), bytes.begin() + pfx.cbData));
    Openssl("pkcs12 -in " + ShellQuote(dir / "back.p12") + " -passin pass:pw2 -nocerts -nodes -out " +
            ShellQuote(dir / "back.key"));
    EXPECT_EQ(Openssl("rsa -in " + ShellQuote(dir / "back.key") + " -noout -modulus"),
              Openssl("rsa -in " + ShellQuote(dir / "k.pem") + " -noout -modulus"));
    CertCloseStore(memory, 0);
    CertFreeCertificateContext(cert);
    CertCloseStore(store, 0);
  }
}

TEST(CertmgrImport, WithoutExportableTheKeyStaysInside) {
  testsupport::ScopedHome home;
  testsupport::TempDir dir;
  Openssl("req -x509 -newkey rsa:2048 -nodes -keyout " + ShellQuote(dir / "k.pem") + " -subj /CN=Kept -out " +
          ShellQuote(dir / "c.pem"));
  Openssl("x509 -in " + ShellQuote(dir / "c.pem") + " -outform DER -out " + ShellQuote(dir / "c.der"));
  auto result = Certmgr("import --container kept --key-spec exchange --key " + ShellQuote(dir / "k.pem") + " " +
                        ShellQuote(dir / "c.pem"));
  ASSERT_EQ(result.exitCode, 0) << result.output;
  HCRYPTPROV prov = 0;
  ASSERT_TRUE(CryptAcquireContextW(&prov, u"kept", MS_DEF_PROV_W, PROV_RSA_FULL, 0));
  HCRYPTKEY key = 0;
  ASSERT_TRUE(CryptGetUserKey(prov, AT_KEYEXCHANGE, &key));
  DWORD size = 0;
  EXPECT_FALSE(CryptExportKey(key, 0, PRIVATEKEYBLOB, 0, nullptr, &size));
  EXPECT_EQ(GetLastError(), NTE_BAD_KEY_STATE);
  CryptDestroyKey(key);
  CryptReleaseContext(prov, 0);
  // An RSA key does not go into the SM2 CSP.
  result = Certmgr("import --store other --provider " + ShellQuote("SM2 Soft CSP") + " --key " +
                   ShellQuote(dir / "k.pem") + " " + ShellQuote(dir / "c.pem"));
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.output.find("0x80090008"), std::string::npos) << result.output;
}

void MakeSelfSigned(const testsupport::TempDir& dir, const std::string& name) {
  Openssl("req -x509 -newkey rsa:2048 -nodes -keyout " + ShellQuote(dir / (name + ".key")) + " -subj /CN=" + name +
          " -out " + ShellQuote(dir / (name + ".pem")));
}

// Signs "data" with CryptSignMessage as the certificate's holder would.
bool SignWith(PCCERT_CONTEXT cert, DWORD& error) {
  CRYPT_SIGN_MESSAGE_PARA para{};
  para.cbSize = sizeof para;
  para.dwMsgEncodingType = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;
  para.pSigningCert = cert;
  para.HashAlgorithm.pszObjId = const_cast<char*>(szOID_OIWSEC_sha1);
  const BYTE data[] = {'d', 'a', 't', 'a'};
  const BYTE* blocks[] = {data};
  DWORD sizes[] = {sizeof data};
  DWORD size = 0;
  BOOL ok = CryptSignMessage(&para, TRUE, 1, blocks, sizes, nullptr, &size);
  error = ok ? 0 : GetLastError();
  return ok;
}

// A named container that holds another key is not taken over, and a
// certificate whose container holds another key does not sign.
TEST(CertmgrImport, ContainerWithAnotherKeyIsRefused) {
  testsupport::ScopedHome home;
  testsupport::TempDir dir;
  MakeSelfSigned(dir, "first");
  MakeSelfSigned(dir, "second");
  ASSERT_EQ(Certmgr("import --container box --key " + ShellQuote(dir / "first.key") + " " +
                    ShellQuote(dir / "first.pem")).exitCode, 0);
  auto refused = Certmgr("import --container box --key " + ShellQuote(dir / "second.key") + " " +
                         ShellQuote(dir / "second.pem"));
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.output.find("the container box holds another key"), std::string::npos) << refused.output;
  // A certificate alone may name only a container that holds its key.
  refused = Certmgr("import --container box " + ShellQuote(dir / "second.pem"));
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.output.find("holds another key"), std::string::npos) << refused.output;
  EXPECT_EQ(Certmgr("import --container box " + ShellQuote(dir / "first.pem")).exitCode, 0);

  Openssl("x509 -in " + ShellQuote(dir / "first.pem") + " -outform DER -out " + ShellQuote(dir / "first.der"));
  Openssl("x509 -in " + ShellQuote(dir / "second.pem") + " -outform DER -out " + ShellQuote(dir / "second.der"));
  HCERTSTORE store = nullptr;
  PCCERT_CONTEXT first = FindInMy(testsupport::ReadFile(dir / "first.der"), store);
  ASSERT_NE(first, nullptr);
  DWORD error = 0;
  EXPECT_TRUE(SignWith(first, error)) << std::hex << error;  // the first key is still there
  CertFreeCertificateContext(first);
  CertCloseStore(store, 0);

  // The second certificate pointed at the first key by hand (as an older import left it).
  const std::string der = testsupport::ReadFile(dir / "second.der");
  PCCERT_CONTEXT second = CertCreateCertificateContext(X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                                       static_cast<DWORD>(der.size()));
  std::u16string container = u"box", provider = u"Microsoft Enhanced Cryptographic Provider v1.0";
  CRYPT_KEY_PROV_INFO info{container.data(), provider.data(), PROV_RSA_FULL, 0, 0, nullptr, AT_SIGNATURE};
  ASSERT_TRUE(CertSetCertificateContextProperty(second, CERT_KEY_PROV_INFO_PROP_ID, 0, &info));
  EXPECT_FALSE(SignWith(second, error));
  EXPECT_EQ(error, NTE_BAD_PUBLIC_KEY);
  CertFreeCertificateContext(second);
}

// A failure while writing takes back the chain certificates and the
// certificate already added.
TEST(CertmgrImport, FailedImportLeavesNothingBehind) {
  testsupport::ScopedHome home;
  testsupport::TempDir dir;
  MakeSelfSigned(dir, "ca");
  Openssl("req -newkey rsa:2048 -nodes -keyout " + ShellQuote(dir / "user.key") + " -subj /CN=User -out " +
          ShellQuote(dir / "user.csr"));
  Openssl("x509 -req -in " + ShellQuote(dir / "user.csr") + " -CA " + ShellQuote(dir / "ca.pem") + " -CAkey " +
          ShellQuote(dir / "ca.key") + " -CAcreateserial -out " + ShellQuote(dir / "user.pem"));
  Openssl("pkcs12 -export -inkey " + ShellQuote(dir / "user.key") + " -in " + ShellQuote(dir / "user.pem") +
          " -certfile " + ShellQuote(dir / "ca.pem") + " -passout pass:pw -out " + ShellQuote(dir / "user.p12"));
  // A file where the key folder belongs: storing the key fails after the certificates went in.
  const std::string keys = home.path() + "/.local/share/corvane/capi/keys";
  ASSERT_EQ(testsupport::RunCommand("mkdir -p " + ShellQuote(keys) + " && touch " + ShellQuote(keys + "/rsa")).exitCode,
            0);
  testsupport::WriteFile(dir / "pw", "pw\n");
  auto result = Certmgr("import --trust-root --password-file " + ShellQuote(dir / "pw") + " " +
                        ShellQuote(dir / "user.p12"));
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.output.find("cannot store the private key"), std::string::npos) << result.output;
  for (const char* store : {"MY", "CA", "ROOT"}) {
    EXPECT_EQ(Certmgr(std::string("list --store ") + store).output, std::string("the store ") + store + " is empty\n")
        << store;
  }
  std::remove((keys + "/rsa").c_str());
  result = Certmgr("import --trust-root --password-file " + ShellQuote(dir / "pw") + " " + ShellQuote(dir / "user.p12"));
  EXPECT_EQ(result.exitCode, 0) << result.output;
}

// Older PKCS#12 files (RC2-40 certificate bags) open; a failure says why.
TEST(CertmgrImport, Pkcs12FailuresInWords) {
  testsupport::ScopedHome home;
  testsupport::TempDir dir;
  MakeSelfSigned(dir, "old");
  testsupport::WriteFile(dir / "pw", "pw\n");
  Openssl("pkcs12 -export -legacy -inkey " + ShellQuote(dir / "old.key") + " -in " + ShellQuote(dir / "old.pem") +
          " -passout pass:pw -out " + ShellQuote(dir / "legacy.p12"));
  auto result = Certmgr("import --password-file " + ShellQuote(dir / "pw") + " " + ShellQuote(dir / "legacy.p12"));
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_NE(result.output.find("private key stored"), std::string::npos) << result.output;

  testsupport::WriteFile(dir / "bad", "wrong\n");
  result = Certmgr("import --password-file " + ShellQuote(dir / "bad") + " " + ShellQuote(dir / "legacy.p12"));
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.output.find("wrong password"), std::string::npos) << result.output;

  // A cipher nobody knows: the certificate bag's algorithm renamed (no MAC to break).
  Openssl("pkcs12 -export -legacy -nomac -certpbe PBE-SHA1-RC2-40 -inkey " + ShellQuote(dir / "old.key") + " -in " +
          ShellQuote(dir / "old.pem") + " -passout pass:pw -out " + ShellQuote(dir / "odd.p12"));
  std::string bytes = testsupport::ReadFile(dir / "odd.p12");
  const std::string rc2Oid("\x2A\x86\x48\x86\xF7\x0D\x01\x0C\x01\x06", 10);  // pbeWithSHAAnd40BitRC2-CBC
  const size_t at = bytes.find(rc2Oid);
  ASSERT_NE(at, std::string::npos);
  bytes[at + 9] = '\x7F';
  testsupport::WriteFile(dir / "odd.p12", bytes);
  result = Certmgr("import --password-file " + ShellQuote(dir / "pw") + " " + ShellQuote(dir / "odd.p12"));
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.output.find("unsupported algorithm (1.2.840.113549.1.12.1.127)"), std::string::npos)
      << result.output;
}

}  // namespace
