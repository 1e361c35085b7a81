// The one declaration of sealhost's request paths. Each of the seven route
// tables is one list below; a path is declared once, as the name it has in
// code, and becomes both its text ("/" + name) and its function type (the
// name's position in its list, as an enumerator of the table's enum). The
// table numbers are named constants too. Dispatchers switch on these names,
// so inserting a path can never silently shift another's handler.
//
// Paths compare whole and case-sensitively; the tables hold 168 paths in all,
// each in exactly one table.
#pragma once

#include <cstddef>

namespace route {

// The route tables, in the order a path is looked up.
inline constexpr int kSignTable = 0;
inline constexpr int kEnrollTable = 1;
inline constexpr int kEnrollSm2CfcaTable = 2;
inline constexpr int kEnrollSm2SkfTable = 3;
inline constexpr int kVersionToolTable = 4;
inline constexpr int kSignSkfTable = 5;
inline constexpr int kExtendDllTable = 6;
inline constexpr int kTableCount = 7;

}  // namespace route

// Table 0, CWebTypeFunctionSign (certificate-store signing).
#define SEALHOST_SIGN_ROUTES(X) \
  X(PortRight) \
  X(Exit) \
  X(GetVersion) \
  X(PelBase64Encode) \
  X(PelBase64Decode) \
  X(PelHashAndBase64Encode) \
  X(PelDetachedSign) \
  X(PelDetachedVerify) \
  X(PelAttachedSign) \
  X(PelAttachedVerify) \
  X(PelRawSign) \
  X(PelRawVerify) \
  X(PelEncryptedSignEnvelop) \
  X(PelDecryptSignEnvelop) \
  X(PelEncryptedEnvelop) \
  X(PelDecryptEnvelop) \
  X(PelAttachedSignDefaultDN) \
  X(PelDetachedSignDefaultDN) \
  X(PelRawSignDefaultDN) \
  X(PelRawVerifyDefaultDN) \
  X(PelEncryptedEnvelopDefaultDN) \
  X(PelEncryptedSignEnvelopDefaultDN) \
  X(PelFormFileSignDefaultDN) \
  X(PelFormFileEncryptedEnvelopDefaultDN) \
  X(PelFormFileEncryptedSignEnvelopDefaultDN) \
  X(PelFormFileGetFile) \
  X(PelFormFileSign) \
  X(PelFormFileVerify) \
  X(PelFormFileEncryptedEnvelop) \
  X(PelFormFileEncryptedSignEnvelop) \
  X(PelFormFileDecryptedEnvelop) \
  X(PelFormFileDecryptedSignEnvelop) \
  X(PelGetCertsListInfo) \
  X(PelSetCertsListInfoCache) \
  X(PelGetCertInfoForIndex) \
  X(PelGetCertPublicKeyInfoForIndex) \
  X(PelSetCertEnrollShowErrMsg) \
  X(PelBigFileDetachedSign) \
  X(PelBigFileDetachedSignDefaultDN) \
  X(PelBigFileDetachedVerify) \
  X(PelSignHash) \
  X(PelVerifyHash) \
  X(PelBigFileHash) \
  X(PelSetCertEnrollConnectType) \
  X(PelKWPNGetSysInfo) \
  X(PelKWPNSetPublicKey) \
  X(PelKWPNGetHardInfo) \
  X(PelKWPNGetRandomNo) \
  X(PelKWPNEncryptWithPublicKey) \
  X(PelKWPNEncryptWithRandomNo) \
  X(PelKWPNSetTokenGlobally) \
  X(PelKWPNGetTokenGlobally) \
  X(PelKWPNKEYInit) \
  X(PelKWPNKEYDeleteCertByDN) \
  X(PelKWPNGetKEYSN)

