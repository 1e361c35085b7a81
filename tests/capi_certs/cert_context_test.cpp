// Certificate contexts and CERT_INFO against what the openssl command line
// reports of the same certificates.
#include <gtest/gtest.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstring>
#include <sstream>

#include "openssl_ca.h"
#include "platform/last_error.h"
#include "platform/ossl_ptr.h"
#include "platform/win_errors.h"
#include "test_support.h"

using namespace capitest;
using testsupport::ShellQuote;
using testsupport::TempDir;

namespace {

std::string Hex(const BYTE* p, size_t n) {
  return testsupport::ToHex(std::string(reinterpret_cast<const char*>(p), n));
}

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

// "notBefore=Dec 16 22:15:49 2026 GMT" -> "2026-12-16 22:15:49"
std::string OpensslDate(const std::string& output, const std::string& field) {
  size_t at = output.find(field + "=");
  std::istringstream in(output.substr(at + field.size() + 1));
  std::string month, time;
  int day = 0, year = 0;
  in >> month >> day >> time >> year;
  const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  int m = static_cast<int>(std::find(months, months + 12, month) - months) + 1;
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %s", year, m, day, time.c_str());
  return text;
}

std::string SystemDate(const FILETIME& time) {
  SYSTEMTIME st{};
  EXPECT_TRUE(FileTimeToSystemTime(&time, &st));
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", st.wYear, st.wMonth, st.wDay, st.wHour,
                st.wMinute, st.wSecond);
  return text;
}

std::string NameDer(X509_NAME* name) {
  unsigned char* der = nullptr;
  int length = i2d_X509_NAME(name, &der);
  ossl::OpensslBytesPtr hold(der);
  return std::string(reinterpret_cast<char*>(der), static_cast<size_t>(length));
}

struct CertCase {
  const char* label;
  bool sm2;
  const char* serial;  // for -set_serial
  const char* subject;
  const char* expectedParamsHex;
  const char* expectedKeyOid;
};

class CertInfoTest : public ::testing::TestWithParam<CertCase> {};

TEST_P(CertInfoTest, FieldsMatchOpenssl) {
  const CertCase& c = GetParam();
  TempDir dir;
  MakeKey(dir / "k.pem", c.sm2);
  Openssl("req -new -x509 -config /dev/null -key " + ShellQuote(dir / "k.pem") + SignOptions(c.sm2) +
          " -addext subjectKeyIdentifier=hash -set_serial " + c.serial + " -days 30 -subj " + ShellQuote(c.subject) + " -out " +
          ShellQuote(dir / "c.pem"));
  std::string der = ReadDer(dir / "c.pem");
  CertPtr cert = LoadCert(dir / "c.pem");
  ASSERT_TRUE(cert) << GetLastError();
  const CERT_INFO& info = *cert->pCertInfo;

  EXPECT_EQ(std::string(reinterpret_cast<const char*>(cert->pbCertEncoded), cert->cbCertEncoded), der);
  EXPECT_EQ(info.dwVersion, CERT_V3);

  // Serial: openssl prints the magnitude; CryptoAPI keeps little-endian with the sign byte.
  std::string output = Openssl("x509 -in " + ShellQuote(dir / "c.pem") + " -noout -serial -dates");
  std::string serialHex = output.substr(output.find("serial=") + 7, output.find('\n') - 7);
  std::string expected = Upper(serialHex);
  if (expected.size() % 2) expected = "0" + expected;
  if (std::stoi(expected.substr(0, 2), nullptr, 16) >= 0x80) expected = "00" + expected;
  std::string bigEndian(reinterpret_cast<const char*>(info.SerialNumber.pbData), info.SerialNumber.cbData);
  std::reverse(bigEndian.begin(), bigEndian.end());
  EXPECT_EQ(Upper(testsupport::ToHex(bigEndian)), expected);

  EXPECT_EQ(SystemDate(info.NotBefore), OpensslDate(output, "notBefore"));
  EXPECT_EQ(SystemDate(info.NotAfter), OpensslDate(output, "notAfter"));

  // Names as encoded.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  ossl::X509Ptr x509(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  ASSERT_TRUE(x509);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.Subject.pbData), info.Subject.cbData),
            NameDer(X509_get_subject_name(x509.get())));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.Issuer.pbData), info.Issuer.cbData),
            NameDer(X509_get_issuer_name(x509.get())));

  // Public key: the SubjectPublicKeyInfo that openssl prints ends in our key bits.
  Openssl("x509 -in " + ShellQuote(dir / "c.pem") + " -noout -pubkey -out " + ShellQuote(dir / "pub.pem"));
  Openssl("pkey -pubin -in " + ShellQuote(dir / "pub.pem") + " -outform DER -out " + ShellQuote(dir / "pub.der"));
  std::string spki = testsupport::ReadFile(dir / "pub.der");
  const CERT_PUBLIC_KEY_INFO& key = info.SubjectPublicKeyInfo;
  ASSERT_GT(spki.size(), key.PublicKey.cbData);
  EXPECT_EQ(spki.substr(spki.size() - key.PublicKey.cbData),
            std::string(reinterpret_cast<const char*>(key.PublicKey.pbData), key.PublicKey.cbData));
  EXPECT_EQ(key.PublicKey.cUnusedBits, 0u);
  EXPECT_STREQ(key.Algorithm.pszObjId, c.expectedKeyOid);
  EXPECT_EQ(Hex(key.Algorithm.Parameters.pbData, key.Algorithm.Parameters.cbData), c.expectedParamsHex);
  EXPECT_NE(spki.find(testsupport::FromHex(c.expectedParamsHex)), std::string::npos);
  EXPECT_GT(info.cExtension, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Certificates, CertInfoTest,
    ::testing::Values(
        CertCase{"RsaHighSerial", false, "0x80AB", "/CN=High Serial/O=Example", "0500", "1.2.840.113549.1.1.1"},
        CertCase{"RsaOneByteSerial", false, "0x0A", "/CN=Small", "0500", "1.2.840.113549.1.1.1"},
        CertCase{"RsaLongSerial", false, "0xFF0102030405060708090A0B0C0D0E0F10111213", "/CN=Long",
                 "0500", "1.2.840.113549.1.1.1"},
        CertCase{"RsaEmptySubject", false, "7", "/", "0500", "1.2.840.113549.1.1.1"},
        CertCase{"Sm2", true, "0x7F01", "/CN=SM2 User/O=Example/C=CN", "06082a811ccf5501822d",
                 "1.2.840.10045.2.1"},
        CertCase{"Sm2HighSerial", true, "0xC001", "/CN=SM2 High", "06082a811ccf5501822d", "1.2.840.10045.2.1"}),
    [](const ::testing::TestParamInfo<CertCase>& param) { return param.param.label; });

