// The CFCA SM2 CSP stand-in's certificate binding (KP_CERTIFICATE records the
// certificate in "Corvane.sm2" with its key-provider property; Microsoft's
// RSA providers refuse it) and its import of an enveloped exchange key made
// with the openssl command line.
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstring>

#include "key_peers.h"
#include "platform/last_error.h"
#include "platform/ossl_ptr.h"
#include "platform/win_errors.h"
#include "test_support.h"

using namespace keytest;
using testsupport::ShellQuote;

namespace {

ossl::EvpPkeyPtr ReadPublicPem(const std::string& path) {
  const std::string pem = testsupport::ReadFile(path);
  ossl::BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  return ossl::EvpPkeyPtr(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
}

// A certificate for `subjectKey`, issued by a throwaway RSA key.
std::string CertificateFor(EVP_PKEY* subjectKey, const char* cn) {
  ossl::EvpPkeyPtr issuer(EVP_RSA_gen(1024));
  ossl::X509Ptr x509(X509_new());
  X509_set_version(x509.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x509.get()), 7);
  X509_NAME* name = X509_get_subject_name(x509.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
  X509_set_issuer_name(x509.get(), name);
  X509_gmtime_adj(X509_getm_notBefore(x509.get()), 0);
  X509_gmtime_adj(X509_getm_notAfter(x509.get()), 86400L);
  X509_set_pubkey(x509.get(), subjectKey);
  X509_sign(x509.get(), issuer.get(), EVP_sha256());
  unsigned char* der = nullptr;
  const int length = i2d_X509(x509.get(), &der);
  ossl::OpensslBytesPtr owned(der);
  return std::string(reinterpret_cast<char*>(der), static_cast<size_t>(length));
}

std::string Tlv(unsigned char tag, const std::string& content) {
  std::string out(1, static_cast<char>(tag));
  if (content.size() < 0x80) {
    out += static_cast<char>(content.size());
  } else {
    out += static_cast<char>(0x82);
    out += static_cast<char>(content.size() >> 8);
    out += static_cast<char>(content.size() & 0xFF);
  }
  return out + content;
}

TEST(CfcaCsp, KpCertificateRecordsTheCertificateInTheSm2Store) {
  testsupport::ScopedHome home;
  testsupport::TempDir dir;
  Prov prov;
  ASSERT_TRUE(CryptAcquireContextW(&prov.handle, u"bind", u"SM2 Soft CSP", PROV_RSA_FULL, CRYPT_NEWKEYSET));
  HCRYPTKEY key = 0;
  ASSERT_TRUE(CryptGenKey(prov.handle, CALG_CFCA_SM2_SIGN, 0, &key));
  ASSERT_TRUE(Sm2BlobToPem(ExportBlob(key, PUBLICKEYBLOB), dir / "pub.pem"));
  auto publicKey = ReadPublicPem(dir / "pub.pem");
  ASSERT_TRUE(publicKey);
  const std::string cert = CertificateFor(publicKey.get(), "Bound");
  ossl::EvpPkeyPtr other(EVP_RSA_gen(1024));
  const std::string foreign = CertificateFor(other.get(), "Foreign");
  EXPECT_FALSE(CryptSetKeyParam(key, KP_CERTIFICATE, reinterpret_cast<const BYTE*>(foreign.data()), 0));
  EXPECT_EQ(GetLastError(), NTE_BAD_PUBLIC_KEY);
  ASSERT_TRUE(CryptSetKeyParam(key, KP_CERTIFICATE, reinterpret_cast<const BYTE*>(cert.data()), 0))
      << std::hex << GetLastError();
  CryptDestroyKey(key);

  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, u"Corvane.sm2");
  PCCERT_CONTEXT found = CertEnumCertificatesInStore(store, nullptr);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(std::string(found->pbCertEncoded, found->pbCertEncoded + found->cbCertEncoded), cert);
  EXPECT_EQ(CertEnumCertificatesInStore(store, found), nullptr);  // frees `found`; one entry only
  found = CertEnumCertificatesInStore(store, nullptr);
  DWORD size = 0;
  ASSERT_TRUE(CertGetCertificateContextProperty(found, CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size));
  std::vector<BYTE> buffer(size);
  ASSERT_TRUE(CertGetCertificateContextProperty(found, CERT_KEY_PROV_INFO_PROP_ID, buffer.data(), &size));
  const auto* info = reinterpret_cast<const CRYPT_KEY_PROV_INFO*>(buffer.data());
  EXPECT_EQ(std::u16string(info->pwszContainerName), u"bind");
  EXPECT_EQ(std::u16string(info->pwszProvName), u"SM2 Soft CSP");
  EXPECT_EQ(info->dwKeySpec, static_cast<DWORD>(AT_SIGNATURE));
  CertFreeCertificateContext(found);
  CertCloseStore(store, 0);

  // Microsoft's RSA providers keep no certificates.
  Prov rsa;
  ASSERT_TRUE(CryptAcquireContextW(&rsa.handle, u"bind", MS_ENHANCED_PROV_W, PROV_RSA_FULL, CRYPT_NEWKEYSET));
  ASSERT_TRUE(CryptGenKey(rsa.handle, AT_SIGNATURE, 1024u << 16, &key));
  EXPECT_FALSE(CryptSetKeyParam(key, KP_CERTIFICATE, reinterpret_cast<const BYTE*>(foreign.data()), 0));
  EXPECT_EQ(GetLastError(), NTE_BAD_TYPE);
  CryptDestroyKey(key);
}

// The certificate comes without its length, so its header bounds the read:
// a header the DER cursor refuses is refused before any byte past it is read.
TEST(CfcaCsp, KpCertificateRefusesHeadersTheCursorRefuses) {
  testsupport::ScopedHome home;
  Prov prov;
  ASSERT_TRUE(CryptAcquireContextW(&prov.handle, u"heads", u"SM2 Soft CSP", PROV_RSA_FULL, CRYPT_NEWKEYSET));
  HCRYPTKEY key = 0;
  ASSERT_TRUE(CryptGenKey(prov.handle, CALG_CFCA_SM2_SIGN, 0, &key));
  struct Case {
    const char* name;
    std::string bytes;  // exactly the bytes the call may read
  };
  const Case cases[] = {
      {"not a SEQUENCE", std::string("\x31\x00", 2)},
      {"indefinite length", std::string("\x30\x80", 2)},
      {"5 length bytes", std::string("\x30\x85", 2)},
      {"high tag number", std::string("\x3f\x00", 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An exact-size copy, so that a read past the header is caught.
    std::vector<BYTE> bytes(c.bytes.begin(), c.bytes.end());
    SetLastError(0);
    EXPECT_FALSE(CryptSetKeyParam(key, KP_CERTIFICATE, bytes.data(), 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(CRYPT_E_ASN1_BADTAG));
  }
  CryptDestroyKey(key);
}

TEST(CfcaCsp, ImportsAnEnvelopedExchangeKeyMadeByOpenssl) {
  testsupport::ScopedHome home;
  testsupport::TempDir dir;
  Prov prov;
  ASSERT_TRUE(CryptAcquireContextW(&prov.handle, u"env", u"SM2 Soft CSP", PROV_RSA_FULL, CRYPT_NEWKEYSET));
  HCRYPTKEY key = 0;
  ASSERT_TRUE(CryptGenKey(prov.handle, CALG_CFCA_SM2_SIGN, 0, &key));
  ASSERT_TRUE(Sm2BlobToPem(ExportBlob(key, PUBLICKEYBLOB), dir / "sig.pem"));
  CryptDestroyKey(key);

  // The CA's side: a new exchange key pair, its private value under an SM4
  // key, the SM4 key under the signing key.
  Openssl("genpkey -algorithm SM2 -out " + ShellQuote(dir / "exch.pem"));
  const std::string pem = testsupport::ReadFile(dir / "exch.pem");
  ossl::BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  ossl::EvpPkeyPtr exchange(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
  ASSERT_TRUE(exchange);
  BIGNUM* d = nullptr;
  ASSERT_EQ(EVP_PKEY_get_bn_param(exchange.get(), OSSL_PKEY_PARAM_PRIV_KEY, &d), 1);
  ossl::BnPtr dOwned(d);
  std::string value(32, '\0');
  BN_bn2binpad(d, reinterpret_cast<unsigned char*>(value.data()), 32);
  unsigned char point[65];
  size_t pointLength = 0;
  ASSERT_EQ(EVP_PKEY_get_octet_string_param(exchange.get(), OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point,
                                            &pointLength),
            1);
  const std::string sm4Key = testsupport::FromHex("00112233445566778899aabbccddeeff");
  testsupport::WriteFile(dir / "sm4", sm4Key);
  testsupport::WriteFile(dir / "d", std::string(32, '\0') + value);  // right-aligned in 64 bytes
  Openssl("pkeyutl -encrypt -pubin -inkey " + ShellQuote(dir / "sig.pem") + " -in " + ShellQuote(dir / "sm4") +
          " -out " + ShellQuote(dir / "sm4.enc"));
  Openssl("enc -sm4-ecb -nopad -K 00112233445566778899aabbccddeeff -in " + ShellQuote(dir / "d") + " -out " +
          ShellQuote(dir / "d.enc"));
  const std::string envelope =
      Tlv(0x30, Tlv(0x30, testsupport::FromHex("06072a811ccf550168")) +
                    testsupport::ReadFile(dir / "sm4.enc") +
                    Tlv(0x03, std::string(1, '\0') + std::string(reinterpret_cast<char*>(point), 65)) +
                    Tlv(0x03, std::string(1, '\0') + testsupport::ReadFile(dir / "d.enc")));

  std::vector<BYTE> blob(CFCA_SM2_ENVELOPED_BLOB_SIZE, 0);
  const DWORD header[4] = {0x00010207, CALG_CFCA_SM2_KEYX, CALG_CFCA_SM2_KEYX,
                           static_cast<DWORD>(envelope.size() * 8)};
  std::memcpy(blob.data(), header, sizeof header);
  const BYTE* address = reinterpret_cast<const BYTE*>(envelope.data());
  std::memcpy(blob.data() + 16, &address, sizeof address);
  Prov reopened;
  ASSERT_TRUE(CryptAcquireContextW(&reopened.handle, u"env", u"SM2 Soft CSP", PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
  ASSERT_TRUE(CryptImportKey(reopened.handle, blob.data(), static_cast<DWORD>(blob.size()), 0, 0, &key))
      << std::hex << GetLastError();
  CryptDestroyKey(key);
  ASSERT_TRUE(CryptGetUserKey(reopened.handle, AT_KEYEXCHANGE, &key));
  const std::string exported = ExportBlob(key, PUBLICKEYBLOB);
  CryptDestroyKey(key);
  ASSERT_EQ(exported.size(), 140u);
  EXPECT_EQ(testsupport::ToHex(exported.substr(4, 4)), "00be0000");
  EXPECT_EQ(Reversed(exported.substr(12, 32)), std::string(reinterpret_cast<char*>(point) + 1, 32));
  EXPECT_EQ(Reversed(exported.substr(76, 32)), std::string(reinterpret_cast<char*>(point) + 33, 32));

  // A damaged envelope is refused and changes nothing.
  std::string damaged = envelope;
  damaged[damaged.size() - 3] ^= 0x55;
  address = reinterpret_cast<const BYTE*>(damaged.data());
  std::memcpy(blob.data() + 16, &address, sizeof address);
  EXPECT_FALSE(CryptImportKey(reopened.handle, blob.data(), static_cast<DWORD>(blob.size()), 0, 0, &key));
  EXPECT_EQ(GetLastError(), NTE_BAD_DATA);
  const DWORD oversized = 1u << 24;
  std::memcpy(blob.data() + 12, &oversized, 4);
  EXPECT_FALSE(CryptImportKey(reopened.handle, blob.data(), static_cast<DWORD>(blob.size()), 0, 0, &key));
  ASSERT_TRUE(CryptGetUserKey(reopened.handle, AT_KEYEXCHANGE, &key));
  EXPECT_EQ(ExportBlob(key, PUBLICKEYBLOB), exported);
  CryptDestroyKey(key);
}

}  // namespace
