// CWebOperateTrellonSM2CFCA, the operation class of route table 2: SM2 key
// containers, requests and certificates in the CFCA SM2 CSP through keyhold's
// sm_csp_cfca_ exports. One object per request.
//
// RunOperation (web_operate_csp.h) hands a non-empty "CspName" to
// sm_csp_cfca_setProvider, reads "Container" and runs the handler of the
// function type (0 to 13):
// - the count (type 0) answers only "CertCount" ("-1" when keyhold cannot
//   count), the provider list (type 3) a raw body [{"Provider":"..."},...]
//   ("[]" when keyhold cannot say), "/PelSm2CfcaSetProvider" (type 2) [{}];
// - the certificate description (type 1) answers kBadSwitchValue for an
//   index out of range, the combined import (type 13) "-1" on any failure, every other
//   handler keyhold's last-error text or "-1" (enroll_steps.h);
// - a keyhold call whose export reports failure fails its handler;
// - the data to sign is handed to keyhold in the ANSI code page, as every
//   other text of this family, so it is converted exactly once; data that the
//   ANSI code page cannot hold is refused rather than signed altered.
#pragma once

#include "operations_enroll/cert_enroll_sm2_csp_cfca.h"
#include "operations_enroll/web_operate_csp.h"

class CWebOperateTrellonSM2CFCA : public CWebOperateCsp<CCertEnrollSM2CSPCFCA> {
 private:
  void Dispatch() override;
  void Sm2CfcaGetCountOfCert();
  void Sm2CfcaGetCertInfo();
  void Sm2CfcaGetProviderList();
  void Sm2CfcaCreateContainer();
  void Sm2CfcaDelContainer();
  void Sm2CfcaDeleteContainer();
  void Sm2CfcaGenContainer();
  void Sm2CfcaGenContainerP10Encpubkey();
  void Sm2CfcaGenP10Encpubkey();
  void Sm2CfcaImportSignX509Cert();
  void Sm2CfcaImportEncX509Cert();
  void Sm2CfcaSignData();
  void Sm2CfcaImportSignEncX509Cert();
};
