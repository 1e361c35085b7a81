#include "service/web_server_type.h"

#include <string>

CWebserverType::CWebserverType() = default;

CWebserverType::~CWebserverType() = default;

bool CWebserverType::FindFunctionType(const std::string& path, int& functionType, int& tableIndex) const {
  RouteLocation location;
  if (!RouteTables::Get().Find(path, location)) return false;
  functionType = location.functionType;
  tableIndex = location.table;
  return true;
}

const CWebTypeFunction* CWebserverType::Table(int index) const {
  return RouteTables::Get().Table(index);
}

HttpAnswer CWebserverType::RunOperation() {
  ClearAnswer();
  SetRawAnswer("[{\"errorCode\":\"" + std::to_string(corvane::CodeValue(kFallbackErrorCode)) + "\"}]");
  return ReturnRequest();
}
