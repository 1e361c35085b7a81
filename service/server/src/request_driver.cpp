#include "service/request_driver.h"

#include <memory>
#include <stdexcept>

#include "service/local_names.h"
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
// refusal log's rate, its texts cut) and its line stands for the request,
// a preflight's too.
bool PassesGate(CWebserverType& dispatcher) {
  const CallerVerdict verdict = dispatcher.JudgedCaller();
  if (verdict == CallerVerdict::kMayRun) return true;
  std::string message = std::string(IsPreflight(dispatcher) ? "refused the preflight of " : "refused ") +
                        CutRefusedText(dispatcher.GetPath()) + " from page origin '" +
                        CutRefusedText(PageOriginOf(dispatcher.Head())) + "' (Sec-Fetch-Site '" +
                        CutRefusedText(dispatcher.SecFetchSite()) + "')";
  if (dispatcher.HasConflictingPageOrigin()) message += " with conflicting page origins";
  if (verdict == CallerVerdict::kLocalOriginAddressFree) {
    message += verdict.address.empty()
                   ? ": its host names this machine, but it has no port a server could listen on"
                   : ": no server of the user's listens on " + verdict.address + ", an address of its host";
  }
  if (verdict == CallerVerdict::kLocalOriginOfAnotherUser) {
    message += ": " + verdict.address + ", an address of its host, is served by another user";
  }
  if (verdict == CallerVerdict::kLocalOriginOfTooManyAddresses) {
    message += ": its host names more than " + std::to_string(kMaxLocalAddresses) + " addresses of this machine";
  }
  GetRefusalLog().Refused(message);
  dispatcher.LeaveEndUnlogged();
  return false;
}

// A preflight runs nothing: it is answered with the empty answer, which
// carries the access-control lines only for an allowed page origin.
HttpAnswer AnswerPreflight(CWebserverType& dispatcher) {
  PassesGate(dispatcher);
  return dispatcher.ReturnRequest();
}

HttpAnswer RunDispatch(CWebserverType& dispatcher, std::unique_ptr<CWebServerBase>& operation,
                       corvane::GoOnCheck& goOn) {
  dispatcher.ParseRequest();
  if (IsPreflight(dispatcher)) return AnswerPreflight(dispatcher);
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

HttpAnswer AnswerRequest(RequestHead head, std::string rawRequest, corvane::GoOnCheck& goOn) {
  try {
    CWebserverType dispatcher;
    dispatcher.StoreRequest(std::move(head), std::move(rawRequest));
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

HttpAnswer AnswerRequest(std::string rawRequest) {
  RequestHead head = ReadRequestHead(std::string_view(rawRequest).substr(0, RequestHeadSize(rawRequest)));
  switch (head.verdict) {
    case RequestHead::Verdict::kGood:
      return AnswerRequest(std::move(head), std::move(rawRequest));
    case RequestHead::Verdict::kMalformed:
      return BadRequestAnswer();
    default:
      return HttpAnswer();
  }
}

HttpAnswer BadRequestAnswer() {
  return HttpAnswer(std::string("HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n"));
}

std::string RefuseByHead(RequestHead& head) {
  try {
    if (KeptCallerVerdict(head, GetServiceConfig()) == CallerVerdict::kMayRun) return std::string();
    CWebserverType dispatcher;
    dispatcher.StoreRequest(head, std::string());
    dispatcher.ParseRequest();
    if (IsPreflight(dispatcher)) return AnswerPreflight(dispatcher).Text();
    PassesGate(dispatcher);
    return dispatcher.RunOperation().Text();
  } catch (...) {
    return std::string();
  }
}
