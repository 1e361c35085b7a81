#include "sign_conventions.h"

#include "toolkit/digest_table.h"

namespace signops {

std::string RequiredParam(const CWebServerBase& operation, const std::string& name) {
  std::string value = operation.GetParam(name);
  if (value.empty()) Fail(ErrorCode::kMissingInput, "parameter " + name + " is empty");
  return value;
}

std::string TakeRequiredParam(CWebServerBase& operation, const std::string& name) {
  std::string value = operation.TakeParam(name);
  if (value.empty()) Fail(ErrorCode::kMissingInput, "parameter " + name + " is empty");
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
      break;
    }
    value = value * 10 + digit;
  }
  return negative ? -value : value;
}

int ReadPortGrade(const CWebServerBase& operation) {
  const std::int64_t grade = LeadingNumber(RequiredParam(operation, "PortGrade"));
  if (grade != 1 && grade != 2) Fail(ErrorCode::kBadSwitchValue, "PortGrade is neither 1 nor 2");
  return static_cast<int>(grade);
}

std::string DigestOidOf(const std::string& nameOrOid) {
  const toolkit::DigestAlgorithm* digest = toolkit::DigestByName(nameOrOid);
  return digest != nullptr ? std::string(digest->oid) : nameOrOid;
}

}  // namespace signops
