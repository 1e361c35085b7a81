// PKCS#7 messages against openssl smime and cms: what we sign they verify
// (attached and detached), what they sign (with and without attributes) we
// verify; envelopes both ways for every content-encryption algorithm, and
// signed envelopes both ways.
#include <gtest/gtest.h>

#include <functional>

#include "key_peers.h"
#include "platform/last_error.h"
#include "platform/win_errors.h"
#include "test_support.h"

using namespace keytest;
using testsupport::ShellQuote;

namespace {

constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;

std::string SignMessage(PCCERT_CONTEXT signer, const std::string& data, bool detached,
                        const char* digestOid = szOID_NIST_sha256) {
  CRYPT_SIGN_MESSAGE_PARA para{};
  para.cbSize = sizeof para;
  para.dwMsgEncodingType = kEncoding;
  para.pSigningCert = signer;
  para.HashAlgorithm.pszObjId = const_cast<LPSTR>(digestOid);
  para.cMsgCert = 1;
  para.rgpMsgCert = &signer;
  const BYTE* blocks[] = {reinterpret_cast<const BYTE*>(data.data())};
  DWORD sizes[] = {static_cast<DWORD>(data.size())};
  DWORD size = 0;
  if (!CryptSignMessage(&para, detached, 1, blocks, sizes, nullptr, &size)) return {};
  std::vector<BYTE> out(size);
  if (!CryptSignMessage(&para, detached, 1, blocks, sizes, out.data(), &size)) return {};
  out.resize(size);
  return Bytes(out);
}

CRYPT_VERIFY_MESSAGE_PARA VerifyPara() {
  CRYPT_VERIFY_MESSAGE_PARA para{};
  para.cbSize = sizeof para;
  para.dwMsgAndCertEncodingType = kEncoding;
  return para;
}

// Verifies an attached package on the signer at `index`; returns its
// content, or "<error>".
std::string VerifyAttached(const std::string& package, std::string* signerDer = nullptr, DWORD index = 0) {
  auto para = VerifyPara();
  DWORD size = 0;
  const auto* blob = reinterpret_cast<const BYTE*>(package.data());
  if (!CryptVerifyMessageSignature(&para, index, blob, static_cast<DWORD>(package.size()), nullptr, &size, nullptr)) {
    return "<error>";
  }
  std::vector<BYTE> content(size);
  PCCERT_CONTEXT signer = nullptr;
  if (!CryptVerifyMessageSignature(&para, index, blob, static_cast<DWORD>(package.size()), content.data(), &size,
                                   &signer)) {
    return "<error>";
  }
  if (signerDer != nullptr && signer != nullptr) {
    *signerDer = std::string(signer->pbCertEncoded, signer->pbCertEncoded + signer->cbCertEncoded);
  }
  CertFreeCertificateContext(signer);
  return std::string(content.begin(), content.begin() + size);
}

BOOL VerifyDetached(const std::string& package, const std::string& data) {
  auto para = VerifyPara();
  const BYTE* blocks[] = {reinterpret_cast<const BYTE*>(data.data())};
  DWORD sizes[] = {static_cast<DWORD>(data.size())};
  PCCERT_CONTEXT signer = nullptr;
  const BOOL ok = CryptVerifyDetachedMessageSignature(&para, 0, reinterpret_cast<const BYTE*>(package.data()),
                                                      static_cast<DWORD>(package.size()), 1, blocks, sizes, &signer);
  if (signer != nullptr) CertFreeCertificateContext(signer);
  return ok;
}

std::string Encrypt(PCCERT_CONTEXT recipient, const std::string& data, const char* oid) {
  CRYPT_ENCRYPT_MESSAGE_PARA para{};
  para.cbSize = sizeof para;
  para.dwMsgEncodingType = kEncoding;
  para.ContentEncryptionAlgorithm.pszObjId = const_cast<LPSTR>(oid);
  DWORD size = 0;
  const auto* in = reinterpret_cast<const BYTE*>(data.data());
  if (!CryptEncryptMessage(&para, 1, &recipient, in, static_cast<DWORD>(data.size()), nullptr, &size)) return {};
  std::vector<BYTE> out(size);
  if (!CryptEncryptMessage(&para, 1, &recipient, in, static_cast<DWORD>(data.size()), out.data(), &size)) return {};
  out.resize(size);
  return Bytes(out);
}

// Opens an envelope with the MY store; "<error>" on failure.
std::string Decrypt(const std::string& envelope, bool andVerify = false) {
  HCERTSTORE my = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, u"MY");
  CRYPT_DECRYPT_MESSAGE_PARA para{sizeof(CRYPT_DECRYPT_MESSAGE_PARA), kEncoding, 1, &my};
  auto verify = VerifyPara();
  const auto* blob = reinterpret_cast<const BYTE*>(envelope.data());
  const DWORD blobSize = static_cast<DWORD>(envelope.size());
  DWORD size = 0;
  PCCERT_CONTEXT recipient = nullptr;
  PCCERT_CONTEXT signer = nullptr;
  BOOL ok = andVerify ? CryptDecryptAndVerifyMessageSignature(&para, &verify, 0, blob, blobSize, nullptr, &size,
                                                              nullptr, nullptr)
                      : CryptDecryptMessage(&para, blob, blobSize, nullptr, &size, nullptr);
  std::vector<BYTE> out(size + 1);
  if (ok) {
    ok = andVerify ? CryptDecryptAndVerifyMessageSignature(&para, &verify, 0, blob, blobSize, out.data(), &size,
                                                           &recipient, &signer)
                   : CryptDecryptMessage(&para, blob, blobSize, out.data(), &size, &recipient);
  }
  const DWORD error = GetLastError();
  if (ok) {
    EXPECT_NE(recipient, nullptr);
    EXPECT_EQ(andVerify, signer != nullptr);
  }
  CertFreeCertificateContext(recipient);
  CertFreeCertificateContext(signer);
  CertCloseStore(my, 0);
  SetLastError(error);
  return ok ? std::string(out.begin(), out.begin() + size) : "<error>";
}

