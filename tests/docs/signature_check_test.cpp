// The README's "Check a signature" blocks, read from README.md itself and run
// as they stand against a service laid out like the demo, so that the text a
// newcomer pastes cannot drift from what the service and openssl do.
//
// A block is the fenced code block after a line `<!-- check-signature: NAME -->`.
// It runs under bash, in a folder laid out like the repository after
// scripts/run: demo/cert/serverroot.pem (the TLS root of the running
// service) and demo/user/ (the demo user's certificates, made by
// scripts/make-demo-user and imported into the test's private stores). The
// one change to the text: the demo's port 18443 becomes the test service's
// port. The blocks run with bash -e -o pipefail, so any failing step fails.
// What the README says they print, openssl's lines and the service's
// answer with its keys in order, is what they print; and the README stays
// a page of at most 200 lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "sealhost_fixture.h"
#include "test_support.h"

namespace {

using testsupport::ReadFile;
using testsupport::RunCommand;
using testsupport::ScopedHome;
using testsupport::SealhostProcess;
using testsupport::ShellQuote;
using testsupport::TempDir;

constexpr char kDemoPort[] = "18443";

// The fenced block after the marker comment of `name`; empty when there is none.
std::string ReadmeBlock(const std::string& readme, const std::string& name) {
  const std::string marker = "<!-- check-signature: " + name + " -->";
  const size_t at = readme.find(marker);
  if (at == std::string::npos) return {};
  const size_t fence = readme.find("```", at + marker.size());
  if (fence == std::string::npos || readme.find_first_not_of(" \n", at + marker.size()) != fence) return {};
  const size_t body = readme.find('\n', fence);
  const size_t end = readme.find("\n```", body);
  if (body == std::string::npos || end == std::string::npos) return {};
  return readme.substr(body + 1, end - body);
}

std::string WithPort(std::string text, int port) {
  const std::string replacement = std::to_string(port);
  for (size_t at = text.find(kDemoPort); at != std::string::npos; at = text.find(kDemoPort, at)) {
    text.replace(at, std::string(kDemoPort).size(), replacement);
    at += replacement.size();
  }
  return text;
}

// The lines of `text`, without their line ends.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// The keys of the objects in JSON text `text`, in the order they stand.
std::vector<std::string> KeysInOrder(const std::string& text) {
  std::vector<std::string> keys;
  const std::regex key("\"(\\w+)\":");
  for (std::sregex_iterator it(text.begin(), text.end(), key), end; it != end; ++it) keys.push_back((*it)[1]);
  return keys;
}

bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
  for (const std::string& each : lines) {
    if (each == line) return true;
  }
  return false;
}

class ReadmeSignatureCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service_.Start()) << service_.Error();
    namespace fs = std::filesystem;
    fs::create_directories(repository_ / "demo/cert");
    fs::copy_file(service_.RootCertPath(), repository_ / "demo/cert/serverroot.pem");
    const auto made = RunCommand(ShellQuote(testsupport::SourceDir() + "/scripts/make-demo-user") + " " +
                                     ShellQuote(repository_ / "demo/user") + " " + ShellQuote(testsupport::BinDir()),
                                 {}, true);
    ASSERT_EQ(made.exitCode, 0) << made.output;
    readme_ = ReadFile(testsupport::SourceDir() + "/README.md");
  }

  // Runs the README's block `name` in the repository-like folder; its output
  // with standard error.
  testsupport::CommandResult RunBlock(const std::string& name) {
    const std::string block = ReadmeBlock(readme_, name);
    EXPECT_FALSE(block.empty()) << "README.md has no block after <!-- check-signature: " << name << " -->";
    const std::string script = WithPort(block, service_.port());
    testsupport::WriteFile(scripts_ / (name + ".sh"), script);
    // The blocks' own temporary folders (mktemp -d) go into one the test removes.
    return RunCommand("cd " + ShellQuote(repository_.path()) + " && TMPDIR=" + ShellQuote(scripts_.path()) +
                          " bash -e -o pipefail " + ShellQuote(scripts_ / (name + ".sh")),
                      {}, true);
  }

  ScopedHome home_;
  SealhostProcess service_;
  TempDir repository_;
  TempDir scripts_;
  std::string readme_;
};

// The README is a newcomer's page; the reference is docs/.
TEST(Readme, StaysAPageOfAtMostTwoHundredLines) {
  EXPECT_LE(Lines(ReadFile(testsupport::SourceDir() + "/README.md")).size(), 200u);
}

TEST_F(ReadmeSignatureCheck, TheRsaBlockVerifiesTheDetachedSignatureAndItsChain) {
  const auto result = RunBlock("rsa");
  EXPECT_EQ(result.exitCode, 0) << result.output;
  const std::string verified = "CMS Verification successful";
  EXPECT_TRUE(HasLine(Lines(result.output), verified)) << result.output;
  EXPECT_NE(readme_.find("`" + verified + "`"), std::string::npos);

  // The sample answer the README shows has the keys of the real one, in order.
  std::smatch sample;
  ASSERT_TRUE(std::regex_search(readme_, sample, std::regex("The\\s+answer is JSON, `([^`]*)`")));
  const auto answers = RunCommand("find " + ShellQuote(scripts_.path()) + " -name answer.json");
  ASSERT_EQ(Lines(answers.output).size(), 1u) << answers.output;
  const std::string answer = ReadFile(Lines(answers.output)[0]);
  EXPECT_EQ(KeysInOrder(sample[1].str()), KeysInOrder(answer)) << sample[1].str() << "\n" << answer;
  EXPECT_EQ(KeysInOrder(answer), (std::vector<std::string>{"errorCode", "signedData"})) << answer;
}

TEST_F(ReadmeSignatureCheck, TheSm2BlockVerifiesTheSignatureAndItsChain) {
  const auto result = RunBlock("sm2");
  EXPECT_EQ(result.exitCode, 0) << result.output;
  const std::vector<std::string> lines = Lines(result.output);
  const std::string chain = "/signer.pem: OK", signature = "Signature Verified Successfully";
  EXPECT_TRUE(HasLine(lines, signature)) << result.output;
  bool chainLine = false;
  for (const std::string& line : lines) {
    chainLine = chainLine || (line.size() > chain.size() && line.compare(line.size() - chain.size(), chain.size(),
                                                                         chain) == 0);
  }
  EXPECT_TRUE(chainLine) << result.output;
  EXPECT_NE(readme_.find("`<folder>" + chain + "` and `" + signature + "`"), std::string::npos);
}

}  // namespace
