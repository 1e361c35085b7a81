#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <string>

#include "corvane/failure.h"

#include "platform/ossl_ptr.h"
#include "toolkit/digest_functions.h"
#include "toolkit/digest_table.h"
#include "toolkit/page_file.h"
#include "toolkit/sm2/sm2.h"
#include "toolkit/sm2/sm3.h"

namespace toolkit {
namespace {

using corvane::ErrorCode;
using corvane::Fail;

FileHandle OpenOrFail(const std::string& path, PathSource source) {
  FileHandle file = OpenRegularFileForReading(path, nullptr, source);
  if (!file.is_open()) Fail(ErrorCode::kFileNotOpened, "file not opened");
  return file;
}

Bytes Sm3OfFile(const std::string& path, ByteView publicKey, bool withZ, corvane::GoOnCheck& goOn, PathSource source) {
  Sm3Context context;
  Sm3Init(&context);
  if (withZ) {
    if (publicKey.size() != kSm2PublicKeySize) Fail(ErrorCode::kMissingInput, "no public key for Z");
    unsigned char z[kSm3DigestSize];
    Sm2DefaultZ(publicKey.data(), z);
    Sm3Update(&context, z, sizeof z);
  }
  const FileHandle file = OpenOrFail(path, source);
  ReadFileInSteps(file.get(), [&](ByteView piece) { Sm3Update(&context, piece.data(), piece.size()); }, goOn);
  Bytes digest(kSm3DigestSize);
  Sm3Final(&context, digest.data());
  return digest;
}

}  // namespace

Bytes sm3_file(const std::string& path, ByteView publicKey, bool withZ, corvane::GoOnCheck& goOn) {
  return Sm3OfFile(path, publicKey, withZ, goOn, PathSource::kPage);
}

Bytes digest_file(const std::string& path, std::string_view name, corvane::GoOnCheck& goOn, PathSource source) {
  const DigestAlgorithm* algorithm = DigestByName(name);
  if (algorithm == nullptr) Fail(ErrorCode::kUnknownDigestName, "unknown digest name");
  if (algorithm->openssl == nullptr) return Sm3OfFile(path, {}, false, goOn, source);
  OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr);
  const ossl::EvpMdCtxPtr context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), algorithm->openssl(), nullptr) != 1) {
    Fail(ErrorCode::kNoMemory, "digest not started");
  }
  const FileHandle file = OpenOrFail(path, source);
  ReadFileInSteps(file.get(), [&](ByteView piece) {
    if (EVP_DigestUpdate(context.get(), piece.data(), piece.size()) != 1) {
      Fail(ErrorCode::kFileReadFailed, "digest not fed");
    }
  }, goOn);
  Bytes digest(EVP_MAX_MD_SIZE);
  unsigned size = 0;
  if (EVP_DigestFinal_ex(context.get(), digest.data(), &size) != 1) Fail(ErrorCode::kNoMemory, "digest not finished");
  digest.resize(size);
  return digest;
}

}  // namespace toolkit