std::string RandomText(size_t length) {
  std::string text(length, '\0');
  for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>((i * 131 + 7) % 251);
  return text;
}

class Messages : public ::testing::Test {
 protected:
  void SetUp() override { MakeIdentity(dir_.path(), u"msg-signer", "Signer", id_); }
  testsupport::ScopedHome home_;
  testsupport::TempDir dir_;
  Identity id_;
};

TEST_F(Messages, OurSignaturesVerifyWithOpensslSmimeAndCms) {
  const std::string data = std::string("signed\0bytes\r\n", 14);
  testsupport::WriteFile(dir_ / "data", data);
  for (bool detached : {false, true}) {
    SCOPED_TRACE(detached);
    const std::string package = SignMessage(id_.context, data, detached);
    ASSERT_FALSE(package.empty()) << std::hex << GetLastError();
    testsupport::WriteFile(dir_ / "p7", package);
    const std::string content = detached ? " -content " + ShellQuote(dir_ / "data") : "";
    const std::string common = " -inform DER -in " + ShellQuote(dir_ / "p7") + " -binary -CAfile " +
                               ShellQuote(id_.certPem) + content + " -out " + ShellQuote(dir_ / "out");
    EXPECT_TRUE(OpensslOk("smime -verify" + common));
    EXPECT_EQ(testsupport::ReadFile(dir_ / "out"), data);
    EXPECT_TRUE(OpensslOk("cms -verify" + common));
    EXPECT_EQ(testsupport::ReadFile(dir_ / "out"), data);
    // No signed attributes, NULL digest parameters.
    const std::string dump = Openssl("cms -cmsout -print -inform DER -in " + ShellQuote(dir_ / "p7"));
    EXPECT_NE(dump.find("signedAttrs:\n          <ABSENT>"), std::string::npos) << dump;
    if (detached) {
      EXPECT_TRUE(VerifyDetached(package, data));
    } else {
      EXPECT_EQ(VerifyAttached(package), data);
    }
  }
  std::string signerDer;
  EXPECT_EQ(VerifyAttached(SignMessage(id_.context, data, false), &signerDer), data);
  EXPECT_EQ(signerDer, id_.certDer);
}

