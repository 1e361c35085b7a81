// Big files and digest values through the running service, judged by peers:
// "/PelBigFileHash" against `openssl dgst` for every digest name;
// "/PelBigFileDetachedSign" (a 1 GiB sparse file too) and "/PelSignHash" of
// `openssl dgst -binary` output verified by `openssl cms -verify -binary
// -content FILE`; packages of `openssl cms -sign` and `openssl smime -sign
// -noattr` verified by "/PelBigFileDetachedVerify" and "/PelVerifyHash".
// Files that are no regular files (a FIFO, /dev/zero, a folder) are refused
// at once, and the open-file dialog (a scripted command) picks the file when
// the page names none. A client that leaves the signature or verification of
// a huge file frees the service for the next one.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "digest_cases.h"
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

using Digest = testsupport::DigestCase;
const std::span<const Digest> kDigests = testsupport::kRsaDigests;

class BigFiles : public signtest::StoreServiceSuite<BigFiles> {
 protected:
  static void SetUpTestSuite() {
    files_ = new testsupport::PageFilesDir;
    // The dialog prints what the test last wrote into "choice".
    setenv("CORVANE_FILE_DIALOG", ("cat " + ShellQuote(*files_ / "choice")).c_str(), 1);
    StoreServiceSuite::SetUpTestSuite();
    unsetenv("CORVANE_FILE_DIALOG");
  }
  static void TearDownTestSuite() {
    StoreServiceSuite::TearDownTestSuite();
    delete files_;
    files_ = nullptr;
  }
  void SetUp() override {
    StoreServiceSuite::SetUp();
    if (HasFatalFailure()) return;
    KeepTheUsersList();
    if (HasFatalFailure()) return;
    WriteFile(*files_ / "choice", "");
  }

  // The DER package of a signing answer ("" when it failed).
  static std::string Package(const Answer& answer) {
    if (Code(answer) != "0" || answer.count("signedData") == 0) return "";
    return signtest::FromBase64(signtest::Standard(answer.at("signedData")));
  }
  // `openssl cms -verify -binary` of a detached DER package over `content`
  // against the test root and sub CA.
  bool CmsVerifies(const std::string& package, const std::string& content) {
    WriteFile(scratch_ / "p7.der", package);
    WriteFile(scratch_ / "chain.pem", ReadFile(user_->File("root.pem")) + ReadFile(user_->File("sub.pem")));
    const auto result = RunCommand("openssl cms -verify -binary -inform DER -in " + ShellQuote(scratch_ / "p7.der") +
                                       " -CAfile " + ShellQuote(scratch_ / "chain.pem") + " -purpose any -content " +
                                       ShellQuote(content) + " -out /dev/null 2>&1");
    if (result.exitCode != 0) ADD_FAILURE() << result.output;
    return result.exitCode == 0;
  }
  // `openssl dgst -binary` of a file, in standard Base64.
  static std::string OpensslDigest(const std::string& name, const std::string& file) {
    return RunCommand("openssl dgst -" + name + " -binary " + ShellQuote(file) + " | openssl base64 -A").output;
  }
  // A file of `size` bytes that is not all one byte, crossing read steps.
  std::string MakeFile(const std::string& name, size_t size) {
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 131 + i / 977) & 0xFF);
    WriteFile(*files_ / name, data);
    return *files_ / name;
  }

  static inline testsupport::PageFilesDir* files_ = nullptr;
};


TEST_F(BigFiles, HashEqualsOpensslDgstForEveryDigestName) {
  const std::vector<std::string> files = {MakeFile("odd.bin", 3 * 262144 + 1001), MakeFile("empty.bin", 0),
                                          MakeFile("\xe6\x96\x87\xe4\xbb\xb6 name.bin", 1000)};
  for (const std::string& file : files) {
    for (const Digest& digest : testsupport::kDigestCases) {
      const std::string& name = digest.name;
      const Answer answer = AskOne("/PelBigFileHash", {{"FilePathName", file}, {"DigestArithmetic", name}});
      ASSERT_EQ(Code(answer), "0") << name << " " << file;
      EXPECT_EQ(answer.at("hashData"), signtest::UrlSafe(OpensslDigest(digest.openssl, file))) << name << " " << file;
    }
  }
  EXPECT_EQ(AskOne("/PelBigFileHash", {{"FilePathName", files[1]}, {"DigestArithmetic", "SHA1"}}).at("hashData"),
            "2jmj7l5rSw0yVb_vlWAYkK_YBwk=");
}

