#include "sign_conventions.h"

#include <climits>

#include "service/log_file.h"
#include "toolkit/base64.h"

namespace signops {

void Fail(int code, const std::string& text) { throw HandlerFailure(code, text); }

void AnswerFailure(CWebServerBase& operation, int code, const char* text) {
  GetLogFile()->Write(LogLevel::kWarning, code, operation.GetPath().c_str(), text);
  operation.SetAnswer("errorCode", CWebServerBase::IntToString(code));
}

std::string RequiredParam(const CWebServerBase& operation, const std::string& name) {
  std::string value = operation.GetParam(name);
  if (value.empty()) Fail(kMissingParameter, "parameter " + name + " is empty");
  return value;
}

std::string EncodeUrlSafeBase64(const void* data, size_t size) {
  if (size > INT_MAX) Fail(kBase64EncodeFailed, "Base64 input too large");
  const auto* bytes = static_cast<const unsigned char*>(data);
  const int length = static_cast<int>(size);
  int textLength = 0;
  if (toolkit::base64_encode_wrapped(bytes, length, nullptr, &textLength, 0) != 0) {
    Fail(kBase64EncodeFailed, "Base64 size query failed");
  }
  std::string text(static_cast<size_t>(textLength) + 1, '\0');
  if (toolkit::base64_encode_wrapped(bytes, length, text.data(), &textLength, 0) != 0) {
    Fail(kBase64EncodeFailed, "Base64 encoding failed");
  }
  text.resize(static_cast<size_t>(textLength));
  toolkit::ReplaceChar(text.data(), textLength, '+', '-');
  toolkit::ReplaceChar(text.data(), textLength, '/', '_');
  return text;
}

std::string DecodeUrlSafeBase64(std::string text) {
  if (text.size() > INT_MAX) Fail(kBase64DecodeFailed, "Base64 text too large");
  const int textLength = static_cast<int>(text.size());
  toolkit::ReplaceChar(text.data(), textLength, '-', '+');
  toolkit::ReplaceChar(text.data(), textLength, '_', '/');
  int bound = 0;
  if (toolkit::base64_decode_buffer(text.data(), textLength, nullptr, &bound) != 0) {
    Fail(kBase64DecodeFailed, "Base64 size query failed");
  }
  std::string bytes(static_cast<size_t>(bound) + 1, '\0');
  int size = 0;
  if (toolkit::base64_decode_buffer(text.data(), textLength, reinterpret_cast<unsigned char*>(bytes.data()),
                                    &size) != 0) {
    Fail(kBase64DecodeFailed, "text is not Base64");
  }
  bytes.resize(static_cast<size_t>(size));
  return bytes;
}

}  // namespace signops
