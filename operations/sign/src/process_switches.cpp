#include "operations_sign/process_switches.h"

#include "listed_certs.h"
#include "service/operation_services.h"

int g_keepCertList = 0;
int g_showEnrollErrors = 0;
int g_connectPersistent = 0;
int g_certCount = 0;

void DestroyCertStoreList() {
  if (!signops::CertListExists()) return;
  signops::FreeCertList();
  Services().Log(LogLevel::kNotice, 0, "CorvanePellaryQDX", "CertStoreList DestroyList");
}

void ReleaseListedCertificates() {
  if (g_keepCertList == 0) DestroyCertStoreList();
}
