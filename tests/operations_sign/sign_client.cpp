#include "sign_client.h"

#include "page_request.h"

#include <cctype>
#include <cstdio>

namespace signtest {

using testsupport::ReadFile;
using testsupport::RunCommand;
using testsupport::ShellQuote;
using testsupport::WriteFile;

std::string PercentEncode(const std::string& bytes) { return testsupport::PercentEncode(bytes); }

std::string FormBody(const Params& params) { return testsupport::FormBody(params); }

std::string DecodeTwice(const std::string& text) {
  return testsupport::PercentDecode(testsupport::PercentDecode(text));
}

std::string FormRecord(int type, const std::string& data) {
  char header[40];
  std::snprintf(header, sizeof header, "%02d%031zu", type, data.size());
  return header + data;
}

std::vector<Answer> ParseAnswers(const std::string& body) {
  std::vector<Answer> out;
  size_t at = 0;
  if (body.empty() || body[0] != '[') return {};
  at = 1;
  while (at < body.size() && body[at] == '{') {
    Answer answer;
    ++at;
    while (at < body.size() && body[at] == '"') {
      const size_t keyEnd = body.find('"', at + 1);
      if (keyEnd == std::string::npos || body.compare(keyEnd, 3, "\":\"") != 0) return {};
      const size_t valueEnd = body.find('"', keyEnd + 3);
      if (valueEnd == std::string::npos) return {};
      answer[body.substr(at + 1, keyEnd - at - 1)] = body.substr(keyEnd + 3, valueEnd - keyEnd - 3);
      at = valueEnd + 1;
      if (at < body.size() && body[at] == ',') ++at;
    }
    if (at >= body.size() || body[at] != '}') return {};
    ++at;
    out.push_back(answer);
    if (at < body.size() && body[at] == ',') ++at;
  }
  if (at >= body.size() || body[at] != ']') return {};
  return out;
}

std::string Ask(const testsupport::SealhostProcess& service, const testsupport::TempDir& scratch,
                const std::string& path, const Params& params) {
  WriteFile(scratch / "form", FormBody(params));
  // The page runs as the service's user.
  const testsupport::TestAccount* account = service.account();
  if (account && !account->Own(scratch.path())) return "cannot hand the scratch folder to " + account->name();
  const std::string command = (account ? account->AsAccount() : std::string()) + "curl -sS --max-time 120 --cacert " + ShellQuote(service.RootCertPath()) + " -o " +
                              ShellQuote(scratch / "body") +
                              " -H 'Expect:' -H 'Content-Type: application/x-www-form-urlencoded' --data-binary @" +
                              ShellQuote(scratch / "form") + " " + ShellQuote(service.BaseUrl() + path);
  std::remove((scratch / "body").c_str());
  const auto result = RunCommand(command, {}, true);
  if (result.exitCode != 0) return "curl failed: " + result.output;
  return ReadFile(scratch / "body");
}

Answer AskOne(const testsupport::SealhostProcess& service, const testsupport::TempDir& scratch,
              const std::string& path, const Params& params) {
  const std::vector<Answer> answers = ParseAnswers(Ask(service, scratch, path, params));
  return answers.empty() ? Answer{} : answers.front();
}

bool StoreUser::Install() {
  folder = testsupport::BinDir() + "/../test-fixtures/store_user";
  const auto result = RunCommand("bash " + ShellQuote(testsupport::SourceDir() + "/tests/operations_sign/make_store_user.sh") +
                                     " " + ShellQuote(folder) + " " + ShellQuote(testsupport::BinDir() + "/corvane-certmgr"),
                                 {}, true);
  if (result.exitCode != 0 || result.output.find("done") == std::string::npos) {
    error = result.output;
    return false;
  }
  return true;
}

bool StoreUser::InstallExtras() {
  const auto result = RunCommand("bash " + ShellQuote(testsupport::SourceDir() + "/tests/operations_sign/make_envelope_user.sh") +
                                     " " + ShellQuote(folder) + " " + ShellQuote(testsupport::BinDir() + "/corvane-certmgr"),
                                 {}, true);
  if (result.exitCode != 0 || result.output.find("done") == std::string::npos) {
    error = result.output;
    return false;
  }
  return true;
}

std::string Base64Of(const std::string& bytes) {
  return RunCommand("openssl base64 -A", bytes).output;
}

std::string FromBase64(const std::string& text) {
  return RunCommand("openssl base64 -d -A", text).output;
}

std::string Standard(std::string text) {
  for (char& c : text) {
    if (c == '-') c = '+';
    if (c == '_') c = '/';
  }
  return text;
}

std::string UrlSafe(std::string text) {
  for (char& c : text) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return text;
}

}  // namespace signtest
