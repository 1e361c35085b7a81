// The dispatch of route table 0: function type (the path's name in the
// route declaration) to handler.
#include "operations_sign/web_operate_pellary.h"
#include "service/route_paths.h"

void CWebOperatePellary::DispatchSignOperation() {
  using route::SignFunction;
  switch (static_cast<SignFunction>(FunctionType())) {
    case SignFunction::PortRight:
    case SignFunction::Exit:  // the program goes on
      PortRight();
      return;
    case SignFunction::GetVersion:
      GetVersion();
      return;
    case SignFunction::PelBase64Encode:
      Base64Encode();
      return;
    case SignFunction::PelBase64Decode:
      Base64Decode();
      return;
    case SignFunction::PelHashAndBase64Encode:
      HashAndBase64Encode();
      return;
    case SignFunction::PelDetachedSign:
      DetachedSign();
      return;
    case SignFunction::PelDetachedVerify:
      DetachedVerify();
      return;
    case SignFunction::PelAttachedSign:
      AttachedSign();
      return;
    case SignFunction::PelAttachedVerify:
      AttachedVerify();
      return;
    case SignFunction::PelRawSign:
      RawSign();
      return;
    case SignFunction::PelRawVerify:
      RawVerify();
      return;
    case SignFunction::PelGetCertsListInfo:
      GetCertsListInfo();
      return;
    case SignFunction::PelSetCertsListInfoCache:
      SetCertsListInfoCache();
      return;
    case SignFunction::PelGetCertInfoForIndex:
      GetCertInfoForIndex();
      return;
    case SignFunction::PelGetCertPublicKeyInfoForIndex:
      GetCertPublicKeyInfoForIndex();
      return;
    case SignFunction::PelSetCertEnrollShowErrMsg:
      SetCertEnrollShowErrMsg();
      return;
    case SignFunction::PelSetCertEnrollConnectType:
      SetCertEnrollConnectType();
      return;
    case SignFunction::PelBigFileHash:
      BigFileHash();
      return;
    case SignFunction::PelBigFileDetachedSign:
      BigFileDetachedSign();
      return;
    case SignFunction::PelBigFileDetachedVerify:
      BigFileDetachedVerify();
      return;
    case SignFunction::PelSignHash:
      SignHash();
      return;
    case SignFunction::PelVerifyHash:
      VerifyHash();
      return;
    case SignFunction::PelFormFileSign:
      RunFormFileSeal(1);
      return;
    case SignFunction::PelFormFileVerify:
      RunFormFileOpen(1);
      return;
    case SignFunction::PelFormFileGetFile:
      FormFileGetFile();
      return;
    case SignFunction::PelFormFileEncryptedEnvelop:
      RunFormFileSeal(2);
      return;
    case SignFunction::PelFormFileEncryptedSignEnvelop:
      RunFormFileSeal(3);
      return;
    case SignFunction::PelFormFileDecryptedEnvelop:
      RunFormFileOpen(2);
      return;
    case SignFunction::PelFormFileDecryptedSignEnvelop:
      RunFormFileOpen(3);
      return;
    case SignFunction::PelEncryptedSignEnvelop:
      EncryptedSignEnvelop();
      return;
    case SignFunction::PelDecryptSignEnvelop:
      DecryptSignEnvelop();
      return;
    case SignFunction::PelEncryptedEnvelop:
      EncryptedEnvelop();
      return;
    case SignFunction::PelDecryptEnvelop:
      DecryptEnvelop();
      return;
    case SignFunction::PelDetachedSignDefaultDN:
      RunDefaultDnOperation(DefaultDnVariant::kDetachedSign);
      return;
    case SignFunction::PelAttachedSignDefaultDN:
      RunDefaultDnOperation(DefaultDnVariant::kAttachedSign);
      return;
    case SignFunction::PelRawSignDefaultDN:
      RunDefaultDnOperation(DefaultDnVariant::kRawSign);
      return;
    case SignFunction::PelRawVerifyDefaultDN:
      RunDefaultDnOperation(DefaultDnVariant::kRawVerify);
      return;
    case SignFunction::PelEncryptedEnvelopDefaultDN:
      RunDefaultDnOperation(DefaultDnVariant::kEncryptedEnvelop);
      return;
    case SignFunction::PelEncryptedSignEnvelopDefaultDN:
      RunTwoCertificateDnOperation(DefaultDnVariant::kEncryptedSignEnvelop);
      return;
    case SignFunction::PelFormFileSignDefaultDN:
      RunDefaultDnOperation(DefaultDnVariant::kFormFileSign);
      return;
    case SignFunction::PelFormFileEncryptedEnvelopDefaultDN:
      RunDefaultDnOperation(DefaultDnVariant::kFormFileEncryptedEnvelop);
      return;
    case SignFunction::PelFormFileEncryptedSignEnvelopDefaultDN:
      RunTwoCertificateDnOperation(DefaultDnVariant::kFormFileEncryptedSignEnvelop);
      return;
    case SignFunction::PelBigFileDetachedSignDefaultDN:
      RunDefaultDnOperation(DefaultDnVariant::kBigFileDetachedSign);
      return;
    case SignFunction::PelKWPNGetSysInfo:
      KwpnGetSysInfo();
      return;
    case SignFunction::PelKWPNSetPublicKey:
      KwpnSetPublicKey();
      return;
    case SignFunction::PelKWPNGetHardInfo:
      KwpnGetHardInfo();
      return;
    case SignFunction::PelKWPNGetRandomNo:
      KwpnGetRandomNo();
      return;
    case SignFunction::PelKWPNEncryptWithPublicKey:
      KwpnEncryptWithPublicKey();
      return;
    case SignFunction::PelKWPNEncryptWithRandomNo:
      KwpnEncryptWithRandomNo();
      return;
    case SignFunction::PelKWPNSetTokenGlobally:
      KwpnSetTokenGlobally();
      return;
    case SignFunction::PelKWPNGetTokenGlobally:
      KwpnGetTokenGlobally();
      return;
    case SignFunction::PelKWPNKEYInit:
      KwpnKeyInit();
      return;
    case SignFunction::PelKWPNGetKEYSN:
      KwpnGetKeySn();
      return;
    case SignFunction::PelKWPNKEYDeleteCertByDN:  // does nothing, answers no pairs
      return;
    default:  // outside the table: nothing runs, the answer holds no pairs
      return;
  }
}

void CWebOperatePellary::PortRight() { SetAnswer("errorCode", "0"); }
