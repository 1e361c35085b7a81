// Whose signatures the verifiers believe, through the running service: a
// package verifies only when its signer's chain ends in a root that the
// user's or the machine's ROOT store holds. Packages are made by `openssl cms
// -sign` and judged beside `openssl cms -verify -CAfile` with the roots each
// store holds; both "PortGrade"s, attached and detached. Packages of two
// signers are checked on their first signer, as CryptoAPI does. A chain that
// path validation refuses for its structure (proxy certificates, an issuer
// that may not issue, name constraints, an unknown critical extension) is
// refused as `openssl verify` refuses it.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "sign_client.h"
#include "store_service_suite.h"

namespace {

using signtest::Answer;
using testsupport::ReadFile;
using testsupport::RunCommand;
using testsupport::ShellQuote;
using testsupport::WriteFile;

const std::string kText = "\xe7\xad\xbe\xe5\x90\x8d trust: a+b=c&d 100%";

class SignerTrust : public signtest::StoreServiceSuite<SignerTrust> {
 public:
  // The test user, plus signers of our own in `extra_`:
  //   forged.pem      self-signed, named like another user ("/O=Repro/CN=alice"), in no store
  //   copied.pem      self-signed, with the test user's signing certificate's name, in MY
  //   stray.pem       under strayroot.pem, a root held only in the user's CA store
  //   machine.pem     under machineroot.pem, a root in the machine's ROOT store
  // and the chains of path validation (PathSteps).
  static bool InstallUser(signtest::StoreUser& user) {
    if (!user.Install()) return false;
    extra_ = new testsupport::TempDir;
    const std::string certmgr = ShellQuote(testsupport::BinDir() + "/corvane-certmgr");
    auto path = [](const std::string& name) { return ShellQuote(*extra_ / name); };
    auto selfSigned = [&](const std::string& name, const std::string& subject, const std::string& ca) {
      return "openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 30 -subj " + ShellQuote(subject) + ca +
             " -keyout " + path(name + ".key") + " -out " + path(name + ".pem") + " 2>/dev/null";
    };
    const std::string caExtensions =
        " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign";
    auto issued = [&](const std::string& name, const std::string& subject, const std::string& root) {
      return "openssl req -new -newkey rsa:2048 -nodes -subj " + ShellQuote(subject) + " -keyout " +
             path(name + ".key") + " -out " + path(name + ".csr") + " 2>/dev/null && openssl x509 -req -in " +
             path(name + ".csr") + " -CA " + path(root + ".pem") + " -CAkey " + path(root + ".key") +
             " -set_serial 0x77" + std::to_string(name.size()) + " -days 30 -sha256 -out " + path(name + ".pem") +
             " 2>/dev/null";
    };
    const std::string steps[] = {
        selfSigned("forged", "/O=Repro/CN=alice", ""),
        selfSigned("copied", "/CN=Sign User/O=Corvane Test/C=CN", ""),
        selfSigned("strayroot", "/CN=Stray Root/O=Elsewhere", caExtensions),
        issued("stray", "/CN=Stray User/O=Elsewhere", "strayroot"),
        selfSigned("machineroot", "/CN=Machine Root/O=Corvane Test", caExtensions),
        issued("machine", "/CN=Machine User/O=Corvane Test/C=CN", "machineroot"),
        certmgr + " import --store CA " + path("strayroot.pem"),
        certmgr + " import --key " + path("copied.key") + " --key-spec signature " + path("copied.pem"),
        certmgr + " import --machine --store ROOT " + path("machineroot.pem"),
    };
    std::vector<std::string> all(std::begin(steps), std::end(steps));
    for (const std::string& step : PathSteps(user, certmgr)) all.push_back(step);
    for (const std::string& step : all) {
      const testsupport::CommandResult result = RunCommand(step + " >/dev/null", "", true);
      if (result.exitCode != 0) {
        user.error = "could not prepare the signers: " + step + "\n" + result.output;
        return false;
      }
    }
    return true;
  }

