#include "page_request.h"

#include <cctype>
#include <cstring>

#include "test_support.h"

namespace testsupport {

std::string PercentEncode(const std::string& bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (std::isalnum(c) || (c != 0 && std::strchr("-_.!~*'()", c) != nullptr)) {
      out.push_back(static_cast<char>(c));
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string PercentDecode(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::string FormBody(const FormParams& params) {
  std::string body;
  for (const auto& [key, value] : params) {
    if (!body.empty()) body += '&';
    body += key + "=" + PercentEncode(PercentEncode(value));
  }
  return body;
}

std::string AskService(const SealhostProcess& service, const std::string& path, const FormParams& params,
                       bool post, const std::string& scratchFolder, std::string* curlOutput) {
  const std::string bodyFile = scratchFolder + "/body";
  std::string command = "curl -sS --max-time 60 --cacert " + ShellQuote(service.RootCertPath()) + " -o " +
                        ShellQuote(bodyFile);
  std::string url = service.BaseUrl() + path;
  if (post) {
    WriteFile(scratchFolder + "/form", FormBody(params));
    command += " -H 'Content-Type: application/x-www-form-urlencoded' --data-binary @" +
               ShellQuote(scratchFolder + "/form");
  } else if (!params.empty()) {
    url += "?" + FormBody(params);
  }
  WriteFile(bodyFile, "");
  const std::string output = RunCommand(command + " " + ShellQuote(url), {}, true).output;
  if (curlOutput != nullptr) *curlOutput = output;
  return ReadFile(bodyFile);
}

}  // namespace testsupport
