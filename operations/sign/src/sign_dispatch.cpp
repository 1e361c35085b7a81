// The dispatch of route table 0: function type (the path's position in the
// table) to handler.
#include <stdexcept>
#include <string>

#include "operations_sign/web_operate_pellary.h"

namespace {

[[noreturn]] void NotBuilt(const std::string& path) {
  throw std::logic_error("no handler for " + path + " in this build");
}

}  // namespace

void CWebOperatePellary::DispatchSignOperation() {
  switch (FunctionType()) {
    case 0:  // "/PortRight"
    case 1:  // "/Exit": the program goes on
      PortRight();
      return;
    case 2:  // "/GetVersion"
      GetVersion();
      return;
    case 3:  // "/PelBase64Encode"
      Base64Encode();
      return;
    case 4:  // "/PelBase64Decode"
      Base64Decode();
      return;
    case 5:  // "/PelHashAndBase64Encode"
      HashAndBase64Encode();
      return;
    case 6:  // "/PelDetachedSign"
      DetachedSign();
      return;
    case 7:  // "/PelDetachedVerify"
      DetachedVerify();
      return;
    case 8:  // "/PelAttachedSign"
      AttachedSign();
      return;
    case 9:  // "/PelAttachedVerify"
      AttachedVerify();
      return;
    case 10:  // "/PelRawSign"
      RawSign();
      return;
    case 11:  // "/PelRawVerify"
      RawVerify();
      return;
    case 32:  // "/PelGetCertsListInfo"
      GetCertsListInfo();
      return;
    case 33:  // "/PelSetCertsListInfoCache"
      SetCertsListInfoCache();
      return;
    case 34:  // "/PelGetCertInfoForIndex"
      GetCertInfoForIndex();
      return;
    case 35:  // "/PelGetCertPublicKeyInfoForIndex"
      GetCertPublicKeyInfoForIndex();
      return;
    case 36:  // "/PelSetCertEnrollShowErrMsg"
      SetCertEnrollShowErrMsg();
      return;
    case 43:  // "/PelSetCertEnrollConnectType"
      SetCertEnrollConnectType();
      return;
    case 12:  // "/PelEncryptedSignEnvelop"
    case 13:  // "/PelDecryptSignEnvelop"
    case 14:  // "/PelEncryptedEnvelop"
    case 15:  // "/PelDecryptEnvelop"
    case 16:  // "/PelAttachedSignDefaultDN"
    case 17:  // "/PelDetachedSignDefaultDN"
    case 18:  // "/PelRawSignDefaultDN"
    case 19:  // "/PelRawVerifyDefaultDN"
    case 20:  // "/PelEncryptedEnvelopDefaultDN"
    case 21:  // "/PelEncryptedSignEnvelopDefaultDN"
    case 22:  // "/PelFormFileSignDefaultDN"
    case 23:  // "/PelFormFileEncryptedEnvelopDefaultDN"
    case 24:  // "/PelFormFileEncryptedSignEnvelopDefaultDN"
    case 25:  // "/PelFormFileGetFile"
    case 26:  // "/PelFormFileSign"
    case 27:  // "/PelFormFileVerify"
    case 28:  // "/PelFormFileEncryptedEnvelop"
    case 29:  // "/PelFormFileEncryptedSignEnvelop"
    case 30:  // "/PelFormFileDecryptedEnvelop"
    case 31:  // "/PelFormFileDecryptedSignEnvelop"
    case 37:  // "/PelBigFileDetachedSign"
    case 38:  // "/PelBigFileDetachedSignDefaultDN"
    case 39:  // "/PelBigFileDetachedVerify"
    case 40:  // "/PelSignHash"
    case 41:  // "/PelVerifyHash"
    case 42:  // "/PelBigFileHash"
    case 44:  // "/PelKWPNGetSysInfo"
    case 45:  // "/PelKWPNSetPublicKey"
    case 46:  // "/PelKWPNGetHardInfo"
    case 47:  // "/PelKWPNGetRandomNo"
    case 48:  // "/PelKWPNEncryptWithPublicKey"
    case 49:  // "/PelKWPNEncryptWithRandomNo"
    case 50:  // "/PelKWPNSetTokenGlobally"
    case 51:  // "/PelKWPNGetTokenGlobally"
    case 52:  // "/PelKWPNKEYInit"
    case 54:  // "/PelKWPNGetKEYSN"
      NotBuilt(GetPath());
    case 53:  // "/PelKWPNKEYDeleteCertByDN": does nothing, answers no pairs
      return;
    default:  // outside the table: nothing runs, the answer holds no pairs
      return;
  }
}

void CWebOperatePellary::PortRight() { SetAnswer("errorCode", "0"); }
