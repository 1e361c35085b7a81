// The operation class of route table 5: its registration with the operation
// factory and the dispatch of function type (the path's name in the route
// declaration) to handler.
#include "operations_tokensign/web_operate_pellary_skf.h"

#include <memory>

#include "service/route_paths.h"

CWebOperatePellarySKF::CWebOperatePellarySKF() = default;

CWebOperatePellarySKF::~CWebOperatePellarySKF() = default;

HttpAnswer CWebOperatePellarySKF::RunOperation() {
  ClearAnswer();
  DispatchSkfOperation();
  return ReturnRequest();
}

void CWebOperatePellarySKF::DispatchSkfOperation() {
  using route::SignSkfFunction;
  switch (static_cast<SignSkfFunction>(FunctionType())) {
    case SignSkfFunction::PelSkfGetCertsListInfo:
      return SkfGetCertsListInfoOperation();
    case SignSkfFunction::PelSkfAttachedSign:
      return SkfAttachedSignOperation();
    case SignSkfFunction::PelSkfAttachedVerify:
      return SkfAttachedVerifyOperation();
    case SignSkfFunction::PelSkfDetachedSign:
      return SkfDetachedSignOperation();
    case SignSkfFunction::PelSkfDetachedVerify:
      return SkfDetachedVerifyOperation();
    case SignSkfFunction::PelSkfRawSign:
      return SkfRawSignOperation();
    case SignSkfFunction::PelSkfRawVerify:
      return SkfRawVerifyOperation();
    case SignSkfFunction::PelSkfEncryptedEnvelop:
      return SkfEncryptedEnvelopOperation();
    case SignSkfFunction::PelSkfEncryptedSignEnvelop:
      return SkfEncryptedSignEnvelopOperation();
    case SignSkfFunction::PelSkfGetCertInfoForIndex:
      return SkfGetCertInfoForIndexOperation();
    case SignSkfFunction::PelSkfGetCertPublicKeyInfoForIndex:
      return SkfGetCertPublicKeyInfoForIndexOperation();
    case SignSkfFunction::PelSKFSM2SignHash:
      return SkfSignHashOperation();
    case SignSkfFunction::PelSKFSM2VerifyHash:
      return SkfVerifyHashOperation();
    case SignSkfFunction::PelSKFBigFileDetachedSign:
      return SkfBigFileDetachedSignOperation();
    case SignSkfFunction::PelSkfGetFileNameList:
      return SkfGetFileNameListOperation();
    case SignSkfFunction::PelSkfGetFileInfoForIndex:
      return SkfGetFileInfoForIndexOperation();
    case SignSkfFunction::PelSKFEnvelopeP7symmDer:
      return SkfEnvelopeKeyFormatOperation();
  }
}
