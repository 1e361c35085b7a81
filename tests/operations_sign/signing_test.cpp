// Detached, attached and raw signing and verification through the running
// service with the test user's certificates, judged by peers: `openssl cms
// -verify` and `openssl smime -verify` for RSA packages (every digest by name
// and OID, both "PortGrade"s), `openssl pkeyutl` and sm-crypto for SM2
// signatures, `iconv -t GBK | openssl dgst -verify` for raw signatures; and
// packages and raw signatures made by openssl verified by the service.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "digest_cases.h"
#include "sign_client.h"
#include "store_service_suite.h"

namespace {

using signtest::Answer;
using signtest::Params;
using testsupport::ReadFile;
using testsupport::RunCommand;
using testsupport::ShellQuote;
using testsupport::WriteFile;

using Digest = testsupport::DigestCase;
const std::span<const Digest> kDigests = testsupport::kRsaDigests;

// "签名 text: a+b=c&d 100%"
const std::string kChinese = "\xe7\xad\xbe\xe5\x90\x8d text: a+b=c&d 100%";

class Signing : public signtest::StoreServiceSuite<Signing> {
 protected:
  void SetUp() override {
    StoreServiceSuite::SetUp();
    if (HasFatalFailure()) return;
    KeepTheUsersList();
  }

  // The DER package of a signing answer ("" when it failed).
  std::string Package(const Answer& answer) {
    if (answer.count("errorCode") == 0 || answer.at("errorCode") != "0" || answer.count("signedData") == 0) return "";
    return signtest::FromBase64(signtest::Standard(answer.at("signedData")));
  }
  std::string Sign(const std::string& path, const std::string& grade, const std::string& text, const std::string& index,
                   const std::string& digest) {
    return Package(AskOne(path, {{"PortGrade", grade}, {"PlainText", text}, {"CertIndex", index}, {"DigestArithmetic", digest}}));
  }
  // `openssl cms -verify` of a DER package against the test root (the sub CA
  // in the package or given as untrusted); detached content from `content`.
  bool CmsVerifies(const std::string& package, const std::string& content, bool detached, std::string* out = nullptr) {
    WriteFile(scratch_ / "p7.der", package);
    WriteFile(scratch_ / "content", content);
    WriteFile(scratch_ / "chain.pem", ReadFile(user_->File("root.pem")) + ReadFile(user_->File("sub.pem")));
    const auto result = RunCommand(
        "openssl cms -verify -binary -inform DER -in " + ShellQuote(scratch_ / "p7.der") + " -CAfile " +
            ShellQuote(scratch_ / "chain.pem") + " -purpose any" + (detached ? " -content " + ShellQuote(scratch_ / "content") : std::string()) + " -out " +
            ShellQuote(scratch_ / "out") + " 2>&1");
    if (out != nullptr) *out = ReadFile(scratch_ / "out");
    if (result.exitCode != 0) ADD_FAILURE() << result.output;
    return result.exitCode == 0 && ReadFile(scratch_ / "out") == content;
  }

