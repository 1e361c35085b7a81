#include "service/operation_registry.h"

#include "service/route_paths.h"

namespace {

OperationCreator* Creators() {
  static OperationCreator creators[route::kTableCount] = {};
  return creators;
}

}  // namespace

OperationCreator SetOperationCreator(int tableIndex, OperationCreator creator) {
  if (tableIndex < 0 || tableIndex >= route::kTableCount) return nullptr;
  OperationCreator previous = Creators()[tableIndex];
  Creators()[tableIndex] = creator;
  return previous;
}

std::unique_ptr<CWebServerBase> CreateOperation(int tableIndex) {
  if (tableIndex < 0 || tableIndex >= route::kTableCount) return nullptr;
  OperationCreator creator = Creators()[tableIndex];
  return creator ? creator() : nullptr;
}