// Content in several blocks is signed as their whole; an attached package's
// content may be written over the package itself.
TEST_F(Messages, BlocksAreSignedWholeAndContentMayReplaceItsPackage) {
  const std::string data = "first block, second block";
  CRYPT_SIGN_MESSAGE_PARA para{};
  para.cbSize = sizeof para;
  para.dwMsgEncodingType = kEncoding;
  para.pSigningCert = id_.context;
  para.HashAlgorithm.pszObjId = const_cast<LPSTR>(szOID_NIST_sha256);
  para.cMsgCert = 1;
  para.rgpMsgCert = &id_.context;
  const BYTE* blocks[] = {reinterpret_cast<const BYTE*>(data.data()), reinterpret_cast<const BYTE*>(data.data() + 12)};
  DWORD sizes[] = {12, static_cast<DWORD>(data.size() - 12)};
  DWORD size = 0;
  ASSERT_TRUE(CryptSignMessage(&para, FALSE, 2, blocks, sizes, nullptr, &size));
  std::vector<BYTE> package(size);
  ASSERT_TRUE(CryptSignMessage(&para, FALSE, 2, blocks, sizes, package.data(), &size));
  package.resize(size);
  testsupport::WriteFile(dir_ / "p7", Bytes(package));
  EXPECT_TRUE(OpensslOk("cms -verify -binary -inform DER -in " + ShellQuote(dir_ / "p7") + " -CAfile " +
                        ShellQuote(id_.certPem) + " -out " + ShellQuote(dir_ / "out")));
  EXPECT_EQ(testsupport::ReadFile(dir_ / "out"), data);

  auto verify = VerifyPara();
  PCCERT_CONTEXT signer = nullptr;
  ASSERT_TRUE(CryptVerifyMessageSignature(&verify, 0, package.data(), size, package.data(), &size, &signer));
  EXPECT_EQ(std::string(package.begin(), package.begin() + size), data);
  ASSERT_NE(signer, nullptr);
  EXPECT_EQ(std::string(signer->pbCertEncoded, signer->pbCertEncoded + signer->cbCertEncoded), id_.certDer);
  CertFreeCertificateContext(signer);
}

TEST_F(Messages, OpensslPackagesVerifyThroughOursAndDamageIsCaught) {
  const std::string data = "their content";
  testsupport::WriteFile(dir_ / "data", data);
  const std::string signer = " -signer " + ShellQuote(id_.certPem) + " -inkey " + ShellQuote(id_.keyPem);
  const std::string io = " -binary -in " + ShellQuote(dir_ / "data") + " -outform DER -out ";
  Openssl("smime -sign -noattr -nodetach" + signer + io + ShellQuote(dir_ / "a.p7"));
  Openssl("smime -sign -noattr" + signer + io + ShellQuote(dir_ / "d.p7"));
  Openssl("cms -sign -nodetach -md sha256" + signer + io + ShellQuote(dir_ / "ca.p7"));
  Openssl("cms -sign -md sha1" + signer + io + ShellQuote(dir_ / "cd.p7"));
  EXPECT_EQ(VerifyAttached(testsupport::ReadFile(dir_ / "a.p7")), data);
  EXPECT_EQ(VerifyAttached(testsupport::ReadFile(dir_ / "ca.p7")), data);
  EXPECT_TRUE(VerifyDetached(testsupport::ReadFile(dir_ / "d.p7"), data));
  EXPECT_TRUE(VerifyDetached(testsupport::ReadFile(dir_ / "cd.p7"), data));
  EXPECT_FALSE(VerifyDetached(testsupport::ReadFile(dir_ / "cd.p7"), data + "!"));
  EXPECT_EQ(GetLastError(), NTE_BAD_SIGNATURE);

  std::string tampered = testsupport::ReadFile(dir_ / "a.p7");
  const size_t at = tampered.find(data);
  ASSERT_NE(at, std::string::npos);
  tampered[at] ^= 0x20;
  EXPECT_EQ(VerifyAttached(tampered), "<error>");
  EXPECT_EQ(GetLastError(), NTE_BAD_SIGNATURE);
  const std::string truncated = testsupport::ReadFile(dir_ / "a.p7").substr(0, 100);
  for (const std::string& garbage : {truncated, std::string("not a package"), std::string()}) {
    EXPECT_EQ(VerifyAttached(garbage), "<error>");
    EXPECT_EQ(GetLastError(), CRYPT_E_OSS_ERROR);
  }
  // A detached package is not an attached one.
  EXPECT_EQ(VerifyAttached(testsupport::ReadFile(dir_ / "d.p7")), "<error>");
}

