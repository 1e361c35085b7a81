// CryptoAPI message signing read by openssl cms and smime, our message
// verification of openssl's and our packages, and CSP hash signing read by
// openssl pkeyutl.
#include <cstdlib>
#include <cstring>

#include "call_faults.h"
#include "capi_keys_fixture.h"
#include "platform/win_errors.h"
#include "toolkit/capi_sign.h"
#include "toolkit/pkcs7_build.h"

using namespace certtest;
using testsupport::ShellQuote;

namespace {

const std::string kData = "message for CryptoAPI\n\x00\x01\xfe";

class CapiSignTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = std::make_unique<testsupport::ScopedHome>();
    Install(RsaPki());
  }
  std::string SignMessage(PCCERT_CONTEXT cert, const std::string& data, bool detached, const char* oid) {
    std::string out;
    EXPECT_EQ(CodeOf([&] { out = Str(toolkit::capi_sign_message(cert, View(data), detached, oid)); }), 0);
    return out;
  }
  int Verify(const std::string& p7, bool attached, std::string* content) {
    const std::string text = Base64(p7);
    return CodeOf([&] {
      const toolkit::VerifiedMessage result =
          toolkit::capi_verify_message(text, attached ? std::nullopt : std::optional(View(*content)), attached);
      EXPECT_FALSE(result.signer.subject.empty());
      if (attached) *content = Str(result.content);
    });
  }
  std::unique_ptr<testsupport::ScopedHome> home_;
  // A page folder: the file hash signing reads its file as a page names it.
  testsupport::PageFilesDir dir_;
};

TEST_F(CapiSignTest, MessagesVerifyWithOpensslForEveryDigest) {
  auto cert = InstallWithKey(RsaPki(), "good", u"signer");
  testsupport::WriteFile(dir_ / "data", kData);
  for (const char* oid : {"1.3.14.3.2.26", "1.2.840.113549.2.5", "2.16.840.1.101.3.4.2.1", "2.16.840.1.101.3.4.2.2",
                          "2.16.840.1.101.3.4.2.3"}) {
    for (const bool detached : {true, false}) {
      SCOPED_TRACE(std::string(oid) + (detached ? " detached" : " attached"));
      const std::string p7 = SignMessage(cert.get(), kData, detached, oid);
      testsupport::WriteFile(dir_ / "p7", p7);
      const std::string content = detached ? " -content " + ShellQuote(dir_ / "data") : "";
      for (const char* tool : {"cms", "smime"}) {
        const auto r = testsupport::RunCommand("openssl " + std::string(tool) + " -verify -noverify -binary "
                                               "-inform DER -in " + ShellQuote(dir_ / "p7") + content + " -out " +
                                               ShellQuote(dir_ / "out"), "", true);
        EXPECT_EQ(r.exitCode, 0) << tool << ": " << r.output;
        EXPECT_EQ(testsupport::ReadFile(dir_ / "out"), kData) << tool;
      }
      std::string data = kData;
      EXPECT_EQ(Verify(p7, !detached, &data), 0);
      if (!detached) {
        EXPECT_EQ(data, kData);
      }
    }
  }
}

TEST_F(CapiSignTest, LargeMessageVerifiesAfterGzip) {
  auto cert = InstallWithKey(RsaPki(), "good", u"signer");
  std::string data(toolkit::kPackageCompressThreshold, 'q');
  for (size_t i = 0; i < data.size(); i += 97) data[i] = static_cast<char>(i);
  std::string p7 = SignMessage(cert.get(), data, false, "2.16.840.1.101.3.4.2.1");
  toolkit::Bytes buffer = toolkit::ToBytes(p7);
  ASSERT_TRUE(toolkit::gzip_compress_in_place(buffer, toolkit::kPackageCompressThreshold));
  const std::string compressed = Str(buffer);
  testsupport::WriteFile(dir_ / "p7.gz", compressed);
  ASSERT_EQ(testsupport::RunCommand("gzip -dc " + ShellQuote(dir_ / "p7.gz") + " > " + ShellQuote(dir_ / "p7")).exitCode,
            0);
  const auto r = testsupport::RunCommand("openssl cms -verify -noverify -binary -inform DER -in " +
                                         ShellQuote(dir_ / "p7") + " -out " + ShellQuote(dir_ / "out"), "", true);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  std::string content;
  EXPECT_EQ(Verify(compressed, true, &content), 0);
  EXPECT_TRUE(content == data);
}

