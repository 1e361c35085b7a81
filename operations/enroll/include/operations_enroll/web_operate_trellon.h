// CWebOperateTrellon, the operation class of route table 1: enrollment in an
// RSA CSP through keyhold's rsa_csp_ exports. One object per request.
//
// RunOperation (web_operate_csp.h) hands a non-empty "CspName" to
// rsa_csp_setProvider, reads "Container" and runs the handler of the
// function type (0 to 27):
// - type 0 answers the provider list as a raw body [{"Provider":"..."},...]
//   ("[]" when keyhold cannot say), type 1 "CertCount" ("-1" when keyhold
//   cannot count); neither writes "errorCode";
// - types 2 and 3 answer recorded codes (kBadSwitchValue for an index out of
//   range or a bad "bDoubleCert"), types 4 and 5 "-1" on any failure, types 6 to 27
//   keyhold's last-error text or "-1" (enroll_steps.h);
// - a keyhold call whose export reports failure fails its handler.
// Flags are the exact texts "true" and "false".
#pragma once

#include "operations_enroll/cert_enroll_rsa_csp.h"
#include "operations_enroll/web_operate_csp.h"

class CWebOperateTrellon : public CWebOperateCsp<CCertEnrollRSACSP> {
 private:
  void Dispatch() override;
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
};
