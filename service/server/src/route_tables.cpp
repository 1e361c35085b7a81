#include "service/route_tables.h"

#include <iterator>

namespace {

#define SEALHOST_ROUTE_PATH(name) "/" #name,

constexpr const char* kSignPaths[] = {SEALHOST_SIGN_ROUTES(SEALHOST_ROUTE_PATH)};
constexpr const char* kEnrollPaths[] = {SEALHOST_ENROLL_ROUTES(SEALHOST_ROUTE_PATH)};
constexpr const char* kEnrollSm2CfcaPaths[] = {SEALHOST_ENROLL_SM2_CFCA_ROUTES(SEALHOST_ROUTE_PATH)};
constexpr const char* kEnrollSm2SkfPaths[] = {SEALHOST_ENROLL_SM2_SKF_ROUTES(SEALHOST_ROUTE_PATH)};
constexpr const char* kVersionToolPaths[] = {SEALHOST_VERSION_TOOL_ROUTES(SEALHOST_ROUTE_PATH)};
constexpr const char* kSignSkfPaths[] = {SEALHOST_SIGN_SKF_ROUTES(SEALHOST_ROUTE_PATH)};
constexpr const char* kExtendDllPaths[] = {SEALHOST_EXTEND_DLL_ROUTES(SEALHOST_ROUTE_PATH)};

#undef SEALHOST_ROUTE_PATH

static_assert(std::size(kSignPaths) + std::size(kEnrollPaths) + std::size(kEnrollSm2CfcaPaths) +
                      std::size(kEnrollSm2SkfPaths) + std::size(kVersionToolPaths) + std::size(kSignSkfPaths) +
                      std::size(kExtendDllPaths) ==
                  168,
              "the route tables hold 168 paths");

template <size_t N>
void Append(std::vector<std::string>& paths, const char* const (&list)[N]) {
  paths.reserve(paths.size() + N);
  for (const char* path : list) paths.emplace_back(path);
}

}  // namespace

int CWebTypeFunction::FindPath(const std::string& path) const {
  for (size_t i = 0; i < paths_.size(); ++i) {
    if (paths_[i] == path) return static_cast<int>(i);
  }
  return -1;
}

void CWebTypeFunctionSign::InitFunctionTable() { Append(paths_, kSignPaths); }
void CWebTypeFunctionEnroll::InitFunctionTable() { Append(paths_, kEnrollPaths); }
void CWebTypeFunctionEnrollSM2CFCA::InitFunctionTable() { Append(paths_, kEnrollSm2CfcaPaths); }
void CWebTypeFunctionEnrollSM2SKF::InitFunctionTable() { Append(paths_, kEnrollSm2SkfPaths); }
void CWebTypeFunctionEnrollVersionTool::InitFunctionTable() { Append(paths_, kVersionToolPaths); }
void CWebTypeFunctionSignSKF::InitFunctionTable() { Append(paths_, kSignSkfPaths); }
void CWebTypeFunctionExtendDLL::InitFunctionTable() { Append(paths_, kExtendDllPaths); }

std::unique_ptr<CWebTypeFunction> CreateTypeFunction(int index) {
  switch (index) {
    case route::kSignTable: return std::make_unique<CWebTypeFunctionSign>();
    case route::kEnrollTable: return std::make_unique<CWebTypeFunctionEnroll>();
    case route::kEnrollSm2CfcaTable: return std::make_unique<CWebTypeFunctionEnrollSM2CFCA>();
    case route::kEnrollSm2SkfTable: return std::make_unique<CWebTypeFunctionEnrollSM2SKF>();
    case route::kVersionToolTable: return std::make_unique<CWebTypeFunctionEnrollVersionTool>();
    case route::kSignSkfTable: return std::make_unique<CWebTypeFunctionSignSKF>();
    case route::kExtendDllTable: return std::make_unique<CWebTypeFunctionExtendDLL>();
    default: return nullptr;
  }
}

RouteTables::RouteTables() {
  for (int i = 0; i < kRouteTableCount; ++i) {
    tables_[i] = CreateTypeFunction(i);
    if (!tables_[i]) continue;
    tables_[i]->InitFunctionTable();
    const std::vector<std::string>& paths = tables_[i]->Paths();
    for (size_t position = 0; position < paths.size(); ++position) {
      // emplace keeps the first table's entry for a path held twice
      byPath_.emplace(paths[position], RouteLocation{i, static_cast<int>(position)});
    }
  }
}

const RouteTables& RouteTables::Get() {
  static const RouteTables* tables = new RouteTables();  // never destroyed: requests may outlive exit handlers
  return *tables;
}

const CWebTypeFunction* RouteTables::Table(int index) const {
  return index >= 0 && index < kRouteTableCount ? tables_[index].get() : nullptr;
}

bool RouteTables::Find(std::string_view path, RouteLocation& location) const {
  auto found = byPath_.find(path);
  if (found == byPath_.end()) return false;
  location = found->second;
  return true;
}