TEST_F(Messages, EachSignerOfAPackageIsCheckedByItsIndex) {
  testsupport::TempDir secondDir;
  Identity second;
  MakeIdentity(secondDir.path(), u"msg-second", "Second", second);
  const std::string data = "signed by two";
  testsupport::WriteFile(dir_ / "data", data);
  Openssl("cms -sign -nodetach -md sha256 -binary -outform DER -in " + ShellQuote(dir_ / "data") + " -signer " +
          ShellQuote(id_.certPem) + " -inkey " + ShellQuote(id_.keyPem) + " -signer " + ShellQuote(second.certPem) +
          " -inkey " + ShellQuote(second.keyPem) + " -out " + ShellQuote(dir_ / "two.p7"));
  const std::string package = testsupport::ReadFile(dir_ / "two.p7");
  std::string first, other;
  EXPECT_EQ(VerifyAttached(package, &first, 0), data);
  EXPECT_EQ(VerifyAttached(package, &other, 1), data);
  // Each index names its own signer: the two certificates, one each.
  EXPECT_TRUE((first == id_.certDer && other == second.certDer) || (first == second.certDer && other == id_.certDer));
  EXPECT_EQ(VerifyAttached(package, nullptr, 2), "<error>");
  EXPECT_EQ(GetLastError(), CRYPT_E_NO_SIGNER);
}

TEST_F(Messages, SigningNeedsAnRsaKeyAndAKnownDigest) {
  EXPECT_EQ(SignMessage(id_.context, "x", false, "1.2.3.4"), "");
  EXPECT_EQ(GetLastError(), CRYPT_E_UNKNOWN_ALGO);
  // The key-provider property points at an SM2 container: refused.
  HCRYPTPROV prov = 0;
  ASSERT_TRUE(CryptAcquireContextW(&prov, u"sm2-msg", u"SM2 Soft CSP", PROV_RSA_FULL, CRYPT_NEWKEYSET));
  HCRYPTKEY key = 0;
  ASSERT_TRUE(CryptGenKey(prov, CALG_CFCA_SM2_SIGN, 0, &key));
  CryptDestroyKey(key);
  CryptReleaseContext(prov, 0);
  std::u16string container = u"sm2-msg";
  std::u16string provider = u"SM2 Soft CSP";
  CRYPT_KEY_PROV_INFO info{container.data(), provider.data(), PROV_RSA_FULL, 0, 0, nullptr, AT_SIGNATURE};
  ASSERT_TRUE(CertSetCertificateContextProperty(id_.context, CERT_KEY_PROV_INFO_PROP_ID, 0, &info));
  EXPECT_EQ(SignMessage(id_.context, "x", false), "");
  EXPECT_EQ(GetLastError(), NTE_BAD_ALGID);
}

