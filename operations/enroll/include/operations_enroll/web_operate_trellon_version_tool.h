// CWebOperateTrellonVersionTool, the operation class of route table 4: small
// tools around enrollment, each answered by one of keyhold's general exports
// (version, store names, distinguished-name pairs, time comparison,
// certificate fields, one certificate out of a PKCS#7 bundle, the obsolete
// authorization code). One object per request; its wrapper binds keyhold
// when the object is made and releases it when the object goes (unless the
// connection is persistent).
//
// RunOperation clears the answer, hands a non-empty "CspName" to
// rsa_csp_setProvider and runs the handler of the function type (0 to 8):
// - types 0, 1, 2, 3 and 5 answer one pair and no "errorCode": the version
//   and store names are empty, the pair count "-1" and the time comparison
//   "-2" when keyhold cannot answer (a malformed time compares as "2");
// - types 4, 6, 7 and 8 add "errorCode": "0" on success, otherwise keyhold's
//   last-error text or "-1" (enroll_steps.h); a keyhold call whose export
//   reports failure fails its handler. Types 4, 7 and 8, whose exports
//   record no text, log why they failed (empty input, no such pair, no
//   certificate keyhold reads).
#pragma once

#include <functional>
#include <string>

#include "operations_enroll/cert_enroll_rsa_csp.h"
#include "operations_enroll/enroll_steps.h"
#include "service/web_server_base.h"

class CWebOperateTrellonVersionTool : public CWebServerBase {
 public:
  CWebOperateTrellonVersionTool();
  ~CWebOperateTrellonVersionTool() override;

  HttpAnswer RunOperation() override;

 private:
  void Dispatch();
  void GetEVersion();
  void GetRsaCertStore();
  void GetSm2CFCACertStore();
  void GetDistinctNameKeyValuePairNumber();
  void GetDistinctNameKeyValuePair();
  void CompareCertTime();
  void GenSecureAuthCode();
  void GetX509CertInfo();
  void GetX509FromP7Cert();

  // Runs steps in keyhold's failure form; "errorCode" "0" after them.
  bool Steps(const std::function<void()>& steps);
  // Fails a step whose keyhold export records no text: its reason goes to
  // the log, at the bounded rate of lines a page can cause.
  [[noreturn]] void FailTool(const std::string& step, const std::string& reason);

  CCertEnrollRSACSP m_certEnroll;
};
