// Providers, key containers, keys, hashes and raw signatures of the CryptoAPI
// stand-in. Four providers: the three Microsoft RSA providers (one shared
// container namespace; only the AES provider hashes with SHA-2) and the CFCA
// SM2 CSP stand-in under the name set in the registry stand-in
// (HKLM\Software\Corvane\Sm2Csp "ProviderName", default "SM2 Soft CSP").
// Containers live under <local application data>/capi/keys/, each key a file
// (0600) holding its flags and its PKCS#8 DER. Signatures, key blobs and
// ciphertexts are little-endian, as CryptoAPI writes them. Every call returns
// FALSE with the last error set on failure; output buffers follow the
// size-query convention (null buffer: size only; short buffer: ERROR_MORE_DATA
// with the needed size).
#pragma once

#include <openssl/types.h>

#include <string>
#include <string_view>

#include "platform/capi/capi_types.h"

using HCRYPTKEY = ULONG_PTR;
using HCRYPTHASH = ULONG_PTR;

// CryptAcquireContext flags.
constexpr DWORD CRYPT_VERIFYCONTEXT = 0xF0000000;
constexpr DWORD CRYPT_NEWKEYSET = 0x00000008;
constexpr DWORD CRYPT_DELETEKEYSET = 0x00000010;
constexpr DWORD CRYPT_MACHINE_KEYSET = 0x00000020;
constexpr DWORD CRYPT_SILENT = 0x00000040;

// CryptGenKey / CryptImportKey flags.
constexpr DWORD CRYPT_EXPORTABLE = 0x00000001;
constexpr DWORD CRYPT_USER_PROTECTED = 0x00000002;
constexpr DWORD CRYPT_FORCE_KEY_PROTECTION_HIGH = 0x00008000;

// Blob types and the blob header.
constexpr BYTE SIMPLEBLOB = 0x1;
constexpr BYTE PUBLICKEYBLOB = 0x6;
constexpr BYTE PRIVATEKEYBLOB = 0x7;
constexpr BYTE CUR_BLOB_VERSION = 2;
constexpr DWORD RSA1_MAGIC = 0x31415352;  // "RSA1": public key
constexpr DWORD RSA2_MAGIC = 0x32415352;  // "RSA2": private key

#pragma pack(push, 1)
struct PUBLICKEYSTRUC {
  BYTE bType;
  BYTE bVersion;
  WORD reserved;
  ALG_ID aiKeyAlg;
};
using BLOBHEADER = PUBLICKEYSTRUC;
struct RSAPUBKEY {
  DWORD magic;
  DWORD bitlen;
  DWORD pubexp;
};
#pragma pack(pop)

// The CFCA SM2 CSP's vendor algorithm identifiers.
constexpr ALG_ID CALG_CFCA_SM2_SIGN = 0x3E00;
constexpr ALG_ID CALG_CFCA_SM2_KEYX = 0xBE00;
constexpr ALG_ID CALG_CFCA_SM3 = 0x800F;
// Its public key blob: header, algorithm, bit length 256, X[64], Y[64]
// (each value little-endian in the first 32 bytes of its field).
constexpr DWORD CFCA_SM2_PUBLIC_BLOB_SIZE = 140;
// Its enveloped-key import blob: header 07 02 01 00, 0xBE00, 0xBE00, bit
// count of the enveloped key, then the 8-byte address of the key bytes.
constexpr DWORD CFCA_SM2_ENVELOPED_BLOB_SIZE = 24;

// Key and hash parameters.
constexpr DWORD KP_ALGID = 7;
constexpr DWORD KP_KEYLEN = 9;
constexpr DWORD KP_CERTIFICATE = 26;
constexpr DWORD HP_ALGID = 1;
constexpr DWORD HP_HASHVAL = 2;
constexpr DWORD HP_HASHSIZE = 4;

// CryptSignHash / CryptVerifySignature flags.
constexpr DWORD CRYPT_NOHASHOID = 0x00000001;


// CryptAcquireCertificatePrivateKey flags.
constexpr DWORD CRYPT_ACQUIRE_CACHE_FLAG = 0x00000001;
constexpr DWORD CRYPT_ACQUIRE_USE_PROV_INFO_FLAG = 0x00000002;
constexpr DWORD CRYPT_ACQUIRE_COMPARE_KEY_FLAG = 0x00000004;
constexpr DWORD CRYPT_ACQUIRE_SILENT_FLAG = 0x00000040;

// Provider names.
constexpr const char16_t* MS_DEF_PROV_W = u"Microsoft Base Cryptographic Provider v1.0";
constexpr const char16_t* MS_ENHANCED_PROV_W = u"Microsoft Enhanced Cryptographic Provider v1.0";
constexpr const char16_t* MS_ENH_RSA_AES_PROV_W = u"Microsoft Enhanced RSA and AES Cryptographic Provider";
constexpr const char16_t* MS_ENH_RSA_AES_PROV_XP_W =
    u"Microsoft Enhanced RSA and AES Cryptographic Provider (Prototype)";

