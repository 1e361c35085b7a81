// Certificate policies of a signer's path, through the running service: the
// path's policies are processed with anyPolicy as the initial set, so a
// signer whose CAs require an explicit policy it does not have, whose CA
// inhibits anyPolicy or policy mapping it relies on, or whose CA maps a policy
// to anyPolicy is refused as a chain of faulty structure, and one with an
// acceptable policy verifies. Each row is judged by `openssl verify
// -policy_check -policy 2.5.29.32.0` on the same certificates, and the service
// must agree on every verifier that checks an RSA signer's chain: detached and
// attached under both "PortGrade"s, raw verification by list position and by
// name, the form-file, big-file and hash verifiers, the opening of signed
// envelopes and signed forms, and the token verifiers' RSA packages. (SM2
// signers are checked against an issuer the page gives, not through a chain.)
// Extended key usage and the signer's key usage stay unchecked.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "sign_client.h"
#include "store_service_suite.h"

namespace {

using signtest::Answer;
using signtest::Code;
using testsupport::ReadFile;
using testsupport::RunCommand;
using testsupport::ShellQuote;
using testsupport::WriteFile;

const std::string kText = "policy text: a+b=c&d 100%";
// A form packet of one value "hello" and no files.
const std::string kPacket = "0000001300000005hello00000000";

// The test's policies under a private arc.
const std::string kP1 = "1.3.6.1.4.1.55555.3.1";
const std::string kP2 = "1.3.6.1.4.1.55555.3.2";
const std::string kP3 = "1.3.6.1.4.1.55555.3.3";
const std::string kAnyPolicy = "2.5.29.32.0";

// A signer: its common name (without "CN="), its CA and the extensions of
// its certificate (sections of policy.cnf below), and what its path answers.
struct Signer {
  std::string what, name, issuer, section, code;
};

const Signer kSigners[] = {
    {"a signer with the policy its CA requires", "Explicit Holder", "explicit", "leaf_p1", "0"},
    {"a signer without a policy under a CA that requires one", "Explicit Lacker", "explicit", "leaf_none", "-20013"},
    {"a signer whose only policy its requiring CA does not hold", "Explicit Stranger", "explicit", "leaf_p3",
     "-20013"},
    {"a signer whose policy no CA requires or holds", "Unconstrained Stranger", "plain", "leaf_p3", "0"},
    {"a signer with anyPolicy only under a CA that inhibits anyPolicy", "Inhibited AnyPolicy", "noany", "leaf_any",
     "-20013"},
    {"a signer with a named policy under a CA that inhibits anyPolicy", "Inhibited Named", "noany", "leaf_p1", "0"},
    {"a signer with the policy its CA maps the required one to", "Mapping Follower", "mapping", "leaf_p2", "0"},
    {"the same mapping below a CA that inhibits policy mapping", "Mapping Inhibited", "nomappingsub", "leaf_p2",
     "-20013"},
    {"a signer under a CA that maps its policy to anyPolicy", "Mapping To Any", "toany", "leaf_p1", "-20013"},
    // Neither extended key usage nor the signer's key usage is checked.
    {"a signer with the required policy, for TLS servers' key exchange only", "Server Only", "explicit",
     "leaf_p1_server", "0"},
};

class CertificatePolicies : public signtest::StoreServiceSuite<CertificatePolicies> {
 public:
  // The test user, plus a root of the user's ROOT store, CAs in the CA store
  // and the signers of kSigners, each in MY with its key and in ADDRESSBOOK
  // without, all in `extra_`:
  //   policyroot        no policy extension
  //   explicit          policy P1, requires an explicit policy
  //   plain             policy P1, nothing required
  //   noany             anyPolicy, requires an explicit policy, inhibits anyPolicy
  //   mapping           policy P1 mapped to P2, requires an explicit policy
  //   nomapping         policy P1, requires an explicit policy, inhibits mapping
  //   nomappingsub      under nomapping: policy P1 mapped to P2
  //   toany             policy P1 mapped to anyPolicy
  static bool InstallUser(signtest::StoreUser& user) {
    if (!user.Install()) return false;
    extra_ = new testsupport::PageFilesDir;
    auto path = [](const std::string& name) { return ShellQuote(*extra_ / name); };
    const std::string ca = "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n";
    const std::string leaf = "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,nonRepudiation\n";
    const std::string requireExplicit = "policyConstraints=requireExplicitPolicy:0\n";
    WriteFile(*extra_ / "policy.cnf",
              "[ explicit ]\n" + ca + "certificatePolicies=" + kP1 + "\n" + requireExplicit +
                  "[ plain ]\n" + ca + "certificatePolicies=" + kP1 + "\n" +
                  "[ noany ]\n" + ca + "certificatePolicies=" + kAnyPolicy + "\n" + requireExplicit +
                  "inhibitAnyPolicy=0\n" +
                  "[ mapping ]\n" + ca + "certificatePolicies=" + kP1 + "\npolicyMappings=" + kP1 + ":" + kP2 + "\n" +
                  requireExplicit +
                  "[ nomapping ]\n" + ca + "certificatePolicies=" + kP1 +
                  "\npolicyConstraints=requireExplicitPolicy:0,inhibitPolicyMapping:0\n" +
                  "[ nomappingsub ]\n" + ca + "certificatePolicies=" + kP1 + "\npolicyMappings=" + kP1 + ":" + kP2 +
                  "\n" +
                  "[ toany ]\n" + ca + "certificatePolicies=" + kP1 + "\npolicyMappings=" + kP1 + ":" + kAnyPolicy +
                  "\n" +
                  "[ leaf_none ]\n" + leaf +
                  "[ leaf_p1 ]\n" + leaf + "certificatePolicies=" + kP1 + "\n" +
                  "[ leaf_p1_server ]\nbasicConstraints=CA:FALSE\nkeyUsage=critical,keyEncipherment\n"
                  "extendedKeyUsage=serverAuth\ncertificatePolicies=" + kP1 + "\n" +
                  "[ leaf_p2 ]\n" + leaf + "certificatePolicies=" + kP2 + "\n" +
                  "[ leaf_p3 ]\n" + leaf + "certificatePolicies=" + kP3 + "\n" +
                  "[ leaf_any ]\n" + leaf + "certificatePolicies=" + kAnyPolicy + "\n");
    int serial = 0x51C0;
    // A new key `name`.key and its certificate `name`.pem, issued by
    // `issuer` with the extensions of `section`.
    auto issued = [&](const std::string& name, const std::string& subject, const std::string& issuer,
                      const std::string& section) {
      return "openssl req -new -newkey rsa:2048 -nodes -subj " + ShellQuote(subject) + " -keyout " +
             path(name + ".key") + " -out " + path(name + ".csr") + " 2>/dev/null && openssl x509 -req -in " +
             path(name + ".csr") + " -CA " + path(issuer + ".pem") + " -CAkey " + path(issuer + ".key") +
             " -set_serial " + std::to_string(++serial) + " -days 30 -sha256 -extfile " + path("policy.cnf") +
             " -extensions " + section + " -out " + path(name + ".pem") + " 2>/dev/null";
    };
    const std::string certmgr = ShellQuote(testsupport::BinDir() + "/corvane-certmgr");
    std::vector<std::string> steps = {
        "openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 30 -subj " +
            ShellQuote("/CN=Policy Test Root/O=Policy Test") +
            " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign -keyout " +
            path("policyroot.key") + " -out " + path("policyroot.pem") + " 2>/dev/null",
        certmgr + " import --store ROOT --trust-root " + path("policyroot.pem"),
    };
    const struct {
      std::string name, subject, issuer;
    } cas[] = {
        {"explicit", "/CN=Explicit Policy CA/O=Policy Test", "policyroot"},
        {"plain", "/CN=Plain Policy CA/O=Policy Test", "policyroot"},
        {"noany", "/CN=No anyPolicy CA/O=Policy Test", "policyroot"},
        {"mapping", "/CN=Mapping CA/O=Policy Test", "policyroot"},
        {"nomapping", "/CN=No Mapping CA/O=Policy Test", "policyroot"},
        {"nomappingsub", "/CN=Mapping Sub CA/O=Policy Test", "nomapping"},
        {"toany", "/CN=Mapping To anyPolicy CA/O=Policy Test", "policyroot"},
    };
    for (const auto& c : cas) {
      steps.push_back(issued(c.name, c.subject, c.issuer, c.name));
      steps.push_back(certmgr + " import --store CA " + path(c.name + ".pem"));
    }
    for (const Signer& signer : kSigners) {
      steps.push_back(issued(signer.name, "/CN=" + signer.name + "/O=Policy Test", signer.issuer, signer.section));
      steps.push_back(certmgr + " import --key " + path(signer.name + ".key") + " --key-spec signature " +
                      path(signer.name + ".pem"));
      steps.push_back(certmgr + " import --store ADDRESSBOOK " + path(signer.name + ".pem"));
    }
    for (const std::string& step : steps) {
      const testsupport::CommandResult result = RunCommand(step + " >/dev/null", "", true);
      if (result.exitCode != 0) {
        user.error = "could not prepare the signers: " + step + "\n" + result.output;
        return false;
      }
    }
    // The CAs as the peer's intermediates.
    std::string caPems;
    for (const auto& c : cas) caPems += ReadFile(*extra_ / (c.name + ".pem"));
    WriteFile(*extra_ / "cas.pem", caPems);
    return true;
  }
  static void TearDownTestSuite() {
    StoreServiceSuite::TearDownTestSuite();
    delete extra_;
    extra_ = nullptr;
  }