// Refusals answer their code with an empty "hashData", at once: nothing that
// is not a regular file is read (a FIFO would block the service, /dev/zero
// would never end).
TEST_F(BigFiles, HashRefusalsAnswerAtOnceWithEmptyHashData) {
  const std::string file = MakeFile("plain.bin", 10);
  const std::string fifo = *files_ / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Row {
    std::string path, name, code;
  };
  const std::vector<Row> rows = {
      {file, "sha1", "-20211"},           {file, "SHA-256", "-20211"},       {file, "", "-20001"},
      {"", "", "-20001"},                 {"", "SHA1", "-20001"},            {*files_ / "missing", "SHA1", "-20089"},
      {fifo, "SHA256", "-20089"},         {"/dev/zero", "SM3", "-20089"},    {files_->path(), "MD5", "-20089"},
      {"relative.bin", "SHA1", "-20089"},
  };
  for (const Row& row : rows) {
    const auto started = std::chrono::steady_clock::now();
    const Answer answer = AskOne("/PelBigFileHash", {{"FilePathName", row.path}, {"DigestArithmetic", row.name}});
    EXPECT_EQ(Code(answer), row.code) << row.path << " " << row.name;
    EXPECT_EQ(answer.count("hashData"), 1u) << row.path;
    if (answer.count("hashData") != 0) {
      EXPECT_EQ(answer.at("hashData"), "") << row.path;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20)) << row.path;
  }
}

TEST_F(BigFiles, HashOfTheFileTheDialogPicks) {
  const std::string file = MakeFile("picked.bin", 5000);
  WriteFile(*files_ / "choice", file + "\n");
  Answer answer = AskOne("/PelBigFileHash", {{"FilePathName", ""}, {"DigestArithmetic", "SHA256"}});
  ASSERT_EQ(Code(answer), "0");
  EXPECT_EQ(answer.at("hashData"), signtest::UrlSafe(OpensslDigest("sha256", file)));
  // The dialog runs even without a digest name; the answer is then -20001.
  EXPECT_EQ(Code(AskOne("/PelBigFileHash", {{"DigestArithmetic", ""}})), "-20001");
  // A picked name that does not exist counts as cancelled.
  WriteFile(*files_ / "choice", *files_ / "nothing-here\n");
  EXPECT_EQ(Code(AskOne("/PelBigFileHash", {{"DigestArithmetic", "SHA256"}})), "-20001");
}

TEST_F(BigFiles, DetachedSignatureOfEveryDigestVerifiesWithOpensslCms) {
  const std::string file = MakeFile("doc.bin", 700001);
  for (const Digest& digest : kDigests) {
    const Answer answer = AskOne("/PelBigFileDetachedSign", {{"FilePathName", file}, {"CertIndex", "0"}, {"DigestArithmetic", digest.oid}});
    const std::string package = Package(answer);
    ASSERT_FALSE(package.empty()) << digest.name << " " << Code(answer);
    EXPECT_EQ(answer.at("signedData").find_first_of("+/\n*"), std::string::npos);
    EXPECT_TRUE(CmsVerifies(package, file)) << digest.name;
    // Our own verification of it, in either alphabet; one changed byte fails.
    EXPECT_EQ(Code(AskOne("/PelBigFileDetachedVerify", {{"signedMsg", answer.at("signedData")}, {"FilePathName", file}})), "0");
    EXPECT_EQ(Code(AskOne("/PelBigFileDetachedVerify",
                          {{"signedMsg", signtest::Standard(answer.at("signedData"))}, {"FilePathName", file}})),
              "0");
  }
  std::string changed = ReadFile(file);
  changed[350000] ^= 1;
  WriteFile(*files_ / "changed.bin", changed);
  const Answer answer = AskOne("/PelBigFileDetachedSign", {{"FilePathName", file}, {"CertIndex", "1"}, {"DigestArithmetic", kDigests[2].oid}});
  ASSERT_EQ(Code(answer), "0");
  EXPECT_EQ(Code(AskOne("/PelBigFileDetachedVerify", {{"signedMsg", answer.at("signedData")}, {"FilePathName", *files_ / "changed.bin"}})),
            "-20032");
  // An empty file signs the digest of the empty input.
  const std::string empty = MakeFile("empty-doc.bin", 0);
  const std::string emptyPackage = Package(
      AskOne("/PelBigFileDetachedSign", {{"FilePathName", empty}, {"CertIndex", "0"}, {"DigestArithmetic", kDigests[1].oid}}));
  ASSERT_FALSE(emptyPackage.empty());
  EXPECT_TRUE(CmsVerifies(emptyPackage, empty));
}

