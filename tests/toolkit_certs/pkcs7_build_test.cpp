// PKCS#7 SignedData from our builders, read by `openssl cms` and `openssl
// smime`; the in-place gzip steps at the compression threshold.
#include <cstdlib>
#include <cstring>

#include "certs_fixture.h"
#include "digest_cases.h"
#include "toolkit/pkcs7_build.h"

using namespace certtest;
using testsupport::ShellQuote;

namespace {

// Signs the file with the leaf's key (PKCS#1 v1.5) and wraps it.
std::string BuildRsa(const testsupport::TempDir& dir, const std::string& dataPath, const char* oid,
                     const char* md, bool detached) {
  const Pki& pki = RsaPki();
  capitest::Openssl("dgst -" + std::string(md) + " -sign " + ShellQuote(pki.Key("good")) + " -out " +
                    ShellQuote(dir / "sig") + " " + ShellQuote(dataPath));
  const std::string sig = testsupport::ReadFile(dir / "sig");
  const std::string data = testsupport::ReadFile(dataPath);
  auto cert = Context(pki.Der("good"));
  return Str(toolkit::build_rsa_signed_data(detached, View(data), cert.get(), oid, View(sig)));
}

TEST(Pkcs7Build, RsaPackagesVerifyWithOpensslForEveryDigest) {
  testsupport::TempDir dir;
  testsupport::WriteFile(dir / "data", "signed content \x01\x02\x80 of the test\n");
  for (const testsupport::DigestCase& digest : testsupport::kRsaDigests) {
    for (const bool detached : {true, false}) {
      SCOPED_TRACE(digest.openssl + (detached ? " detached" : " attached"));
      testsupport::WriteFile(dir / "p7",
                             BuildRsa(dir, dir / "data", digest.oid.c_str(), digest.openssl.c_str(), detached));
      const std::string content = detached ? " -content " + ShellQuote(dir / "data") : "";
      for (const char* tool : {"cms", "smime"}) {
        const auto r = testsupport::RunCommand("openssl " + std::string(tool) + " -verify -noverify -binary "
                                               "-inform DER -in " + ShellQuote(dir / "p7") + content + " -out " +
                                               ShellQuote(dir / "out"), "", true);
        EXPECT_EQ(r.exitCode, 0) << tool << ": " << r.output;
        EXPECT_EQ(testsupport::ReadFile(dir / "out"), testsupport::ReadFile(dir / "data")) << tool;
      }
    }
  }
}

TEST(Pkcs7Build, DetachedContentInfoAndSerialBytes) {
  testsupport::TempDir dir;
  testsupport::WriteFile(dir / "data", "abc");
  const std::string p7 = BuildRsa(dir, dir / "data", "2.16.840.1.101.3.4.2.1", "sha256", true);
  const std::string contentInfo = testsupport::FromHex("300b06092a864886f70d010701");
  EXPECT_NE(p7.find(contentInfo + "\xA0"), std::string::npos) << "[0] certificates follow the 13-byte contentInfo";
  const size_t at = p7.find(contentInfo);
  const std::string certificate = RsaPki().Der("good");
  EXPECT_EQ(p7.substr(at + contentInfo.size() + 4, certificate.size()), certificate) << "no content before [0]";

  // issuerAndSerialNumber carries the certificate's serial INTEGER as it is.
  auto cert = Context(RsaPki().Der("good"));
  const CERT_INFO* info = cert->pCertInfo;
  std::string serial;
  for (DWORD i = info->SerialNumber.cbData; i > 0; --i) serial.push_back(static_cast<char>(info->SerialNumber.pbData[i - 1]));
  const std::string issuerAndSerial = Str(info->Issuer.pbData, static_cast<int>(info->Issuer.cbData)) + "\x02" +
                                      static_cast<char>(serial.size()) + serial;
  EXPECT_NE(p7.find(issuerAndSerial), std::string::npos);

  const std::string a = "a", sig = "s";
  EXPECT_EQ(CodeOf([&] { toolkit::build_rsa_signed_data(true, View(a), cert.get(), "1.2.3", View(sig)); }), -20033);
  EXPECT_EQ(CodeOf([&] { toolkit::build_rsa_signed_data(true, View(a), cert.get(), "sha256", View(sig)); }), -20033);
  EXPECT_EQ(CodeOf([&] { toolkit::build_rsa_signed_data(true, View(a), nullptr, "1.3.14.3.2.26", View(sig)); }),
            -20001);
}

TEST(Pkcs7Build, Sm2SignatureValueUsesMinimalIntegers) {
  auto cert = Context(Sm2Pki().Der("good"));
  const std::string s55(2 * 29, '5'), s66 = std::string(64, '6');
  struct Case {
    std::string r;         // 32 bytes as hex
    std::string rInteger;  // the INTEGER element expected for r
  } cases[] = {
      {"9a5555" + s55, "022100" "9a5555" + s55},
      {"007f55" + s55, "021f" "7f55" + s55},
      {"00008055" + s55.substr(2), "021f" "008055" + s55.substr(2)},
  };
  for (const Case& c : cases) {
    const std::string signature = testsupport::FromHex(c.r + s66);
    ASSERT_EQ(signature.size(), 64u);
    const std::string p7 = Str(toolkit::build_sm2_signed_data(true, {}, cert.get(), "1.2.156.10197.1.401",
                                                              View(signature)));
    const std::string sequence = c.rInteger + "0220" + s66;
    const std::string value = testsupport::FromHex("30" + testsupport::ToHex(std::string(1, static_cast<char>(sequence.size() / 2))) + sequence);
    EXPECT_NE(p7.find("\x04" + std::string(1, static_cast<char>(value.size())) + value), std::string::npos) << c.r;
  }
  const std::string zeros(64, '\0');
  EXPECT_EQ(CodeOf([&] {
              toolkit::build_sm2_signed_data(true, {}, cert.get(), "2.16.840.1.101.3.4.2.1", View(zeros));
            }),
            -20033);
}

TEST(Pkcs7Gzip, ThresholdAndRoundTrip) {
  const std::string original(toolkit::kPackageCompressThreshold, 'z');
  for (const size_t size : {toolkit::kPackageCompressThreshold - 1, toolkit::kPackageCompressThreshold}) {
    toolkit::Bytes buffer = toolkit::ToBytes(original.substr(0, size));
    const bool replaced = toolkit::gzip_compress_in_place(buffer, toolkit::kPackageCompressThreshold);
    if (size < toolkit::kPackageCompressThreshold) {
      EXPECT_FALSE(replaced);
      EXPECT_EQ(buffer.size(), size);
    } else {
      ASSERT_TRUE(replaced);
      EXPECT_LT(buffer.size(), size);
      EXPECT_EQ(buffer[0], 0x1F);
      EXPECT_TRUE(toolkit::gzip_uncompress_in_place(buffer));
      EXPECT_EQ(Str(buffer), original);
    }
  }
  // DER is left alone; so are damaged gzip data and empty buffers.
  for (const std::string& input : {std::string("\x30\x03\x02\x01\x01", 5), std::string("\x1F\x8B\x08garbage-bytes-here")}) {
    toolkit::Bytes buffer = toolkit::ToBytes(input);
    EXPECT_FALSE(toolkit::gzip_uncompress_in_place(buffer));
    EXPECT_EQ(Str(buffer), input);
  }
  toolkit::Bytes none;
  EXPECT_FALSE(toolkit::gzip_compress_in_place(none, 0));
  EXPECT_FALSE(toolkit::gzip_uncompress_in_place(none));
}

TEST(Pkcs7Gzip, LargeRsaPackageVerifiesAfterGzipDecompression) {
  testsupport::TempDir dir;
  std::string data(toolkit::kPackageCompressThreshold + 1000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 7919) >> 5);
  testsupport::WriteFile(dir / "data", data);
  for (const bool detached : {false, true}) {
    SCOPED_TRACE(detached ? "detached" : "attached");
    std::string p7 = BuildRsa(dir, dir / "data", "2.16.840.1.101.3.4.2.1", "sha256", detached);
    toolkit::Bytes buffer = toolkit::ToBytes(p7);
    const bool replaced = toolkit::gzip_compress_in_place(buffer, toolkit::kPackageCompressThreshold);
    EXPECT_EQ(replaced, !detached) << "only packages at the threshold are compressed";
    testsupport::WriteFile(dir / "p7.gz", Str(buffer));
    if (detached) continue;
    ASSERT_EQ(testsupport::RunCommand("gzip -dc " + ShellQuote(dir / "p7.gz") + " > " + ShellQuote(dir / "p7")).exitCode,
              0);
    const auto r = testsupport::RunCommand("openssl cms -verify -noverify -binary -inform DER -in " +
                                           ShellQuote(dir / "p7") + " -out " + ShellQuote(dir / "out"), "", true);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(testsupport::ReadFile(dir / "out") == data);
  }
}

}  // namespace
