// CWebOperateTrellon: registration and the dispatch of route table 1.
#include "operations_enroll/web_operate_trellon.h"

#include <memory>

#include "service/route_paths.h"

void CWebOperateTrellon::Dispatch() {
  using route::EnrollFunction;
  switch (static_cast<EnrollFunction>(FunctionType())) {
    case EnrollFunction::PelGetRsaCspListProvider:
      return GetRsaCspListProvider();
    case EnrollFunction::PelGetRsaCspCountOfCert:
      return GetRsaCspCountOfCert();
    case EnrollFunction::PelGetRsaCspCertInfo:
      return GetRsaCspCertInfo();
    case EnrollFunction::PelAdvRsaCspGenContainerP10:
      return AdvRsaCspGenContainerP10();
    case EnrollFunction::PelRsaCspImportSignEncP7Cert:
      return RsaCspImportSignEncP7Cert();
    case EnrollFunction::PelRsaCspImportSignEncX509Cert:
      return RsaCspImportSignEncX509Cert();
    case EnrollFunction::PelRsaCspDelContainer:
      return RsaCspDelContainer();
    case EnrollFunction::PelRsaCspCreateContainer:
      return RsaCspCreateContainer();
    case EnrollFunction::PelRsaCspDeleteContainer:
      return RsaCspDeleteContainer();
    case EnrollFunction::PelRsaCspGenContainer:
      return RsaCspGenContainer();
    case EnrollFunction::PelRsaCspGenContainerP10:
      return RsaCspGenContainerP10();
    case EnrollFunction::PelRsaCspGenP10:
      return RsaCspGenP10();
    case EnrollFunction::PelRsaCspGenEncKeyPair:
      return RsaCspGenEncKeyPair();
    case EnrollFunction::PelRsaCspDelEncKeyPair:
      return RsaCspDelEncKeyPair();
    case EnrollFunction::PelRsaCspImportX509CertToStore:
      return RsaCspImportX509CertToStore();
    case EnrollFunction::PelRsaCspDelX509CertInStore:
      return RsaCspDelX509CertInStore();
    case EnrollFunction::PelRsaCspImportSignX509Cert:
      return RsaCspImportSignX509Cert();
    case EnrollFunction::PelRsaCspImportEncX509Cert:
      return RsaCspImportEncX509Cert();
    case EnrollFunction::PelRsaCspImportSignP7Cert:
      return RsaCspImportSignP7Cert();
    case EnrollFunction::PelRsaCspImportEncP7Cert:
      return RsaCspImportEncP7Cert();
    case EnrollFunction::PelRsaCspExportSignX509Cert:
      return RsaCspExportSignX509Cert();
    case EnrollFunction::PelRsaCspExportEncX509Cert:
      return RsaCspExportEncX509Cert();
    case EnrollFunction::PelRsaCspExportPfxCert:
      return RsaCspExportPfxCert();
    case EnrollFunction::PelRsaCspExportContainerPfxCert:
      return RsaCspExportContainerPfxCert();
    case EnrollFunction::PelRsaCspSignData:
      return RsaCspSignData();
    case EnrollFunction::PelRsaCspVerifySignData:
      return RsaCspVerifySignData();
    case EnrollFunction::PelRsaCspEncryptData:
      return RsaCspEncryptData();
    case EnrollFunction::PelRsaCspDecryptData:
      return RsaCspDecryptData();
  }
}
