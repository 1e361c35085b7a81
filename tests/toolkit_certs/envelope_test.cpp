// Digital envelopes both ways with openssl cms, and signed envelopes.
#include <cstdlib>

#include "capi_keys_fixture.h"
#include "toolkit/envelope.h"

using namespace certtest;
using testsupport::ShellQuote;

namespace {

const std::string kData = "enveloped content\n\x00\x7f\x80";

class EnvelopeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = std::make_unique<testsupport::ScopedHome>();
    Install(RsaPki());
    testsupport::WriteFile(dir_ / "data", kData);
  }
  std::string Encrypt(PCCERT_CONTEXT cert, const std::string& data, const char* oid, int expected = 0) {
    std::string out;
    EXPECT_EQ(CodeOf([&] { out = toolkit::capi_encrypt_envelope(cert, View(data), oid); }), expected);
    return out;
  }
  // openssl cms -encrypt of `input` for the leaf, as Base64.
  std::string OpensslEnvelope(const std::string& input, const std::string& leaf, const char* options = "") {
    capitest::Openssl(std::string("cms -encrypt -binary -aes256 ") + options + " -outform DER -in " +
                      ShellQuote(input) + " -out " + ShellQuote(dir_ / "env") + " " +
                      ShellQuote(RsaPki().leaves.at(leaf)));
    return Base64(testsupport::ReadFile(dir_ / "env"));
  }
  std::unique_ptr<testsupport::ScopedHome> home_;
  testsupport::TempDir dir_;
};

TEST_F(EnvelopeTest, OurEnvelopesOpenWithOpenssl) {
  const Pki& pki = RsaPki();
  auto cert = Context(pki.Der("good"));
  for (const char* oid : {"2.16.840.1.101.3.4.1.42", "2.16.840.1.101.3.4.1.2", "1.2.840.113549.3.7"}) {
    for (const std::string& data : {kData, std::string()}) {
      SCOPED_TRACE(std::string(oid) + " " + std::to_string(data.size()));
      const std::string text = Encrypt(cert.get(), data, oid);
      EXPECT_EQ(text.find('\n'), std::string::npos) << "no line breaks";
      testsupport::WriteFile(dir_ / "env.b64", text);
      const auto r = testsupport::RunCommand(
          "openssl base64 -d -A -in " + ShellQuote(dir_ / "env.b64") +
              " | openssl cms -decrypt -binary -inform DER -recip " + ShellQuote(pki.leaves.at("good")) + " -inkey " +
              ShellQuote(pki.Key("good")) + " -out " + ShellQuote(dir_ / "plain"),
          "", true);
      EXPECT_EQ(r.exitCode, 0) << r.output;
      EXPECT_EQ(testsupport::ReadFile(dir_ / "plain"), data);
    }
  }
  Encrypt(nullptr, "a", "2.16.840.1.101.3.4.1.42", -20001);
}

TEST_F(EnvelopeTest, OpensslEnvelopesOpenWithTheKeyOfMyStore) {
  auto cert = InstallWithKey(RsaPki(), "good", u"recipient");
  const std::string text = OpensslEnvelope(dir_ / "data", "good");
  const toolkit::OpenedEnvelope opened = toolkit::capi_decrypt_envelope(text);
  EXPECT_EQ(Str(opened.content), kData);
  EXPECT_EQ(opened.recipient.subject, "CN=Good Signer, O=Corvane Test, C=CN");

  // Our own envelope round trip, and one for a certificate whose key we lack.
  const std::string ours = Encrypt(cert.get(), kData, "2.16.840.1.101.3.4.1.2");
  EXPECT_EQ(Str(toolkit::capi_decrypt_envelope(ours).content), kData);
  const std::string foreign = OpensslEnvelope(dir_ / "data", "unknown");
  EXPECT_EQ(CodeOf([&] { toolkit::capi_decrypt_envelope(foreign); }), -20015);
  EXPECT_EQ(CodeOf([&] { toolkit::capi_decrypt_envelope("QUJDR"); }), -20002);

  // A recipient named by its subject key identifier.
  const std::string byKeyId = OpensslEnvelope(dir_ / "data", "good", "-keyid");
  const toolkit::OpenedEnvelope openedByKeyId = toolkit::capi_decrypt_envelope(byKeyId);
  EXPECT_EQ(Str(openedByKeyId.content), kData);
  EXPECT_EQ(openedByKeyId.recipient.subject, "CN=Good Signer, O=Corvane Test, C=CN");
  const std::string foreignByKeyId = OpensslEnvelope(dir_ / "data", "unknown", "-keyid");
  EXPECT_EQ(CodeOf([&] { toolkit::capi_decrypt_envelope(foreignByKeyId); }), -20015);
}

TEST_F(EnvelopeTest, SignedEnvelopesOpenAndVerify) {
  const Pki& pki = RsaPki();
  auto cert = InstallWithKey(pki, "good", u"recipient");
  struct Case {
    const char* signer;
    int code;
  } cases[] = {{"good", 0}, {"expired", -20011}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signer);
    capitest::Openssl("cms -sign -binary -nodetach -outform DER -md sha256 -signer " +
                      ShellQuote(pki.leaves.at(c.signer)) + " -inkey " + ShellQuote(pki.Key(c.signer)) + " -in " +
                      ShellQuote(dir_ / "data") + " -out " + ShellQuote(dir_ / "signed"));
    const std::string text = OpensslEnvelope(dir_ / "signed", "good");
    toolkit::OpenedEnvelope opened;
    EXPECT_EQ(CodeOf([&] { opened = toolkit::capi_decrypt_and_verify(text); }), c.code);
    if (c.code == 0) {
      EXPECT_EQ(Str(opened.content), kData);
      EXPECT_EQ(opened.signer.subject, "CN=Good Signer, O=Corvane Test, C=CN");
      EXPECT_EQ(opened.recipient.subject, "CN=Good Signer, O=Corvane Test, C=CN");
    }
  }
}

}  // namespace