TEST(CertContextTest, RefusesMalformedInputAndKeepsOnlyTheCertificate) {
  TempDir dir;
  MakeKey(dir / "k.pem", false);
  Openssl("req -new -x509 -config /dev/null -key " + ShellQuote(dir / "k.pem") +
          " -days 1 -subj /CN=x -out " + ShellQuote(dir / "c.pem"));
  std::string der = ReadDer(dir / "c.pem");
  auto create = [](const std::string& bytes) {
    return CertPtr(CertCreateCertificateContext(X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(bytes.data()),
                                                static_cast<DWORD>(bytes.size())));
  };
  // Truncations at every length fail cleanly.
  for (size_t length = 0; length < der.size(); length += 7) {
    EXPECT_FALSE(create(der.substr(0, length))) << length;
  }
  EXPECT_FALSE(create("garbage bytes that are not DER"));
  std::string corrupt = der;
  corrupt[4] = '\x05';  // TBSCertificate tag becomes NULL
  EXPECT_FALSE(create(corrupt));
  // Bytes after the certificate are not part of it.
  CertPtr trailing = create(der + std::string("\0\0\x30", 3));
  ASSERT_TRUE(trailing);
  EXPECT_EQ(trailing->cbCertEncoded, der.size());

  // Duplicates share the context until the last free.
  PCCERT_CONTEXT second = CertDuplicateCertificateContext(trailing.get());
  EXPECT_EQ(second, trailing.get());
  EXPECT_TRUE(CertFreeCertificateContext(second));
  EXPECT_EQ(trailing->cbCertEncoded, der.size());
}

