// Digests by the OID texts of the PKCS#7 parsers.
#include "pkcs7/pkcs7_digest.h"

#include <openssl/evp.h>

#include "toolkit/digest_table.h"
#include "toolkit/sm2/sm3.h"

namespace toolkit {

std::optional<Bytes> Pkcs7Digest(std::string_view oid, ByteView data) {
  const DigestAlgorithm* algorithm = DigestByOid(oid);
  if (algorithm == nullptr) return std::nullopt;
  if (algorithm->openssl == nullptr) {
    Bytes out(kSm3DigestSize);
    Sm3Digest(data.data(), data.size(), out.data());
    return out;
  }
  Bytes out(EVP_MAX_MD_SIZE);
  unsigned size = 0;
  if (EVP_Digest(data.data(), data.size(), out.data(), &size, algorithm->openssl(), nullptr) != 1) {
    return std::nullopt;
  }
  out.resize(size);
  return out;
}

}  // namespace toolkit
