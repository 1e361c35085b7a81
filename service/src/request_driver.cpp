#include "service/request_driver.h"

#include <memory>
#include <stdexcept>

#include "service/log_file.h"
#include "service/operation_registry.h"
#include "service/refusal_log.h"
#include "service/request_gate.h"
#include "service/service_config.h"
#include "service/web_server_type.h"

namespace {

bool IsPreflight(const CWebServerBase& request) {
  return request.IsPrivateNetworkPreflight() || request.IsCorsPreflight();
}

// False when the gate turns the caller away: the refusal is logged (at the
// refusal log's rate) and its line stands for the request.
bool PassesGate(CWebserverType& dispatcher) {
  if (MayRunOperation(dispatcher, GetServiceConfig())) return true;
  std::string message = "refused " + CutRefusedText(dispatcher.GetPath()) + " from page origin '" +
                        CutRefusedText(PageOriginOf(dispatcher)) + "' (Sec-Fetch-Site '" +
                        CutRefusedText(dispatcher.SecFetchSite()) + "')";
  if (dispatcher.HasConflictingPageOrigin()) message += " with conflicting page origins";
  GetRefusalLog().Refused(message);
  dispatcher.LeaveEndUnlogged();
  return false;
}

HttpAnswer RunDispatch(CWebserverType& dispatcher, std::unique_ptr<CWebServerBase>& operation,
                       corvane::GoOnCheck& goOn) {
  dispatcher.ParseRequest();
  if (IsPreflight(dispatcher)) return dispatcher.ReturnRequest();
  if (!PassesGate(dispatcher)) throw std::runtime_error("refused caller");
  int functionType = 0;
  int tableIndex = 0;
  if (!dispatcher.FindFunctionType(dispatcher.GetPath(), functionType, tableIndex)) {
    throw std::runtime_error("获取函数类型失败");
  }
  operation = CreateOperation(tableIndex);
  if (!operation) throw std::runtime_error("创建失败");
  operation->AdoptRequest(dispatcher);
  operation->SetFunctionType(functionType);
  operation->SetGoOnCheck(goOn);
  return operation->RunOperation();
}

}  // namespace

HttpAnswer AnswerRequest(std::string rawRequest, corvane::GoOnCheck& goOn) {
  try {
    CWebserverType dispatcher;
    dispatcher.StoreRequest(std::move(rawRequest));
    std::unique_ptr<CWebServerBase> operation;
    try {
      return RunDispatch(dispatcher, operation, goOn);
    } catch (const corvane::RequestAbandoned&) {
      throw;
    } catch (...) {
      operation.reset();
      return dispatcher.RunOperation();
    }
  } catch (const corvane::RequestAbandoned&) {
    throw;
  } catch (...) {
    return HttpAnswer();
  }
}

std::string RefuseByHead(std::string head) {
  try {
    CWebserverType dispatcher;
    dispatcher.StoreRequest(std::move(head));
    dispatcher.ParseRequest();
    if (IsPreflight(dispatcher) || PassesGate(dispatcher)) return std::string();
    return dispatcher.RunOperation().Text();
  } catch (...) {
    return std::string();
  }
}
