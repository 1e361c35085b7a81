// Certificate chains of the CryptoAPI stand-in, built offline with OpenSSL's
// X509_verify_cert.
//
// Engine HCCE_CURRENT_USER (null): anchors are the certificates of the ROOT
// stores of the current user and of the machine; intermediates come from the
// CA and MY stores of both and from hAdditionalStore. HCCE_LOCAL_MACHINE uses
// the machine's stores only. With a CERT_CHAIN_REVOCATION_CHECK_* flag,
// certificates are checked against the CRL files (PEM or DER, any name) of
// <local application data>/capi/crl/ and <machine-wide data>/capi/crl/; a
// certificate without a CRL gets CERT_TRUST_REVOCATION_STATUS_UNKNOWN |
// CERT_TRUST_IS_OFFLINE_REVOCATION. Nothing is fetched from the network.
//
// The path's policies are processed as RFC 5280 has it, with anyPolicy as the
// initial set and nothing else asked of them (`openssl verify -policy_check
// -policy 2.5.29.32.0`): policy constraints, policy mappings and
// inhibitAnyPolicy of the path's CAs are honoured.
//
// Every fault is collected at once into the element's, the simple chain's and
// the chain context's dwErrorStatus: not time valid 0x1, revoked 0x4, bad
// signature 0x8, partial chain 0x10000, untrusted root 0x20, and the faults of
// the path's structure: an issuer that may not issue (not a CA, beyond its path
// length, or an end entity issuing a proxy certificate, which is not honoured)
// 0x400, a key usage that forbids it 0x10, names outside the name constraints
// 0x800, no acceptable policy where a CA requires an explicit one or policy
// extensions that contradict themselves 0x200, an unknown critical extension
// 0x8000000, any other fault, or a check that could not be finished, 0x100.
#pragma once

#include "platform/capi/capi_types.h"

extern "C" {

BOOL CertGetCertificateChain(HCERTCHAINENGINE hChainEngine, PCCERT_CONTEXT pCertContext, const FILETIME* pTime,
                             HCERTSTORE hAdditionalStore, const CERT_CHAIN_PARA* pChainPara, DWORD dwFlags,
                             void* pvReserved, PCCERT_CHAIN_CONTEXT* ppChainContext);
void CertFreeCertificateChain(PCCERT_CHAIN_CONTEXT pChainContext);
PCCERT_CHAIN_CONTEXT CertDuplicateCertificateChain(PCCERT_CHAIN_CONTEXT pChainContext);

// Checks a subject against its issuer: CERT_STORE_SIGNATURE_FLAG (needs
// pIssuer), CERT_STORE_TIME_VALIDITY_FLAG (the subject now),
// CERT_STORE_REVOCATION_FLAG (needs pIssuer; the CRL folders above). Each flag
// whose check passes is cleared; a revocation check without a CRL from that
// issuer leaves its flag and adds CERT_STORE_NO_CRL_FLAG. Other flags, or a
// missing issuer for the checks that need one: FALSE with E_INVALIDARG.
BOOL CertVerifySubjectCertificateContext(PCCERT_CONTEXT pSubject, PCCERT_CONTEXT pIssuer, DWORD* pdwFlags);

}  // extern "C"
