#include "rc4_legacy.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/provider.h>

#include "platform/ossl_ptr.h"

namespace keyhold {

std::optional<Bytes> rc4Crypt(const Bytes& key, const Bytes& data) {
  if (key.empty() || key.size() > 256 || data.size() > 0x7FFFFFFF) return std::nullopt;
  ossl::OsslLibCtxPtr context(OSSL_LIB_CTX_new());
  if (!context) return std::nullopt;
  ossl::OsslProviderPtr legacy(OSSL_PROVIDER_load(context.get(), "legacy"));
  if (!legacy) return std::nullopt;
  ossl::EvpCipherPtr cipher(EVP_CIPHER_fetch(context.get(), "RC4", nullptr));
  ossl::EvpCipherCtxPtr ctx(EVP_CIPHER_CTX_new());
  if (!cipher || !ctx) return std::nullopt;
  // The key schedule runs over the whole key, whatever its length.
  size_t keyLength = key.size();
  OSSL_PARAM params[] = {OSSL_PARAM_construct_size_t(OSSL_CIPHER_PARAM_KEYLEN, &keyLength),
                         OSSL_PARAM_construct_end()};
  Bytes out(data.size() + 16);
  int written = 0;
  int last = 0;
  const bool ok =
      EVP_EncryptInit_ex2(ctx.get(), cipher.get(), nullptr, nullptr, params) == 1 &&
      EVP_EncryptInit_ex2(ctx.get(), nullptr, key.data(), nullptr, nullptr) == 1 &&
      EVP_EncryptUpdate(ctx.get(), out.data(), &written, data.data(), static_cast<int>(data.size())) == 1 &&
      EVP_EncryptFinal_ex(ctx.get(), out.data() + written, &last) == 1;
  if (!ok) {
    SecureClear(out);
    return std::nullopt;
  }
  out.resize(static_cast<size_t>(written + last));
  return out;
}

}  // namespace keyhold
