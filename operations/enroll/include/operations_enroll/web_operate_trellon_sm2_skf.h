// CWebOperateTrellonSM2SKF, the operation class of route table 3: SM2 keys
// and certificates on SKF tokens through keyhold's sm_skf_ exports. One
// object per request; its wrapper binds keyhold when the object is made and
// releases it when the object goes (unless the connection is persistent).
//
// RunOperation clears the answer and, inside one catch of every failure that
// answers kEnrollmentAborted when nothing else wrote "errorCode":
// - "/PelSm2SkfGetEnveloped" (type 20) runs at once: it needs no device;
// - with the connection per request, selects the device ("SkfDeviceType" 1:
//   by "DevSN2Name", a serial number when "bDevSN" is "true"; 2: "Device" and
//   "Application" by name) and, for types 13 to 31, lets the operation run
//   only when keyhold accepts "PIN" (the PIN gate). An empty PIN, or one that
//   a zero byte would cut short, never reaches the token: it is refused with
//   "-1" and spends no retry;
// - reads "Container" (converted from UTF-8 to the ANSI code page; every
//   operation hands it to keyhold through that one conversion) and runs the
//   handler of the function type (0 to 31).
// Lists answer raw arrays of one-member objects, their items percent-encoded
// twice ("[]" when keyhold cannot say); "/PelSm2SkfGetCountOfCert" answers
// only "CertCount" ("-1" when keyhold cannot count). Failures answer keyhold's
// last-error text or "-1"; "/PelSm2SkfGetCertInfo" answers kBadSwitchValue
// for an index out of range and "/PelSm2SkfImportSignEncX509Cert" "-1" for any
// failure. A keyhold call whose export reports failure fails its handler.
// Data handed to keyhold (to sign, verify, encrypt or write) must arrive
// whole: a zero byte, or for the token's data file a character that the
// ANSI code page lacks, is refused rather than passed on altered.
#pragma once

#include <functional>
#include <string>

#include "operations_enroll/cert_enroll_sm2_skf.h"
#include "operations_enroll/enroll_steps.h"
#include "service/web_server_base.h"

class CWebOperateTrellonSM2SKF : public CWebServerBase {
 public:
  CWebOperateTrellonSM2SKF();
  ~CWebOperateTrellonSM2SKF() override;

  HttpAnswer RunOperation() override;

 private:
  void RunSteps();
  void SelectDevice();
  void Dispatch();
  // True when keyhold accepted "PIN"; otherwise the failure is answered.
  bool VerifyTokenPin();

  // Discovery, selection and PIN.
  void Sm2SkfGetProviderList();
  void Sm2SkfGetDeviceList();
  void Sm2SkfGetDeviceInfo();
  void Sm2SkfUseDevice();
  void Sm2SkfGetApplicationList();
  void Sm2SkfSetDevice();
  void Sm2SkfVerifyPin();
  void Sm2SkfVerifyPinOfCtrl();
  void Sm2SkfGetPinInfo();
  void Sm2SkfGetContainerList();
  // Containers and the token's data file.
  void Sm2SkfDelContainer();
  void Sm2SkfCreateContainer();
  void Sm2SkfDeleteContainer();
  void Sm2SkfWriteData();
  void Sm2SkfReadData();
  void Sm2SkfGenContainer();
  // Certificates, key pairs, requests and envelopes.
  void Sm2SkfGetCountOfCert();
  void Sm2SkfGetCertInfo();
  void Sm2SkfGenContainerP10();
  void Sm2SkfGenP10();
  void Sm2SkfGetEnveloped();
  void Sm2SkfImportSignX509Cert();
  void Sm2SkfImportEncX509Cert();
  void Sm2SkfExportSignX509Cert();
  void Sm2SkfExportEncX509Cert();
  void Sm2SkfGenContainerECCKeyPair();
  void Sm2SkfImportEncSM2EnvelopedKey();
  void Sm2SkfImportSignEncX509Cert();
  // Sign, verify, encrypt and decrypt.
  void Sm2SkfSignData();
  void Sm2SkfVerifySignData();
  void Sm2SkfEncryptData();
  void Sm2SkfDecryptData();

  // Runs steps in the failure form; "errorCode" "0" after them.
  bool Steps(EnrollFailureForm form, const std::function<void()>& steps);
  // The container name for the wrapper methods that take UTF-8 text: the
  // ANSI name turned back, so that keyhold receives the same name as from
  // every other operation.
  std::string ContainerAsUtf8() const;

  CCertEnrollSM2SKF m_certEnroll;
  std::string m_strContainer;
};
