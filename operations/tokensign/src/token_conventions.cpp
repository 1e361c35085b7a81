#include "token_conventions.h"

#include <limits>

#include "platform/code_page_text.h"
#include "platform/percent_coding.h"
#include "toolkit/base64.h"
#include "toolkit/skf_result_codes.h"

namespace tokenops {

void TokenFail(std::uint32_t code, const std::string& text) {
  const std::uint32_t answered = toolkit::AnsweredTokenResult(code);
  // The answered code is positive: carried as the failure's code, it reaches
  // the page as the token's own decimal value. A code that could not be
  // answered is named in the log only.
  throw corvane::Failure(static_cast<ErrorCode>(static_cast<int>(answered)),
                         answered == code ? text : text + " (token result " + std::to_string(code) + ")");
}

void Require(const std::string& value, const char* name) {
  if (value.empty()) Fail(ErrorCode::kMissingInput, std::string("parameter ") + name + " is empty");
}

std::string LibraryPathParam(const CWebServerBase& operation) {
  std::string path = operation.GetParam("DllFilePath");
  if (path.empty()) path = operation.GetParam("DllFilename");
  return path;
}

void CheckSm3Name(const std::string& name, ErrorCode mismatch) {
  if (!name.empty() && name != "1.2.156.10197.1.401") Fail(mismatch, "digest is not SM3");
}

bool CbcModeOf(const std::string& name) {
  if (name.empty() || name == "SM4_cbc" || name == "SM4_CBC") return true;
  if (name == "SM4_ecb" || name == "SM4_ECB") return false;
  Fail(ErrorCode::kMissingInput, "unknown symmetric cipher");
}

Bytes DecodeWire(const std::string& text) { return toolkit::DecodeUrlSafeBase64(text); }

std::string StandardAlphabet(std::string text) {
  toolkit::ReplaceChar(text, '-', '+');
  toolkit::ReplaceChar(text, '_', '/');
  return text;
}

std::string EncodeWire(ByteView data) { return toolkit::EncodeUrlSafeBase64(data); }

std::string UpToZero(const std::string& text) { return text.substr(0, text.find('\0')); }

std::string EncodedText(const std::u16string& text) {
  std::string utf8;
  platform::WideToUtf8(text, utf8);
  return platform::UrlEncodeTwice(utf8);
}

}  // namespace tokenops