 protected:
  void SetUp() override {
    StoreServiceSuite::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(Ask("/PelSetCertsListInfoCache", {{"IsStore", "true"}}), "[{\"errorCode\":\"0\"}]");
  }

  static std::string Extra(const std::string& name) { return *extra_ / name; }
  static std::string Wire(const std::string& der) { return signtest::UrlSafe(signtest::Base64Of(der)); }
  std::string Run(const std::string& command) {
    const testsupport::CommandResult result = RunCommand(command, "", true);
    EXPECT_EQ(result.exitCode, 0) << command << "\n" << result.output;
    return result.output;
  }

  // What a signer's peers hand the service.
  struct Made {
    std::string detached, attached, form;     // SignedData of kText and kPacket, by `openssl cms -sign`
    std::string envelope, formEnvelope;       // the attached ones enveloped for the Exchange User
    std::string raw;                          // a bare SHA-256 signature of kText
  };
  Made MakeFor(const std::string& name) {
    const std::string signer = " -signer " + ShellQuote(Extra(name + ".pem")) + " -inkey " +
                               ShellQuote(Extra(name + ".key"));
    WriteFile(scratch_ / "text", kText);
    WriteFile(scratch_ / "packet", kPacket);
    auto sign = [&](const std::string& file, bool attached) {
      Run("openssl cms -sign -binary -md sha256 -outform DER" + signer + (attached ? " -nodetach" : "") + " -in " +
          ShellQuote(scratch_ / file) + " -out " + ShellQuote(scratch_ / "signed.der"));
      return ReadFile(scratch_ / "signed.der");
    };
    auto envelope = [&](const std::string& content) {
      WriteFile(scratch_ / "content", content);
      Run("openssl cms -encrypt -binary -aes256 -outform DER -in " + ShellQuote(scratch_ / "content") + " -out " +
          ShellQuote(scratch_ / "envelope.der") + " " + ShellQuote(user_->File("exchange.pem")));
      return ReadFile(scratch_ / "envelope.der");
    };
    Made made;
    made.detached = sign("text", false);
    made.attached = sign("text", true);
    made.form = sign("packet", true);
    made.envelope = envelope(made.attached);
    made.formEnvelope = envelope(made.form);
    Run("openssl dgst -sha256 -sign " + ShellQuote(Extra(name + ".key")) + " -out " + ShellQuote(scratch_ / "raw") +
        " " + ShellQuote(scratch_ / "text"));
    made.raw = ReadFile(scratch_ / "raw");
    return made;
  }