TEST_F(BigFiles, OneGibibyteSparseFileSignsAndVerifies) {
  const std::string file = *files_ / "sparse.bin";
  ASSERT_EQ(RunCommand("truncate -s 1G " + ShellQuote(file) + " && printf 'end' >> " + ShellQuote(file)).exitCode, 0);
  const Answer answer =
      AskOne("/PelBigFileDetachedSign", {{"FilePathName", file}, {"CertIndex", "0"}, {"DigestArithmetic", kDigests[2].oid}});
  const std::string package = Package(answer);
  ASSERT_FALSE(package.empty()) << Code(answer);
  EXPECT_LT(package.size(), 4096u);
  EXPECT_TRUE(CmsVerifies(package, file));
  EXPECT_EQ(Code(AskOne("/PelBigFileDetachedVerify", {{"signedMsg", answer.at("signedData")}, {"FilePathName", file}})), "0");
}

// A client that leaves a big-file signature or verification (curl giving up
// after two seconds) does not hold the service: the digest of the file
// stops, nothing is answered, one line says why, and the next client is
// answered (within a bounded wait: a service still reading 1 TiB would keep
// it waiting for many minutes).
TEST_F(BigFiles, AClientLeavingABigFileSignatureOrVerificationFreesTheService) {
  const std::string small = MakeFile("small.bin", 1000);
  const Answer signedSmall =
      AskOne("/PelBigFileDetachedSign", {{"FilePathName", small}, {"CertIndex", "0"}, {"DigestArithmetic", kDigests[2].oid}});
  ASSERT_EQ(Code(signedSmall), "0");
  ASSERT_EQ(Ask("/PelSetCertsListInfoCache", {{"IsStore", "true"}}), "[{\"errorCode\":\"0\"}]");
  const std::string huge = *files_ / "huge.bin";
  ASSERT_EQ(RunCommand("truncate -s 1T " + ShellQuote(huge)).exitCode, 0);
  struct Row {
    std::string path;
    signtest::Params params;
  };
  const std::vector<Row> rows = {
      {"/PelBigFileDetachedSign", {{"FilePathName", huge}, {"CertIndex", "0"}, {"DigestArithmetic", kDigests[2].oid}}},
      {"/PelBigFileDetachedVerify", {{"signedMsg", signedSmall.at("signedData")}, {"FilePathName", huge}}},
  };
  for (const Row& row : rows) {
    WriteFile(scratch_ / "form", signtest::FormBody(row.params));
    const auto curl = [&](const std::string& seconds, const std::string& path, const std::string& form) {
      return RunCommand("curl -sS --max-time " + seconds + " --cacert " + ShellQuote(service_->RootCertPath()) +
                            " -H 'Expect:' --data-binary @" + ShellQuote(form) + " " +
                            ShellQuote(service_->BaseUrl() + path), {}, true);
    };
    EXPECT_EQ(curl("2", row.path, scratch_ / "form").exitCode, 28) << row.path;  // curl gave up waiting
    WriteFile(scratch_ / "next", signtest::FormBody({{"FilePathName", small}, {"DigestArithmetic", "SHA256"}}));
    const auto next = curl("10", "/PelBigFileHash", scratch_ / "next");
    EXPECT_NE(next.output.find("\"errorCode\":\"0\""), std::string::npos) << row.path << ": " << next.output;
    if (next.exitCode != 0) {
      service_->Kill();  // still reading: do not wait for it at the end
      break;
    }
    const std::string log = service_->LogText();
    const std::string line = "gave up " + row.path + ": its client closed the connection";
    size_t count = 0;
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++count;
    EXPECT_EQ(count, 1u) << row.path;
  }
  std::remove(huge.c_str());
}

