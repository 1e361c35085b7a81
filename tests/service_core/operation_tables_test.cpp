// The one call that registers the operation classes: before it no route
// table has a class, after it each table makes an object of its own class,
// and the operations see the service's log, settings and program folder as
// they stand at the moment they look.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>

#include "operations_enroll/cert_enroll_ctrl_base.h"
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
#include "service/operation_tables.h"
#include "service/program_paths.h"
#include "service/route_paths.h"
#include "service/service_config.h"
#include "test_support.h"

namespace {

TEST(OperationTables, NoTableHasAClassUntilTheServiceRegistersThem) {
  for (int table = 0; table < route::kTableCount; ++table) EXPECT_EQ(CreateOperation(table), nullptr) << table;

  RegisterOperationTables();
  const struct {
    int table;
    const std::type_info& type;
  } cases[] = {
      {route::kSignTable, typeid(CWebOperatePellary)},
      {route::kEnrollTable, typeid(CWebOperateTrellon)},
      {route::kEnrollSm2CfcaTable, typeid(CWebOperateTrellonSM2CFCA)},
      {route::kEnrollSm2SkfTable, typeid(CWebOperateTrellonSM2SKF)},
      {route::kVersionToolTable, typeid(CWebOperateTrellonVersionTool)},
      {route::kSignSkfTable, typeid(CWebOperatePellarySKF)},
      {route::kExtendDllTable, typeid(CWebOperateExtendDLL)},
  };
  for (const auto& c : cases) {
    std::unique_ptr<CWebServerBase> operation = CreateOperation(c.table);
    ASSERT_NE(operation, nullptr) << c.table;
    EXPECT_EQ(typeid(*operation), c.type) << c.table;
  }
  EXPECT_EQ(CreateOperation(route::kTableCount), nullptr);
}

TEST(OperationTables, OperationsSeeTheServiceAsItStandsNow) {
  testsupport::TempDir dir;
  RegisterOperationTables();

  SetProgramFolder("/opt/firm/");
  EXPECT_EQ(Services().ProgramFolder(), "/opt/firm/");
  EXPECT_EQ(CCertEnrollCtrlBase::EnrollLibraryPath(), "/opt/firm/x86/keyhold.so");
  SetProgramFolder("/opt/other/");
  EXPECT_EQ(CCertEnrollCtrlBase::EnrollLibraryPath(), "/opt/other/x86/keyhold.so");

  ServiceConfig config;
  config.tokenUserPin = "123456";
  config.tokenVendorText = "abcde";
  config.tokenSoPin = "12345678";
  SetServiceConfig(config);
  EXPECT_EQ(Services().TokenUserPin(), "123456");
  EXPECT_EQ(Services().TokenVendorText(), "abcde");
  EXPECT_EQ(Services().TokenSoPin(), "12345678");
  SetServiceConfig(ServiceConfig{});
  EXPECT_EQ(Services().TokenUserPin(), "");

  EXPECT_EQ(Services().DorvModule(), nullptr);  // this process loaded no outside module
  EXPECT_FALSE(Services().HwsnapLoaded());

  CLogFile* log = GetLogFile();
  ASSERT_EQ(log->SetPath((dir / "log").c_str()), LogStatus::kOk);
  Services().Log(LogLevel::kWarning, 7, "tag", "an operation's line");
  const std::string text = testsupport::ReadFile(log->CurrentFileName());
  EXPECT_NE(text.find(" W     7 tag 'an operation's line'\r\n"), std::string::npos) << text;
  log->Close();
}

}  // namespace
