// CWebOperateTrellon, the operation class of route table 1: enrollment in an
// RSA CSP through keyhold's rsa_csp_ exports. One object per request; its
// wrapper binds keyhold when the object is made and releases it when the
// object goes (unless the connection is persistent).
//
// RunOperation clears the answer, hands a non-empty "CspName" to
// rsa_csp_setProvider, reads "Container" (converted from UTF-8 to the ANSI
// code page) and runs the handler of the function type (0 to 27):
// - type 0 answers the provider list as a raw body [{"Provider":"..."},...]
//   ("[]" when keyhold cannot say), type 1 "CertCount" ("-1" when keyhold
//   cannot count); neither writes "errorCode";
// - types 2 and 3 answer recorded codes (kBadSwitchValue for an index out of
//   range or a bad "bDoubleCert"), types 4 and 5 "-1" on any failure, types 6 to 27
//   keyhold's last-error text or "-1" (enroll_steps.h);
// - a keyhold call whose export reports failure fails its handler.
// Flags are the exact texts "true" and "false".
#pragma once

#include <functional>
#include <string>

#include "operations_enroll/cert_enroll_rsa_csp.h"
#include "operations_enroll/enroll_steps.h"
#include "service/web_server_base.h"

class CWebOperateTrellon : public CWebServerBase {
 public:
  CWebOperateTrellon();
  ~CWebOperateTrellon() override;

  HttpAnswer RunOperation() override;

 private:
  void Dispatch();
  // Provider and certificate listing.
  void GetRsaCspListProvider();
  void GetRsaCspCountOfCert();
  void GetRsaCspCertInfo();
  // Containers, key pairs and requests.
  void AdvRsaCspGenContainerP10();
  void RsaCspDelContainer();
  void RsaCspCreateContainer();
  void RsaCspDeleteContainer();
  void RsaCspGenContainer();
  void RsaCspGenContainerP10();
  void RsaCspGenP10();
  void RsaCspGenEncKeyPair();
  void RsaCspDelEncKeyPair();
  // Certificate and key import and export.
  void RsaCspImportSignEncP7Cert();
  void RsaCspImportSignEncX509Cert();
  void RsaCspImportX509CertToStore();
  void RsaCspDelX509CertInStore();
  void RsaCspImportSignX509Cert();
  void RsaCspImportEncX509Cert();
  void RsaCspImportSignP7Cert();
  void RsaCspImportEncP7Cert();
  void RsaCspExportSignX509Cert();
  void RsaCspExportEncX509Cert();
  void RsaCspExportPfxCert();
  void RsaCspExportContainerPfxCert();
  // Data operations.
  void RsaCspSignData();
  void RsaCspVerifySignData();
  void RsaCspEncryptData();
  void RsaCspDecryptData();

  // Runs steps in the failure form; "errorCode" "0" after them.
  bool Steps(EnrollFailureForm form, const std::function<void()>& steps);

  CCertEnrollRSACSP m_certEnroll;
  std::string m_strContainer;
};
