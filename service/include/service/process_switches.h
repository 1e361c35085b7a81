// Process-wide state that the operation families share: the
// certificate-store signing operations set it, the token signing and
// enrollment operations read it too. Requests run one at a time, so these
// are plain ints without locks; all start at 0 and are never saved. The
// certificate list is the toolkit's CertStoreList (toolkit/cert_list.h).
//   g_keepCertList       1: operations that used a listed certificate leave
//                        the certificate list in place ("/PelSetCertsListInfoCache").
//   g_showEnrollErrors   1: the enrollment library shows its error windows
//                        ("/PelSetCertEnrollShowErrMsg").
//   g_connectPersistent  1: one loaded enrollment library and its token
//                        connection stay between requests ("/PelSetCertEnrollConnectType").
//   g_certCount          the number of certificates the last listing found;
//                        only a listing changes it (freeing the list does not).
#pragma once

extern int g_keepCertList;
extern int g_showEnrollErrors;
extern int g_connectPersistent;
extern int g_certCount;

// Frees the certificate list unless list keeping is on, logging
// "CertStoreList DestroyList". Called by the operations that used a listed
// certificate, at the point each of them names.
void ReleaseListedCertificates();

// Frees the certificate list whatever the switch (a listing starts so).
void DestroyCertStoreList();