  void CheckRsaPackages(const std::string& grade);

};


// Detached and attached RSA packages of one "PortGrade" with every digest,
// by name and by OID, verified by `openssl cms`.
void Signing::CheckRsaPackages(const std::string& grade) {
  {
    for (const Digest& digest : kDigests) {
      for (const std::string& given : {digest.name, digest.oid}) {
        const std::string what = "PortGrade " + grade + " " + given;
        const std::string detached = Sign("/PelDetachedSign", grade, kChinese, "0", given);
        ASSERT_FALSE(detached.empty()) << what;
        EXPECT_TRUE(CmsVerifies(detached, kChinese, true)) << what;
        EXPECT_FALSE(RunCommand("openssl cms -verify -binary -inform DER -in " + ShellQuote(scratch_ / "p7.der") +
                                " -noverify -purpose any -content /dev/null -out /dev/null 2>/dev/null")
                         .exitCode == 0)
            << what << ": the detached package verifies against other content";
        const std::string attached = Sign("/PelAttachedSign", grade, kChinese, "1", given);
        ASSERT_FALSE(attached.empty()) << what;
        EXPECT_TRUE(CmsVerifies(attached, kChinese, false)) << what;
        // The digest stands in the package as given.
        WriteFile(scratch_ / "p7.der", attached);
        const std::string printed =
            RunCommand("openssl cms -cmsout -print -inform DER -in " + ShellQuote(scratch_ / "p7.der")).output;
        EXPECT_NE(printed.find(digest.openssl == "sha1" ? "sha1" : digest.openssl), std::string::npos) << what;
      }
    }
  }
}

TEST_F(Signing, RsaPackagesOfCryptoApiVerifyWithOpensslCms) { CheckRsaPackages("1"); }

TEST_F(Signing, RsaPackagesOfOurOwnVerifyWithOpensslCmsAndSmime) {
  CheckRsaPackages("2");
  // openssl smime reads them too.
  const std::string attached = Sign("/PelAttachedSign", "2", kChinese, "0", "SHA256");
  WriteFile(scratch_ / "smime.der", attached);
  EXPECT_EQ(RunCommand("openssl smime -verify -binary -inform DER -in " + ShellQuote(scratch_ / "smime.der") +
                       " -CAfile " + ShellQuote(scratch_ / "chain.pem") + " -purpose any 2>/dev/null")
                .output,
            kChinese);
}

TEST_F(Signing, Sm2PackagesCarryAnSm3SignatureThatOpensslAndSmCryptoAccept) {
  const std::string sm2pem = user_->File("sm2.pem");
  const std::string publicKey = scratch_ / "sm2pub.pem";
  ASSERT_EQ(RunCommand("openssl x509 -in " + ShellQuote(sm2pem) + " -noout -pubkey > " + ShellQuote(publicKey)).exitCode, 0);
  const std::string publicHex =
      RunCommand("openssl pkey -pubin -in " + ShellQuote(publicKey) + " -outform DER | tail -c 65 | od -An -tx1 | tr -d ' \\n'")
          .output;
  ASSERT_EQ(publicHex.size(), 130u);
  std::vector<std::string> smCryptoLines;
  // Any digest name (even one outside the table) gives SM3 for SM2 keys.
  for (const std::string digest : {"SHA1", "2.16.840.1.101.3.4.2.1", "1.2.3.4"}) {
    for (const std::string path : {"/PelDetachedSign", "/PelAttachedSign"}) {
      const std::string package = Sign(path, "2", kChinese, "2", digest);
      ASSERT_FALSE(package.empty()) << path << " " << digest;
      WriteFile(scratch_ / "p7.der", package);
      const std::string parsed =
          RunCommand("openssl asn1parse -inform DER -in " + ShellQuote(scratch_ / "p7.der")).output;
      EXPECT_NE(parsed.find("1.2.156.10197.6.1.4.2.2"), std::string::npos) << parsed;  // GM/T 0010 signedData
      EXPECT_NE(parsed.find("sm3"), std::string::npos) << parsed;
      // The signature: the last OCTET STRING of the package.
      const size_t hexAt = parsed.rfind("[HEX DUMP]:");
      ASSERT_NE(hexAt, std::string::npos) << parsed;
      std::string signatureHex = parsed.substr(hexAt + 11);
      signatureHex = signatureHex.substr(0, signatureHex.find('\n'));
      WriteFile(scratch_ / "sig.der", testsupport::FromHex(signatureHex));
      WriteFile(scratch_ / "text", kChinese);
      const auto verified =
          RunCommand("openssl pkeyutl -verify -rawin -digest sm3 -pkeyopt distid:1234567812345678 -pubin -inkey " +
                         ShellQuote(publicKey) + " -in " + ShellQuote(scratch_ / "text") + " -sigfile " +
                         ShellQuote(scratch_ / "sig.der"),
                     {}, true);
      EXPECT_EQ(verified.exitCode, 0) << path << " " << digest << verified.output;
      smCryptoLines.push_back("04" + publicHex.substr(2) + " " + testsupport::ToHex(kChinese) + " " + signatureHex);
      // The attached package carries the text.
      EXPECT_EQ(package.find(kChinese) != std::string::npos, path == "/PelAttachedSign") << path;
    }
  }
  REQUIRE_PEER(testsupport::HaveSmCrypto(), "sm-crypto");
  std::string input;
  for (const std::string& line : smCryptoLines) input += line + "\n";
  const auto smCrypto = RunCommand("NODE_PATH=" + ShellQuote(testsupport::SourceDir() + "/tests/peers/node_modules") +
                                       " node " + ShellQuote(testsupport::SourceDir() + "/tests/toolkit_certs/sm_crypto_verify.js"),
                                   input);
  std::string ones;
  for (size_t i = 0; i < smCryptoLines.size(); ++i) ones += "1\n";
  EXPECT_EQ(smCrypto.output, ones);
}

TEST_F(Signing, PackagesFromTheCompressionThresholdArriveGzipped) {
  std::string text(5242880, 'a');
  for (size_t i = 0; i < text.size(); i += 61) text[i] = static_cast<char>('b' + (i / 61) % 20);
  const std::string body =
      Ask("/PelAttachedSign", {{"PortGrade", "2"}, {"PlainText", text}, {"CertIndex", "0"}, {"DigestArithmetic", "SHA256"}});
  const std::vector<Answer> answers = signtest::ParseAnswers(body);
  ASSERT_EQ(answers.size(), 1u) << body.substr(0, 200);
  const std::string attached = Package(answers[0]);
  ASSERT_GE(attached.size(), 3u) << body.substr(0, 200);
  EXPECT_EQ(attached.substr(0, 3), std::string("\x1f\x8b\x08", 3));
  WriteFile(scratch_ / "p7.der.gz", attached);
  ASSERT_EQ(RunCommand("gzip -d -c " + ShellQuote(scratch_ / "p7.der.gz") + " > " + ShellQuote(scratch_ / "inflated")).exitCode, 0);
  EXPECT_TRUE(CmsVerifies(ReadFile(scratch_ / "inflated"), text, false));
  // CryptoAPI's verifier takes the compressed package too.
  const std::string signedMsg = signtest::UrlSafe(signtest::Base64Of(attached));
  for (const std::string grade : {"1"}) {
    const Answer verified = AskOne("/PelAttachedVerify", {{"PortGrade", grade}, {"signedMsg", signedMsg}});
    EXPECT_EQ(verified.count("errorCode") ? verified.at("errorCode") : "none", "0") << grade;
    EXPECT_EQ(verified.count("PlainText") ? verified.at("PlainText") : "", signtest::PercentEncode(signtest::PercentEncode(text)));
  }
  // Just below the threshold stays as it is.
  const std::string small = Sign("/PelDetachedSign", "2", text.substr(0, 1000), "0", "SHA1");
  EXPECT_EQ(small[0], '\x30');
}

// Attached packages of sizes around the compression threshold and a 1 MiB
// piece boundary of the compressor, compressible and binary: below the
// threshold the DER itself, from it on a gzip member that GNU gzip and
// Python's gzip module inflate to the package, which `openssl cms -verify`
// accepts.
TEST_F(Signing, CompressedPackagesAtPieceBoundariesVerifyAfterGunzip) {
  // The package's size beyond the text: the same for every text of 64 KiB
  // to 16 MiB (three-byte DER lengths throughout).
  const std::string probe = Sign("/PelAttachedSign", "2", std::string(100000, 'p'), "0", "SHA256");
  ASSERT_EQ(probe.substr(0, 1), "\x30");
  const size_t overhead = probe.size() - 100000;
  constexpr size_t kThreshold = 5242880, kPiece = 1 << 20;
  const struct {
    size_t package;
    bool binary;
  } cases[] = {
      {kThreshold - 1, false}, {kThreshold, false}, {kThreshold + 1, true},
      {kThreshold + kPiece - 1, true}, {kThreshold + kPiece, false},
  };
  std::string binary(kThreshold + kPiece, '\0');
  std::mt19937 random(39);
  for (char& byte : binary) byte = static_cast<char>(random());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.package);
    std::string text = c.binary ? binary.substr(0, c.package - overhead) : std::string(c.package - overhead, 'a');
    if (!c.binary) {
      for (size_t i = 0; i < text.size(); i += 53) text[i] = static_cast<char>('b' + (i / 53) % 23);
    }
    const std::string package = Sign("/PelAttachedSign", "2", text, "0", "SHA256");
    ASSERT_FALSE(package.empty());
    if (c.package < kThreshold) {
      EXPECT_EQ(package.size(), c.package);
      EXPECT_EQ(package[0], '\x30');
      EXPECT_TRUE(CmsVerifies(package, text, false));
      continue;
    }
    ASSERT_EQ(package.substr(0, 3), std::string("\x1f\x8b\x08", 3));
    WriteFile(scratch_ / "p7.der.gz", package);
    ASSERT_EQ(RunCommand("gzip -d -c " + ShellQuote(scratch_ / "p7.der.gz") + " > " + ShellQuote(scratch_ / "gnu")).exitCode, 0);
    const std::string inflated = ReadFile(scratch_ / "gnu");
    EXPECT_EQ(inflated.size(), c.package);
    const auto python = RunCommand("python3 -c 'import gzip,sys; sys.stdout.buffer.write(gzip.open(sys.argv[1]).read())' " +
                                   ShellQuote(scratch_ / "p7.der.gz"));
    EXPECT_EQ(python.exitCode, 0);
    EXPECT_TRUE(python.output == inflated);
    EXPECT_TRUE(CmsVerifies(inflated, text, false));
  }
}

