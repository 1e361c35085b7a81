// PKCS#7 messages of the CryptoAPI stand-in over OpenSSL's PKCS7 API:
// signing with a certificate's key (RSA; no authenticated attributes, NULL
// digest parameters, the given message certificates), verifying attached and
// detached packages with or without signed attributes, enveloping for RSA
// recipients with the content-encryption algorithm named by OID (AES-CBC,
// 3DES, DES, RC2, RC4; the last three through OpenSSL's legacy provider) and
// opening envelopes with the key of a matching certificate (by issuer and
// serial) in the given stores. Output buffers follow the size-query rule.
// CryptVerifyMessageSignature's content buffer may be the package's own
// (the package is decoded before anything is written); a size query of
// CryptEncryptMessage encrypts nothing.
// Undecodable packages fail with CRYPT_E_OSS_ERROR, wrong message types with
// CRYPT_E_UNEXPECTED_MSG_TYPE, bad signatures with NTE_BAD_SIGNATURE.
#pragma once

#include "platform/capi/capi_types.h"

struct CRL_CONTEXT;
using PCCRL_CONTEXT = const CRL_CONTEXT*;

struct CRYPT_ATTRIBUTE {
  LPSTR pszObjId;
  DWORD cValue;
  CRYPT_DATA_BLOB* rgValue;
};
using PCRYPT_ATTRIBUTE = CRYPT_ATTRIBUTE*;

struct CRYPT_SIGN_MESSAGE_PARA {
  DWORD cbSize;
  DWORD dwMsgEncodingType;
  PCCERT_CONTEXT pSigningCert;
  CRYPT_ALGORITHM_IDENTIFIER HashAlgorithm;
  void* pvHashAuxInfo;
  DWORD cMsgCert;
  PCCERT_CONTEXT* rgpMsgCert;
  DWORD cMsgCrl;
  PCCRL_CONTEXT* rgpMsgCrl;
  DWORD cAuthAttr;
  PCRYPT_ATTRIBUTE rgAuthAttr;
  DWORD cUnauthAttr;
  PCRYPT_ATTRIBUTE rgUnauthAttr;
  DWORD dwFlags;
  DWORD dwInnerContentType;
};
using PCRYPT_SIGN_MESSAGE_PARA = CRYPT_SIGN_MESSAGE_PARA*;

using PFN_CRYPT_GET_SIGNER_CERTIFICATE = PCCERT_CONTEXT (*)(void* pvGetArg, DWORD dwCertEncodingType,
                                                            PCERT_INFO pSignerId, HCERTSTORE hMsgCertStore);

struct CRYPT_VERIFY_MESSAGE_PARA {
  DWORD cbSize;
  DWORD dwMsgAndCertEncodingType;
  HCRYPTPROV_LEGACY hCryptProv;
  PFN_CRYPT_GET_SIGNER_CERTIFICATE pfnGetSignerCertificate;
  void* pvGetArg;
};
using PCRYPT_VERIFY_MESSAGE_PARA = CRYPT_VERIFY_MESSAGE_PARA*;

struct CRYPT_ENCRYPT_MESSAGE_PARA {
  DWORD cbSize;
  DWORD dwMsgEncodingType;
  HCRYPTPROV_LEGACY hCryptProv;
  CRYPT_ALGORITHM_IDENTIFIER ContentEncryptionAlgorithm;
  void* pvEncryptionAuxInfo;
  DWORD dwFlags;
  DWORD dwInnerContentType;
};
using PCRYPT_ENCRYPT_MESSAGE_PARA = CRYPT_ENCRYPT_MESSAGE_PARA*;

struct CRYPT_DECRYPT_MESSAGE_PARA {
  DWORD cbSize;
  DWORD dwMsgAndCertEncodingType;
  DWORD cCertStore;
  HCERTSTORE* rghCertStore;
};
using PCRYPT_DECRYPT_MESSAGE_PARA = CRYPT_DECRYPT_MESSAGE_PARA*;

// Content-encryption algorithms.
constexpr const char* szOID_RSA_RC2CBC = "1.2.840.113549.3.2";
constexpr const char* szOID_RSA_RC4 = "1.2.840.113549.3.4";
constexpr const char* szOID_RSA_DES_EDE3_CBC = "1.2.840.113549.3.7";
constexpr const char* szOID_OIWSEC_desCBC = "1.3.14.3.2.7";
constexpr const char* szOID_NIST_AES128_CBC = "2.16.840.1.101.3.4.1.2";
constexpr const char* szOID_NIST_AES192_CBC = "2.16.840.1.101.3.4.1.22";
constexpr const char* szOID_NIST_AES256_CBC = "2.16.840.1.101.3.4.1.42";

extern "C" {

BOOL CryptSignMessage(PCRYPT_SIGN_MESSAGE_PARA pSignPara, BOOL fDetachedSignature, DWORD cToBeSigned,
                      const BYTE* rgpbToBeSigned[], DWORD rgcbToBeSigned[], BYTE* pbSignedBlob,
                      DWORD* pcbSignedBlob);
BOOL CryptVerifyMessageSignature(PCRYPT_VERIFY_MESSAGE_PARA pVerifyPara, DWORD dwSignerIndex,
                                 const BYTE* pbSignedBlob, DWORD cbSignedBlob, BYTE* pbDecoded, DWORD* pcbDecoded,
                                 PCCERT_CONTEXT* ppSignerCert);
BOOL CryptVerifyDetachedMessageSignature(PCRYPT_VERIFY_MESSAGE_PARA pVerifyPara, DWORD dwSignerIndex,
                                         const BYTE* pbDetachedSignBlob, DWORD cbDetachedSignBlob,
                                         DWORD cToBeSigned, const BYTE* rgpbToBeSigned[], DWORD rgcbToBeSigned[],
                                         PCCERT_CONTEXT* ppSignerCert);
BOOL CryptEncryptMessage(PCRYPT_ENCRYPT_MESSAGE_PARA pEncryptPara, DWORD cRecipientCert,
                         PCCERT_CONTEXT rgpRecipientCert[], const BYTE* pbToBeEncrypted, DWORD cbToBeEncrypted,
                         BYTE* pbEncryptedBlob, DWORD* pcbEncryptedBlob);
BOOL CryptDecryptMessage(PCRYPT_DECRYPT_MESSAGE_PARA pDecryptPara, const BYTE* pbEncryptedBlob,
                         DWORD cbEncryptedBlob, BYTE* pbDecrypted, DWORD* pcbDecrypted, PCCERT_CONTEXT* ppXchgCert);
BOOL CryptDecryptAndVerifyMessageSignature(PCRYPT_DECRYPT_MESSAGE_PARA pDecryptPara,
                                           PCRYPT_VERIFY_MESSAGE_PARA pVerifyPara, DWORD dwSignerIndex,
                                           const BYTE* pbEncryptedBlob, DWORD cbEncryptedBlob, BYTE* pbDecrypted,
                                           DWORD* pcbDecrypted, PCCERT_CONTEXT* ppXchgCert,
                                           PCCERT_CONTEXT* ppSignerCert);

}  // extern "C"
