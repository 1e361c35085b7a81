// The operation factory. An operation library registers the creator of its
// class for its route table with a static OperationRegistration object:
//
//   static const OperationRegistration kRegistration(
//       route::kExtendDllTable, [] { return std::unique_ptr<CWebServerBase>(new CWebOperateExtendDLL); });
//
// CreateOperation then makes one object per request for that table. A table
// without a registered class gives no object, and the request is answered by
// the fallback of CWebserverType. Registration happens during static
// initialisation of libsealhost.so; requests run later on one thread.
#pragma once

#include <memory>

#include "service/web_server_base.h"

using OperationCreator = std::unique_ptr<CWebServerBase> (*)();

// Sets the creator of table `tableIndex` (0 to 6) and returns the previous
// one (nullptr when none); an index outside 0 to 6 is ignored.
OperationCreator SetOperationCreator(int tableIndex, OperationCreator creator);

// A new operation object of table `tableIndex`, ready for its request; an
// empty pointer for an index without a registered class.
std::unique_ptr<CWebServerBase> CreateOperation(int tableIndex);

struct OperationRegistration {
  OperationRegistration(int tableIndex, OperationCreator creator) {
    SetOperationCreator(tableIndex, creator);
  }
};
