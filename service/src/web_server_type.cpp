#include "service/web_server_type.h"

#include <string>

CWebserverType::CWebserverType() = default;

CWebserverType::~CWebserverType() = default;

int CWebserverType::FindFunctionType(const std::string& path, int& functionType, int& tableIndex) const {
  RouteLocation location;
  if (!RouteTables::Get().Find(path, location)) return 0;
  functionType = location.functionType;
  tableIndex = location.table;
  return 1;
}

const CWebTypeFunction* CWebserverType::Table(int index) const {
  return RouteTables::Get().Table(index);
}

HttpAnswer CWebserverType::RunOperation() {
  ClearAnswer(1);
  SetRawAnswer(std::string("[{\"errorCode\":\"") + kFallbackErrorCode + "\"}]");
  return ReturnRequest();
}
