// The dispatcher of route table 0 in-process: every one of the 55 function
// types reaches its handler, or answers no pairs as its behaviour says.
#include <gtest/gtest.h>

#include <string>

#include "operations_sign/web_operate_pellary.h"
#include "service/operation_tables.h"
#include "service/request_driver.h"
#include "service/web_server_type.h"
#include "test_support.h"

namespace {

std::string Body(const HttpAnswer& answer) {
  const std::string text = answer.Text();
  size_t end = text.find("\n\n");
  return end == std::string::npos ? std::string() : text.substr(end + 2);
}

// The body each function type answers to a request without parameters.
std::string ExpectedBody(int type) {
  switch (type) {
    case 0:
    case 1:
      return "[{\"errorCode\":\"0\"}]\n";
    case 2:
      return "[{\"Version\":\"sealhost  2.0.3.0\"}]\n";
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
    case 16:
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
    case 22:
    case 23:
    case 24:
    case 25:
    case 26:
    case 28:
    case 29:
    case 30:
    case 31:
    case 32:
    case 37:
    case 38:
    case 39:
    case 40:
    case 41:
      return "[{\"errorCode\":\"-20001\"}]\n";
    case 10:
      return "[{\"errorCode\":\"-20001\",\"signedData\":\"\"}]\n";
    case 27:
    case 33:
    case 36:
      return "[{\"errorCode\":\"-20084\"}]\n";
    case 42:  // the open-file dialog is cancelled without a desktop
      return "[{\"errorCode\":\"-20001\",\"hashData\":\"\"}]\n";
    case 34:
      return "[{\"CertInfoData\":\"\"}]\n";
    case 35:
      return "[{\"CertPublicKeyInfoData\":\"\"}]\n";
    case 43:
      return "[{\"errorCode\":\"0\"}]\n";
    case 45:  // the firm's operations: empty parameters first,
    case 48:
    case 49:
    case 50:
    case 51:
      return "[{\"errorCode\":\"-20001\"}]\n";
    case 44:  // then the outside modules, which this process has not loaded
    case 46:
    case 47:
    case 52:
      return "[{\"errorCode\":\"-20215\"}]\n";
    case 54:
      return "[{\"data\":\"\",\"errorCode\":\"-20215\"}]\n";
    case 53:
      return "[{}]\n";
    default:  // handlers that later work adds
      return "[{\"errorCode\":\"-20999\"}]\n";
  }
}

TEST(SignDispatch, EveryFunctionTypeOfTableZero) {
  testsupport::ScopedHome home;
  RegisterOperationTables();
  CWebserverType routes;
  const auto& paths = routes.Table(0)->Paths();
  ASSERT_EQ(paths.size(), 55u);
  EXPECT_EQ(paths[43], "/PelSetCertEnrollConnectType");
  EXPECT_EQ(paths[54], "/PelKWPNGetKEYSN");
  for (size_t type = 0; type < paths.size(); ++type) {
    for (const char* method : {"GET", "POST"}) {
      std::string request = std::string(method) + " " + paths[type] + " HTTP/1.1\r\nContent-Length: 4\r\n\r\nx=yz";
      EXPECT_EQ(Body(AnswerRequest(request)), ExpectedBody(static_cast<int>(type))) << method << " " << paths[type];
    }
  }
}

TEST(SignDispatch, TypesOutsideTheTableRunNothing) {
  testsupport::ScopedHome home;
  for (int type : {-1, 55, 1000}) {
    CWebOperatePellary operation;
    operation.StoreRequest("GET /PortRight?callback=cb HTTP/1.1\r\n\r\n");
    ASSERT_EQ(operation.ParseRequest(), 1);
    operation.SetFunctionType(type);
    EXPECT_EQ(Body(operation.RunOperation()), "cb([{}])\n") << type;
  }
}

TEST(SignDispatch, CacheFolderAndThreshold) {
  testsupport::ScopedHome home;
  CWebOperatePellary operation;
  EXPECT_EQ(operation.CacheFolder(), home.path() + "/.config/corvane/cache");
  EXPECT_EQ(operation.CompressThreshold(), 5242880);
}

}  // namespace
