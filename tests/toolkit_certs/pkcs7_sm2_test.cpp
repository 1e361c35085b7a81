// SM2 (GM/T 0010) packages: ours read by openssl asn1parse, openssl pkeyutl
// and sm-crypto; packages around openssl and sm-crypto signatures, with Z and
// without, verified by ours; the issuer check of the signer certificate.
#include <cstdlib>

#include "certs_fixture.h"
#include "sm_peers.h"
#include "toolkit/pkcs7_build.h"
#include "toolkit/pkcs7_parse.h"
#include "toolkit/pkcs7_verify.h"
#include "toolkit/sm2/sm2.h"
#include "toolkit/sm2/sm3.h"

using namespace certtest;
using testsupport::ShellQuote;
using testsupport::TempDir;

namespace {

const std::string kData = "SM2 signed content\n\x01\x02\x03";

// r || s (32 bytes each) of a DER SEQUENCE { INTEGER r, INTEGER s }.
std::string RawSignature(const std::string& der) {
  std::string raw;
  size_t pos = 2;
  EXPECT_EQ(static_cast<unsigned char>(der[0]), 0x30);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(der[pos], 0x02);
    const size_t length = static_cast<unsigned char>(der[pos + 1]);
    std::string value = der.substr(pos + 2, length);
    while (value.size() > 32 && value[0] == '\0') value.erase(0, 1);
    raw += std::string(32 - value.size(), '\0') + value;
    pos += 2 + length;
  }
  return raw;
}

// A self-signed SM2 certificate for a key made by openssl.
struct Signer {
  smtest::Sm2KeyPair key;
  std::string certPem;
  std::string der;
};

Signer MakeSigner(const TempDir& dir) {
  Signer s;
  s.key = smtest::MakeSm2Key(dir, "signer");
  s.certPem = dir / "signer.crt";
  capitest::Openssl("req -x509 -new -key " + ShellQuote(s.key.pemPath) +
                    " -sm3 -sigopt distid:1234567812345678 -subj /CN=SM2-Signer -days 3 -out " +
                    ShellQuote(s.certPem));
  s.der = capitest::ReadDer(s.certPem);
  return s;
}

// DER signature by openssl over SM3(Z || data), or over SM3(data) without Z.
std::string OpensslSign(const TempDir& dir, const std::string& keyPem, const std::string& data, bool withZ) {
  testsupport::WriteFile(dir / "tbs", data);
  if (withZ) {
    capitest::Openssl("pkeyutl -sign -rawin -digest sm3 -pkeyopt distid:1234567812345678 -inkey " +
                      ShellQuote(keyPem) + " -in " + ShellQuote(dir / "tbs") + " -out " + ShellQuote(dir / "sig"));
  } else {
    unsigned char digest[32];
    toolkit::Sm3Digest(data.data(), data.size(), digest);
    testsupport::WriteFile(dir / "digest", Str(digest, 32));
    capitest::Openssl("pkeyutl -sign -inkey " + ShellQuote(keyPem) + " -in " + ShellQuote(dir / "digest") +
                      " -out " + ShellQuote(dir / "sig"));
  }
  return testsupport::ReadFile(dir / "sig");
}

std::string Build(const std::string& certDer, const std::string& rawSignature, bool detached) {
  auto cert = Context(certDer);
  return Str(toolkit::build_sm2_signed_data(detached, View(kData), cert.get(), "1.2.156.10197.1.401",
                                            View(rawSignature)));
}

int VerifyDetached(const std::string& p7, const std::string& data, const std::string& issuerDer = "") {
  const std::string text = Base64(p7);
  const std::string issuer = issuerDer.empty() ? "" : Base64(issuerDer);
  return CodeOf([&] { toolkit::verify_pkcs7_detached_wide(text, View(data), issuer); });
}

