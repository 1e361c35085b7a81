// The per-request dispatcher: finds a request's path in the process-wide
// route tables (built once, see RouteTables) and answers with the fixed
// fallback when no operation can serve the request (unknown path, no operation class, refused caller, an
// exception out of an operation). The fallback body is JSON of the usual
// shape: [{"errorCode":"<kNotAvailable>"}] (JSONP with a valid callback).
#pragma once

#include <string>

#include "corvane/error_codes.h"
#include "service/route_tables.h"
#include "service/web_server_base.h"

// The code of the fallback answer.
constexpr corvane::ErrorCode kFallbackErrorCode = corvane::ErrorCode::kNotAvailable;

class CWebserverType : public CWebServerBase {
 public:
  CWebserverType();
  ~CWebserverType() override;

  // True with the function type and table index set when a table holds
  // `path`; false (outputs untouched) otherwise.
  bool FindFunctionType(const std::string& path, int& functionType, int& tableIndex) const;
  // The fallback answer.
  HttpAnswer RunOperation() override;
  const CWebTypeFunction* Table(int index) const;
};
