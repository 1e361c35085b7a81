// Packages in BER through the running service: what `openssl cms -sign
// -stream` and NSS `cmsutil -S` write (indefinite lengths, the content in
// constructed OCTET STRINGs) verifies under both "PortGrade"s and through
// the form-file, big-file, hash and token verifiers; openssl's detached
// packages (DER) and the service's own SM2 packages re-encoded in BER
// (tests/support/cms_ber.py) verify too, as openssl 3.0 streams only
// attached packages and cannot sign CMS with SM2. Every verifier gives a
// package the same verdict: content or signatures nested as deep as the
// limits allow verify under "PortGrade" 1 as well (past openssl's own limit,
// as NSS reads them), and what one verifier cannot read none reads:
// malformed BER, nesting past the limits and signed attributes that are not
// DER are refused with the code of a package that cannot be read, -20007
// under "PortGrade" 1 and -20088 or -20037 elsewhere.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sign_client.h"
#include "store_service_suite.h"

namespace {

using signtest::Answer;
using signtest::Code;
using signtest::Params;
using testsupport::ReadFile;
using testsupport::RunCommand;
using testsupport::ShellQuote;
using testsupport::WriteFile;

// "签名 text: a+b=c&d 100%"
const std::string kChinese = "\xe7\xad\xbe\xe5\x90\x8d text: a+b=c&d 100%";

class BerPackages : public signtest::StoreServiceSuite<BerPackages> {
 protected:
  void SetUp() override {
    StoreServiceSuite::SetUp();
    if (HasFatalFailure()) return;
    KeepTheUsersList();
  }

  static std::string Wire(const std::string& der) { return signtest::UrlSafe(signtest::Base64Of(der)); }
  std::string Run(const std::string& command, const std::string& input = {}) {
    const auto result = RunCommand(command, input);
    EXPECT_EQ(result.exitCode, 0) << command;
    return result.output;
  }
  // cms_ber.py with its options on a DER package.
  std::string Ber(const std::string& der, const std::string& options = "") {
    return Run("python3 " + ShellQuote(testsupport::SourceDir() + "/tests/support/cms_ber.py") + " " + options, der);
  }
  // `openssl cms -sign -stream` of a file by Sign User (the sub CA added):
  // attached, as openssl streams it.
  std::string OpensslStream(const std::string& file) {
    return Run("openssl cms -sign -stream -binary -md sha256 -signer " + ShellQuote(user_->File("sign.pem")) + " -inkey " +
               ShellQuote(user_->File("sign.key")) + " -certfile " + ShellQuote(user_->File("sub.pem")) + " -in " +
               ShellQuote(file) + " -outform DER");
  }
  // An NSS database made here once per test: the signer's PKCS#12
  // imported, the root trusted.
  std::string NssDb() {
    const std::string db = "sql:" + ShellQuote(scratch_ / "nss");
    if (!testsupport::FileExists(scratch_ / "nss")) {
      Run("mkdir " + ShellQuote(scratch_ / "nss") + " && certutil -N -d " + db + " --empty-password");
      Run("openssl pkcs12 -export -passout pass:pw -name signer -in " + ShellQuote(user_->File("sign.pem")) + " -inkey " +
          ShellQuote(user_->File("sign.key")) + " -certfile " + ShellQuote(user_->File("sub.pem")) + " -out " +
          ShellQuote(scratch_ / "sign.p12"));
      Run("pk12util -d " + db + " -W pw -i " + ShellQuote(scratch_ / "sign.p12") + " >/dev/null");
      Run("certutil -A -d " + db + " -n root -t CT,C,C -i " + ShellQuote(user_->File("root.pem")));
    }
    return db;
  }
  // `cmsutil -S` of a file by Sign User.
  std::string Nss(const std::string& file, bool attached) {
    Run("cmsutil -S -d " + NssDb() + " -N signer" + (attached ? "" : " -T") + " -i " + ShellQuote(file) + " -o " +
        ShellQuote(scratch_ / "nss.p7"));
    return ReadFile(scratch_ / "nss.p7");
  }
  // `cmsutil -D` of a package (with its content when detached): it decodes
  // and its signature verifies.
  bool NssVerifies(const std::string& package, const std::string& content = "") {
    WriteFile(scratch_ / "nss-in.p7", package);
    WriteFile(scratch_ / "nss-in.content", content);
    return RunCommand("cmsutil -D -d " + NssDb() + " -i " + ShellQuote(scratch_ / "nss-in.p7") +
                      (content.empty() ? "" : " -c " + ShellQuote(scratch_ / "nss-in.content")) +
                      " -o /dev/null >/dev/null 2>&1")
               .exitCode == 0;
  }
  // `openssl cms -verify` of a package in BER against the test root.
  bool OpensslVerifies(const std::string& package, const std::string& content = "") {
    WriteFile(scratch_ / "peer.p7", package);
    WriteFile(scratch_ / "chain.pem", ReadFile(user_->File("root.pem")) + ReadFile(user_->File("sub.pem")));
    WriteFile(scratch_ / "peer.content", content);
    return RunCommand("openssl cms -verify -binary -inform DER -in " + ShellQuote(scratch_ / "peer.p7") + " -CAfile " +
                      ShellQuote(scratch_ / "chain.pem") + " -purpose any" +
                      (content.empty() ? "" : " -content " + ShellQuote(scratch_ / "peer.content")) +
                      " -out /dev/null 2>/dev/null")
               .exitCode == 0;
  }
  static bool Streamed(const std::string& package) { return package.compare(0, 2, "\x30\x80", 2) == 0; }