TEST_F(BigFiles, OpensslPackagesVerifyAgainstTheFile) {
  const std::string file = MakeFile("theirs.bin", 123457);
  WriteFile(scratch_ / "chain.pem", ReadFile(user_->File("root.pem")) + ReadFile(user_->File("sub.pem")));
  const std::string sign = "-signer " + ShellQuote(user_->File("sign.pem")) + " -inkey " + ShellQuote(user_->File("sign.key")) +
                           " -certfile " + ShellQuote(user_->File("sub.pem"));
  const std::vector<std::string> commands = {
      "openssl cms -sign -binary -md sha256 " + sign,            // signed attributes
      "openssl smime -sign -binary -noattr -md sha1 " + sign,    // none
      "openssl cms -sign -binary -noattr -md sha512 " + sign,
  };
  for (const std::string& command : commands) {
    const auto made = RunCommand(command + " -in " + ShellQuote(file) + " -outform DER -out " + ShellQuote(scratch_ / "theirs.der"), {}, true);
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const std::string text = signtest::UrlSafe(signtest::Base64Of(ReadFile(scratch_ / "theirs.der")));
    EXPECT_EQ(Code(AskOne("/PelBigFileDetachedVerify", {{"signedMsg", text}, {"FilePathName", file}})), "0") << command;
    // Another file, in a page folder.
    WriteFile(scratch_ / "other.pem", ReadFile(user_->File("sign.pem")));
    EXPECT_EQ(Code(AskOne("/PelBigFileDetachedVerify", {{"signedMsg", text}, {"FilePathName", scratch_ / "other.pem"}})),
              "-20032")
        << command;
  }
}

TEST_F(BigFiles, SigningAndVerificationCodes) {
  const std::string file = MakeFile("codes.bin", 100);
  const std::string sha256 = kDigests[2].oid;
  struct Row {
    Params params;
    std::string code;
  };
  const std::vector<Row> sign = {
      {{{"FilePathName", file}, {"CertIndex", "0"}, {"DigestArithmetic", "SHA256"}}, "-20029"},  // a name, not an OID
      {{{"FilePathName", file}, {"CertIndex", "-1"}, {"DigestArithmetic", sha256}}, "-20084"},
      {{{"FilePathName", file}, {"CertIndex", "-1"}, {"DigestArithmetic", ""}}, "-20001"},
      {{{"FilePathName", ""}, {"CertIndex", "0"}, {"DigestArithmetic", sha256}}, "-20001"},
      {{{"FilePathName", file}, {"CertIndex", "99"}, {"DigestArithmetic", sha256}}, "-20082"},
      {{{"FilePathName", file}, {"CertIndex", "2"}, {"DigestArithmetic", sha256}}, "-20083"},  // SM2
      {{{"FilePathName", *files_ / "missing"}, {"CertIndex", "0"}, {"DigestArithmetic", sha256}}, "-20089"},
      {{{"FilePathName", "/dev/zero"}, {"CertIndex", "0"}, {"DigestArithmetic", sha256}}, "-20089"},
      {{{"FilePathName", file}, {"CertIndex", "0"}, {"DigestArithmetic", "1.2.3.4"}}, "-20029"},
  };
  for (const Row& row : sign) {
    EXPECT_EQ(Code(AskOne("/PelBigFileDetachedSign", row.params)), row.code) << row.params[1].second << " " << row.params[2].second;
  }
  // An SM2 package is refused by the file verification.
  WriteFile(scratch_ / "text", "sm2 text");
  const Answer sm2 = AskOne("/PelDetachedSign", {{"PortGrade", "2"}, {"PlainText", "sm2 text"}, {"CertIndex", "2"}, {"DigestArithmetic", sha256}});
  ASSERT_EQ(Code(sm2), "0");
  EXPECT_EQ(Code(AskOne("/PelBigFileDetachedVerify", {{"signedMsg", sm2.at("signedData")}, {"FilePathName", scratch_ / "text"}})), "-20088");
  EXPECT_EQ(Code(AskOne("/PelVerifyHash", {{"signedMsg", sm2.at("signedData")}, {"PlainText", std::string(44, 'A')}})), "-20044");
  EXPECT_EQ(Code(AskOne("/PelBigFileDetachedVerify", {{"signedMsg", "not base64!"}, {"FilePathName", file}})), "-20002");
  EXPECT_EQ(Code(AskOne("/PelBigFileDetachedVerify", {{"signedMsg", ""}, {"FilePathName", file}})), "-20001");
}

