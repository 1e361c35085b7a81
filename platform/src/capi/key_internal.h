// Inner state of the key half of the CryptoAPI stand-in: provider contexts,
// keys and hashes behind numbered handles (a stale or unknown handle gives
// NTE_BAD_UID / NTE_BAD_KEY / NTE_BAD_HASH, never a crash), and the key
// container files.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/capi/crypt_prov.h"
#include "platform/ossl_ptr.h"

namespace capi::internal {

enum class ProviderKind { RsaBase, RsaEnhanced, RsaAes, Sm2 };

struct ProvImpl {
  ProviderKind kind = ProviderKind::RsaBase;
  std::u16string name;
  DWORD type = PROV_RSA_FULL;
  bool verifyContext = false;  // no container behind it
  std::string container;       // UTF-8 name, empty for a verification context
};

struct KeyImpl {
  std::shared_ptr<ProvImpl> prov;
  ALG_ID algId = 0;
  DWORD keySpec = 0;  // 0 for a public key alone
  DWORD flags = 0;    // CRYPT_EXPORTABLE, CRYPT_USER_PROTECTED
  ossl::EvpPkeyPtr pkey;
  bool hasPrivate = false;
};

struct HashImpl {
  std::shared_ptr<ProvImpl> prov;
  ALG_ID algId = 0;
  ossl::EvpMdCtxPtr ctx;
  std::vector<BYTE> value;  // set once finished (or by HP_HASHVAL)
  bool finished = false;
};

bool IsRsaProvider(const ProvImpl& prov);

// Handle tables (each call takes the one lock inside).
HCRYPTPROV AddProv(std::shared_ptr<ProvImpl> prov);
std::shared_ptr<ProvImpl> FindProv(HCRYPTPROV handle);
bool RemoveProv(HCRYPTPROV handle);
HCRYPTKEY AddKey(std::shared_ptr<KeyImpl> key);
std::shared_ptr<KeyImpl> FindKey(HCRYPTKEY handle);
bool RemoveKey(HCRYPTKEY handle);
HCRYPTHASH AddHash(std::shared_ptr<HashImpl> hash);
std::shared_ptr<HashImpl> FindHash(HCRYPTHASH handle);
bool RemoveHash(HCRYPTHASH handle);

// Container files. Names are checked first (no "/", "\", "..", control
// characters; at most 255 bytes).
bool IsValidContainerName(const std::string& name);
std::string ContainerFolder(const ProvImpl& prov, const std::string& name);
bool ContainerExists(const ProvImpl& prov, const std::string& name);
bool CreateContainer(const ProvImpl& prov, const std::string& name);
bool DeleteContainer(const ProvImpl& prov, const std::string& name);
// Stores / loads the key of `keySpec` of the provider's container.
bool StoreKey(const ProvImpl& prov, const KeyImpl& key);
std::shared_ptr<KeyImpl> LoadKey(const std::shared_ptr<ProvImpl>& prov, DWORD keySpec);

// Key material.
ossl::EvpPkeyPtr GenerateRsa(unsigned bits);
ossl::EvpPkeyPtr GenerateSm2();
bool IsSm2Key(const EVP_PKEY* pkey);
// SM3(Z || ...) start for an SM2 public key with the default id.
bool Sm2ZValue(EVP_PKEY* pkey, std::vector<BYTE>& z);

// Little-endian <-> BIGNUM in a fixed width.
bool BnToLittleEndian(const BIGNUM* bn, BYTE* out, size_t width);
ossl::BnPtr BnFromLittleEndian(const BYTE* in, size_t width);

// PUBLICKEYBLOB of a key (RSA or the CFCA SM2 form).
bool ExportPublicBlob(const KeyImpl& key, std::vector<BYTE>& out);
// CryptImportKey of the CFCA enveloped exchange key.
BOOL ImportCfcaEnvelopedKey(const std::shared_ptr<ProvImpl>& prov, const BYTE* data, size_t size, HCRYPTKEY* phKey);

// The private key named by a certificate's key-provider property; null with
// the last error set (CRYPT_E_NO_KEY_PROPERTY, NTE_BAD_KEYSET, NTE_NO_KEY).
std::shared_ptr<KeyImpl> CertificatePrivateKey(PCCERT_CONTEXT cert);
// Whether the key is the certificate's: a container that holds another key
// must not sign, open or export for it.
bool KeyBelongsTo(PCCERT_CONTEXT cert, const KeyImpl& key);

// Output buffer convention of CryptoAPI: copies or reports the size.
BOOL ReturnBytes(const BYTE* data, size_t size, BYTE* out, DWORD* outSize);

// Sets the last error and returns FALSE.
BOOL Fail(DWORD error);

}  // namespace capi::internal
