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
  std::string Encrypt(PCCERT_CONTEXT cert, const char* data, int length, const char* oid, int expected = 0) {
    char* text = nullptr;
    int textLength = 0;
    EXPECT_EQ(toolkit::capi_encrypt_envelope(cert, data, length, &text, &textLength, 0, oid), expected);
    std::string out = text == nullptr ? "" : std::string(text, static_cast<size_t>(textLength));
    std::free(text);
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
      const std::string text = Encrypt(cert.get(), data.empty() ? "" : data.data(), static_cast<int>(data.size()), oid);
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
  Encrypt(cert.get(), nullptr, 0, "2.16.840.1.101.3.4.1.42", -20001);
  Encrypt(nullptr, "a", 1, "2.16.840.1.101.3.4.1.42", -20001);
}

TEST_F(EnvelopeTest, OpensslEnvelopesOpenWithTheKeyOfMyStore) {
  auto cert = InstallWithKey(RsaPki(), "good", u"recipient");
  const std::string text = OpensslEnvelope(dir_ / "data", "good");
  void* content = nullptr;
  unsigned length = 0;
  toolkit::CertInfoText info{};
  ASSERT_EQ(toolkit::capi_decrypt_envelope(text.data(), static_cast<int>(text.size()), &content, &length, &info), 0);
  EXPECT_EQ(Str(static_cast<unsigned char*>(content), static_cast<int>(length)), kData);
  EXPECT_STREQ(info.subject, "CN=Good Signer, O=Corvane Test, C=CN");
  toolkit::cert_info_free(&info);
  std::free(content);
  content = nullptr;

  // Our own envelope round trip, and one for a certificate whose key we lack.
  const std::string ours = Encrypt(cert.get(), kData.data(), static_cast<int>(kData.size()), "2.16.840.1.101.3.4.1.2");
  ASSERT_EQ(toolkit::capi_decrypt_envelope(ours.data(), static_cast<int>(ours.size()), &content, &length, nullptr), 0);
  EXPECT_EQ(Str(static_cast<unsigned char*>(content), static_cast<int>(length)), kData);
  std::free(content);
  content = nullptr;
  const std::string foreign = OpensslEnvelope(dir_ / "data", "unknown");
  EXPECT_EQ(toolkit::capi_decrypt_envelope(foreign.data(), static_cast<int>(foreign.size()), &content, &length,
                                           nullptr),
            -20015);
  std::free(content);
  EXPECT_EQ(toolkit::capi_decrypt_envelope("QUJDR", 5, &content, &length, nullptr), -20002);

  // A recipient named by its subject key identifier.
  const std::string byKeyId = OpensslEnvelope(dir_ / "data", "good", "-keyid");
  ASSERT_EQ(toolkit::capi_decrypt_envelope(byKeyId.data(), static_cast<int>(byKeyId.size()), &content, &length,
                                           &info),
            0);
  EXPECT_EQ(Str(static_cast<unsigned char*>(content), static_cast<int>(length)), kData);
  EXPECT_STREQ(info.subject, "CN=Good Signer, O=Corvane Test, C=CN");
  toolkit::cert_info_free(&info);
  std::free(content);
  content = nullptr;
  const std::string foreignByKeyId = OpensslEnvelope(dir_ / "data", "unknown", "-keyid");
  EXPECT_EQ(toolkit::capi_decrypt_envelope(foreignByKeyId.data(), static_cast<int>(foreignByKeyId.size()), &content,
                                           &length, nullptr),
            -20015);
  std::free(content);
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
    void* content = nullptr;
    unsigned length = 0;
    unsigned error = 0;
    toolkit::CertInfoText signer{}, recipient{};
    EXPECT_EQ(toolkit::capi_decrypt_and_verify(text.data(), static_cast<int>(text.size()), &content, &length,
                                               &signer, &recipient, &error),
              c.code)
        << std::hex << error;
    if (c.code == 0) {
      EXPECT_EQ(Str(static_cast<unsigned char*>(content), static_cast<int>(length)), kData);
      EXPECT_STREQ(signer.subject, "CN=Good Signer, O=Corvane Test, C=CN");
      EXPECT_STREQ(recipient.subject, "CN=Good Signer, O=Corvane Test, C=CN");
    }
    toolkit::cert_info_free(&signer);
    toolkit::cert_info_free(&recipient);
    std::free(content);
  }
}

}  // namespace