// Contexts of a certificate seen before share its decoding; other bytes,
// even one changed in the middle, are decoded again and never answered with
// the earlier certificate.
TEST(CertContextTest, ChangedBytesAreNeverTheCertificateSeenBefore) {
  TempDir dir;
  MakeKey(dir / "k.pem", true);
  Openssl("req -new -x509 -config /dev/null -key " + ShellQuote(dir / "k.pem") +
          " -sm3 -sigopt distid:1234567812345678 -days 1 -set_serial 0x1122334455 -subj /CN=kept -out " +
          ShellQuote(dir / "c.pem"));
  const std::string der = ReadDer(dir / "c.pem");
  const size_t at = der.find(std::string("\x11\x22\x33\x44\x55", 5));
  ASSERT_NE(at, std::string::npos);
  std::string other = der;
  other[at + 4] = '\x66';  // serial 0x1122334466
  auto create = [](const std::string& bytes) {
    return CertPtr(CertCreateCertificateContext(X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(bytes.data()),
                                                static_cast<DWORD>(bytes.size())));
  };
  auto serial = [](PCCERT_CONTEXT cert) {
    const CRYPT_INTEGER_BLOB& blob = cert->pCertInfo->SerialNumber;  // little-endian
    return Hex(blob.pbData, blob.cbData);
  };
  for (int round = 0; round < 2; ++round) {
    CertPtr first = create(der), changed = create(other), again = create(der + std::string("\0", 1));
    ASSERT_TRUE(first && changed && again);
    EXPECT_EQ(serial(first.get()), "5544332211");
    EXPECT_EQ(serial(changed.get()), "6644332211");
    EXPECT_EQ(serial(again.get()), "5544332211");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(changed->pbCertEncoded), changed->cbCertEncoded), other);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(again->pbCertEncoded), again->cbCertEncoded), der);
    EXPECT_NE(first.get(), again.get());  // one context each
  }
  // Bytes that no longer decode fail even after the good ones were seen.
  std::string broken = der;
  broken[4] = '\x05';
  EXPECT_FALSE(create(broken));
}

TEST(CertContextTest, KeyProviderPropertyRoundTrip) {
  TempDir dir;
  MakeKey(dir / "k.pem", false);
  Openssl("req -new -x509 -config /dev/null -key " + ShellQuote(dir / "k.pem") +
          " -days 1 -subj /CN=x -out " + ShellQuote(dir / "c.pem"));
  CertPtr cert = LoadCert(dir / "c.pem");
  ASSERT_TRUE(cert);
  DWORD size = 0;
  EXPECT_FALSE(CertGetCertificateContextProperty(cert.get(), CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size));
  EXPECT_EQ(GetLastError(), CRYPT_E_NOT_FOUND);

  std::u16string container = u"ctr-1", provider = u"Microsoft Enhanced Cryptographic Provider v1.0";
  BYTE paramData[] = {1, 2, 3};
  CRYPT_KEY_PROV_PARAM param{7, paramData, 3, 0};
  CRYPT_KEY_PROV_INFO info{container.data(), provider.data(), PROV_RSA_FULL, 0, 1, &param, AT_SIGNATURE};
  ASSERT_TRUE(CertSetCertificateContextProperty(cert.get(), CERT_KEY_PROV_INFO_PROP_ID, 0, &info));
  EXPECT_EQ(CertEnumCertificateContextProperties(cert.get(), 0), CERT_KEY_PROV_INFO_PROP_ID);
  EXPECT_EQ(CertEnumCertificateContextProperties(cert.get(), CERT_KEY_PROV_INFO_PROP_ID), 0u);

  ASSERT_TRUE(CertGetCertificateContextProperty(cert.get(), CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size));
  std::vector<BYTE> small(size - 1);
  DWORD smallSize = size - 1;
  EXPECT_FALSE(CertGetCertificateContextProperty(cert.get(), CERT_KEY_PROV_INFO_PROP_ID, small.data(), &smallSize));
  EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
  EXPECT_EQ(smallSize, size);
  std::vector<uint64_t> buffer((size + 7) / 8);
  ASSERT_TRUE(CertGetCertificateContextProperty(cert.get(), CERT_KEY_PROV_INFO_PROP_ID, buffer.data(), &size));
  const auto* got = reinterpret_cast<const CRYPT_KEY_PROV_INFO*>(buffer.data());
  EXPECT_EQ(std::u16string(got->pwszContainerName), container);
  EXPECT_EQ(std::u16string(got->pwszProvName), provider);
  EXPECT_EQ(got->dwKeySpec, AT_SIGNATURE);
  EXPECT_EQ(got->dwProvType, PROV_RSA_FULL);
  ASSERT_EQ(got->cProvParam, 1u);
  EXPECT_EQ(got->rgProvParam[0].dwParam, 7u);
  EXPECT_EQ(std::memcmp(got->rgProvParam[0].pbData, paramData, 3), 0);

  DWORD keySpec = 0, keySpecSize = sizeof keySpec;
  ASSERT_TRUE(CertGetCertificateContextProperty(cert.get(), CERT_KEY_SPEC_PROP_ID, &keySpec, &keySpecSize));
  EXPECT_EQ(keySpec, AT_SIGNATURE);
  BYTE sha1[20];
  DWORD sha1Size = sizeof sha1;
  ASSERT_TRUE(CertGetCertificateContextProperty(cert.get(), CERT_SHA1_HASH_PROP_ID, sha1, &sha1Size));
  std::string fingerprint = Openssl("x509 -in " + ShellQuote(dir / "c.pem") + " -noout -fingerprint -sha1");
  std::string hex = Hex(sha1, 20);
  std::string colonless;
  for (char ch : fingerprint.substr(fingerprint.find('=') + 1)) {
    if (std::isxdigit(static_cast<unsigned char>(ch))) colonless += static_cast<char>(std::tolower(ch));
  }
  EXPECT_EQ(hex, colonless);

  ASSERT_TRUE(CertSetCertificateContextProperty(cert.get(), CERT_KEY_PROV_INFO_PROP_ID, 0, nullptr));
  EXPECT_FALSE(CertGetCertificateContextProperty(cert.get(), CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size));
}