  struct Made {
    std::string what, attached, detached;
  };
  // The BER packages of a text: openssl's streamed one (always attached),
  // NSS's attached and detached, and openssl's detached one (which openssl
  // writes in DER) re-encoded.
  std::vector<Made> MakeAll(const std::string& text) {
    WriteFile(scratch_ / "text", text);
    const std::string detached = Run("openssl cms -sign -binary -md sha256 -signer " + ShellQuote(user_->File("sign.pem")) +
                                     " -inkey " + ShellQuote(user_->File("sign.key")) + " -in " +
                                     ShellQuote(scratch_ / "text") + " -outform DER");
    return {{"openssl cms -sign -stream / detached re-encoded", OpensslStream(scratch_ / "text"), Ber(detached, "--chunk 1000")},
            {"cmsutil -S", Nss(scratch_ / "text", true), Nss(scratch_ / "text", false)}};
  }

  // The text the verifiers below are given: a form packet of one value
  // "hello" and no files, which "/PelFormFileVerify" unpacks.
  static constexpr const char* kForm = "0000001300000005hello00000000";
  struct Pair {
    std::string attached, detached;
  };
  // openssl's packages of kForm by Sign User (DER, with signed attributes).
  Pair Signed() {
    WriteFile(scratch_ / "signed.txt", kForm);
    auto sign = [&](const std::string& mode) {
      return Run("openssl cms -sign -binary" + mode + " -md sha256 -signer " + ShellQuote(user_->File("sign.pem")) +
                 " -inkey " + ShellQuote(user_->File("sign.key")) + " -in " + ShellQuote(scratch_ / "signed.txt") +
                 " -outform DER");
    };
    return {sign(" -nodetach"), sign("")};
  }
  // Both packages through cms_ber.py with `options`.
  Pair Ber(const Pair& der, const std::string& options = "") {
    return {Ber(der.attached, options), Ber(der.detached, options)};
  }

