// CWebOperatePellary, the operation class of route table 0: one object per
// request whose path stands in that table. RunOperation clears the answer,
// runs the handler of the function type (the path's position in the table,
// 0 to 54) and returns the complete HTTP answer.
//
// Conventions of every handler of this class:
// - parameters are read by exact name; a required one that is empty fails
//   with kMissingInput;
// - a failing step ends the handler with its negative code, written as
//   "errorCode" (its message text is only logged); on success "errorCode"
//   "0" follows the handler's other pairs;
// - Base64 on the wire uses the URL-safe alphabet ("-" and "_"), "=" fill,
//   no line breaks unless the handler says otherwise; received Base64 may
//   use either alphabet;
// - free-text answer values are percent-encoded twice (pages decode twice);
//   codes, Base64, versions and serial numbers go as they are.
// Every function type of the table has its handler. An exception that
// escapes a handler reaches the driver, which answers with the fallback of
// CWebserverType.
#pragma once

#include <optional>
#include <string>

#include "service/web_server_base.h"

// The DefaultDN forms, each named by the base operation it runs once the
// certificate is picked by its name; the numbers are the variants' own.
enum class DefaultDnVariant : int {
  kDetachedSign = 1,
  kAttachedSign = 2,
  kRawSign = 3,
  kRawVerify = 4,
  kEncryptedEnvelop = 5,
  kEncryptedSignEnvelop = 6,
  kFormFileSign = 7,
  kFormFileEncryptedEnvelop = 8,
  kFormFileEncryptedSignEnvelop = 9,
  kBigFileDetachedSign = 10,
};

// The version text that "/GetVersion" answers.
inline constexpr const char kSealhostVersionText[] = "sealhost  2.0.3.0";

class CWebOperatePellary : public CWebServerBase {
 public:
  CWebOperatePellary();
  ~CWebOperatePellary() override;

  HttpAnswer RunOperation() override;
  // Runs the handler of FunctionType(); a type outside the table (the
  // router never hands one over) runs nothing and answers no pairs.
  void DispatchSignOperation();

  // The roaming application-data folder followed by "/cache" (empty when
  // that folder cannot be had); the form-file operations unpack there. Looked
  // up at its first use, so the operations that never need it do not touch
  // the folder.
  const std::string& CacheFolder() const;
  // Packages the service builds itself of at least this many bytes are
  // gzip-compressed before their Base64 is sent.
  int CompressThreshold() const { return compressThreshold_; }

 private:
  // "/PortRight" and "/Exit": "errorCode" "0" and nothing else.
  void PortRight();
  // Version, Base64 and digest operations.
  void GetVersion();
  void Base64Encode();
  void Base64Decode();
  void HashAndBase64Encode();
  // Certificate list, selection by position and the process switches.
  void GetCertsListInfo();
  void SetCertsListInfoCache();
  void GetCertInfoForIndex();
  void GetCertPublicKeyInfoForIndex();
  void SetCertEnrollShowErrMsg();
  void SetCertEnrollConnectType();
  // Detached and attached signing and verification, raw signing and
  // verification.
  void DetachedSign();
  void AttachedSign();
  void SignPlainText(bool detached);
  void DetachedVerify();
  void AttachedVerify();
  void RawSign();
  void RawVerify();
  // Digital envelopes and signed envelopes with listed certificates; the
  // opening ones use a key of the current user's "MY" store.
  void EncryptedEnvelop();
  void DecryptEnvelop();
  void EncryptedSignEnvelop();
  void DecryptSignEnvelop();
  // The DefaultDN forms: the certificate picked by its name instead of its
  // list position, then the base operation of the variant. The signed
  // envelopes (kEncryptedSignEnvelop, kFormFileEncryptedSignEnvelop) pick
  // two certificates.
  void RunDefaultDnOperation(DefaultDnVariant variant);
  void RunTwoCertificateDnOperation(DefaultDnVariant variant);
  // Big files and digest values: hash, detached signing and verification.
  void BigFileHash();
  void BigFileDetachedSign();
  void BigFileDetachedVerify();
  void SignHash();
  void VerifyHash();
  // Form files: a form with its local files sealed as one packet (mode 1
  // attached signature, 2 envelope, 3 signed envelope), opened again into
  // the answer and the cache folder, and a cached file moved out.
  void RunFormFileSeal(int mode);
  void RunFormFileOpen(int mode);
  // The raw answer of an opened form; throws corvane::Failure.
  std::string UnpackFormPlaintext();
  void FormFileGetFile();
  // The deploying firm's machine information and token operations.
  void KwpnGetSysInfo();
  void KwpnKeyInit();
  void KwpnGetKeySn();
  // The deploying firm's operations through dorv.so.
  void KwpnSetPublicKey();
  void KwpnGetHardInfo();
  void KwpnGetRandomNo();
  void KwpnEncryptWithPublicKey();
  void KwpnEncryptWithRandomNo();
  void KwpnSetTokenGlobally();
  void KwpnGetTokenGlobally();
  // The listing with the request's filters, its answer then cleared: 0 when
  // it found exactly one certificate (its position 0 goes to keyIndex when
  // it has a private key, else to publicIndex), else the failure code.
  int SelectCertificateByDn(int& keyIndex, int& publicIndex);
  // Runs the handler of another function type of this table on this request.
  void RunBaseOperation(int functionType);

  mutable std::optional<std::string> cacheFolder_;
  int compressThreshold_ = 5242880;
};
