#include "sign_conventions.h"

#include "platform/leading_number.h"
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

int ReadPortGrade(const CWebServerBase& operation) {
  const std::int64_t grade = platform::LeadingNumber(RequiredParam(operation, "PortGrade"));
  if (grade != 1 && grade != 2) Fail(ErrorCode::kBadSwitchValue, "PortGrade is neither 1 nor 2");
  return static_cast<int>(grade);
}

std::string DigestOidOf(const std::string& nameOrOid) {
  const toolkit::DigestAlgorithm* digest = toolkit::DigestByName(nameOrOid);
  return digest != nullptr ? std::string(digest->oid) : nameOrOid;
}

}  // namespace signops
