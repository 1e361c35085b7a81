#include "sm_peers.h"

#include <gtest/gtest.h>

#include <sstream>

using testsupport::RunCommand;
using testsupport::ShellQuote;

namespace smtest {

std::string MustRun(const std::string& command, const std::string& input) {
  const testsupport::CommandResult result = RunCommand(command, input, false);
  EXPECT_EQ(result.exitCode, 0) << command;
  return result.exitCode == 0 ? result.output : std::string();
}

std::vector<std::string> RunSmCrypto(const std::string& script,
                                     const std::vector<std::string>& requests) {
  std::string input;
  for (const std::string& line : requests) input += line + "\n";
  const std::string command = "NODE_PATH=" +
                              ShellQuote(testsupport::SourceDir() + "/tests/peers/node_modules") +
                              " node " +
                              ShellQuote(testsupport::SourceDir() + "/tests/toolkit_sm/" + script);
  std::istringstream output(MustRun(command, input));
  std::vector<std::string> answers;
  for (std::string line; std::getline(output, line);) answers.push_back(line);
  EXPECT_EQ(answers.size(), requests.size()) << script;
  return answers;
}

namespace {

// The hex digits of the labelled block ("priv:" or "pub:") of `openssl pkey -text`.
std::string TextBlock(const std::string& text, const std::string& label) {
  std::istringstream lines(text);
  std::string hex;
  bool inside = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(label, 0) == 0) {
      inside = true;
      continue;
    }
    if (inside) {
      if (line.empty() || line[0] != ' ') break;
      for (char c : line) {
        if (std::isxdigit(static_cast<unsigned char>(c))) hex.push_back(c);
      }
    }
  }
  return testsupport::FromHex(hex);
}

}  // namespace

Sm2KeyPair MakeSm2Key(const testsupport::TempDir& dir, const std::string& name) {
  Sm2KeyPair key;
  key.pemPath = dir / (name + ".pem");
  MustRun("openssl genpkey -algorithm SM2 -out " + ShellQuote(key.pemPath));
  const std::string text = MustRun("openssl pkey -in " + ShellQuote(key.pemPath) + " -noout -text");
  key.privateKey = TextBlock(text, "priv:");
  // The text may print a leading zero byte; keep the last 32.
  if (key.privateKey.size() > 32) key.privateKey = key.privateKey.substr(key.privateKey.size() - 32);
  key.privateKey.insert(0, 32 - key.privateKey.size(), '\0');
  key.publicKey = TextBlock(text, "pub:");
  EXPECT_EQ(key.publicKey.size(), 65u);
  return key;
}

std::string PatternBytes(size_t length, unsigned seed) {
  std::string bytes(length, '\0');
  uint32_t state = seed * 2654435761u + 1;
  for (size_t i = 0; i < length; ++i) {
    state = state * 1103515245u + 12345u;
    bytes[i] = static_cast<char>(state >> 16);
  }
  return bytes;
}

}  // namespace smtest
