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

std::int64_t LeadingNumber(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const int digit = text[i] - '0';
    if (value > (INT64_MAX - digit) / 10) {
      value = INT64_MAX;
      for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      }
      break;
    }
    value = value * 10 + digit;
  }
  return negative ? -value : value;
}

int ReadPortGrade(const CWebServerBase& operation) {
  const std::int64_t grade = LeadingNumber(RequiredParam(operation, "PortGrade"));
  if (grade != 1 && grade != 2) Fail(kBadSwitchValue, "PortGrade is neither 1 nor 2");
  return static_cast<int>(grade);
}

namespace {

struct DigestIdentifier {
  const char* oid;
  const char* name;
};
constexpr DigestIdentifier kDigestIdentifiers[] = {
    {"1.2.840.113549.2.5", "MD5"},        {"1.3.14.3.2.26", "SHA1"},
    {"2.16.840.1.101.3.4.2.1", "SHA256"}, {"2.16.840.1.101.3.4.2.2", "SHA384"},
    {"2.16.840.1.101.3.4.2.3", "SHA512"}, {"1.2.156.10197.1.401", "SM3"},
};

}  // namespace

std::string DigestOidOf(const std::string& nameOrOid) {
  for (const DigestIdentifier& entry : kDigestIdentifiers) {
    if (nameOrOid == entry.name) return entry.oid;
  }
  return nameOrOid;
}

std::string DigestNameOf(const std::string& nameOrOid) {
  for (const DigestIdentifier& entry : kDigestIdentifiers) {
    if (nameOrOid == entry.oid) return entry.name;
  }
  return nameOrOid;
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