extern "C" {

BOOL CryptEnumProvidersW(DWORD dwIndex, DWORD* pdwReserved, DWORD dwFlags, DWORD* pdwProvType,
                         LPWSTR szProvName, DWORD* pcbProvName);
BOOL CryptAcquireContextW(HCRYPTPROV* phProv, LPCWSTR szContainer, LPCWSTR szProvider, DWORD dwProvType,
                          DWORD dwFlags);
BOOL CryptAcquireContextA(HCRYPTPROV* phProv, LPCSTR szContainer, LPCSTR szProvider, DWORD dwProvType,
                          DWORD dwFlags);
BOOL CryptReleaseContext(HCRYPTPROV hProv, DWORD dwFlags);

BOOL CryptGenKey(HCRYPTPROV hProv, ALG_ID Algid, DWORD dwFlags, HCRYPTKEY* phKey);
BOOL CryptGetUserKey(HCRYPTPROV hProv, DWORD dwKeySpec, HCRYPTKEY* phUserKey);
BOOL CryptDestroyKey(HCRYPTKEY hKey);
BOOL CryptExportKey(HCRYPTKEY hKey, HCRYPTKEY hExpKey, DWORD dwBlobType, DWORD dwFlags, BYTE* pbData,
                    DWORD* pdwDataLen);
BOOL CryptImportKey(HCRYPTPROV hProv, const BYTE* pbData, DWORD dwDataLen, HCRYPTKEY hPubKey, DWORD dwFlags,
                    HCRYPTKEY* phKey);
BOOL CryptSetKeyParam(HCRYPTKEY hKey, DWORD dwParam, const BYTE* pbData, DWORD dwFlags);
BOOL CryptGetKeyParam(HCRYPTKEY hKey, DWORD dwParam, BYTE* pbData, DWORD* pdwDataLen, DWORD dwFlags);

BOOL CryptExportPublicKeyInfo(HCRYPTPROV hCryptProv, DWORD dwKeySpec, DWORD dwCertEncodingType,
                              CERT_PUBLIC_KEY_INFO* pInfo, DWORD* pcbInfo);
BOOL CryptImportPublicKeyInfo(HCRYPTPROV hCryptProv, DWORD dwCertEncodingType, CERT_PUBLIC_KEY_INFO* pInfo,
                              HCRYPTKEY* phKey);
BOOL CryptAcquireCertificatePrivateKey(PCCERT_CONTEXT pCert, DWORD dwFlags, void* pvParameters,
                                       HCRYPTPROV* phCryptProv, DWORD* pdwKeySpec,
                                       BOOL* pfCallerFreeProv);

BOOL CryptCreateHash(HCRYPTPROV hProv, ALG_ID Algid, HCRYPTKEY hKey, DWORD dwFlags, HCRYPTHASH* phHash);
BOOL CryptHashData(HCRYPTHASH hHash, const BYTE* pbData, DWORD dwDataLen, DWORD dwFlags);
BOOL CryptGetHashParam(HCRYPTHASH hHash, DWORD dwParam, BYTE* pbData, DWORD* pdwDataLen, DWORD dwFlags);
BOOL CryptSetHashParam(HCRYPTHASH hHash, DWORD dwParam, const BYTE* pbData, DWORD dwFlags);
BOOL CryptDestroyHash(HCRYPTHASH hHash);
BOOL CryptSignHashW(HCRYPTHASH hHash, DWORD dwKeySpec, LPCWSTR szDescription, DWORD dwFlags, BYTE* pbSignature,
                    DWORD* pdwSigLen);
BOOL CryptSignHashA(HCRYPTHASH hHash, DWORD dwKeySpec, LPCSTR szDescription, DWORD dwFlags, BYTE* pbSignature,
                    DWORD* pdwSigLen);
BOOL CryptVerifySignatureW(HCRYPTHASH hHash, const BYTE* pbSignature, DWORD dwSigLen, HCRYPTKEY hPubKey,
                           LPCWSTR szDescription, DWORD dwFlags);
BOOL CryptVerifySignatureA(HCRYPTHASH hHash, const BYTE* pbSignature, DWORD dwSigLen, HCRYPTKEY hPubKey,
                           LPCSTR szDescription, DWORD dwFlags);
BOOL CryptEncrypt(HCRYPTKEY hKey, HCRYPTHASH hHash, BOOL Final, DWORD dwFlags, BYTE* pbData, DWORD* pdwDataLen,
                  DWORD dwBufLen);
BOOL CryptDecrypt(HCRYPTKEY hKey, HCRYPTHASH hHash, BOOL Final, DWORD dwFlags, BYTE* pbData, DWORD* pdwDataLen);

}  // extern "C"

namespace capi {

// The name the CFCA SM2 CSP stand-in answers to.
std::u16string Sm2ProviderName();
// For the certificate tool: stores a private key (RSA for the Microsoft
// providers, SM2 for the CFCA stand-in) as the `keySpec` key of a container,
// creating the container when needed. False with the last error set.
bool StorePrivateKey(std::u16string_view provider, std::u16string_view container, DWORD keySpec, EVP_PKEY* key,
                     bool exportable);

}  // namespace capi