TEST_F(CapiSignTest, VerificationFailuresGiveTheirCodes) {
  auto cert = InstallWithKey(RsaPki(), "good", u"signer");
  const std::string detached = SignMessage(cert.get(), kData, true, "2.16.840.1.101.3.4.2.1");
  std::string changed = kData;
  changed[0] ^= 1;
  EXPECT_EQ(Verify(detached, false, &changed), -20010);
  const std::string text = Base64(detached);
  EXPECT_EQ(CodeOf([&] { toolkit::capi_verify_message(text, std::nullopt, false); }), -20006);
  EXPECT_EQ(CodeOf([&] { toolkit::capi_verify_message(text, toolkit::ByteView(), false); }), -20001);
  std::string content;
  EXPECT_EQ(Verify("\x30\x03\x02\x01\x01", true, &content), -20007);
  // An openssl package of an expired signer fails the chain check.
  const Pki& pki = RsaPki();
  testsupport::WriteFile(dir_ / "data", kData);
  capitest::Openssl("cms -sign -binary -nodetach -outform DER -md sha256 -signer " +
                    ShellQuote(pki.leaves.at("expired")) + " -inkey " + ShellQuote(pki.Key("expired")) + " -in " +
                    ShellQuote(dir_ / "data") + " -out " + ShellQuote(dir_ / "p7"));
  EXPECT_EQ(Verify(testsupport::ReadFile(dir_ / "p7"), true, &content), -20011);
  capitest::Openssl("cms -sign -binary -nodetach -outform DER -md sha256 -signer " + ShellQuote(pki.leaves.at("good")) +
                    " -inkey " + ShellQuote(pki.Key("good")) + " -in " + ShellQuote(dir_ / "data") + " -out " +
                    ShellQuote(dir_ / "p7"));
  EXPECT_EQ(Verify(testsupport::ReadFile(dir_ / "p7"), true, &content), 0);
  EXPECT_EQ(content, kData);
}

TEST_F(CapiSignTest, CspHashSignaturesAreRAndSBigEndian) {
  const Pki& pki = Sm2Pki();
  auto cert = InstallWithKey(pki, "good", u"sm2signer");
  capitest::Openssl("x509 -in " + ShellQuote(pki.leaves.at("good")) + " -pubkey -noout -out " + ShellQuote(dir_ / "pub"));
  testsupport::WriteFile(dir_ / "data", kData);
  for (const bool givenHash : {false, true}) {
    SCOPED_TRACE(givenHash ? "file hash" : "data");
    const toolkit::Bytes signature = givenHash
                                         ? toolkit::capi_sign_given_hash(cert.get(), CALG_CFCA_SM3, dir_ / "data")
                                         : toolkit::capi_sign_hash(cert.get(), CALG_CFCA_SM3, View(kData));
    ASSERT_EQ(signature.size(), 64u);
    // The package around it verifies with openssl as an SM2 signature of the data.
    testsupport::WriteFile(dir_ / "p7", Str(toolkit::build_sm2_signed_data(true, View(kData), cert.get(),
                                                                          "1.2.156.10197.1.401", signature)));
    const std::string parsed = capitest::Openssl("asn1parse -inform DER -in " + ShellQuote(dir_ / "p7"));
    const size_t at = parsed.rfind("[HEX DUMP]:");
    testsupport::WriteFile(dir_ / "value", testsupport::FromHex(parsed.substr(at + 11, parsed.find('\n', at) - at - 11)));
    const auto verified = testsupport::RunCommand(
        "openssl pkeyutl -verify -rawin -digest sm3 -pkeyopt distid:1234567812345678 -pubin -inkey " +
            ShellQuote(dir_ / "pub") + " -in " + ShellQuote(dir_ / "data") + " -sigfile " + ShellQuote(dir_ / "value"),
        "", true);
    EXPECT_EQ(verified.exitCode, 0) << verified.output;
  }
  const std::string a = "a";
  capi::FailNextSignature(SCARD_W_CANCELLED_BY_USER);
  try {
    toolkit::capi_sign_hash(cert.get(), CALG_CFCA_SM3, View(a));
    ADD_FAILURE() << "a cancelled signature succeeded";
  } catch (const corvane::Failure& failure) {
    EXPECT_EQ(failure.value(), -20051);
    EXPECT_EQ(failure.systemError(), SCARD_W_CANCELLED_BY_USER);
  }
  capi::FailNextSignature(SCARD_F_WAITED_TOO_LONG);
  EXPECT_EQ(CodeOf([&] { toolkit::capi_sign_hash(cert.get(), CALG_CFCA_SM3, View(a)); }), -20052);
  // A certificate without a key in any container.
  auto bare = Context(pki.Der("revoked"));
  EXPECT_EQ(CodeOf([&] { toolkit::capi_sign_hash(bare.get(), CALG_CFCA_SM3, View(a)); }), -20019);
  // An RSA CSP signature is not the 64 bytes of r and s.
  auto rsa = InstallWithKey(RsaPki(), "good", u"rsa");
  EXPECT_EQ(CodeOf([&] { toolkit::capi_sign_hash(rsa.get(), CALG_SHA_256, View(a)); }), -20031);
}

}  // namespace