// Table 1, CWebTypeFunctionEnroll (RSA CSP enrollment).
#define SEALHOST_ENROLL_ROUTES(X) \
  X(PelGetRsaCspListProvider) \
  X(PelGetRsaCspCountOfCert) \
  X(PelGetRsaCspCertInfo) \
  X(PelAdvRsaCspGenContainerP10) \
  X(PelRsaCspImportSignEncP7Cert) \
  X(PelRsaCspImportSignEncX509Cert) \
  X(PelRsaCspDelContainer) \
  X(PelRsaCspCreateContainer) \
  X(PelRsaCspDeleteContainer) \
  X(PelRsaCspGenContainer) \
  X(PelRsaCspGenContainerP10) \
  X(PelRsaCspGenP10) \
  X(PelRsaCspGenEncKeyPair) \
  X(PelRsaCspDelEncKeyPair) \
  X(PelRsaCspImportX509CertToStore) \
  X(PelRsaCspDelX509CertInStore) \
  X(PelRsaCspImportSignX509Cert) \
  X(PelRsaCspImportEncX509Cert) \
  X(PelRsaCspImportSignP7Cert) \
  X(PelRsaCspImportEncP7Cert) \
  X(PelRsaCspExportSignX509Cert) \
  X(PelRsaCspExportEncX509Cert) \
  X(PelRsaCspExportPfxCert) \
  X(PelRsaCspExportContainerPfxCert) \
  X(PelRsaCspSignData) \
  X(PelRsaCspVerifySignData) \
  X(PelRsaCspEncryptData) \
  X(PelRsaCspDecryptData)

// Table 2, CWebTypeFunctionEnrollSM2CFCA (CFCA SM2 CSP enrollment).
#define SEALHOST_ENROLL_SM2_CFCA_ROUTES(X) \
  X(PelSm2CfcaGetCountOfCert) \
  X(PelSm2CfcaGetCertInfo) \
  X(PelSm2CfcaSetProvider) \
  X(PelSm2CfcaGetProviderList) \
  X(PelSm2CfcaCreateContainer) \
  X(PelSm2CfcaDelContainer) \
  X(PelSm2CfcaDeleteContainer) \
  X(PelSm2CfcaGenContainer) \
  X(PelSm2CfcaGenContainerP10Encpubkey) \
  X(PelSm2CfcaGenP10Encpubkey) \
  X(PelSm2CfcaImportSignX509Cert) \
  X(PelSm2CfcaImportEncX509Cert) \
  X(PelSm2CfcaSignData) \
  X(PelSm2CfcaImportSignEncX509Cert)

// Table 3, CWebTypeFunctionEnrollSM2SKF (SKF token enrollment).
#define SEALHOST_ENROLL_SM2_SKF_ROUTES(X) \
  X(PelSm2SkfGetCountOfCert) \
  X(PelSm2SkfGetCertInfo) \
  X(PelSm2SkfDelContainer) \
  X(PelSm2SkfGetProviderList) \
  X(PelSm2SkfGetDeviceList) \
  X(PelSm2SkfGetDeviceInfo) \
  X(PelSm2SkfUseDevice) \
  X(PelSm2SkfGetApplicationList) \
  X(PelSm2SkfSetDevice) \
  X(PelSm2SkfVerifyPin) \
  X(PelSm2SkfVerifyPinOfCtrl) \
  X(PelSm2SkfGetPinInfo) \
  X(PelSm2SkfGetContainerList) \
  X(PelSm2SkfCreateContainer) \
  X(PelSm2SkfDeleteContainer) \
  X(PelSm2SkfWriteData) \
  X(PelSm2SkfReadData) \
  X(PelSm2SkfGenContainer) \
  X(PelSm2SkfGenContainerP10) \
  X(PelSm2SkfGenP10) \
  X(PelSm2SkfGetEnveloped) \
  X(PelSm2SkfImportSignX509Cert) \
  X(PelSm2SkfImportEncX509Cert) \
  X(PelSm2SkfExportSignX509Cert) \
  X(PelSm2SkfExportEncX509Cert) \
  X(PelSm2SkfSignData) \
  X(PelSm2SkfVerifySignData) \
  X(PelSm2SkfEncryptData) \
  X(PelSm2SkfDecryptData) \
  X(PelSm2SkfGenContainerECCKeyPair) \
  X(PelSm2SkfImportEncSM2EnvelopedKey) \
  X(PelSm2SkfImportSignEncX509Cert)