TEST_F(Messages, EnvelopesOpenWithOpensslForEveryAlgorithm) {
  const std::string data = "enveloped secret";
  const std::pair<const char*, bool> algorithms[] = {
      {szOID_NIST_AES128_CBC, false}, {szOID_NIST_AES192_CBC, false}, {szOID_NIST_AES256_CBC, false},
      {szOID_RSA_DES_EDE3_CBC, false}, {szOID_OIWSEC_desCBC, true},    {szOID_RSA_RC2CBC, true}};
  for (const auto& [oid, legacy] : algorithms) {
    SCOPED_TRACE(oid);
    const std::string envelope = Encrypt(id_.context, data, oid);
    ASSERT_FALSE(envelope.empty()) << std::hex << GetLastError();
    testsupport::WriteFile(dir_ / "env", envelope);
    EXPECT_EQ(Openssl("cms -decrypt -binary -inform DER -in " + ShellQuote(dir_ / "env") + " -recip " +
                      ShellQuote(id_.certPem) + " -inkey " + ShellQuote(id_.keyPem) +
                      (legacy ? " -provider legacy -provider default" : "")),
              data);
    EXPECT_EQ(Decrypt(envelope), data);
  }
  EXPECT_EQ(Encrypt(id_.context, data, "1.2.3.4"), "");
  EXPECT_EQ(GetLastError(), CRYPT_E_UNKNOWN_ALGO);
  // RC4 round-trips through ours.
  EXPECT_EQ(Decrypt(Encrypt(id_.context, data, szOID_RSA_RC4)), data);
}

// Contents at every padding edge: the size query tells the size the
// envelope takes, a smaller buffer is refused with that size, and openssl
// opens what is made.
TEST_F(Messages, EnvelopesTakeTheSizeTheirQueryTellsAtEveryPaddingEdge) {
  CRYPT_ENCRYPT_MESSAGE_PARA para{};
  para.cbSize = sizeof para;
  para.dwMsgEncodingType = kEncoding;
  for (const char* oid : {szOID_NIST_AES128_CBC, szOID_RSA_DES_EDE3_CBC, szOID_RSA_RC4}) {
    para.ContentEncryptionAlgorithm.pszObjId = const_cast<LPSTR>(oid);
    for (const size_t length : {0, 1, 7, 8, 15, 16, 17, 4099}) {
      SCOPED_TRACE(std::string(oid) + " " + std::to_string(length));
      const std::string data = RandomText(length);
      const auto* in = reinterpret_cast<const BYTE*>(data.data());
      DWORD asked = 0;
      ASSERT_TRUE(CryptEncryptMessage(&para, 1, &id_.context, in, static_cast<DWORD>(length), nullptr, &asked));
      std::vector<BYTE> out(asked + 64);
      DWORD small = asked - 1;
      EXPECT_FALSE(CryptEncryptMessage(&para, 1, &id_.context, in, static_cast<DWORD>(length), out.data(), &small));
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
      EXPECT_EQ(small, asked);
      DWORD size = static_cast<DWORD>(out.size());
      ASSERT_TRUE(CryptEncryptMessage(&para, 1, &id_.context, in, static_cast<DWORD>(length), out.data(), &size));
      EXPECT_EQ(size, asked);
      out.resize(size);
      EXPECT_EQ(Decrypt(Bytes(out)), data);
      if (std::string(oid) == szOID_RSA_RC4) continue;
      testsupport::WriteFile(dir_ / "env", Bytes(out));
      EXPECT_EQ(Openssl("cms -decrypt -binary -inform DER -in " + ShellQuote(dir_ / "env") + " -recip " +
                        ShellQuote(id_.certPem) + " -inkey " + ShellQuote(id_.keyPem)),
                data);
    }
  }
}

