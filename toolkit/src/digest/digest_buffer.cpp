#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "corvane/failure.h"
#include "toolkit/digest_functions.h"
#include "toolkit/digest_table.h"
#include "toolkit/sm2/sm3.h"

namespace toolkit {

using corvane::ErrorCode;
using corvane::Fail;

Bytes sm3_buffer(ByteView data) {
  if (data.empty()) Fail(ErrorCode::kMissingInput, "no data to digest");
  Bytes digest(kSm3DigestSize);
  Sm3Digest(data.data(), data.size(), digest.data());
  return digest;
}

Bytes digest_by_name(ByteView data, std::string_view name) {
  if (data.empty()) Fail(ErrorCode::kMissingInput, "no data to digest");
  const DigestAlgorithm* algorithm = DigestByName(name);
  // SM3 has its own function; by name only OpenSSL's digests.
  if (algorithm == nullptr || algorithm->openssl == nullptr) {
    Fail(ErrorCode::kUnknownDigestName, "unknown digest name");
  }
  OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr);
  Bytes digest(EVP_MAX_MD_SIZE);
  unsigned size = 0;
  if (EVP_Digest(data.data(), data.size(), digest.data(), &size, algorithm->openssl(), nullptr) != 1) {
    Fail(ErrorCode::kNoMemory, "digest failed");
  }
  digest.resize(size);
  return digest;
}

}  // namespace toolkit
