#include "service/process_switches.h"

#include "service/operation_services.h"
#include "toolkit/cert_list.h"

int g_keepCertList = 0;
int g_showEnrollErrors = 0;
int g_connectPersistent = 0;
int g_certCount = 0;

void DestroyCertStoreList() {
  if (!toolkit::CertStoreList) return;
  toolkit::CertStoreList.reset();
  Services().Log(LogLevel::kNotice, 0, kServiceTag, "CertStoreList DestroyList");
}

void ReleaseListedCertificates() {
  if (g_keepCertList == 0) DestroyCertStoreList();
}
