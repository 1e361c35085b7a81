// What an operation needs of the service, and all it sees of it: the
// service's log, the token settings of its settings file, its program folder
// and the deploying firm's outside modules. The service hands its one
// object over when it registers the operation tables
// (RegisterOperationTables); operations reach it through Services(). Until
// then Services() is a quiet stand-in: it logs nothing, has no settings, no
// program folder and no outside modules. The object is handed over before
// requests run and lives until the process ends.
#pragma once

#include <string>
#include <string_view>

#include "service/log_level.h"

namespace platform {
class Module;
}

class OperationServices {
 public:
  virtual ~OperationServices() = default;

  // Writes one line to the service's log (dropped below its minimum level).
  // Never throws.
  virtual void Log(LogLevel level, int code, std::string_view tag, std::string_view message) const = 0;
  // Writes one line a page can cause at will, such as why a request failed,
  // under the bound of refused requests (a few a second whole, the others
  // only counted), so that a page cannot flush the log. Never throws.
  virtual void LogBounded(std::string_view message) const = 0;

  // The program folder, ending in "/"; empty when unknown.
  virtual const std::string& ProgramFolder() const = 0;

  // The token initialisation settings (empty when absent or of the wrong
  // form). The texts stay where they are while the settings do.
  virtual const std::string& TokenUserPin() const = 0;
  virtual const std::string& TokenVendorText() const = 0;
  virtual const std::string& TokenSoPin() const = 0;

  // The loaded dorv.so, or nullptr.
  virtual platform::Module* DorvModule() const = 0;
  // True when hwsnap.so was loaded at start-up.
  virtual bool HwsnapLoaded() const = 0;
  // The machine-information text that hwsnap.so filled (empty without it).
  virtual std::string MachineInfoText() const = 0;
};

// The services handed over, or the quiet stand-in before that.
const OperationServices& Services();

// Hands the service's object over (it must outlive every request).
void HandOverServices(const OperationServices& services);