// Table 4, CWebTypeFunctionEnrollVersionTool (version and certificate tools).
#define SEALHOST_VERSION_TOOL_ROUTES(X) \
  X(PelGetEVersion) \
  X(PelGetRsaCertStore) \
  X(PelGetSm2CFCACertStore) \
  X(PelGetDistinctNameKeyValuePairNumber) \
  X(PelGetDistinctNameKeyValuePair) \
  X(PelCompareCertTime) \
  X(PelGenSecureAuthCode) \
  X(PelGetX509CertInfo) \
  X(PelGetX509FromP7Cert)

// Table 5, CWebTypeFunctionSignSKF (SM2 token signing).
#define SEALHOST_SIGN_SKF_ROUTES(X) \
  X(PelSkfGetCertsListInfo) \
  X(PelSkfAttachedSign) \
  X(PelSkfAttachedVerify) \
  X(PelSkfDetachedSign) \
  X(PelSkfDetachedVerify) \
  X(PelSkfRawSign) \
  X(PelSkfRawVerify) \
  X(PelSkfEncryptedEnvelop) \
  X(PelSkfEncryptedSignEnvelop) \
  X(PelSkfGetCertInfoForIndex) \
  X(PelSkfGetCertPublicKeyInfoForIndex) \
  X(PelSKFSM2SignHash) \
  X(PelSKFSM2VerifyHash) \
  X(PelSKFBigFileDetachedSign) \
  X(PelSkfGetFileNameList) \
  X(PelSkfGetFileInfoForIndex) \
  X(PelSKFEnvelopeP7symmDer)

// Table 6, CWebTypeFunctionExtendDLL (extension library bridge).
#define SEALHOST_EXTEND_DLL_ROUTES(X) \
  X(PelLoadExtendDLL) \
  X(PelFreeExtendDLL) \
  X(PelStdCallDLLFuncParameterZero) \
  X(PelStdCallDLLFuncParameterOutCPtrOne) \
  X(PelCallDLLFuncParameterZero) \
  X(PelCallDLLFuncParameterOutCPtrOne) \
  X(PelStdCallDLLFuncTwoParameter) \
  X(PelStdCallDLLFuncTwoParameterOutCPtrOne) \
  X(PelStdCallDLLFuncFourParameterOutCPtrOne) \
  X(PelCallDLLFuncTwoParameter) \
  X(PelCallDLLFuncTwoParameterOutCPtrOne) \
  X(PelCallDLLFuncFourParameterOutCPtrOne) \
  X(PelCallDLLFunction)

#define SEALHOST_ROUTE_ENUMERATOR(name) name,

namespace route {

enum class SignFunction : int { SEALHOST_SIGN_ROUTES(SEALHOST_ROUTE_ENUMERATOR) };
enum class EnrollFunction : int { SEALHOST_ENROLL_ROUTES(SEALHOST_ROUTE_ENUMERATOR) };
enum class EnrollSm2CfcaFunction : int { SEALHOST_ENROLL_SM2_CFCA_ROUTES(SEALHOST_ROUTE_ENUMERATOR) };
enum class EnrollSm2SkfFunction : int { SEALHOST_ENROLL_SM2_SKF_ROUTES(SEALHOST_ROUTE_ENUMERATOR) };
enum class VersionToolFunction : int { SEALHOST_VERSION_TOOL_ROUTES(SEALHOST_ROUTE_ENUMERATOR) };
enum class SignSkfFunction : int { SEALHOST_SIGN_SKF_ROUTES(SEALHOST_ROUTE_ENUMERATOR) };
enum class ExtendDllFunction : int { SEALHOST_EXTEND_DLL_ROUTES(SEALHOST_ROUTE_ENUMERATOR) };

}  // namespace route

#undef SEALHOST_ROUTE_ENUMERATOR
