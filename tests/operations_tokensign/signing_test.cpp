// The four signing roads on the soft token through the running service:
// attached, detached, raw, hash and big-file signatures judged by `openssl
// asn1parse`, `openssl pkeyutl -verify` and sm-crypto; the PIN gate of
// every signing operation as a table; and the verification operations fed
// with packages and signatures that the openssl command line made, the
// packages in DER and in BER.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "token_client.h"

namespace {

using signtest::Answer;
using signtest::DecodeTwice;
using testsupport::ReadFile;
using testsupport::RunCommand;
using testsupport::ShellQuote;
using testsupport::WriteFile;
using tokentest::kUserPin;

// "签名 text: a+b=c&d 100%"
const std::string kChinese = "\xe7\xad\xbe\xe5\x90\x8d text: a+b=c&d 100%";
const std::string kDistId = " -pkeyopt distid:1234567812345678";

class TokenSigning : public tokentest::TokenServiceTest {
 protected:
  void SetUp() override {
    tokentest::TokenServiceTest::SetUp();
    ASSERT_EQ(Ask("/PelSetCertsListInfoCache", {{"IsStore", "true"}}), "[{\"errorCode\":\"0\"}]");
    ASSERT_EQ(signtest::ParseAnswers(ListTokenCerts()).size(), 4u);
  }
  tokentest::Params Signer(tokentest::Params params, const std::string& index = "0") {
    params.push_back({"UsbKeyPin", kUserPin});
    params.push_back({"CertIndex", index});
    return params;
  }
  std::string PublicKey(const std::string& name) {
    const std::string path = scratch_ / (name + ".pub");
    Shell("openssl x509 -in " + ShellQuote(Pki(name + ".pem")) + " -pubkey -noout > " + ShellQuote(path));
    return path;
  }
  std::string PublicHex(const std::string& name) {
    std::string hex = Shell("openssl pkey -pubin -in " + ShellQuote(PublicKey(name)) +
                            " -outform DER | tail -c 65 | od -An -tx1 -v | tr -d ' \\n'");
    return hex;
  }
  // openssl's verdict on a DER signature of SM3 with Z over `message`.
  bool OpensslVerifies(const std::string& signature, const std::string& message, const std::string& key = "user") {
    WriteFile(scratch_ / "sig.der", signature);
    WriteFile(scratch_ / "msg", message);
    return RunCommand("openssl pkeyutl -verify -rawin -digest sm3" + kDistId + " -pubin -inkey " +
                          ShellQuote(PublicKey(key)) + " -in " + ShellQuote(scratch_ / "msg") + " -sigfile " +
                          ShellQuote(scratch_ / "sig.der"),
                      {}, true)
               .exitCode == 0;
  }
  // The package's signature (the encryptedDigest of its one SignerInfo).
  static std::string PackageSignature(const std::string& package) {
    const std::vector<tokentest::Tlv> signedData = tokentest::Children(tokentest::Children(package).at(1).content);
    const std::vector<tokentest::Tlv> signerInfo = tokentest::Children(signedData.back().content);
    return signerInfo.back().content;
  }
  std::string SignedDataOf(const Answer& answer) {
    EXPECT_EQ(answer.at("errorCode"), "0");
    return answer.count("signedData") ? Der(answer.at("signedData")) : std::string();
  }
  std::vector<std::string> smCryptoLines_;
};

TEST_F(TokenSigning, AttachedAndDetachedPackagesCarryATokenSignatureThatPeersAccept) {
  for (const bool detached : {false, true}) {
    const std::string path = detached ? "/PelSkfDetachedSign" : "/PelSkfAttachedSign";
    for (const std::string digest : {"", "1.2.156.10197.1.401"}) {
      const Answer answer = AskOne(path, Signer({{"PlainText", kChinese}, {"DigestArithmetic", digest}}));
      const std::string wire = answer.at("signedData");
      EXPECT_EQ(wire.find_first_of("+/\n"), std::string::npos);
      const std::string package = SignedDataOf(answer);
      WriteFile(scratch_ / "p7.der", package);
      const std::string parsed = Shell("openssl asn1parse -inform DER -in " + ShellQuote(scratch_ / "p7.der"));
      EXPECT_NE(parsed.find("1.2.156.10197.6.1.4.2.2"), std::string::npos) << parsed;
      EXPECT_NE(parsed.find("1.2.156.10197.6.1.4.2.1"), std::string::npos) << parsed;
      EXPECT_NE(parsed.find("sm3"), std::string::npos) << parsed;
      EXPECT_NE(parsed.find("INTEGER           :F1E2D3C4"), std::string::npos) << parsed;  // the certificate's serial
      EXPECT_EQ(package.find(kChinese) != std::string::npos, !detached) << path;
      EXPECT_NE(package.find(ReadFile(Pki("user.der"))), std::string::npos);
      const std::string signature = PackageSignature(package);
      EXPECT_TRUE(OpensslVerifies(signature, kChinese)) << path;
      smCryptoLines_.push_back(PublicHex("user") + " " + testsupport::ToHex(kChinese) + " " +
                               testsupport::ToHex(signature));
      // The service's own verifiers take it back.
      const Answer verified =
          detached ? AskOne("/PelSkfDetachedVerify", {{"SignedMsg", wire}, {"PlainText", kChinese}})
                   : AskOne("/PelSkfAttachedVerify", {{"signedMsg", wire}});
      EXPECT_EQ(verified.at("errorCode"), "0") << path;
      EXPECT_EQ(Der(verified.at("Cert")), ReadFile(Pki("user.der")));
      EXPECT_NE(DecodeTwice(verified.at("certDN")).find("CN=Token User"), std::string::npos);
      if (!detached) {
        EXPECT_EQ(DecodeTwice(verified.at("PlainText")), kChinese);
      }
    }
  }
  // A text is signed up to its first zero byte.
  const std::string cut = SignedDataOf(AskOne("/PelSkfAttachedSign", Signer({{"PlainText", std::string("abc\0def", 7)}})));
  EXPECT_NE(cut.find("\x04\x03" "abc"), std::string::npos);
  EXPECT_TRUE(OpensslVerifies(PackageSignature(cut), "abc"));

  REQUIRE_PEER(testsupport::HaveSmCrypto(), "sm-crypto");
  std::string input, ones;
  for (const std::string& line : smCryptoLines_) {
    input += line + "\n";
    ones += "1\n";
  }
  EXPECT_EQ(RunCommand("NODE_PATH=" + ShellQuote(testsupport::SourceDir() + "/tests/peers/node_modules") + " node " +
                           ShellQuote(testsupport::SourceDir() + "/tests/toolkit_certs/sm_crypto_verify.js"),
                       input)
                .output,
            ones);
}

TEST_F(TokenSigning, RawHashAndBigFileSignaturesVerifyWithOpenssl) {
  // Raw: SEQUENCE { r, s } in minimal DER, which openssl requires; several
  // signatures make short and high-bit values likely.
  for (int i = 0; i < 8; ++i) {
    const std::string text = "raw text " + std::to_string(i);
    const std::string signature = SignedDataOf(AskOne("/PelSkfRawSign", Signer({{"PlainText", text}})));
    EXPECT_TRUE(OpensslVerifies(signature, text)) << testsupport::ToHex(signature);
  }
  // Hash: the 32 bytes given are signed as they stand.
  const std::string hash = Shell("openssl rand 32");
  const std::string hashWire = signtest::UrlSafe(signtest::Base64Of(hash));
  const Answer hashAnswer = AskOne("/PelSKFSM2SignHash", Signer({{"HashValue", hashWire}}));
  const std::string hashPackage = SignedDataOf(hashAnswer);
  WriteFile(scratch_ / "hash.bin", hash);
  WriteFile(scratch_ / "hashsig.der", PackageSignature(hashPackage));
  Shell("openssl pkeyutl -verify -pubin -inkey " + ShellQuote(PublicKey("user")) + " -in " +
        ShellQuote(scratch_ / "hash.bin") + " -sigfile " + ShellQuote(scratch_ / "hashsig.der"));
  EXPECT_EQ(AskOne("/PelSKFSM2VerifyHash", {{"signedMsg", hashAnswer.at("signedData")}, {"HashValue", hashWire}})
                .at("errorCode"),
            "0");
  // Big file: SM3 with Z of the file, computed without holding it.
  std::string file(3 * 1024 * 1024 + 17, '\0');
  for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<char>((i * 131) >> 3);
  WriteFile(scratch_ / "big.bin", file);
  const std::string filePackage = SignedDataOf(AskOne(
      "/PelSKFBigFileDetachedSign",
      Signer({{"FilePathName", scratch_ / "big.bin"}, {"DigestArithmetic", "1.2.156.10197.1.401"}})));
  EXPECT_EQ(filePackage.find(file.substr(0, 64)), std::string::npos);
  EXPECT_TRUE(OpensslVerifies(PackageSignature(filePackage), file));
  // Missing files, folders and the paths a page may not read: pseudo files,
  // the home's dot-files, the runtime folder, files outside the page
  // folders or with a second hard link, relative paths and paths holding a
  // NUL.
  const std::string dotFile = std::string(std::getenv("HOME")) + "/.netrc";
  WriteFile(dotFile, "machine x password y");
  const std::string runtimeFile = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/big.bin";
  WriteFile(runtimeFile, file);
  // Outside the page folders (a plain folder of the home), and a file with
  // a second hard link inside one.
  const std::string plainFile = std::string(std::getenv("HOME")) + "/work/big.bin";
  std::filesystem::create_directories(std::string(std::getenv("HOME")) + "/work");
  WriteFile(plainFile, file);
  const std::string linkedFile = scratch_ / "linked.bin";
  ASSERT_EQ(link((scratch_ / "big.bin").c_str(), linkedFile.c_str()), 0);
  for (const std::string& path : {scratch_ / "missing.bin", scratch_.path(), std::string("/proc/self/pagemap"), dotFile, runtimeFile,
                                  plainFile, linkedFile,
                                  std::string("../../../../../../../../etc/passwd"), scratch_ / "big.bin" + std::string(1, '\0') + "x"}) {
    EXPECT_EQ(AskOne("/PelSKFBigFileDetachedSign",
                     Signer({{"FilePathName", path}, {"DigestArithmetic", "1.2.156.10197.1.401"}}))
                  .at("errorCode"),
              "-20089")
        << path;
  }
}

TEST_F(TokenSigning, PinGateOfEverySigningOperation) {
  const std::string hashWire = signtest::UrlSafe(signtest::Base64Of(std::string(32, 'h')));
  WriteFile(scratch_ / "f.bin", "file");
  const std::string recipient = signtest::Base64Of(ReadFile(Pki("recipient.der")));
  struct Case {
    const char* path;
    tokentest::Params params;
    std::string wrongPinCode;  // where the PIN is refused
  };
  const Case cases[] = {
      {"/PelSkfAttachedSign", {{"PlainText", "abc"}}, tokentest::kWrongPinCode},
      {"/PelSkfDetachedSign", {{"PlainText", "abc"}}, tokentest::kWrongPinCode},
      {"/PelSkfRawSign", {{"PlainText", "abc"}}, tokentest::kWrongPinCode},
      {"/PelSkfEncryptedSignEnvelop", {{"PlainText", "abc"}, {"EncCert", recipient}}, tokentest::kWrongPinCode},
      {"/PelSKFBigFileDetachedSign", {{"FilePathName", scratch_ / "f.bin"}, {"DigestArithmetic", "1.2.156.10197.1.401"}},
       tokentest::kWrongPinCode},
      {"/PelSKFSM2SignHash", {{"HashValue", hashWire}}, "-20201"},
  };
  for (const Case& c : cases) {
    tokentest::Params empty = c.params, wrong = c.params, right = c.params;
    empty.push_back({"CertIndex", "0"});
    EXPECT_EQ(AskOne(c.path, empty).at("errorCode"), "-20001") << c.path << " without a PIN";
    wrong.push_back({"UsbKeyPin", "87654321"});
    wrong.push_back({"CertIndex", "0"});
    EXPECT_EQ(AskOne(c.path, wrong).at("errorCode"), c.wrongPinCode) << c.path << " with a wrong PIN";
    EXPECT_EQ(AskOne(c.path, Signer(right)).at("errorCode"), "0") << c.path << " with the PIN";
  }
}

TEST_F(TokenSigning, PackagesAndSignaturesMadeByOpensslVerify) {
  const std::string user = ReadFile(Pki("user.der"));
  auto sign = [&](const std::string& key, const std::string& message) {
    WriteFile(scratch_ / "m", message);
    return Shell("openssl pkeyutl -sign -rawin -digest sm3" + kDistId + " -inkey " + ShellQuote(Pki(key + ".key")) +
                 " -in " + ShellQuote(scratch_ / "m"));
  };
  auto wire = [](const std::string& der) { return signtest::UrlSafe(signtest::Base64Of(der)); };
  const std::string text = "openssl signed";
  const std::string signature = sign("user", text);
  // Attached and detached packages around openssl's signature.
  const Answer attached = AskOne("/PelSkfAttachedVerify", {{"signedMsg", wire(tokentest::AssembleSm2Package(user, signature, &text))}});
  EXPECT_EQ(attached.at("errorCode"), "0");
  EXPECT_EQ(DecodeTwice(attached.at("PlainText")), text);
  EXPECT_NE(DecodeTwice(attached.at("issuerDN")).find("CN=Corvane Token Root"), std::string::npos);
  EXPECT_EQ(DecodeTwice(attached.at("certSN")), "00F1 E2D3 C4");
  const std::string detached = wire(tokentest::AssembleSm2Package(user, signature, nullptr));
  EXPECT_EQ(AskOne("/PelSkfDetachedVerify", {{"SignedMsg", detached}, {"PlainText", text}}).at("errorCode"), "0");
  EXPECT_EQ(AskOne("/PelSkfDetachedVerify", {{"SignedMsg", detached}, {"PlainText", text + "!"}}).at("errorCode"),
            "-20086");
  // The standard alphabet reads the same.
  EXPECT_EQ(AskOne("/PelSkfDetachedVerify", {{"SignedMsg", signtest::Standard(detached)}, {"PlainText", text}})
                .at("errorCode"),
            "0");
  // An expired signer: the signature is good, the period is not.
  const std::string expired = tokentest::AssembleSm2Package(ReadFile(Pki("expired.der")), sign("expired", text), &text);
  EXPECT_EQ(AskOne("/PelSkfAttachedVerify", {{"signedMsg", wire(expired)}}).at("errorCode"), "-20011");
  // Hash packages: openssl signs the 32 bytes as the digest.
  const std::string hash = Shell("openssl rand 32");
  WriteFile(scratch_ / "h", hash);
  const std::string hashSignature =
      Shell("openssl pkeyutl -sign -inkey " + ShellQuote(Pki("user.key")) + " -in " + ShellQuote(scratch_ / "h"));
  const std::string hashPackage = wire(tokentest::AssembleSm2Package(user, hashSignature, nullptr));
  EXPECT_EQ(AskOne("/PelSKFSM2VerifyHash", {{"signedMsg", hashPackage}, {"HashValue", wire(hash)}}).at("errorCode"), "0");
  // The same packages in BER, as a streaming encoder writes them.
  auto ber = [&](const std::string& der) {
    return wire(RunCommand("python3 " + ShellQuote(testsupport::SourceDir() + "/tests/support/cms_ber.py") + " --chunk 5", der).output);
  };
  const Answer streamed =
      AskOne("/PelSkfAttachedVerify", {{"signedMsg", ber(tokentest::AssembleSm2Package(user, signature, &text))}});
  EXPECT_EQ(streamed.at("errorCode"), "0");
  EXPECT_EQ(DecodeTwice(streamed.at("PlainText")), text);
  EXPECT_EQ(Der(streamed.at("Cert")), user);
  const std::string streamedDetached = ber(tokentest::AssembleSm2Package(user, signature, nullptr));
  EXPECT_EQ(AskOne("/PelSkfDetachedVerify", {{"SignedMsg", streamedDetached}, {"PlainText", text}}).at("errorCode"), "0");
  EXPECT_EQ(AskOne("/PelSkfDetachedVerify", {{"SignedMsg", streamedDetached}, {"PlainText", text + "!"}}).at("errorCode"),
            "-20086");
  const std::string streamedHash = ber(tokentest::AssembleSm2Package(user, hashSignature, nullptr));
  EXPECT_EQ(AskOne("/PelSKFSM2VerifyHash", {{"signedMsg", streamedHash}, {"HashValue", wire(hash)}}).at("errorCode"), "0");
  EXPECT_EQ(AskOne("/PelSKFSM2VerifyHash", {{"signedMsg", hashPackage}, {"HashValue", wire(hash.substr(0, 31))}})
                .at("errorCode"),
            "-20030");

  // Raw signatures checked with the token certificate at the position: with
  // Z, and over SM3 of the text alone; an expired certificate is no bar here.
  WriteFile(scratch_ / "t", text);
  const std::string withoutZ = Shell("openssl dgst -sm3 -binary " + ShellQuote(scratch_ / "t") +
                                     " | openssl pkeyutl -sign -inkey " + ShellQuote(Pki("user.key")));
  struct Case {
    const char* what;
    std::string signature, text, index, code;
  };
  const Case cases[] = {
      {"with Z", signature, text, "0", "0"},
      {"without Z", withoutZ, text, "0", "0"},
      {"other text", signature, text + "!", "0", "-20208"},
      {"other key", signature, text, "2", "-20208"},
      {"expired certificate", sign("expired", text), text, "3", "0"},
      {"not Base64", "", text, "0", "-20002"},
  };
  for (const Case& c : cases) {
    const Answer raw = AskOne("/PelSkfRawVerify", {{"SignedMsg", c.signature.empty() ? "A" : wire(c.signature)},
                                                   {"PlainText", c.text},
                                                   {"CertIndex", c.index}});
    EXPECT_EQ(raw.at("errorCode"), c.code) << c.what;
    if (c.code == "0") {
      EXPECT_NE(DecodeTwice(raw.at("certDN")).find("CN="), std::string::npos) << c.what;
    }
  }
}

}  // namespace