TEST_F(BigFiles, HashSignatureOfOpensslDigestVerifiesAgainstTheFile) {
  const std::string file = MakeFile("hashed.bin", 54321);
  for (const Digest& digest : kDigests) {
    const std::string value = OpensslDigest(digest.openssl, file);
    const Answer answer = AskOne("/PelSignHash", {{"PlainText", value}, {"CertIndex", "0"}, {"DigestArithmetic", digest.oid}});
    const std::string package = Package(answer);
    ASSERT_FALSE(package.empty()) << digest.name << " " << Code(answer);
    EXPECT_EQ(answer.at("signedData").find_first_of("+/\n*"), std::string::npos);
    EXPECT_TRUE(CmsVerifies(package, file)) << digest.name;
    EXPECT_EQ(Code(AskOne("/PelVerifyHash", {{"signedMsg", answer.at("signedData")}, {"PlainText", value}})), "0") << digest.name;
    // Another digest of the same length fails.
    const std::string other = OpensslDigest(digest.openssl, user_->File("sign.pem"));
    EXPECT_EQ(Code(AskOne("/PelVerifyHash", {{"signedMsg", answer.at("signedData")}, {"PlainText", other}})), "-20032") << digest.name;
  }
  const std::string sha256 = OpensslDigest("sha256", file);
  struct Row {
    Params params;
    std::string code;
  };
  const std::vector<Row> rows = {
      {{{"PlainText", sha256}, {"CertIndex", "0"}, {"DigestArithmetic", kDigests[1].oid}}, "-20043"},  // SHA-256 value, SHA-1 OID
      {{{"PlainText", sha256}, {"CertIndex", "2"}, {"DigestArithmetic", kDigests[2].oid}}, "-20083"},  // SM2
      {{{"PlainText", sha256}, {"CertIndex", "-5"}, {"DigestArithmetic", kDigests[2].oid}}, "-20084"},
      {{{"PlainText", ""}, {"CertIndex", "0"}, {"DigestArithmetic", kDigests[2].oid}}, "-20001"},
      {{{"PlainText", "QUJD="}, {"CertIndex", "0"}, {"DigestArithmetic", kDigests[2].oid}}, "-20002"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Code(AskOne("/PelSignHash", row.params)), row.code) << row.params[0].second << " " << row.params[1].second;
  }
  // Digests from `openssl cms -sign` packages (signed attributes) verify too.
  const auto made = RunCommand("openssl cms -sign -binary -md sha256 -signer " + ShellQuote(user_->File("sign.pem")) +
                                   " -inkey " + ShellQuote(user_->File("sign.key")) + " -certfile " + ShellQuote(user_->File("sub.pem")) +
                                   " -in " + ShellQuote(file) + " -outform DER -out " + ShellQuote(scratch_ / "theirs.der"),
                               {}, true);
  ASSERT_EQ(made.exitCode, 0) << made.output;
  EXPECT_EQ(Code(AskOne("/PelVerifyHash", {{"signedMsg", signtest::UrlSafe(signtest::Base64Of(ReadFile(scratch_ / "theirs.der")))},
                                           {"PlainText", sha256}})),
            "0");
}

// Without list keeping a successful signature frees the list; a failed one
// leaves it.
TEST_F(BigFiles, SuccessfulSignatureFreesTheListUnlessKept) {
  const std::string file = MakeFile("list.bin", 10);
  const std::string sha1 = kDigests[1].oid;
  ASSERT_EQ(Ask("/PelSetCertsListInfoCache", {{"IsStore", "false"}}), "[{\"errorCode\":\"0\"}]");
  const Params good = {{"FilePathName", file}, {"CertIndex", "0"}, {"DigestArithmetic", sha1}};
  EXPECT_EQ(Code(AskOne("/PelBigFileDetachedSign", {{"FilePathName", *files_ / "missing"}, {"CertIndex", "0"}, {"DigestArithmetic", sha1}})),
            "-20089");
  EXPECT_EQ(Code(AskOne("/PelBigFileDetachedSign", good)), "0");
  EXPECT_EQ(Code(AskOne("/PelBigFileDetachedSign", good)), "-20082");
  ASSERT_EQ(signtest::ParseAnswers(Ask("/PelGetCertsListInfo", {{"CertStore", "MY"}})).size(), 5u);
  const std::string value = OpensslDigest("sha1", file);
  EXPECT_EQ(Code(AskOne("/PelSignHash", {{"PlainText", value}, {"CertIndex", "0"}, {"DigestArithmetic", sha1}})), "0");
  EXPECT_EQ(Code(AskOne("/PelSignHash", {{"PlainText", value}, {"CertIndex", "0"}, {"DigestArithmetic", sha1}})), "-20082");
}

}  // namespace