TEST_F(Signing, OpensslPackagesVerifyThroughTheService) {
  WriteFile(scratch_ / "text", kChinese);
  const std::string signer = " -signer " + ShellQuote(user_->File("sign.pem")) + " -inkey " +
                             ShellQuote(user_->File("sign.key")) + " -certfile " + ShellQuote(user_->File("sub.pem"));
  struct Made {
    std::string what, command;
    bool detached;
  };
  const std::string in = " -binary -in " + ShellQuote(scratch_ / "text") + " -outform DER";
  const Made made[] = {
      {"smime -noattr detached", "openssl smime -sign -noattr -md sha256" + signer + in, true},
      {"smime -noattr attached", "openssl smime -sign -noattr -nodetach -md sha1" + signer + in, false},
      {"cms detached", "openssl cms -sign -md sha256" + signer + in, true},
      {"cms attached", "openssl cms -sign -nodetach -md sha512" + signer + in, false},
      {"cms -noattr attached sha384", "openssl cms -sign -noattr -nodetach -md sha384" + signer + in, false},
  };
  for (const Made& m : made) {
    const auto result = RunCommand(m.command);
    ASSERT_EQ(result.exitCode, 0) << m.what;
    const std::string signedMsg = signtest::UrlSafe(signtest::Base64Of(result.output));
    for (const std::string grade : {"1", "2"}) {
      const std::string what = m.what + " PortGrade " + grade;
      if (m.detached) {
        EXPECT_EQ(Ask("/PelDetachedVerify", {{"PortGrade", grade}, {"signedMsg", signedMsg}, {"PlainText", kChinese}}),
                  "[{\"errorCode\":\"0\"}]")
            << what;
        const Answer changed =
            AskOne("/PelDetachedVerify", {{"PortGrade", grade}, {"signedMsg", signedMsg}, {"PlainText", kChinese + "."}});
        EXPECT_EQ(changed.size(), 1u) << what;
        EXPECT_LT(std::stoi(changed.count("errorCode") ? changed.at("errorCode") : "0"), 0) << what;
      } else {
        const Answer verified = AskOne("/PelAttachedVerify", {{"PortGrade", grade}, {"signedMsg", signedMsg}});
        EXPECT_EQ(verified.count("errorCode") ? verified.at("errorCode") : "none", "0") << what;
        // Each byte of the text percent-encoded twice: "%25E7%25AD..." for Chinese.
        EXPECT_EQ(verified.count("PlainText") ? verified.at("PlainText") : "",
                  signtest::PercentEncode(signtest::PercentEncode(kChinese)))
            << what;
        EXPECT_EQ(signtest::DecodeTwice(verified.count("SigncertDN") ? verified.at("SigncertDN") : ""),
                  "CN=Sign User, O=Corvane Test, C=CN")
            << what;
      }
    }
  }
}