TEST_F(Messages, OpensslEnvelopesOpenThroughOursOnlyWithTheRecipientsKey) {
  const std::string data = "their envelope";
  testsupport::WriteFile(dir_ / "data", data);
  for (const char* cipher : {"-aes128", "-aes256", "-des3"}) {
    SCOPED_TRACE(cipher);
    Openssl(std::string("cms -encrypt -binary ") + cipher + " -in " + ShellQuote(dir_ / "data") +
            " -outform DER -out " + ShellQuote(dir_ / "env") + " " + ShellQuote(id_.certPem));
    EXPECT_EQ(Decrypt(testsupport::ReadFile(dir_ / "env")), data);
  }
  testsupport::TempDir other;
  Openssl("req -x509 -newkey rsa:2048 -nodes -keyout " + ShellQuote(other / "k") + " -subj /CN=Stranger -out " +
          ShellQuote(other / "c"));
  Openssl("cms -encrypt -binary -aes128 -in " + ShellQuote(dir_ / "data") + " -outform DER -out " +
          ShellQuote(dir_ / "env2") + " " + ShellQuote(other / "c"));
  EXPECT_EQ(Decrypt(testsupport::ReadFile(dir_ / "env2")), "<error>");
  EXPECT_EQ(GetLastError(), CRYPT_E_NO_DECRYPT_CERT);
  EXPECT_EQ(Decrypt("garbage"), "<error>");
  EXPECT_EQ(GetLastError(), CRYPT_E_OSS_ERROR);
}

TEST_F(Messages, SignedEnvelopesBothWays) {
  const std::string data = "signed and sealed";
  // Ours: sign, then envelope the package; openssl opens and verifies.
  const std::string envelope = Encrypt(id_.context, SignMessage(id_.context, data, false), szOID_NIST_AES256_CBC);
  testsupport::WriteFile(dir_ / "env", envelope);
  Openssl("cms -decrypt -binary -inform DER -in " + ShellQuote(dir_ / "env") + " -recip " + ShellQuote(id_.certPem) +
          " -inkey " + ShellQuote(id_.keyPem) + " -out " + ShellQuote(dir_ / "signed"));
  Openssl("cms -verify -binary -inform DER -in " + ShellQuote(dir_ / "signed") + " -CAfile " +
          ShellQuote(id_.certPem) + " -out " + ShellQuote(dir_ / "content"));
  EXPECT_EQ(testsupport::ReadFile(dir_ / "content"), data);
  EXPECT_EQ(Decrypt(envelope, true), data);

  // Theirs: cms -sign then cms -encrypt.
  testsupport::WriteFile(dir_ / "data", data);
  Openssl("cms -sign -nodetach -binary -signer " + ShellQuote(id_.certPem) + " -inkey " + ShellQuote(id_.keyPem) +
          " -in " + ShellQuote(dir_ / "data") + " -outform DER -out " + ShellQuote(dir_ / "s.p7"));
  Openssl("cms -encrypt -binary -aes128 -in " + ShellQuote(dir_ / "s.p7") + " -outform DER -out " +
          ShellQuote(dir_ / "se") + " " + ShellQuote(id_.certPem));
  EXPECT_EQ(Decrypt(testsupport::ReadFile(dir_ / "se"), true), data);
  // An envelope of plain data is no signed message.
  EXPECT_EQ(Decrypt(Encrypt(id_.context, data, szOID_NIST_AES128_CBC), true), "<error>");
  EXPECT_EQ(GetLastError(), CRYPT_E_OSS_ERROR);
}

// A memory store with a copy of the fixture's certificate and its key
// property: the recipient store of the ownership tests, closed with the
// check that reports contexts still held.
HCERTSTORE RecipientStore(const Identity& id) {
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr);
  PCCERT_CONTEXT added = nullptr;
  EXPECT_TRUE(CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING,
                                               reinterpret_cast<const BYTE*>(id.certDer.data()),
                                               static_cast<DWORD>(id.certDer.size()), CERT_STORE_ADD_NEW, &added));
  std::u16string container = u"msg-signer";
  std::u16string provider = MS_ENHANCED_PROV_W;
  CRYPT_KEY_PROV_INFO info{container.data(), provider.data(), PROV_RSA_FULL, 0, 0, nullptr, AT_KEYEXCHANGE};
  EXPECT_TRUE(CertSetCertificateContextProperty(added, CERT_KEY_PROV_INFO_PROP_ID, 0, &info));
  CertFreeCertificateContext(added);
  return store;
}

