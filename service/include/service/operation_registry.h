// The operation factory: the creator of each route table's operation class.
// The service fills it once, before it serves, by one explicit call
// (RegisterOperationTables, service/operation_tables.h); tests may set a
// table's creator of their own. CreateOperation then makes one object per
// request for that table. A table without a creator gives no object, and
// the request is answered by the fallback of CWebserverType. Creators are
// set before requests run; requests run on one thread.
#pragma once

#include <memory>

#include "service/web_server_base.h"

using OperationCreator = std::unique_ptr<CWebServerBase> (*)();

// Sets the creator of table `tableIndex` (0 to 6) and returns the previous
// one (nullptr when none); an index outside 0 to 6 is ignored.
OperationCreator SetOperationCreator(int tableIndex, OperationCreator creator);

// A new operation object of table `tableIndex`, ready for its request; an
// empty pointer for an index without a creator.
std::unique_ptr<CWebServerBase> CreateOperation(int tableIndex);