  // How every verifier should take a package: verified, or refused with the
  // code of a package that cannot be read: -20007 under "PortGrade" 1
  // (CryptoAPI's), elsewhere -20088 when the package's signer cannot be read
  // and -20037 when a part read later cannot.
  enum class Outcome { kVerified, kUnreadable, kPartUnreadable };
  struct Verdict {
    std::string verifier;
    bool grade1 = false;
    std::string code;
  };
  static std::string Expected(const Verdict& v, Outcome outcome) {
    if (outcome == Outcome::kVerified) return "0";
    if (v.grade1) return "-20007";
    return outcome == Outcome::kUnreadable ? "-20088" : "-20037";
  }
  // The answers of every verifier a page reaches: the attached package to
  // those that hand the content back (which must be kForm when verified),
  // the detached one with kForm, its file or its digest.
  std::vector<Verdict> AskEveryVerifier(const Pair& p) {
    const std::string form = kForm;
    const std::string file = scratch_ / "signed.txt";
    WriteFile(file, form);
    const std::string digest = Run("openssl dgst -sha256 -binary " + ShellQuote(file) + " | openssl base64 -A");
    const std::string attached = Wire(p.attached);
    const std::string detached = Wire(p.detached);
    std::vector<Verdict> out;
    auto ask = [&](const std::string& name, bool grade1, const std::string& path, const Params& params,
                   const std::string& member = "", const std::string& content = "") {
      const Answer answer = AskOne(path, params);
      if (Code(answer) == "0" && !member.empty()) {
        EXPECT_EQ(signtest::DecodeTwice(answer.count(member) ? answer.at(member) : ""), content) << name;
      }
      out.push_back({name, grade1, Code(answer)});
    };
    for (const std::string grade : {"1", "2"}) {
      ask("/PelAttachedVerify PortGrade " + grade, grade == "1", "/PelAttachedVerify",
          {{"PortGrade", grade}, {"signedMsg", attached}}, "PlainText", form);
      ask("/PelDetachedVerify PortGrade " + grade, grade == "1", "/PelDetachedVerify",
          {{"PortGrade", grade}, {"signedMsg", detached}, {"PlainText", form}});
    }
    ask("/PelFormFileVerify", false, "/PelFormFileVerify", {{"PortGrade", "2"}, {"signedMsg", attached}}, "FormTotal",
        "[{\"FormValue\":\"hello\"}]");
    ask("/PelBigFileDetachedVerify", false, "/PelBigFileDetachedVerify", {{"signedMsg", detached}, {"FilePathName", file}});
    ask("/PelVerifyHash", false, "/PelVerifyHash", {{"signedMsg", detached}, {"PlainText", digest}});
    ask("/PelSkfAttachedVerify", false, "/PelSkfAttachedVerify", {{"signedMsg", attached}}, "PlainText", form);
    ask("/PelSkfDetachedVerify", false, "/PelSkfDetachedVerify", {{"SignedMsg", detached}, {"PlainText", form}});
    ask("/PelSKFSM2VerifyHash", false, "/PelSKFSM2VerifyHash", {{"signedMsg", detached}, {"HashValue", Wire(form)}});
    return out;
  }
};

// Texts of a few bytes and of many segments, attached and detached, under
// both grades: the content and the signer come back; other content fails.
TEST_F(BerPackages, PeersStreamedPackagesVerifyUnderBothGrades) {
  REQUIRE_PEER(testsupport::HaveProgram("cmsutil") && testsupport::HaveProgram("pk12util"), "cmsutil (libnss3-tools)");
  std::string longText;
  for (int i = 0; longText.size() < 70000; ++i) longText += kChinese + std::to_string(i);
  for (const std::string& text : {kChinese, longText}) {
    for (const Made& m : MakeAll(text)) {
      ASSERT_TRUE(Streamed(m.attached) && Streamed(m.detached)) << m.what << " wrote definite lengths";
      EXPECT_TRUE(OpensslVerifies(m.attached)) << m.what;
      EXPECT_TRUE(OpensslVerifies(m.detached, text)) << m.what;
      for (const std::string grade : {"1", "2"}) {
        const std::string what = m.what + " " + std::to_string(text.size()) + " bytes, PortGrade " + grade;
        const Answer verified = AskOne("/PelAttachedVerify", {{"PortGrade", grade}, {"signedMsg", Wire(m.attached)}});
        EXPECT_EQ(Code(verified), "0") << what;
        EXPECT_EQ(signtest::DecodeTwice(verified.count("PlainText") ? verified.at("PlainText") : ""), text) << what;
        EXPECT_EQ(signtest::DecodeTwice(verified.count("SigncertDN") ? verified.at("SigncertDN") : ""),
                  "CN=Sign User, O=Corvane Test, C=CN")
            << what;
        EXPECT_EQ(Ask("/PelDetachedVerify", {{"PortGrade", grade}, {"signedMsg", Wire(m.detached)}, {"PlainText", text}}),
                  "[{\"errorCode\":\"0\"}]")
            << what;
        const std::string other = Code(AskOne("/PelDetachedVerify", {{"PortGrade", grade}, {"signedMsg", Wire(m.detached)},
                                                                     {"PlainText", text + "."}}));
        EXPECT_TRUE(other != "0" && other.front() == '-') << what << " answered " << other;
      }
    }
  }
}

TEST_F(BerPackages, PeersStreamedPackagesVerifyThroughFormFileBigFileAndHash) {
  REQUIRE_PEER(testsupport::HaveProgram("cmsutil") && testsupport::HaveProgram("pk12util"), "cmsutil (libnss3-tools)");
  // A form packet of one value "hello" and no files.
  const std::string packet = "0000001300000005hello00000000";
  for (const Made& m : MakeAll(packet)) {
    const Answer opened = AskOne("/PelFormFileVerify", {{"PortGrade", "2"}, {"signedMsg", Wire(m.attached)}});
    EXPECT_EQ(Code(opened), "0") << m.what;
    EXPECT_EQ(signtest::DecodeTwice(opened.count("FormTotal") ? opened.at("FormTotal") : ""), "[{\"FormValue\":\"hello\"}]")
        << m.what;
  }
  std::string file(123457, '\0');
  for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<char>(i * 7 + i / 251);
  // Another file, in a page folder.
  WriteFile(scratch_ / "other.pem", ReadFile(user_->File("sign.pem")));
  for (const Made& m : MakeAll(file)) {
    const std::string path = scratch_ / "text";
    EXPECT_EQ(Code(AskOne("/PelBigFileDetachedVerify", {{"signedMsg", Wire(m.detached)}, {"FilePathName", path}})), "0")
        << m.what;
    EXPECT_EQ(Code(AskOne("/PelBigFileDetachedVerify",
                          {{"signedMsg", Wire(m.detached)}, {"FilePathName", scratch_ / "other.pem"}})),
              "-20032")
        << m.what;
    const std::string digest = Run("openssl dgst -sha256 -binary " + ShellQuote(path) + " | openssl base64 -A");
    EXPECT_EQ(Code(AskOne("/PelVerifyHash", {{"signedMsg", Wire(m.detached)}, {"PlainText", digest}})), "0") << m.what;
    const std::string other = Run("openssl dgst -sha256 -binary " + ShellQuote(user_->File("sign.pem")) + " | openssl base64 -A");
    EXPECT_EQ(Code(AskOne("/PelVerifyHash", {{"signedMsg", Wire(m.detached)}, {"PlainText", other}})), "-20032") << m.what;
  }
}

TEST_F(BerPackages, OwnSm2PackagesInBerVerify) {
  for (const bool attached : {true, false}) {
    const Answer made = AskOne(attached ? "/PelAttachedSign" : "/PelDetachedSign",
                               {{"PortGrade", "2"}, {"PlainText", kChinese}, {"CertIndex", "2"}, {"DigestArithmetic", "SM3"}});
    ASSERT_EQ(Code(made), "0");
    for (const std::string chunk : {"1", "7", "4096"}) {
      const std::string ber = Ber(signtest::FromBase64(signtest::Standard(made.at("signedData"))), "--chunk " + chunk);
      ASSERT_TRUE(Streamed(ber));
      if (attached) {
        const Answer verified = AskOne("/PelAttachedVerify", {{"PortGrade", "2"}, {"signedMsg", Wire(ber)}});
        EXPECT_EQ(Code(verified), "0") << chunk;
        EXPECT_EQ(signtest::DecodeTwice(verified.count("PlainText") ? verified.at("PlainText") : ""), kChinese) << chunk;
      } else {
        EXPECT_EQ(Code(AskOne("/PelDetachedVerify", {{"PortGrade", "2"}, {"signedMsg", Wire(ber)}, {"PlainText", kChinese}})),
                  "0")
            << chunk;
        EXPECT_EQ(Code(AskOne("/PelDetachedVerify", {{"PortGrade", "2"}, {"signedMsg", Wire(ber)}, {"PlainText", "other"}})),
                  "-20086")
            << chunk;
      }
    }
  }
}

// Streamed packages of the peers, and the content (attached) or the
// signature (detached) nested in constructed OCTET STRINGs: every verifier
// reads them up to the limits (32 indefinite lengths open at once, strings 32
// deep), also past openssl's own limit of six strings, and every verifier
// refuses them past the limits. NSS judges the rows of indefinite lengths
// alike; it counts definite nesting with the five elements around it, so
// the rows of definite lengths are judged by our limit alone.
TEST_F(BerPackages, EveryVerifierGivesStreamedAndNestedPackagesOneVerdict) {
  REQUIRE_PEER(testsupport::HaveProgram("cmsutil") && testsupport::HaveProgram("pk12util"), "cmsutil (libnss3-tools)");
  const Pair der = Signed();
  const struct {
    const char* what;
    Pair packages;
    Outcome outcome;
    bool nssJudges;
  } cases[] = {
      {"cmsutil -S", {Nss(scratch_ / "signed.txt", true), Nss(scratch_ / "signed.txt", false)}, Outcome::kVerified, true},
      {"openssl cms -sign -stream / detached re-encoded", {OpensslStream(scratch_ / "signed.txt"), Ber(der.detached)},
       Outcome::kVerified, true},
      {"5 nested OCTET STRINGs", Ber(der, "--nest 5"), Outcome::kVerified, true},
      {"6 nested OCTET STRINGs, the most openssl reads", Ber(der, "--nest 6"), Outcome::kVerified, true},
      {"7 nested OCTET STRINGs", Ber(der, "--nest 7"), Outcome::kVerified, true},
      {"32 indefinite lengths open", Ber(der, "--nest 27"), Outcome::kVerified, true},
      {"33 indefinite lengths open", Ber(der, "--nest 28"), Outcome::kUnreadable, true},
      {"32 nested OCTET STRINGs of definite length", Ber(der, "--nest 32 --definite"), Outcome::kVerified, false},
      {"33 nested OCTET STRINGs of definite length", Ber(der, "--nest 33 --definite"), Outcome::kPartUnreadable, false},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(Streamed(c.packages.attached) && Streamed(c.packages.detached)) << c.what;
    if (c.nssJudges) {
      EXPECT_EQ(NssVerifies(c.packages.attached), c.outcome == Outcome::kVerified) << c.what;
      EXPECT_EQ(NssVerifies(c.packages.detached, kForm), c.outcome == Outcome::kVerified) << c.what;
    }
    for (const Verdict& v : AskEveryVerifier(c.packages)) {
      EXPECT_EQ(v.code, Expected(v, c.outcome)) << c.what << ", " << v.verifier;
    }
  }
}

// Each fault in a package that is otherwise good: every verifier refuses it
// with the code of a package it cannot read, and so does openssl.
TEST_F(BerPackages, MalformedBerIsRefused) {
  const Pair der = Signed();
  const Pair good = Ber(der);
  ASSERT_TRUE(OpensslVerifies(good.attached) && OpensslVerifies(good.detached, kForm));
  const struct {
    const char* what;
    Pair packages;
  } cases[] = {
      {"unterminated indefinite length", Ber(der, "--fault unterminated")},
      {"indefinite length on a primitive", Ber(der, "--fault primitive-indefinite")},
      {"nested too deep", Ber(der, "--fault too-deep")},
      {"length past the end", Ber(der, "--fault past-end")},
      {"stray end-of-contents", Ber(der, "--fault stray-eoc")},
      {"end-of-contents with a length", Ber(der, "--fault eoc-length")},
      {"cut short", {good.attached.substr(0, good.attached.size() / 2), good.detached.substr(0, good.detached.size() / 2)}},
      {"last end-of-contents cut in half",
       {good.attached.substr(0, good.attached.size() - 1), good.detached.substr(0, good.detached.size() - 1)}},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(OpensslVerifies(c.packages.attached)) << c.what;
    EXPECT_FALSE(OpensslVerifies(c.packages.detached, kForm)) << c.what;
    for (const Verdict& v : AskEveryVerifier(c.packages)) {
      EXPECT_EQ(v.code, Expected(v, Outcome::kUnreadable)) << c.what << ", " << v.verifier;
    }
  }
}

// Signed attributes are signed as DER: when they are not DER every verifier
// refuses the package, even when its signature covers them as they stand.
// openssl refuses a length longer than needed too (it checks the DER
// re-encoding), but takes attributes out of order or in BER.
TEST_F(BerPackages, SignedAttributesThatAreNotDerAreRefused) {
  const Pair der = Signed();
  const std::string key = " --key " + ShellQuote(user_->File("sign.key"));
  const Pair longLength = Ber(der, "--attributes long-length" + key);
  EXPECT_FALSE(OpensslVerifies(longLength.attached));
  const struct {
    const char* what;
    Pair packages;
  } cases[] = {
      {"BER package, attributes of indefinite length", Ber(der, "--attributes indefinite")},
      {"DER package, a length longer than needed", longLength},
      {"DER package, attributes out of order", Ber(der, "--attributes unsorted" + key)},
      {"BER package, a length longer than needed", Ber(longLength)},
  };
  for (const auto& c : cases) {
    for (const Verdict& v : AskEveryVerifier(c.packages)) {
      EXPECT_EQ(v.code, Expected(v, Outcome::kPartUnreadable)) << c.what << ", " << v.verifier;
    }
  }
}

}  // namespace