TEST(Pkcs7Sm2, OurPackageReadsWithOpensslAndSmCrypto) {
  TempDir dir;
  const Signer signer = MakeSigner(dir);
  const std::string derSig = OpensslSign(dir, signer.key.pemPath, kData, true);
  for (const bool detached : {true, false}) {
    SCOPED_TRACE(detached ? "detached" : "attached");
    const std::string p7 = Build(signer.der, RawSignature(derSig), detached);
    testsupport::WriteFile(dir / "p7", p7);
    const std::string parsed = capitest::Openssl("asn1parse -inform DER -in " + ShellQuote(dir / "p7"));
    EXPECT_NE(parsed.find(":1.2.156.10197.6.1.4.2.2"), std::string::npos) << parsed;
    EXPECT_NE(parsed.find(":1.2.156.10197.6.1.4.2.1"), std::string::npos);
    EXPECT_NE(parsed.find("1.2.156.10197.1.301.1"), std::string::npos);
    std::string contentHex = testsupport::ToHex(kData);
    for (char& ch : contentHex) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(parsed.find("[HEX DUMP]:" + contentHex) != std::string::npos, !detached) << parsed;

    // The signature value is the last OCTET STRING.
    const size_t at = parsed.rfind("[HEX DUMP]:");
    ASSERT_NE(at, std::string::npos);
    const size_t end = parsed.find('\n', at);
    const std::string sigHex = parsed.substr(at + 11, end - at - 11);
    testsupport::WriteFile(dir / "value", testsupport::FromHex(sigHex));
    testsupport::WriteFile(dir / "data", kData);
    capitest::Openssl("x509 -in " + ShellQuote(signer.certPem) + " -pubkey -noout -out " + ShellQuote(dir / "pub"));
    const auto verified = testsupport::RunCommand(
        "openssl pkeyutl -verify -rawin -digest sm3 -pkeyopt distid:1234567812345678 -pubin -inkey " +
            ShellQuote(dir / "pub") + " -in " + ShellQuote(dir / "data") + " -sigfile " + ShellQuote(dir / "value"),
        "", true);
    EXPECT_EQ(verified.exitCode, 0) << verified.output;
    if (testsupport::HaveSmCrypto() || testsupport::RunningUnderCi()) {  // under CI the peer must be there
      const auto answers =
          smtest::RunSmCrypto("../toolkit_certs/sm_crypto_verify.js",
                              {testsupport::ToHex(signer.key.publicKey) + " " + testsupport::ToHex(kData) + " " +
                               sigHex});
      ASSERT_EQ(answers.size(), 1u);
      EXPECT_EQ(answers[0], "1");
    }
  }
}

TEST(Pkcs7Sm2, PeerSignaturesVerifyWithAndWithoutZ) {
  TempDir dir;
  const Signer signer = MakeSigner(dir);
  std::vector<std::pair<std::string, std::string>> signatures = {
      {"openssl with Z", OpensslSign(dir, signer.key.pemPath, kData, true)},
      {"openssl without Z", OpensslSign(dir, signer.key.pemPath, kData, false)},
  };
  if (testsupport::HaveSmCrypto() || testsupport::RunningUnderCi()) {  // under CI the peer must be there
    const auto answers = smtest::RunSmCrypto(
        "sm_crypto_sm2.js", {"sign " + testsupport::ToHex(signer.key.privateKey) + " " +
                             testsupport::ToHex(signer.key.publicKey) + " " + testsupport::ToHex(kData)});
    ASSERT_EQ(answers.size(), 1u);
    signatures.emplace_back("sm-crypto", testsupport::FromHex(answers[0]));
  }
  for (const auto& [name, der] : signatures) {
    SCOPED_TRACE(name);
    const std::string detached = Build(signer.der, RawSignature(der), true);
    EXPECT_EQ(VerifyDetached(detached, kData), 0);
    std::string changed = kData;
    changed[0] ^= 1;
    EXPECT_EQ(VerifyDetached(detached, changed), -20086);
    EXPECT_EQ(VerifyDetached(Build(signer.der, RawSignature(der), false), kData), -20038)
        << "an attached SM2 package verified as detached";

    const std::string attached = Base64(Build(signer.der, RawSignature(der), false));
    const toolkit::Pkcs7Verification result = toolkit::verify_pkcs7_attached_wide(attached, {});
    EXPECT_EQ(Str(result.content), kData);
    EXPECT_EQ(result.signerWide.subject, u"CN=SM2-Signer");
  }
}