  static inline testsupport::PageFilesDir* extra_ = nullptr;
};

TEST_F(CertificatePolicies, EveryVerifierAgreesWithOpensslPolicyProcessing) {
  WriteFile(scratch_ / "text", kText);
  const std::string digest = Run("openssl dgst -sha256 -binary " + ShellQuote(scratch_ / "text") + " | openssl base64 -A");
  struct Route {
    std::string what;
    std::function<Answer(const Signer&, const Made&)> ask;
  };
  const std::vector<Route> routes = {
      {"detached, PortGrade 1", [&](const Signer&, const Made& m) {
         return AskOne("/PelDetachedVerify", {{"PortGrade", "1"}, {"signedMsg", Wire(m.detached)}, {"PlainText", kText}});
       }},
      {"detached, PortGrade 2", [&](const Signer&, const Made& m) {
         return AskOne("/PelDetachedVerify", {{"PortGrade", "2"}, {"signedMsg", Wire(m.detached)}, {"PlainText", kText}});
       }},
      {"attached, PortGrade 1", [&](const Signer&, const Made& m) {
         return AskOne("/PelAttachedVerify", {{"PortGrade", "1"}, {"signedMsg", Wire(m.attached)}});
       }},
      {"attached, PortGrade 2", [&](const Signer&, const Made& m) {
         return AskOne("/PelAttachedVerify", {{"PortGrade", "2"}, {"signedMsg", Wire(m.attached)}});
       }},
      {"raw, by list position", [&](const Signer& s, const Made& m) {
         const std::vector<Answer> listed =
             signtest::ParseAnswers(Ask("/PelGetCertsListInfo", {{"CertStore", "MY"}, {"defultDN", "CN=" + s.name}}));
         EXPECT_EQ(listed.size(), 1u) << s.name;
         return AskOne("/PelRawVerify", {{"PlainText", kText}, {"CertIndex", "0"}, {"DigestArithmetic", "SHA256"},
                                         {"signedMsg", Wire(m.raw)}});
       }},
      {"raw, by name", [&](const Signer& s, const Made& m) {
         return AskOne("/PelRawVerifyDefaultDN", {{"PlainText", kText}, {"DigestArithmetic", "SHA256"},
                                                  {"signedMsg", Wire(m.raw)}, {"CertStore", "AddressBook"},
                                                  {"defultDN", "CN=" + s.name}});
       }},
      {"form file", [&](const Signer&, const Made& m) {
         return AskOne("/PelFormFileVerify", {{"PortGrade", "2"}, {"signedMsg", Wire(m.form)}});
       }},
      {"big file", [&](const Signer&, const Made& m) {
         return AskOne("/PelBigFileDetachedVerify", {{"signedMsg", Wire(m.detached)}, {"FilePathName", scratch_ / "text"}});
       }},
      {"hash", [&](const Signer&, const Made& m) {
         return AskOne("/PelVerifyHash", {{"signedMsg", Wire(m.detached)}, {"PlainText", digest}});
       }},
      {"signed envelope", [&](const Signer&, const Made& m) {
         return AskOne("/PelDecryptSignEnvelop", {{"envelopedMsg", Wire(m.envelope)}});
       }},
      {"signed form envelope", [&](const Signer&, const Made& m) {
         return AskOne("/PelFormFileDecryptedSignEnvelop", {{"envelopedMsg", Wire(m.formEnvelope)}});
       }},
      {"token, attached", [&](const Signer&, const Made& m) {
         return AskOne("/PelSkfAttachedVerify", {{"signedMsg", Wire(m.attached)}});
       }},
      {"token, detached", [&](const Signer&, const Made& m) {
         return AskOne("/PelSkfDetachedVerify", {{"SignedMsg", Wire(m.detached)}, {"PlainText", kText}});
       }},
      {"token, hash (an RSA package over the bytes given)", [&](const Signer&, const Made& m) {
         return AskOne("/PelSKFSM2VerifyHash", {{"signedMsg", Wire(m.detached)}, {"HashValue", Wire(kText)}});
       }},
  };
  for (const Signer& s : kSigners) {
    const testsupport::CommandResult peer = RunCommand(
        "openssl verify -policy_check -policy 2.5.29.32.0 -CAfile " + ShellQuote(Extra("policyroot.pem")) +
            " -untrusted " + ShellQuote(Extra("cas.pem")) + " " + ShellQuote(Extra(s.name + ".pem")),
        "", true);
    EXPECT_EQ(peer.exitCode == 0, s.code == "0") << s.what << ": openssl says\n" << peer.output;
    const Made made = MakeFor(s.name);
    for (const Route& route : routes) {
      EXPECT_EQ(Code(route.ask(s, made)), s.code) << s.what << ", " << route.what;
    }
  }
}

}  // namespace
