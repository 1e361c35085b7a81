// The token certificate list, reading listed certificates back, selection
// by name and by position (the mixed-list rule among them), the library
// path rules and the token files, through the running service with the
// soft token; certificates are compared with the openssl command line's.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "token_client.h"

namespace {

using signtest::Answer;
using signtest::DecodeTwice;
using signtest::ParseAnswers;
using testsupport::ReadFile;
using testsupport::ShellQuote;
using tokentest::kUserPin;

class TokenLists : public tokentest::TokenServiceTest {
 protected:
  // A raw signature by position or name; its answer.
  Answer RawSign(const tokentest::Params& selection) {
    tokentest::Params params = {{"PlainText", "abc"}, {"UsbKeyPin", kUserPin}, {"DllFilePath", Library()}};
    params.insert(params.end(), selection.begin(), selection.end());
    return AskOne("/PelSkfRawSign", params);
  }
  // Verifies a raw signature answer with the public key of `pem`.
  void ExpectSignedBy(const Answer& answer, const std::string& pem) {
    ASSERT_EQ(answer.count("signedData"), 1u) << answer.at("errorCode");
    testsupport::WriteFile(scratch_ / "sig.der", Der(answer.at("signedData")));
    testsupport::WriteFile(scratch_ / "msg", "abc");
    Shell("openssl x509 -in " + ShellQuote(Pki(pem)) + " -pubkey -noout > " + ShellQuote(scratch_ / "pub.pem"));
    Shell("openssl pkeyutl -verify -rawin -digest sm3 -pkeyopt distid:1234567812345678 -pubin -inkey " +
          ShellQuote(scratch_ / "pub.pem") + " -in " + ShellQuote(scratch_ / "msg") + " -sigfile " +
          ShellQuote(scratch_ / "sig.der"));
  }
};

TEST_F(TokenLists, ListsEveryContainerCertificateWithItsTextsAndReadsThemBack) {
  const std::vector<Answer> listed = ParseAnswers(ListTokenCerts());
  ASSERT_EQ(listed.size(), 4u);
  const char* const subjects[] = {"Token User", "Token User", "Second User", "Expired Token User"};
  const char* const usages[] = {"signature", "encryption", "signature", "signature"};
  const char* const files[] = {"user", "userenc", "second", "expired"};
  for (size_t i = 0; i < listed.size(); ++i) {
    const Answer& cert = listed[i];
    EXPECT_NE(DecodeTwice(cert.at("certDN")).find(std::string("CN=") + subjects[i]), std::string::npos)
        << DecodeTwice(cert.at("certDN"));
    EXPECT_NE(DecodeTwice(cert.at("issuerDN")).find("CN=Corvane Token Root"), std::string::npos);
    EXPECT_EQ(DecodeTwice(cert.at("CertStore")), "\xe6\xb2\xa1\xe6\x9c\x89\xe5\xad\x98\xe5\x82\xa8\xe5\x8c\xba");
    EXPECT_EQ(cert.at("KeyUsage"), usages[i]);
    EXPECT_EQ(cert.at("CertType"), "SM2");  // id-ecPublicKey on the SM2 curve, as openssl writes it
    // Read back by position: the DER as openssl has it, and its public key.
    const Answer info = AskOne("/PelSkfGetCertInfoForIndex", {{"CertIndex", std::to_string(i)}});
    EXPECT_EQ(info.count("errorCode"), 0u);
    EXPECT_EQ(signtest::FromBase64(info.at("CertInfoData")), ReadFile(Pki(std::string(files[i]) + ".der")));
    const Answer key = AskOne("/PelSkfGetCertPublicKeyInfoForIndex", {{"CertIndex", std::to_string(i)}});
    const std::string point = Shell("openssl x509 -in " + ShellQuote(Pki(std::string(files[i]) + ".pem")) +
                                    " -pubkey -noout | openssl pkey -pubin -outform DER | tail -c 65 | od -An -tx1 -v | "
                                    "tr -s ' \\n' ' ' | sed 's/^ //' | tr a-f A-F");
    EXPECT_EQ(key.at("CertPublicKeyInfoData"), point);
    EXPECT_EQ(key.at("CertPublicKeyInfoData").size(), 195u);
  }
  // Past the list, an empty value and no "errorCode".
  EXPECT_EQ(Ask("/PelSkfGetCertInfoForIndex", {{"CertIndex", "4"}}), "[{\"CertInfoData\":\"\"}]");
  EXPECT_EQ(Ask("/PelSkfGetCertPublicKeyInfoForIndex", {{"CertIndex", "-1"}}),
            "[{\"CertPublicKeyInfoData\":\"\"}]");
}

TEST_F(TokenLists, LibraryPathsAreTakenWholeOrRefused) {
  struct Case {
    const char* what;
    std::string path;
    std::string code;
  };
  const std::string longPath = "/" + std::string(300, 'a') + "/softskf.so";
  const Case cases[] = {
      {"empty", "", "-20001"},
      {"missing file", scratch_ / "nothing.so", "-20084"},
      {"relative", "softskf.so", "-20084"},
      {"folder", testsupport::BinDir(), "-20084"},
      {"longer than 259 bytes", longPath, "-20084"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Ask("/PelSkfGetCertsListInfo", {{"DllFilePath", c.path}}), "[{\"errorCode\":\"" + c.code + "\"}]")
        << c.what;
  }
  // "DllFilename" stands in for an empty "DllFilePath".
  EXPECT_EQ(ParseAnswers(Ask("/PelSkfGetCertsListInfo", {{"DllFilename", Library()}})).size(), 4u);
}

// The soft token installed by root and not registered loads as the
// registered one does: it exports every SKF entry point.
TEST_F(TokenLists, TheSoftTokenInstalledByRootLoadsUnregistered) {
  REQUIRE_PEER(geteuid() == 0, "root (to install a library under /opt)");
  const testsupport::RootLibraryFolder folder;
  ASSERT_TRUE(folder.made());
  const std::string installed = folder.Install(Library(), "libsoftskf.so");
  ASSERT_FALSE(installed.empty());
  const std::string registered = ListTokenCerts();
  ASSERT_EQ(ParseAnswers(registered).size(), 4u) << registered;
  EXPECT_EQ(Ask("/PelSkfGetCertsListInfo", {{"DllFilePath", installed}}), registered);
  EXPECT_EQ(ListTokenCerts(), registered);  // back to the registered library before the folder goes
}

TEST_F(TokenLists, NamesSelectExactlyOneCertificateInEitherComponentOrder) {
  // The container's two certificates share the name: only "Keyspec" 2 picks one.
  EXPECT_EQ(RawSign({{"defultDN", "CN=Token User"}}).at("errorCode"), "-20026");
  ExpectSignedBy(RawSign({{"defultDN", "CN=Token User"}, {"Keyspec", "2"}}), "user.pem");
  ExpectSignedBy(RawSign({{"DefaultDN", "C=CN,O=Corvane Test,CN=Token User"}, {"Keyspec", "2"}}), "user.pem");
  ExpectSignedBy(RawSign({{"defultDN", "CN=Second User"}, {"DefaultDN", "CN=Token User"}}), "second.pem");
  ExpectSignedBy(RawSign({{"defultDN", "CN=Nobody|CN=Second User"}}), "second.pem");
  EXPECT_EQ(RawSign({{"defultDN", "CN=Second User|CN=Expired Token User"}}).at("errorCode"), "-20026");
  EXPECT_EQ(RawSign({{"defultDN", "CN=Nobody"}}).at("errorCode"), "-20026");
}

TEST_F(TokenLists, PositionsReferToTheTokenListOnlyWhileItIsTheListedOne) {
  // A store certificate with an SM2 key, listed by route table 0.
  Shell(ShellQuote(testsupport::BinDir() + "/corvane-certmgr") + " import --key " + ShellQuote(Pki("recipient.key")) +
        " --key-spec signature " + ShellQuote(Pki("recipient.pem")));
  ASSERT_EQ(Ask("/PelSetCertsListInfoCache", {{"IsStore", "true"}}), "[{\"errorCode\":\"0\"}]");
  struct Case {
    const char* what;
    std::vector<std::string> lists;  // "token" or "store", in order
    std::string index;
    std::string code;  // of the raw signature; "0" checks the signer too
  };
  const Case cases[] = {
      {"token list", {"token"}, "0", "0"},
      {"letters read as 0", {"token"}, "abc", "0"},
      {"second position", {"token"}, "2", "0"},
      {"store list after the token list", {"token", "store"}, "0", "-20082"},
      {"token list again", {"token", "store", "token"}, "0", "0"},
      {"position past the list", {"token"}, "4", "-20202"},
      {"negative position", {"token"}, "-1", "-20084"},
      {"empty position", {"token"}, "", "-20084"},
  };
  for (const Case& c : cases) {
    for (const std::string& list : c.lists) {
      if (list == "token") {
        ASSERT_EQ(ParseAnswers(ListTokenCerts()).size(), 4u) << c.what;
      } else {
        ASSERT_EQ(ParseAnswers(Ask("/PelGetCertsListInfo", {{"CertStore", "MY"}})).size(), 1u) << c.what;
      }
    }
    const Answer answer = RawSign({{"CertIndex", c.index}});
    EXPECT_EQ(answer.at("errorCode"), c.code) << c.what;
    if (c.code == "0") ExpectSignedBy(answer, c.index == "2" ? "second.pem" : "user.pem");
  }
}

TEST_F(TokenLists, ASuccessfulSigningReleasesTheListsUnlessTheyAreKept) {
  ASSERT_EQ(Ask("/PelSetCertsListInfoCache", {{"IsStore", "false"}}), "[{\"errorCode\":\"0\"}]");
  ASSERT_EQ(ParseAnswers(ListTokenCerts()).size(), 4u);
  // Failed signings keep them for a retry.
  EXPECT_EQ(AskOne("/PelSkfRawSign", {{"PlainText", "abc"}, {"CertIndex", "0"}}).at("errorCode"), "-20001");
  EXPECT_EQ(AskOne("/PelSkfRawSign", {{"PlainText", "abc"}, {"UsbKeyPin", "99999999"}, {"CertIndex", "0"}})
                .at("errorCode"),
            tokentest::kWrongPinCode);
  ExpectSignedBy(RawSign({{"CertIndex", "0"}}), "user.pem");
  EXPECT_EQ(RawSign({{"CertIndex", "0"}}).at("errorCode"), "-20084");
  EXPECT_EQ(Ask("/PelSkfGetCertInfoForIndex", {{"CertIndex", "0"}}), "[{\"CertInfoData\":\"\"}]");
  ASSERT_EQ(Ask("/PelSetCertsListInfoCache", {{"IsStore", "true"}}), "[{\"errorCode\":\"0\"}]");
  ASSERT_EQ(ParseAnswers(ListTokenCerts()).size(), 4u);
  ExpectSignedBy(RawSign({{"CertIndex", "0"}}), "user.pem");
  ExpectSignedBy(RawSign({{"CertIndex", "0"}}), "user.pem");
}

TEST_F(TokenLists, TokenFilesAreListedAndReadByPosition) {
  EXPECT_EQ(Ask("/PelSkfGetFileNameList", {{"DllFilePath", Library()}}),
            "[{\"FileName\":\"a\"},{\"FileName\":\"b\"},{\"FileName\":\"c\"}]");
  const Answer b = AskOne("/PelSkfGetFileInfoForIndex", {{"DllFilename", Library()}, {"Index", "1"}});
  EXPECT_EQ(b.at("FileName"), "b");
  EXPECT_EQ(b.at("Filedata"), "bravo");
  EXPECT_EQ(b.at("errorCode"), "0");
  EXPECT_EQ(AskOne("/PelSkfGetFileInfoForIndex", {{"DllFilePath", Library()}, {"Index", "002"}}).at("Filedata"),
            "charlie");
  for (const std::string index : {"3", "+1", "-1", "1.0", "10001", ""}) {
    EXPECT_EQ(Ask("/PelSkfGetFileInfoForIndex", {{"DllFilePath", Library()}, {"Index", index}}),
              "[{\"FileName\":\"\",\"Filedata\":\"\",\"errorCode\":\"-20084\"}]")
        << index;
  }
  EXPECT_EQ(Ask("/PelSkfGetFileNameList", {}), "[{\"errorCode\":\"-20084\"}]");
  // The file operations leave no library loaded: a selection by position
  // then reaches no token (0x0E000007).
  ASSERT_EQ(Ask("/PelSetCertsListInfoCache", {{"IsStore", "true"}}), "[{\"errorCode\":\"0\"}]");
  ASSERT_EQ(ParseAnswers(ListTokenCerts()).size(), 4u);
  ASSERT_EQ(AskOne("/PelSkfGetFileInfoForIndex", {{"DllFilePath", Library()}, {"Index", "0"}}).at("Filedata"), "alpha");
  EXPECT_EQ(RawSign({{"CertIndex", "0"}}).at("errorCode"), "234881031");
}

TEST_F(TokenLists, PathsAreCaseSensitiveAndCommonNamesChecked) {
  EXPECT_EQ(Ask("/pelskfattachedsign", {{"PlainText", "abc"}}), "[{\"errorCode\":\"-20999\"}]");
  ASSERT_EQ(ParseAnswers(ListTokenCerts()).size(), 4u);
  ASSERT_EQ(Ask("/PelSetCertsListInfoCache", {{"IsStore", "true"}}), "[{\"errorCode\":\"0\"}]");
  struct Case {
    const char* path;
    tokentest::Params params;
    std::string code;
  };
  const tokentest::Params base = {{"PlainText", "abc"}, {"UsbKeyPin", kUserPin}, {"CertIndex", "0"}};
  auto with = [&](tokentest::Params extra) {
    tokentest::Params p = base;
    p.insert(p.end(), extra.begin(), extra.end());
    return p;
  };
  const Case cases[] = {
      {"/PelSkfAttachedSign", with({{"DigestArithmetic", "1.2.156.10197.1.401 "}}), "-20084"},
      {"/PelSkfAttachedSign", with({{"DigestArithmetic", "SM3"}}), "-20084"},
      {"/PelSkfDetachedSign", with({{"DigestArithmetic", "SM3"}}), "-20001"},
      {"/PelSkfRawSign", with({{"DigestArithmetic", "SM3"}}), "-20001"},
      {"/PelSKFSM2SignHash", {{"HashValue", "AAAA"}, {"UsbKeyPin", kUserPin}, {"DigestArithmetic", "SM3"}}, "-20084"},
      {"/PelSKFSM2SignHash", {{"HashValue", std::string(44, 'A')}, {"UsbKeyPin", kUserPin}, {"CertIndex", "0"}}, "-20084"},
      {"/PelSKFSM2SignHash", {{"HashValue", "A"}, {"UsbKeyPin", kUserPin}, {"CertIndex", "0"}}, "-20002"},
      {"/PelSKFBigFileDetachedSign", {{"FilePathName", "/etc/hostname"}, {"UsbKeyPin", kUserPin}}, "-20001"},
      {"/PelSkfEncryptedEnvelop", {{"PlainText", "abc"}, {"EncCert", "AAAA"}, {"SymmetryArithmetic", "sm4_cbc"}}, "-20001"},
      {"/PelSkfEncryptedEnvelop", {{"PlainText", "abc"}, {"EncCert", "AAAA"}, {"DigestArithmetic", "SM3"}}, "-20001"},
      {"/PelSkfEncryptedEnvelop", {{"PlainText", "abc"}, {"EncCert", "AAAA"}}, "-20209"},
      {"/PelSkfEncryptedEnvelop", {{"PlainText", "abc"}, {"EncCert", "A"}}, "-20002"},
      {"/PelSkfAttachedVerify", {}, "-20001"},
      {"/PelSkfDetachedVerify", {{"SignedMsg", "AAAA"}}, "-20001"},
      {"/PelSKFEnvelopeP7symmDer", {}, "-20084"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AskOne(c.path, c.params).at("errorCode"), c.code) << c.path;
  }
}

}  // namespace
