#include "token_signing_roads.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "token_cert_key.h"
#include "token_conventions.h"
#include "token_session.h"
#include "toolkit/digest_functions.h"
#include "toolkit/skf_function_table.h"
#include "toolkit/sm2/sm2.h"

namespace tokenops {
namespace {

constexpr skf::ULONG kSm3Algorithm = 1;  // SGD_SM3
constexpr skf::ULONG kUserPin = 1;
constexpr std::size_t kSm3Bytes = 32;

// A failing step: the token's own code, or the named code in its place.
void Check(std::uint32_t rc, std::optional<ErrorCode> replacement, const char* step) {
  if (rc == 0) return;
  if (replacement) Fail(*replacement, step);
  TokenFail(rc, step);
}

char* Text(const std::string& text) { return const_cast<char*>(text.c_str()); }

void Open(TokenSession& session, const TokenLocation& location, bool container) {
  Check(session.Connect(location.device), std::nullopt, "ConnectDev");
  Check(session.OpenApplication(location.application), std::nullopt, "OpenApplication");
  if (container) Check(session.OpenContainer(location.container), std::nullopt, "OpenContainer");
}

void VerifyUserPin(TokenSession& session, const std::string& pin, std::optional<ErrorCode> replacement) {
  skf::ULONG retries = 0;
  std::string text = UpToZero(pin);
  const std::uint32_t rc = toolkit::SkfVerifyPIN(session.application(), kUserPin, Text(text), &retries);
  std::fill(text.begin(), text.end(), '\0');
  Check(rc, replacement, "VerifyPIN");
}

toolkit::Bytes ExportCertificate(TokenSession& session, std::optional<ErrorCode> replacement) {
  skf::ULONG length = 0;
  Check(toolkit::SkfExportCertificate(session.container(), 1, nullptr, &length), replacement, "ExportCertificate");
  if (length == 0 || length > kMaxCertificateBytes) {
    Check(skf::SAR_FAIL, ErrorCode::kTokenCertificateNotExported, "certificate length");
  }
  toolkit::Bytes der(static_cast<std::size_t>(length) + 1, 0);
  skf::ULONG filled = length;
  Check(toolkit::SkfExportCertificate(session.container(), 1, der.data(), &filled), replacement,
        "ExportCertificate");
  der.resize(std::min(filled, length));
  return der;
}

skf::ECCPUBLICKEYBLOB ExportSigningKey(TokenSession& session) {
  skf::ECCPUBLICKEYBLOB blob{};
  skf::ULONG length = sizeof blob;
  Check(toolkit::SkfExportPublicKey(session.container(), 1, reinterpret_cast<skf::BYTE*>(&blob), &length),
        std::nullopt, "ExportPublicKey");
  return blob;
}

// The key of the certificate as the token's public-key record; fails with
// `failure` when the certificate holds no uncompressed 256-bit point.
skf::ECCPUBLICKEYBLOB KeyOfCertificate(const toolkit::Bytes& der, ErrorCode failure) {
  const std::optional<toolkit::Bytes> point = CertificatePoint(der);
  if (!point) Fail(failure, "no SM2 point in the certificate");
  skf::ECCPUBLICKEYBLOB blob{};
  blob.BitLen = 256;
  std::memcpy(blob.XCoordinate + 32, point->data() + 1, 32);
  std::memcpy(blob.YCoordinate + 32, point->data() + 33, 32);
  return blob;
}

struct DigestCodes {
  std::optional<ErrorCode> init, update, final;
};

// SM3 of Z (default identity, the key) and the text on the token.
toolkit::Bytes DigestOnToken(TokenSession& session, const std::string& text, bool oneShot,
                             skf::ECCPUBLICKEYBLOB& key, const DigestCodes& codes) {
  HeldDigest hash;
  skf::BYTE identity[16];
  std::memcpy(identity, toolkit::kSm2DefaultUserId, sizeof identity);
  Check(toolkit::SkfDigestInit(session.device(), kSm3Algorithm, &key, identity, sizeof identity, hash.out()),
        codes.init, "DigestInit");
  auto* data = reinterpret_cast<skf::BYTE*>(const_cast<char*>(text.data()));
  const auto length = static_cast<skf::ULONG>(text.size());
  skf::ULONG digestLength = 0;
  if (oneShot) {
    Check(toolkit::SkfDigest(hash.get(), data, length, nullptr, &digestLength), codes.final, "Digest");
  } else {
    Check(toolkit::SkfDigestUpdate(hash.get(), data, length), codes.update, "DigestUpdate");
    Check(toolkit::SkfDigestFinal(hash.get(), nullptr, &digestLength), codes.final, "DigestFinal");
  }
  if (digestLength != kSm3Bytes) Fail(ErrorCode::kTokenDigestFinalFailed, "the token's digest is not 32 bytes");
  toolkit::Bytes digest(kSm3Bytes + 1, 0);
  skf::ULONG filled = digestLength;
  if (oneShot) {
    Check(toolkit::SkfDigest(hash.get(), data, length, digest.data(), &filled), codes.final, "Digest");
  } else {
    Check(toolkit::SkfDigestFinal(hash.get(), digest.data(), &filled), codes.final, "DigestFinal");
  }
  if (filled != kSm3Bytes) Fail(ErrorCode::kTokenDigestFinalFailed, "the token's digest is not 32 bytes");
  digest.resize(kSm3Bytes);
  return digest;
}

toolkit::Bytes EccSign(TokenSession& session, toolkit::ByteView digest, std::optional<ErrorCode> replacement) {
  skf::ECCSIGNATUREBLOB signature{};
  Check(toolkit::SkfECCSignData(session.container(), const_cast<skf::BYTE*>(digest.data()),
                                static_cast<skf::ULONG>(digest.size()), &signature),
        replacement, "ECCSignData");
  toolkit::Bytes raw(64);
  std::memcpy(raw.data(), signature.r + 32, 32);
  std::memcpy(raw.data() + 32, signature.s + 32, 32);
  return raw;
}

void CloseReported(TokenSession& session) { Check(session.Close(), std::nullopt, "close"); }

}  // namespace

toolkit::Bytes ReadSignCertFromToken(const TokenLocation& location, std::optional<ErrorCode> exportFailure) {
  TokenSession session;
  Open(session, location, true);
  toolkit::Bytes der = ExportCertificate(session, exportFailure);
  CloseReported(session);
  return der;
}

toolkit::Bytes SignDataOnToken(const TokenLocation& location, bool oneShot, const std::string& pin,
                               const std::string& text) {
  TokenSession session;
  Open(session, location, false);
  VerifyUserPin(session, pin, std::nullopt);
  Check(session.OpenContainer(location.container), std::nullopt, "OpenContainer");
  skf::ECCPUBLICKEYBLOB key = ExportSigningKey(session);
  const toolkit::Bytes digest = DigestOnToken(session, text, oneShot, key, {});
  toolkit::Bytes raw = EccSign(session, digest, std::nullopt);
  CloseReported(session);
  return raw;
}

toolkit::Bytes SignFileOnToken(const TokenLocation& location, const std::string& pin, const std::string& ansiPath,
                               corvane::GoOnCheck& goOn) {
  TokenSession session;
  Open(session, location, false);
  VerifyUserPin(session, pin, std::nullopt);
  Check(session.OpenContainer(location.container), std::nullopt, "OpenContainer");
  const skf::ECCPUBLICKEYBLOB key = ExportSigningKey(session);
  toolkit::Bytes point(toolkit::kSm2PublicKeySize);
  point[0] = 0x04;
  std::memcpy(point.data() + 1, key.XCoordinate + 32, 32);
  std::memcpy(point.data() + 33, key.YCoordinate + 32, 32);
  const toolkit::Bytes digest = toolkit::sm3_file(ansiPath, point, true, goOn);
  toolkit::Bytes raw = EccSign(session, digest, std::nullopt);
  CloseReported(session);
  return raw;
}

toolkit::Bytes SignHashOnToken(const TokenLocation& location, const std::string& pin, toolkit::ByteView hash) {
  TokenSession session;
  Open(session, location, false);
  VerifyUserPin(session, pin, ErrorCode::kTokenPinRefused);
  Check(session.OpenContainer(location.container), std::nullopt, "OpenContainer");
  toolkit::Bytes raw = EccSign(session, hash, std::nullopt);
  CloseReported(session);
  return raw;
}

CertifiedSignature SignWithCertificate(const TokenLocation& location, const std::string& pin,
                                       const std::string& text) {
  if (text.empty()) Fail(ErrorCode::kMissingInput, "nothing to sign");
  TokenSession session;
  Open(session, location, true);
  VerifyUserPin(session, pin, std::nullopt);
  CertifiedSignature result;
  result.certificate = ExportCertificate(session, ErrorCode::kTokenCertificateNotExported);
  skf::ECCPUBLICKEYBLOB key = KeyOfCertificate(result.certificate, ErrorCode::kTokenCertificateNotExported);
  const toolkit::Bytes digest =
      DigestOnToken(session, text, false, key,
                    {ErrorCode::kTokenDigestInitFailed, ErrorCode::kTokenDigestUpdateFailed,
                     ErrorCode::kTokenDigestFinalFailed});
  result.signature = EccSign(session, digest, ErrorCode::kTokenSignFailed);
  CloseReported(session);
  return result;
}

}  // namespace tokenops