  // Signers whose chains path validation refuses for their structure, and one
  // it accepts, in `extra_`:
  //   mallory.pem     an ordinary end entity (CA:FALSE) under the user's sub CA, in the CA store
  //   proxybank.pem   proxy certificate "CN=Bank Official" issued by the user's own sign.pem
  //   proxynamed.pem  proxy certificate issued by sign.pem, named as proxies are (its name and one CN)
  //   proxyuser.pem   proxy certificate with the user's name, issued by mallory.pem
  //   plainuser.pem   the same without proxyCertInfo
  //   critical.pem    under the user's sub CA, with a critical extension nobody knows
  //   ncroot.pem      a root in the user's ROOT store that permits the names under O=Att only
  //   ncin.pem, ncout.pem  leaves under ncroot.pem named O=Att and O=Evil
  static std::vector<std::string> PathSteps(const signtest::StoreUser& user, const std::string& certmgr) {
    auto path = [](const std::string& name) { return ShellQuote(*extra_ / name); };
    WriteFile(*extra_ / "leaf.ext", "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,nonRepudiation\n");
    WriteFile(*extra_ / "proxy.ext",
              "proxyCertInfo=critical,language:id-ppl-anyLanguage,pathlen:1\nkeyUsage=critical,digitalSignature\n");
    WriteFile(*extra_ / "critical.ext", "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                                        "1.3.6.1.4.1.55555.7=critical,ASN1:UTF8String:nobody knows me\n");
    WriteFile(*extra_ / "ncroot.cnf",
              "[ req ]\ndistinguished_name = dn\n[ dn ]\n[ ncroot ]\nbasicConstraints=critical,CA:TRUE\n"
              "keyUsage=critical,keyCertSign,cRLSign\nnameConstraints=critical,permitted;dirName:permitted\n"
              "[ permitted ]\nO=Att\n");
    // A new key with this subject, its certificate issued by `issuer` (a
    // .pem and .key pair) with the extensions of `ext`.
    auto issued = [&](const std::string& name, const std::string& subject, const std::string& issuerCert,
                      const std::string& issuerKey, const std::string& ext, const std::string& serial) {
      return "openssl req -new -newkey rsa:2048 -nodes -subj " + ShellQuote(subject) + " -keyout " +
             path(name + ".key") + " -out " + path(name + ".csr") + " 2>/dev/null && openssl x509 -req -in " +
             path(name + ".csr") + " -CA " + ShellQuote(issuerCert) + " -CAkey " + ShellQuote(issuerKey) +
             " -set_serial " + serial + " -days 30 -sha256 -extfile " + path(ext) + " -out " + path(name + ".pem") +
             " 2>/dev/null";
    };
    const std::string subCert = user.File("sub.pem"), subKey = user.File("subca/ca.key");
    const std::string signCert = user.File("sign.pem"), signKey = user.File("sign.key");
    return {
        issued("mallory", "/CN=Mallory/O=Corvane Test/C=CN", subCert, subKey, "leaf.ext", "0x5EC0A1"),
        issued("proxybank", "/CN=Bank Official", signCert, signKey, "proxy.ext", "0x5EC0B1"),
        issued("proxynamed", "/CN=Sign User/O=Corvane Test/C=CN/CN=Proxy", signCert, signKey, "proxy.ext", "0x5EC0B2"),
        issued("proxyuser", "/CN=Sign User/O=Corvane Test/C=CN", *extra_ / "mallory.pem", *extra_ / "mallory.key",
               "proxy.ext", "0x5EC0B3"),
        issued("plainuser", "/CN=Sign User/O=Corvane Test/C=CN", *extra_ / "mallory.pem", *extra_ / "mallory.key",
               "leaf.ext", "0x5EC0B4"),
        issued("critical", "/CN=Critical User/O=Corvane Test/C=CN", subCert, subKey, "critical.ext", "0x5EC0A2"),
        "openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 30 -subj " + ShellQuote("/O=Att/CN=Att Root") +
            " -config " +
            path("ncroot.cnf") + " -extensions ncroot -keyout " + path("ncroot.key") + " -out " + path("ncroot.pem") +
            " 2>/dev/null",
        issued("ncin", "/O=Att/CN=Att User", *extra_ / "ncroot.pem", *extra_ / "ncroot.key", "leaf.ext", "0x5EC0C1"),
        issued("ncout", "/O=Evil/CN=Att User", *extra_ / "ncroot.pem", *extra_ / "ncroot.key", "leaf.ext", "0x5EC0C2"),
        certmgr + " import --store CA " + path("mallory.pem"),
        certmgr + " import --store ROOT --trust-root " + path("ncroot.pem"),
    };
  }
  static void TearDownTestSuite() {
    StoreServiceSuite::TearDownTestSuite();
    delete extra_;
    extra_ = nullptr;
  }

 protected:
  static std::string Extra(const std::string& name) { return *extra_ / name; }

  // A DER package of `kText` by `openssl cms -sign` with these signers
  // (each "<cert> <key>") and `certfile` added.
  std::string Package(const std::vector<std::pair<std::string, std::string>>& signers, bool detached,
                      const std::string& certfile = "") {
    WriteFile(scratch_ / "text", kText);
    std::string command = "openssl cms -sign -binary -md sha256 -outform DER -in " + ShellQuote(scratch_ / "text");
    if (!detached) command += " -nodetach";
    for (const auto& [cert, key] : signers) command += " -signer " + ShellQuote(cert) + " -inkey " + ShellQuote(key);
    if (!certfile.empty()) command += " -certfile " + ShellQuote(certfile);
    const testsupport::CommandResult made = RunCommand(command);
    EXPECT_EQ(made.exitCode, 0) << command;
    return made.output;
  }

  // `openssl cms -verify` of the package against the roots in `roots`: its
  // exit code, with its messages in *messages.
  int OpensslVerify(const std::string& package, bool detached, const std::string& roots, std::string* messages) {
    WriteFile(scratch_ / "p7.der", package);
    WriteFile(scratch_ / "text", kText);
    const testsupport::CommandResult result =
        RunCommand("openssl cms -verify -binary -inform DER -purpose any -in " + ShellQuote(scratch_ / "p7.der") +
                       " -CAfile " + ShellQuote(roots) +
                       (detached ? " -content " + ShellQuote(scratch_ / "text") : std::string()) + " -out /dev/null",
                   "", true);
    *messages = result.output;
    return result.exitCode;
  }

  // The answer of the service's verification of `package` for one "PortGrade".
  Answer ServiceVerify(const std::string& package, bool detached, const std::string& grade) {
    const std::string signedMsg = signtest::UrlSafe(signtest::Base64Of(package));
    if (detached) return AskOne("/PelDetachedVerify", {{"PortGrade", grade}, {"signedMsg", signedMsg}, {"PlainText", kText}});
    return AskOne("/PelAttachedVerify", {{"PortGrade", grade}, {"signedMsg", signedMsg}});
  }

  // Every root a ROOT store holds, as one CA file.
  std::string TrustedRoots() {
    WriteFile(scratch_ / "trusted.pem", ReadFile(user_->File("root.pem")) + ReadFile(Extra("machineroot.pem")) +
                                            ReadFile(Extra("ncroot.pem")));
    return scratch_ / "trusted.pem";
  }

  // The subject (as the service writes it) of the signer whose signer info
  // comes first in the package, by the serial number `openssl cms -print`
  // shows there; "" when none of `signers` has it.
  std::string FirstSignerSubject(const std::string& package,
                                 const std::vector<std::pair<std::string, std::string>>& signers) {
    WriteFile(scratch_ / "p7.der", package);
    const std::string printed =
        RunCommand("openssl cms -cmsout -print -inform DER -in " + ShellQuote(scratch_ / "p7.der")).output;
    const std::size_t infos = printed.find("signerInfos:");
    const std::size_t at = printed.find("serialNumber: ", infos == std::string::npos ? printed.size() : infos);
    if (at == std::string::npos) return "";
    // Printed in decimal when it fits a long, else as 0x and hex digits.
    std::string serial = printed.substr(at + 14, printed.find('\n', at) - at - 14);
    serial = serial.rfind("0x", 0) == 0 ? Hex(serial.substr(2)) : Hex(ToHex(std::stoull(serial)));
    for (const auto& [cert, key] : signers) {
      const std::string line = RunCommand("openssl x509 -noout -serial -in " + ShellQuote(cert)).output;
      if (line.rfind("serial=", 0) != 0 || Hex(line.substr(7)) != serial) continue;
      std::string subject =
          RunCommand("openssl x509 -noout -subject -nameopt sep_comma_plus_space -in " + ShellQuote(cert)).output;
      subject = subject.substr(subject.find('=') + 1);
      return subject.substr(0, subject.find('\n'));
    }
    return "";
  }
  // Upper-case hex digits without leading zeros or a line end.
  static std::string Hex(std::string digits) {
    std::string out;
    for (char c : digits) {
      if (std::isxdigit(static_cast<unsigned char>(c)) && !(out.empty() && c == '0')) out += static_cast<char>(std::toupper(c));
    }
    return out;
  }
  static std::string ToHex(unsigned long long value) {
    char text[24];
    std::snprintf(text, sizeof text, "%llX", value);
    return text;
  }

  static std::string CodeOf(const Answer& answer) {
    return answer.count("errorCode") != 0 ? answer.at("errorCode") : "none";
  }

  static inline testsupport::TempDir* extra_ = nullptr;
};

TEST_F(SignerTrust, OnlySignersUnderARootOfARootStoreVerify) {
  struct Case {
    std::string what, cert, key, certfile;
    std::string code, signerDn;
  };
  const Case cases[] = {
      {"a self-signed signer named like another user", Extra("forged.pem"), Extra("forged.key"), "", "-20061", ""},
      {"a self-signed copy of the user's own certificate, even in MY", Extra("copied.pem"), Extra("copied.key"), "",
       "-20061", ""},
      {"a chain whose root is held only in the CA store", Extra("stray.pem"), Extra("stray.key"),
       Extra("strayroot.pem"), "-20061", ""},
      {"a chain under the user's ROOT store", user_->File("sign.pem"), user_->File("sign.key"), user_->File("sub.pem"),
       "0", "CN=Sign User, O=Corvane Test, C=CN"},
      {"a chain under the machine's ROOT store", Extra("machine.pem"), Extra("machine.key"), "", "0",
       "CN=Machine User, O=Corvane Test, C=CN"},
  };
  const std::string trusted = TrustedRoots();
  for (const Case& c : cases) {
    for (const bool detached : {false, true}) {
      const std::string package = Package({{c.cert, c.key}}, detached, c.certfile);
      ASSERT_FALSE(package.empty()) << c.what;
      std::string messages;
      const int peer = OpensslVerify(package, detached, trusted, &messages);
      EXPECT_EQ(peer == 0, c.code == "0") << c.what << ": openssl says\n" << messages;
      for (const std::string grade : {"1", "2"}) {
        const std::string what = c.what + (detached ? ", detached" : ", attached") + ", PortGrade " + grade;
        const Answer answer = ServiceVerify(package, detached, grade);
        EXPECT_EQ(CodeOf(answer), c.code) << what;
        if (!detached && c.code == "0") {
          EXPECT_EQ(signtest::DecodeTwice(answer.count("SigncertDN") ? answer.at("SigncertDN") : ""), c.signerDn)
              << what;
          EXPECT_EQ(answer.count("PlainText") ? answer.at("PlainText") : "",
                    signtest::PercentEncode(signtest::PercentEncode(kText)))
              << what;
        }
      }
    }
  }
  // What openssl says of the forged signer.
  std::string messages;
  EXPECT_NE(OpensslVerify(Package({{Extra("forged.pem"), Extra("forged.key")}}, false), false, trusted, &messages), 0);
  EXPECT_NE(messages.find("self-signed certificate"), std::string::npos) << messages;
}

TEST_F(SignerTrust, PackagesOfTwoSignersAreCheckedOnTheirFirstSigner) {
  const std::pair<std::string, std::string> sign{user_->File("sign.pem"), user_->File("sign.key")};
  const std::pair<std::string, std::string> exchange{user_->File("exchange.pem"), user_->File("exchange.key")};
  const std::pair<std::string, std::string> forged{Extra("forged.pem"), Extra("forged.key")};
  // The signer infos are a SET OF: DER puts them in the order of their
  // encodings, whatever order openssl was given. openssl's print of the
  // package tells which comes first (the forged one, of the shortest names).
  struct Case {
    std::string what;
    std::vector<std::pair<std::string, std::string>> signers;
    std::string code;
  };
  const Case cases[] = {
      {"two signers of the user", {exchange, sign}, "0"},
      {"the forged signer first", {sign, forged}, "-20061"},
  };
  WriteFile(scratch_ / "chain.pem", ReadFile(TrustedRoots()) + ReadFile(user_->File("sub.pem")));
  for (const Case& c : cases) {
    for (const bool detached : {false, true}) {
      const std::string what = c.what + (detached ? ", detached" : ", attached");
      const std::string package = Package(c.signers, detached, user_->File("sub.pem"));
      ASSERT_FALSE(package.empty()) << what;
      const std::string first = FirstSignerSubject(package, c.signers);
      ASSERT_FALSE(first.empty()) << what;
      if (c.code != "0") {
        EXPECT_EQ(first, "O=Repro, CN=alice") << what;
      }
      std::string messages;
      EXPECT_EQ(OpensslVerify(package, detached, scratch_ / "chain.pem", &messages) == 0, c.code == "0")
          << what << ": openssl says\n" << messages;
      for (const std::string grade : {"1", "2"}) {
        const Answer answer = ServiceVerify(package, detached, grade);
        EXPECT_EQ(CodeOf(answer), c.code) << what << ", PortGrade " << grade;
        if (!detached && c.code == "0") {
          EXPECT_EQ(signtest::DecodeTwice(answer.count("SigncertDN") ? answer.at("SigncertDN") : ""), first)
              << what << ", PortGrade " << grade;
        }
      }
    }
  }
}

TEST_F(SignerTrust, ChainsThatPathValidationRefusesDoNotVerify) {
  struct Case {
    std::string what, name, code;
  };
  const Case cases[] = {
      {"a proxy certificate \"CN=Bank Official\" issued by the user's own certificate", "proxybank", "-20013"},
      {"a proxy certificate named as proxies are, issued by the user's own certificate", "proxynamed", "-20013"},
      {"a proxy certificate with the user's name, issued by an end entity of the CA store", "proxyuser", "-20013"},
      {"a certificate with the user's name, issued by an end entity of the CA store", "plainuser", "-20013"},
      {"a leaf outside its root's name constraints", "ncout", "-20013"},
      {"a leaf inside its root's name constraints", "ncin", "0"},
      {"a leaf with a critical extension nobody knows", "critical", "-20013"},
  };
  // The peer judges with what the stores hold: the roots of ROOT, the
  // certificates of CA and MY as intermediates.
  const std::string trusted = TrustedRoots();
  WriteFile(scratch_ / "untrusted.pem",
            ReadFile(user_->File("sub.pem")) + ReadFile(user_->File("sign.pem")) + ReadFile(Extra("mallory.pem")));
  for (const Case& c : cases) {
    const testsupport::CommandResult peer =
        RunCommand("openssl verify -CAfile " + ShellQuote(trusted) + " -untrusted " +
                       ShellQuote(scratch_ / "untrusted.pem") + " " + ShellQuote(Extra(c.name + ".pem")),
                   "", true);
    EXPECT_EQ(peer.exitCode == 0, c.code == "0") << c.what << ": openssl says\n" << peer.output;
    for (const bool detached : {false, true}) {
      const std::string package = Package({{Extra(c.name + ".pem"), Extra(c.name + ".key")}}, detached);
      ASSERT_FALSE(package.empty()) << c.what;
      for (const std::string grade : {"1", "2"}) {
        const Answer answer = ServiceVerify(package, detached, grade);
        EXPECT_EQ(CodeOf(answer), c.code)
            << c.what << (detached ? ", detached" : ", attached") << ", PortGrade " << grade;
      }
    }
  }
}

}  // namespace
