// The one place where the service meets its operation libraries: one call
// registers the operation class of each of the seven route tables with the
// operation factory (operation_registry.h) and hands the operations the
// service's services (operation_services.h: its log, settings, program
// folder and outside modules, as the process-wide objects hold them).
// Start-up makes it once before serving; a test that answers requests
// in-process makes it too. Calling it again sets the same creators again.
#pragma once

void RegisterOperationTables();