// A context handed to the caller is the caller's one reference: freed once,
// then no more.
void FreedExactlyOnce(PCCERT_CONTEXT context) {
  ASSERT_NE(context, nullptr);
  EXPECT_TRUE(CertFreeCertificateContext(context));
  EXPECT_FALSE(CertFreeCertificateContext(context)) << "the context was held more than once";
}

// Every way an opening ends without handing the recipient out: the
// recipient's context is let go, whatever step failed.
TEST_F(Messages, OpeningsThatKeepNoRecipientHoldNoContextOfTheStore) {
  const std::string data = "held or let go";
  const std::string plain = Encrypt(id_.context, data, szOID_NIST_AES128_CBC);
  const std::string sealed = Encrypt(id_.context, SignMessage(id_.context, data, false), szOID_NIST_AES128_CBC);
  ASSERT_FALSE(plain.empty());
  ASSERT_FALSE(sealed.empty());
  const auto bytes = [](const std::string& text) { return reinterpret_cast<const BYTE*>(text.data()); };
  const auto size = [](const std::string& text) { return static_cast<DWORD>(text.size()); };
  using Open = std::function<BOOL(CRYPT_DECRYPT_MESSAGE_PARA&, BYTE*, DWORD*, PCCERT_CONTEXT*)>;
  const Open decrypt = [&](CRYPT_DECRYPT_MESSAGE_PARA& para, BYTE* out, DWORD* outSize, PCCERT_CONTEXT* recipient) {
    return CryptDecryptMessage(&para, bytes(plain), size(plain), out, outSize, recipient);
  };
  const auto decryptAndVerify = [&](const std::string& envelope, DWORD index) -> Open {
    return [&bytes, &size, text = &envelope, index](CRYPT_DECRYPT_MESSAGE_PARA& para, BYTE* out, DWORD* outSize,
                                                    PCCERT_CONTEXT* recipient) {
      auto verify = VerifyPara();
      PCCERT_CONTEXT signer = nullptr;
      const BOOL ok = CryptDecryptAndVerifyMessageSignature(&para, &verify, index, bytes(*text), size(*text), out,
                                                            outSize, recipient, &signer);
      if (ok) FreedExactlyOnce(signer);
      EXPECT_EQ(ok != FALSE, signer != nullptr);
      return ok;
    };
  };
  struct Case {
    const char* name;
    Open open;
    DWORD room;           // the caller's buffer
    bool askRecipient;
    DWORD error;          // 0: the call succeeds
  } const cases[] = {
      {"decrypted into too small a buffer", decrypt, 4, true, ERROR_MORE_DATA},
      {"decrypted, recipient not asked for", decrypt, 4096, false, 0},
      {"verified into too small a buffer", decryptAndVerify(sealed, 0), 4, true, ERROR_MORE_DATA},
      {"verified in place, recipient not asked for", decryptAndVerify(sealed, 0), 4096, false, 0},
      {"verified, recipient not asked for", decryptAndVerify(sealed, 0), 40, false, 0},
      {"no signed message inside", decryptAndVerify(plain, 0), 4096, true, CRYPT_E_OSS_ERROR},
      {"no such signer inside", decryptAndVerify(sealed, 1), 4096, true, CRYPT_E_NO_SIGNER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HCERTSTORE store = RecipientStore(id_);
    CRYPT_DECRYPT_MESSAGE_PARA para{sizeof(CRYPT_DECRYPT_MESSAGE_PARA), kEncoding, 1, &store};
    std::vector<BYTE> out(c.room);
    DWORD outSize = c.room;
    PCCERT_CONTEXT recipient = nullptr;
    const BOOL ok = c.open(para, out.data(), &outSize, c.askRecipient ? &recipient : nullptr);
    EXPECT_EQ(ok != FALSE, c.error == 0);
    if (c.error != 0) {
      EXPECT_EQ(GetLastError(), c.error);
    } else {
      EXPECT_EQ(std::string(out.begin(), out.begin() + outSize), data);
    }
    EXPECT_EQ(recipient, nullptr);
    EXPECT_TRUE(CertCloseStore(store, CERT_CLOSE_STORE_CHECK_FLAG)) << "a context of the store is still held";
  }
}

// The recipient's context goes to the caller and keeps the store's
// certificate until freed; signers' contexts are the caller's as well.
TEST_F(Messages, ContextsHandedOutAreTheCallersToFreeOnce) {
  const std::string data = "handed out";
  const std::string package = SignMessage(id_.context, data, false);
  const std::string sealed = Encrypt(id_.context, package, szOID_NIST_AES128_CBC);
  ASSERT_FALSE(sealed.empty());
  for (const bool andVerify : {false, true}) {
    SCOPED_TRACE(andVerify);
    HCERTSTORE store = RecipientStore(id_);
    CRYPT_DECRYPT_MESSAGE_PARA para{sizeof(CRYPT_DECRYPT_MESSAGE_PARA), kEncoding, 1, &store};
    const std::string envelope = andVerify ? sealed : Encrypt(id_.context, data, szOID_NIST_AES128_CBC);
    std::vector<BYTE> out(envelope.size());
    DWORD outSize = static_cast<DWORD>(out.size());
    PCCERT_CONTEXT recipient = nullptr;
    PCCERT_CONTEXT signer = nullptr;
    auto verify = VerifyPara();
    const auto* blob = reinterpret_cast<const BYTE*>(envelope.data());
    const DWORD blobSize = static_cast<DWORD>(envelope.size());
    ASSERT_TRUE(andVerify ? CryptDecryptAndVerifyMessageSignature(&para, &verify, 0, blob, blobSize, out.data(),
                                                                  &outSize, &recipient, &signer)
                          : CryptDecryptMessage(&para, blob, blobSize, out.data(), &outSize, &recipient));
    EXPECT_EQ(std::string(out.begin(), out.begin() + outSize), data);
    ASSERT_NE(recipient, nullptr);
    EXPECT_EQ(recipient->hCertStore, store);
    EXPECT_FALSE(CertCloseStore(store, CERT_CLOSE_STORE_CHECK_FLAG));
    EXPECT_EQ(GetLastError(), 0x8009200Fu);  // the recipient still holds the certificate
    EXPECT_EQ(std::string(recipient->pbCertEncoded, recipient->pbCertEncoded + recipient->cbCertEncoded),
              id_.certDer);
    FreedExactlyOnce(recipient);
    if (andVerify) FreedExactlyOnce(signer);
  }

  auto verify = VerifyPara();
  PCCERT_CONTEXT signer = nullptr;
  DWORD size = static_cast<DWORD>(package.size());
  std::vector<BYTE> content(size);
  ASSERT_TRUE(CryptVerifyMessageSignature(&verify, 0, reinterpret_cast<const BYTE*>(package.data()),
                                          static_cast<DWORD>(package.size()), content.data(), &size, &signer));
  FreedExactlyOnce(signer);
  const std::string detached = SignMessage(id_.context, data, true);
  const BYTE* blocks[] = {reinterpret_cast<const BYTE*>(data.data())};
  DWORD sizes[] = {static_cast<DWORD>(data.size())};
  signer = nullptr;
  ASSERT_TRUE(CryptVerifyDetachedMessageSignature(&verify, 0, reinterpret_cast<const BYTE*>(detached.data()),
                                                  static_cast<DWORD>(detached.size()), 1, blocks, sizes, &signer));
  FreedExactlyOnce(signer);
}

}  // namespace
