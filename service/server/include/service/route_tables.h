// The seven route tables of sealhost, built from the one declaration of the
// paths (route_paths.h). Each is an ordered list of request paths served by
// one operation class; a path's 0-based position is its function type, and
// the table's number (route::kSignTable .. route::kExtendDllTable) selects the
// class:
//   0 CWebTypeFunctionSign              (certificate-store signing)
//   1 CWebTypeFunctionEnroll            (RSA CSP enrollment)
//   2 CWebTypeFunctionEnrollSM2CFCA     (CFCA SM2 CSP enrollment)
//   3 CWebTypeFunctionEnrollSM2SKF      (SKF token enrollment)
//   4 CWebTypeFunctionEnrollVersionTool (version and certificate tools)
//   5 CWebTypeFunctionSignSKF           (SM2 token signing)
//   6 CWebTypeFunctionExtendDLL         (extension library bridge)
// Paths compare whole and case-sensitively; the first table holding a path
// wins. The filled tables and the lookup index over all of them are built
// once per process (RouteTables) and only read afterwards.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "service/route_paths.h"

constexpr int kRouteTableCount = route::kTableCount;

class CWebTypeFunction {
 public:
  virtual ~CWebTypeFunction() = default;
  // Appends the table's paths in their fixed order.
  virtual void InitFunctionTable() = 0;
  // Position of `path` in the table, or -1.
  int FindPath(const std::string& path) const;
  const std::vector<std::string>& Paths() const { return paths_; }

 protected:
  std::vector<std::string> paths_;
};

#define SEALHOST_ROUTE_TABLE(Name)            \
  class Name : public CWebTypeFunction {      \
   public:                                    \
    void InitFunctionTable() override;        \
  }
SEALHOST_ROUTE_TABLE(CWebTypeFunctionSign);
SEALHOST_ROUTE_TABLE(CWebTypeFunctionEnroll);
SEALHOST_ROUTE_TABLE(CWebTypeFunctionEnrollSM2CFCA);
SEALHOST_ROUTE_TABLE(CWebTypeFunctionEnrollSM2SKF);
SEALHOST_ROUTE_TABLE(CWebTypeFunctionEnrollVersionTool);
SEALHOST_ROUTE_TABLE(CWebTypeFunctionSignSKF);
SEALHOST_ROUTE_TABLE(CWebTypeFunctionExtendDLL);
#undef SEALHOST_ROUTE_TABLE

// A new, still empty route table of table `index`; nullptr for any other.
std::unique_ptr<CWebTypeFunction> CreateTypeFunction(int index);

// Where a path stands: its table and its function type there.
struct RouteLocation {
  int table = -1;
  int functionType = -1;
};

// The process-wide route tables, filled once on first use (thread-safe).
class RouteTables {
 public:
  static const RouteTables& Get();
  // The filled table `index`; nullptr outside 0 to 6.
  const CWebTypeFunction* Table(int index) const;
  // The table and function type of `path`; false when no table holds it.
  bool Find(std::string_view path, RouteLocation& location) const;

 private:
  RouteTables();
  std::unique_ptr<CWebTypeFunction> tables_[kRouteTableCount];
  std::unordered_map<std::string_view, RouteLocation> byPath_;  // views the tables' own strings
};