TEST_F(Signing, VerificationCodesAndSm2IssuerCheck) {
  // The service's own SM2 package, checked against its issuer.
  const std::string sm2 = Sign("/PelAttachedSign", "2", kChinese, "2", "SM3");
  ASSERT_FALSE(sm2.empty());
  const std::string signedMsg = signtest::UrlSafe(signtest::Base64Of(sm2));
  auto der = [&](const std::string& name) {
    return signtest::UrlSafe(signtest::Base64Of(
        RunCommand("openssl x509 -outform DER -in " + ShellQuote(user_->File(name + ".pem"))).output));
  };
  auto code = [&](const std::string& path, const Params& params) {
    const Answer answer = AskOne(path, params);
    return answer.count("errorCode") ? answer.at("errorCode") : "none";
  };
  EXPECT_EQ(code("/PelAttachedVerify", {{"PortGrade", "2"}, {"signedMsg", signedMsg}, {"SM2IssuerCert", der("sm2root")}}), "0");
  EXPECT_EQ(code("/PelAttachedVerify", {{"PortGrade", "2"}, {"signedMsg", signedMsg}}), "0");
  EXPECT_EQ(code("/PelAttachedVerify", {{"PortGrade", "2"}, {"signedMsg", signedMsg}, {"SM2IssuerCert", der("sub")}}),
            "-20087");
  EXPECT_EQ(code("/PelAttachedVerify", {{"PortGrade", "2 "}, {"signedMsg", signtest::Standard(signedMsg)}}), "0");
  const std::string sm2Detached = signtest::UrlSafe(signtest::Base64Of(Sign("/PelDetachedSign", "2", kChinese, "2", "SM3")));
  EXPECT_EQ(code("/PelDetachedVerify", {{"PortGrade", "2"}, {"signedMsg", sm2Detached}, {"PlainText", kChinese}}), "0");
  EXPECT_EQ(code("/PelDetachedVerify", {{"PortGrade", "2"}, {"signedMsg", sm2Detached}, {"PlainText", "other"}}), "-20086");

  // The chain of RSA signers: expired and revoked signers are refused.
  const std::string expired = signtest::UrlSafe(signtest::Base64Of(Sign("/PelAttachedSign", "2", "x", "3", "SHA256")));
  const std::string revoked = signtest::UrlSafe(signtest::Base64Of(Sign("/PelAttachedSign", "2", "x", "4", "SHA256")));
  for (const std::string grade : {"1", "2"}) {
    EXPECT_EQ(code("/PelAttachedVerify", {{"PortGrade", grade}, {"signedMsg", expired}}), "-20011") << grade;
    EXPECT_EQ(code("/PelAttachedVerify", {{"PortGrade", grade}, {"signedMsg", revoked}}), "-20012") << grade;
  }

  struct Case {
    std::string path;
    Params params;
    std::string code;
  };
  const Case cases[] = {
      {"/PelDetachedVerify", {{"PortGrade", "2"}, {"signedMsg", signedMsg}}, "-20001"},
      {"/PelDetachedVerify", {{"PlainText", "x"}, {"signedMsg", signedMsg}}, "-20001"},
      {"/PelDetachedVerify", {{"PortGrade", "3"}, {"PlainText", "x"}, {"signedMsg", signedMsg}}, "-20084"},
      {"/PelDetachedVerify", {{"PortGrade", "x"}, {"PlainText", "x"}, {"signedMsg", signedMsg}}, "-20084"},
      {"/PelAttachedVerify", {{"PortGrade", "2"}}, "-20001"},
      {"/PelAttachedVerify", {{"PortGrade", "0"}, {"signedMsg", signedMsg}}, "-20084"},
      {"/PelAttachedVerify", {{"PortGrade", "2"}, {"signedMsg", "MIIB"}}, "-20088"},
      {"/PelAttachedVerify", {{"PortGrade", "2"}, {"signedMsg", "Y==="}}, "-20002"},
      {"/PelDetachedSign", {{"PortGrade", "2"}, {"PlainText", "x"}, {"CertIndex", "0"}}, "-20001"},
      {"/PelDetachedSign", {{"PortGrade", "3"}, {"PlainText", "x"}, {"CertIndex", "0"}, {"DigestArithmetic", "SHA1"}}, "-20084"},
      {"/PelDetachedSign", {{"PortGrade", "1"}, {"PlainText", "x"}, {"CertIndex", "-1"}, {"DigestArithmetic", "SHA1"}}, "-20084"},
      {"/PelDetachedSign", {{"PortGrade", "1"}, {"PlainText", "x"}, {"CertIndex", "5"}, {"DigestArithmetic", "SHA1"}}, "-20084"},
      {"/PelDetachedSign", {{"PortGrade", "1"}, {"PlainText", "x"}, {"CertIndex", "99999999999999999999"}, {"DigestArithmetic", "SHA1"}}, "-20084"},
      {"/PelDetachedSign", {{"PortGrade", "2"}, {"PlainText", "x"}, {"CertIndex", "5"}, {"DigestArithmetic", "SHA1"}}, "-20082"},
      {"/PelAttachedSign", {{"PortGrade", "1"}, {"PlainText", "x"}, {"CertIndex", "477218589"}, {"DigestArithmetic", "SHA1"}}, "-20082"},
      {"/PelAttachedSign", {{"PortGrade", "2"}, {"PlainText", "x"}, {"CertIndex", "0"}, {"DigestArithmetic", "1.2.3"}}, "-20029"},
      {"/PelRawSign", {{"PlainText", "x"}, {"CertIndex", "-5"}, {"DigestArithmetic", "SHA1"}}, "-20084"},
      {"/PelRawVerify", {{"PlainText", "x"}, {"CertIndex", "0"}, {"DigestArithmetic", "SHA1"}, {"signedMsg", "!!!!"}}, "-20002"},
  };
  for (const Case& c : cases) {
    const std::string body = Ask(c.path, c.params);
    const std::string expected = c.path == "/PelRawSign" ? "[{\"errorCode\":\"" + c.code + "\",\"signedData\":\"\"}]"
                                                          : "[{\"errorCode\":\"" + c.code + "\"}]";
    EXPECT_EQ(body, expected) << c.path << " " << signtest::FormBody(c.params);
  }
}

