#include "service/operation_tables.h"

#include <memory>

#include "operations_enroll/web_operate_trellon.h"
#include "operations_enroll/web_operate_trellon_sm2_cfca.h"
#include "operations_enroll/web_operate_trellon_sm2_skf.h"
#include "operations_enroll/web_operate_trellon_version_tool.h"
#include "operations_extension/web_operate_extend_dll.h"
#include "operations_sign/web_operate_pellary.h"
#include "operations_tokensign/web_operate_pellary_skf.h"
#include "service/log_file.h"
#include "service/operation_registry.h"
#include "service/operation_services.h"
#include "service/outside_modules.h"
#include "service/program_paths.h"
#include "service/refusal_log.h"
#include "service/route_paths.h"
#include "service/service_config.h"

namespace {

// The services as the process-wide log, settings, program folder and
// outside modules hold them at the moment of each call.
class ServiceFacilities final : public OperationServices {
 public:
  void Log(LogLevel level, int code, std::string_view tag, std::string_view message) const override {
    GetLogFile()->Write(level, code, tag, message);
  }
  void LogBounded(std::string_view message) const override {
    try {
      GetRefusalLog().Refused(message);
    } catch (...) {
      // As the log itself: a line that cannot be written never stops the caller.
    }
  }
  const std::string& ProgramFolder() const override { return ::ProgramFolder(); }
  const std::string& TokenUserPin() const override { return GetServiceConfig().tokenUserPin; }
  const std::string& TokenVendorText() const override { return GetServiceConfig().tokenVendorText; }
  const std::string& TokenSoPin() const override { return GetServiceConfig().tokenSoPin; }
  platform::Module* DorvModule() const override { return ::DorvModule(); }
  bool HwsnapLoaded() const override { return ::HwsnapLoaded(); }
  std::string MachineInfoText() const override { return ::MachineInfoText(); }
};

template <class Operation>
std::unique_ptr<CWebServerBase> Create() {
  return std::make_unique<Operation>();
}

}  // namespace

void RegisterOperationTables() {
  static const ServiceFacilities facilities;
  HandOverServices(facilities);
  SetOperationCreator(route::kSignTable, Create<CWebOperatePellary>);
  SetOperationCreator(route::kEnrollTable, Create<CWebOperateTrellon>);
  SetOperationCreator(route::kEnrollSm2CfcaTable, Create<CWebOperateTrellonSM2CFCA>);
  SetOperationCreator(route::kEnrollSm2SkfTable, Create<CWebOperateTrellonSM2SKF>);
  SetOperationCreator(route::kVersionToolTable, Create<CWebOperateTrellonVersionTool>);
  SetOperationCreator(route::kSignSkfTable, Create<CWebOperatePellarySKF>);
  SetOperationCreator(route::kExtendDllTable, Create<CWebOperateExtendDLL>);
}