TEST(Pkcs7Sm2, HashEntryPoints) {
  TempDir dir;
  const Signer signer = MakeSigner(dir);
  const std::string p7 = Base64(Build(signer.der, RawSignature(OpensslSign(dir, signer.key.pemPath, kData, true)),
                                      true));
  unsigned char z[32];
  toolkit::Sm2DefaultZ(Bytes(signer.key.publicKey), z);
  toolkit::Sm3Context context;
  toolkit::Sm3Init(&context);
  toolkit::Sm3Update(&context, z, 32);
  toolkit::Sm3Update(&context, kData.data(), kData.size());
  unsigned char digest[32];
  toolkit::Sm3Final(&context, digest);
  EXPECT_EQ(Str(toolkit::verify_pkcs7_sm2_hash(p7, toolkit::ByteView(digest, 32), {}).signerCertificate),
            signer.der);
  EXPECT_EQ(CodeOf([&] { toolkit::verify_pkcs7_sm2_hash(p7, toolkit::ByteView(digest, 31), {}); }), -20030);
  digest[5] ^= 1;
  EXPECT_EQ(CodeOf([&] { toolkit::verify_pkcs7_sm2_hash(p7, toolkit::ByteView(digest, 32), {}); }), -20086);
  const std::string hash = Base64(std::string(32, 'h'));
  EXPECT_EQ(CodeOf([&] { toolkit::verify_pkcs7_hash(p7, hash); }), -20044);
}

TEST(Pkcs7Sm2, IssuerCheckOfTheSignerCertificate) {
  TempDir dir;
  const Pki& pki = Sm2Pki();
  struct Case {
    const char* leaf;
    std::string issuer;
    int code;
  } cases[] = {
      {"good", pki.RootDer(), 0},
      {"good", "", 0},
      {"good", capitest::ReadDer(pki.stranger->cert()), -20087},
      {"expired", pki.RootDer(), -20011},
      {"expired", "", 0},
  };
  for (const Case& c : cases) {
    const std::string der = OpensslSign(dir, pki.Key(c.leaf), kData, true);
    EXPECT_EQ(VerifyDetached(Build(pki.Der(c.leaf), RawSignature(der), true), kData, c.issuer), c.code)
        << c.leaf << " with issuer " << !c.issuer.empty();
  }
}

TEST(Pkcs7Sm2, ParserRules) {
  TempDir dir;
  const Signer signer = MakeSigner(dir);
  const std::string p7 = Build(signer.der, RawSignature(OpensslSign(dir, signer.key.pemPath, kData, true)), true);
  EXPECT_EQ(toolkit::pkcs7_signer_key_type(View(p7)), toolkit::Pkcs7SignerKey::kSm2);
  const toolkit::Pkcs7SignedData parsed = toolkit::parse_pkcs7_signed_data_sm2(View(p7), false);
  EXPECT_EQ(parsed.digestOid, "1.2.156.10197.1.401");
  EXPECT_EQ(Str(parsed.certificate), signer.der);
  // The RSA parser refuses the GM/T 0010 outer type.
  EXPECT_EQ(CodeOf([&] { toolkit::parse_pkcs7_signed_data(View(p7), false); }), -20038);

  // The bare curve OID (six arcs) as signature algorithm is accepted: the
  // same package with 30 0D { OID 1.2.156.10197.1.301, 04 01 00 } in place.
  const std::string sm2Sign = testsupport::FromHex("300d06092a811ccf5501822d010500");
  const std::string bareCurve = testsupport::FromHex("300d06082a811ccf5501822d040100");
  std::string bare = p7;
  const size_t at = bare.rfind(sm2Sign);
  ASSERT_NE(at, std::string::npos);
  bare.replace(at, sm2Sign.size(), bareCurve);
  EXPECT_EQ(toolkit::pkcs7_signer_key_type(View(bare)), toolkit::Pkcs7SignerKey::kSm2);
  EXPECT_EQ(VerifyDetached(bare, kData), 0);
}

}  // namespace
