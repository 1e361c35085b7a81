#include "service/log_redaction.h"

#include <cstring>
#include <string_view>
#include <utility>

namespace {

constexpr const char kHidden[] = "***";
constexpr const char* kSecretParams[] = {"PIN",      "UsbKeyPin",     "Password", "token",
                                         "AuthCode", "ssecrecycode2", "randomno"};

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool StartsWithNoCase(std::string_view text, size_t at, std::string_view prefix) {
  if (text.size() - at < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (Lower(text[at + i]) != Lower(prefix[i])) return false;
  }
  return true;
}

// Length of "name=" of a secret parameter starting at `at`, or 0.
size_t SecretParamAt(std::string_view text, size_t at) {
  for (const char* name : kSecretParams) {
    size_t length = std::strlen(name);
    if (StartsWithNoCase(text, at, name) && at + length < text.size() && text[at + length] == '=') {
      return length + 1;
    }
  }
  return 0;
}

void Finish(std::string& out, size_t maxLength, bool more) {
  if (out.size() > maxLength || more) {
    out.resize(out.size() > maxLength ? maxLength : out.size());
    out += "...";
  }
}

// Copies text[begin, end) to `out` with the values of secret parameters
// hidden. A name counts at `begin` and after any of `boundaries`; its value
// runs to the next of `stops` or to `end`, as far as the request parser
// takes it. Stops once `out` is longer than `maxLength`.
void CopyRedacted(std::string_view text, size_t begin, size_t end, const char* boundaries, const char* stops,
                  size_t maxLength, std::string& out) {
  size_t i = begin;
  while (i < end && out.size() <= maxLength) {
    bool boundary = i == begin || std::strchr(boundaries, text[i - 1]) != nullptr;
    size_t nameLength = boundary ? SecretParamAt(text.substr(0, end), i) : 0;
    if (nameLength > 0) {
      out.append(text.substr(i, nameLength));
      out += kHidden;
      size_t stop = text.substr(0, end).find_first_of(stops, i + nameLength);
      i = stop == std::string_view::npos ? end : stop;
      continue;
    }
    out.push_back(text[i++]);
  }
}

// End of the request target in the request line [begin, lineEnd): the line
// without its line end and without a final " HTTP/1.x", as the parser cuts it.
size_t TargetEnd(std::string_view text, size_t begin, size_t lineEnd) {
  size_t end = lineEnd;
  for (int i = 0; i < 2 && end > begin && (text[end - 1] == '\r' || text[end - 1] == '\n'); ++i) --end;
  if (end - begin > 7 && text.substr(end - 8, 7) == "HTTP/1.") end -= end - begin >= 9 ? 9 : end - begin;
  return end;
}

}  // namespace

std::string RequestForLog(const std::string& request, size_t maxLength) {
  std::string_view text(request);
  std::string out;
  // The request line: the query's values run to "&" or the target's end.
  size_t lineEnd = text.find('\n');
  lineEnd = lineEnd == std::string_view::npos ? text.size() : lineEnd + 1;
  size_t targetEnd = TargetEnd(text, 0, lineEnd);
  CopyRedacted(text, 0, targetEnd, "?&", "&", maxLength, out);
  CopyRedacted(text, targetEnd, lineEnd, "", "", maxLength, out);
  // Header lines up to the blank line; the Authorization value is hidden.
  size_t i = lineEnd;
  while (i < text.size() && out.size() <= maxLength) {
    size_t next = text.find('\n', i);
    next = next == std::string_view::npos ? text.size() : next + 1;
    const bool blank = text[i] == '\r' || text[i] == '\n';
    if (StartsWithNoCase(text, i, "Authorization:")) {
      out += "Authorization: ";
      out += kHidden;
      size_t cut = text.find_first_of("\r\n", i);
      i = cut == std::string_view::npos ? text.size() : cut;
      CopyRedacted(text, i, next, "", "", maxLength, out);
    } else {
      CopyRedacted(text, i, next, "?& ", "& \r\n", maxLength, out);
    }
    i = next;
    if (blank) break;
  }
  // The body: a value runs to the next "&" or the body's end.
  CopyRedacted(text, i, text.size(), "&", "&", maxLength, out);
  Finish(out, maxLength, out.size() > maxLength);
  return out;
}

namespace {

// The answer member whose value the log never shows, by path: tokens,
// decrypted texts and exported private keys.
std::string_view HiddenAnswerMember(const std::string& path) {
  static constexpr std::pair<std::string_view, std::string_view> kHiddenMembers[] = {
      {"/PelKWPNGetTokenGlobally", "data"},
      {"/PelRsaCspDecryptData", "Data"},
      {"/PelRsaCspExportPfxCert", "Data"},
      {"/PelRsaCspExportContainerPfxCert", "Data"},
      {"/PelSm2SkfDecryptData", "Data"},
  };
  for (const auto& [hiddenPath, member] : kHiddenMembers) {
    if (path == hiddenPath) return member;
  }
  return {};
}

}  // namespace

std::string AnswerForLog(const std::string& answer, const std::string& path, size_t maxLength) {
  std::string_view text(answer);
  std::string out;
  size_t i = 0;
  const std::string_view hiddenMember = HiddenAnswerMember(path);
  if (!hiddenMember.empty()) {
    const std::string kData = "\"" + std::string(hiddenMember) + "\":\"";
    size_t at = text.find(kData);
    if (at != std::string_view::npos && at < maxLength) {
      out.append(text.substr(0, at + kData.size()));
      out += kHidden;
      i = at + kData.size();
      while (i < text.size() && text[i] != '"') i += text[i] == '\\' ? 2 : 1;
      if (i > text.size()) i = text.size();
    }
  }
  if (i < text.size() && out.size() <= maxLength) {
    size_t take = maxLength + 1 - out.size();
    out.append(text.substr(i, take));
    i += take;
  }
  Finish(out, maxLength, i < text.size());
  return out;
}