TEST(CertContextTest, PublicKeyComparisonAndAlgorithmIds) {
  TempDir dir;
  for (const char* name : {"a", "b"}) {
    MakeKey(dir / (std::string(name) + ".key"), false);
    Openssl("req -new -x509 -config /dev/null -key " + ShellQuote(dir / (std::string(name) + ".key")) +
            " -days 1 -subj /CN=" + name + " -out " + ShellQuote(dir / (std::string(name) + ".pem")));
  }
  Openssl("req -new -x509 -config /dev/null -key " + ShellQuote(dir / "a.key") + " -days 2 -subj /CN=a2 -out " +
          ShellQuote(dir / "a2.pem"));
  CertPtr a = LoadCert(dir / "a.pem"), b = LoadCert(dir / "b.pem"), a2 = LoadCert(dir / "a2.pem");
  ASSERT_TRUE(a && b && a2);
  EXPECT_TRUE(CertComparePublicKeyInfo(X509_ASN_ENCODING, &a->pCertInfo->SubjectPublicKeyInfo,
                                       &a2->pCertInfo->SubjectPublicKeyInfo));
  EXPECT_FALSE(CertComparePublicKeyInfo(X509_ASN_ENCODING, &a->pCertInfo->SubjectPublicKeyInfo,
                                        &b->pCertInfo->SubjectPublicKeyInfo));

  struct {
    const char* oid;
    ALG_ID alg;
  } const table[] = {{"1.3.14.3.2.26", CALG_SHA1},          {"1.2.840.113549.2.5", CALG_MD5},
                     {"2.16.840.1.101.3.4.2.1", CALG_SHA_256}, {"1.2.840.113549.1.1.1", CALG_RSA_KEYX},
                     {"1.2.156.10197.1.401", 0},             {"", 0}};
  for (const auto& row : table) EXPECT_EQ(CertOIDToAlgId(row.oid), row.alg) << row.oid;
  EXPECT_EQ(CertOIDToAlgId(nullptr), 0u);
}

TEST(FileTimeTest, ConvertsUtcWithoutZoneAndRefusesOutOfRange) {
  SYSTEMTIME st{2024, 5, 0, 1, 8, 30, 0, 250};
  FILETIME ft{};
  ASSERT_TRUE(SystemTimeToFileTime(&st, &ft));
  // 2024-05-01 08:30:00.250 UTC in 100 ns ticks since 1601.
  uint64_t ticks = (uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime;
  EXPECT_EQ(ticks, 133590258002500000ULL);
  SYSTEMTIME back{};
  ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
  EXPECT_EQ(back.wYear, 2024);
  EXPECT_EQ(back.wMonth, 5);
  EXPECT_EQ(back.wDay, 1);
  EXPECT_EQ(back.wDayOfWeek, 3);  // a Wednesday
  EXPECT_EQ(back.wHour, 8);
  EXPECT_EQ(back.wMinute, 30);
  EXPECT_EQ(back.wMilliseconds, 250);
  FILETIME tooLarge{0, 0x80000000u};
  EXPECT_FALSE(FileTimeToSystemTime(&tooLarge, &back));
  FILETIME epoch{0, 0};
  ASSERT_TRUE(FileTimeToSystemTime(&epoch, &back));
  EXPECT_EQ(back.wYear, 1601);
  EXPECT_EQ(back.wDayOfWeek, 1);
}

}  // namespace