TEST_F(Signing, RawSignaturesAgreeWithOpensslDgst) {
  const std::string publicKey = scratch_ / "pub.pem";
  ASSERT_EQ(RunCommand("openssl x509 -in " + ShellQuote(user_->File("sign.pem")) + " -noout -pubkey > " +
                       ShellQuote(publicKey)).exitCode, 0);
  WriteFile(scratch_ / "text", kChinese);
  for (const Digest& digest : kDigests) {
    for (const std::string& given : {digest.name, digest.oid}) {
      // The service signs the GBK bytes of the text.
      const Answer signedAnswer = AskOne("/PelRawSign", {{"PlainText", kChinese}, {"CertIndex", "0"}, {"DigestArithmetic", given}});
      ASSERT_EQ(signedAnswer.count("errorCode") ? signedAnswer.at("errorCode") : "none", "0") << given;
      WriteFile(scratch_ / "sig", signtest::FromBase64(signtest::Standard(signedAnswer.at("signedData"))));
      const auto gbk = RunCommand("iconv -f UTF-8 -t GBK " + ShellQuote(scratch_ / "text") + " | openssl dgst -" +
                                      digest.openssl + " -verify " + ShellQuote(publicKey) + " -signature " +
                                      ShellQuote(scratch_ / "sig"),
                                  {}, true);
      EXPECT_EQ(gbk.output, "Verified OK\n") << given;
      // ... so the service's own verification of the UTF-8 text disagrees.
      EXPECT_EQ(Ask("/PelRawVerify", {{"PlainText", kChinese}, {"CertIndex", "0"}, {"DigestArithmetic", given},
                                      {"signedMsg", signedAnswer.at("signedData")}}),
                "[{\"errorCode\":\"-20032\"}]")
          << given;

      // openssl's signature of the UTF-8 text verifies, in either alphabet.
      const std::string made = RunCommand("openssl dgst -" + digest.openssl + " -sign " +
                                          ShellQuote(user_->File("sign.key")) + " " + ShellQuote(scratch_ / "text"))
                                   .output;
      const std::string base64 = signtest::Base64Of(made);
      for (const std::string& text : {base64, signtest::UrlSafe(base64)}) {
        EXPECT_EQ(Ask("/PelRawVerify", {{"PlainText", kChinese}, {"CertIndex", "0"}, {"DigestArithmetic", given}, {"signedMsg", text}}),
                  "[{\"errorCode\":\"0\"}]")
            << given;
      }
    }
  }
  // An ASCII text signs and verifies alike.
  const Answer ascii = AskOne("/PelRawSign", {{"PlainText", "plain ascii"}, {"CertIndex", "1"}, {"DigestArithmetic", "SHA256"}});
  EXPECT_EQ(Ask("/PelRawVerify", {{"PlainText", "plain ascii"}, {"CertIndex", "1"}, {"DigestArithmetic", "SHA256"},
                                  {"signedMsg", ascii.count("signedData") ? ascii.at("signedData") : ""}}),
            "[{\"errorCode\":\"0\"}]");
}

}  // namespace
