// Route table 1: certificate and key import into containers and stores,
// certificate and PFX export.
#include "operations_enroll/web_operate_trellon.h"

void CWebOperateTrellon::RsaCspImportSignEncP7Cert() {
  Steps(EnrollFailureForm::kFixed, [&] {
    const std::string encCert = GetParam("EncCert_Base64");
    // The empty container name makes keyhold take the container of the last request.
    if (!m_certEnroll.importSignP7Cert("", GetParam("SignCert_Base64"))) FailEnrollStep("importSignP7Cert");
    if (!encCert.empty() && !m_certEnroll.importEncP7Cert("", encCert, GetParam("EncPrikey_Base64"),
                                                          GetParam("UKEK_Base64"), true, false)) {
      FailEnrollStep("importEncP7Cert");
    }
  });
}

void CWebOperateTrellon::RsaCspImportSignEncX509Cert() {
  Steps(EnrollFailureForm::kFixed, [&] {
    const std::string encCert = GetParam("EncCert_Base64");
    if (!m_certEnroll.importSignX509Cert("", GetParam("SignCert_Base64"))) FailEnrollStep("importSignX509Cert");
    if (!encCert.empty() && !m_certEnroll.importEncX509Cert("", encCert, GetParam("EncPrikey_Base64"),
                                                            GetParam("UKEK_Base64"), true, false)) {
      FailEnrollStep("importEncX509Cert");
    }
  });
}

void CWebOperateTrellon::RsaCspImportX509CertToStore() {
  Steps(EnrollFailureForm::kKeyholdText, [&] {
    const bool root = ReadEnrollFlag(GetParam("bRoot"));
    if (!m_certEnroll.importX509CertToStore(GetParam("X509Cert"), root)) FailEnrollStep("importX509CertToStore");
  });
}

void CWebOperateTrellon::RsaCspDelX509CertInStore() {
  Steps(EnrollFailureForm::kKeyholdText, [&] {
    if (!m_certEnroll.delX509CertInStore(GetParam("Issuer"), GetParam("Serial"))) {
      FailEnrollStep("delX509CertInStore");
    }
  });
}

void CWebOperateTrellon::RsaCspImportSignX509Cert() {
  Steps(EnrollFailureForm::kKeyholdText, [&] {
    if (!m_certEnroll.importSignX509Cert(m_strContainer, GetParam("X509Cert"))) FailEnrollStep("importSignX509Cert");
  });
}

void CWebOperateTrellon::RsaCspImportEncX509Cert() {
  Steps(EnrollFailureForm::kKeyholdText, [&] {
    const bool exportable = ReadEnrollFlag(GetParam("bExport"));
    const bool userProtected = ReadEnrollFlag(GetParam("bProtect"));
    if (!m_certEnroll.importEncX509Cert(m_strContainer, GetParam("X509Cert"), GetParam("EncPrikey"),
                                        GetParam("UKEK"), exportable, userProtected)) {
      FailEnrollStep("importEncX509Cert");
    }
  });
}

void CWebOperateTrellon::RsaCspImportSignP7Cert() {
  Steps(EnrollFailureForm::kKeyholdText, [&] {
    if (!m_certEnroll.importSignP7Cert(m_strContainer, GetParam("P7Cert"))) FailEnrollStep("importSignP7Cert");
  });
}

void CWebOperateTrellon::RsaCspImportEncP7Cert() {
  Steps(EnrollFailureForm::kKeyholdText, [&] {
    const bool exportable = ReadEnrollFlag(GetParam("bExport"));
    const bool userProtected = ReadEnrollFlag(GetParam("bProtect"));
    if (!m_certEnroll.importEncP7Cert(m_strContainer, GetParam("P7Cert"), GetParam("EncPrikey"), GetParam("UKEK"),
                                      exportable, userProtected)) {
      FailEnrollStep("importEncP7Cert");
    }
  });
}

void CWebOperateTrellon::RsaCspExportSignX509Cert() {
  Steps(EnrollFailureForm::kKeyholdText, [&] {
    const auto certificate = m_certEnroll.exportSignX509Cert(m_strContainer);
    if (!certificate) FailEnrollStep("exportSignX509Cert");
    SetAnswer("Data", *certificate);
  });
}

void CWebOperateTrellon::RsaCspExportEncX509Cert() {
  Steps(EnrollFailureForm::kKeyholdText, [&] {
    const auto certificate = m_certEnroll.exportEncX509Cert(m_strContainer);
    if (!certificate) FailEnrollStep("exportEncX509Cert");
    SetAnswer("Data", *certificate);
  });
}

void CWebOperateTrellon::RsaCspExportPfxCert() {
  Steps(EnrollFailureForm::kKeyholdText, [&] {
    const bool saveAs = ReadEnrollFlag(GetParam("bSaveAs"));
    const auto pfx = m_certEnroll.exportPfxCert(GetParam("Issuer"), GetParam("Serial"), GetParam("Password"), saveAs);
    if (!pfx) FailEnrollStep("exportPfxCert");
    SetAnswer("Data", *pfx);
  });
}

void CWebOperateTrellon::RsaCspExportContainerPfxCert() {
  Steps(EnrollFailureForm::kKeyholdText, [&] {
    const bool signCert = ReadEnrollFlag(GetParam("bSignCert"));
    const bool saveAs = ReadEnrollFlag(GetParam("bSaveAs"));
    const auto pfx = m_certEnroll.exportContainerPfxCert(m_strContainer, signCert, GetParam("Password"), saveAs);
    if (!pfx) FailEnrollStep("exportContainerPfxCert");
    SetAnswer("Data", *pfx);
  });
}
