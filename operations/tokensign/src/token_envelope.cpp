#include "token_envelope.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>

#include "der_piece.h"
#include "token_cert_key.h"
#include "token_conventions.h"
#include "toolkit/sm2/sm2.h"
#include "toolkit/sm2/sm2_der.h"
#include "toolkit/sm2/sm4.h"

namespace tokenops {

int g_envelopeKeyAsDer = 0;

namespace {

constexpr int kEnvelopedData[] = {1, 2, 156, 10197, 6, 1, 4, 2, 3};
constexpr int kData[] = {1, 2, 156, 10197, 6, 1, 4, 2, 1};
constexpr int kSm2Sign[] = {1, 2, 156, 10197, 1, 301, 1};
constexpr int kSm4[] = {1, 2, 156, 10197, 1, 104};
// OBJECT IDENTIFIER 1.2.156.10197.1.501 (SM2 with SM3), header included.
constexpr unsigned char kSm2WithSm3Oid[] = {0x06, 0x08, 0x2A, 0x81, 0x1C, 0xCF, 0x55, 0x01, 0x83, 0x75};

template <std::size_t N>
int Count(const int (&)[N]) {
  return static_cast<int>(N);
}

int Size(ByteView bytes) { return static_cast<int>(bytes.size()); }

struct Recipient {
  ByteView issuer;  // the Name's contents
  ByteView serial;  // the whole INTEGER element
  Bytes point;
};

Recipient ReadRecipient(ByteView der) {
  const std::optional<toolkit::CertificateSpans> spans = SplitCertificate(der);
  if (!spans) Fail(ErrorCode::kNotSm2WithSm3Certificate, "recipient is not a certificate");
  const toolkit::DerSpan& algorithm = spans->signatureAlgorithm;
  if (algorithm.length < static_cast<int>(sizeof kSm2WithSm3Oid) ||
      !std::equal(std::begin(kSm2WithSm3Oid), std::end(kSm2WithSm3Oid), der.begin() + algorithm.offset)) {
    Fail(ErrorCode::kNotSm2WithSm3Certificate, "recipient not signed with SM2 and SM3");
  }
  std::optional<Bytes> point = CertificatePoint(der);
  if (!point) Fail(ErrorCode::kNotSm2WithSm3Certificate, "recipient holds no SM2 key");
  const std::size_t tbs = static_cast<std::size_t>(spans->tbsCertificate.offset);
  const toolkit::DerSpan& issuer = spans->issuer;
  const toolkit::DerSpan& serial = spans->serialNumber;
  Recipient recipient;
  recipient.issuer = der.subspan(tbs + issuer.offset, issuer.length);
  const std::size_t serialStart = tbs + serial.offset - 2 - serial.extra;
  recipient.serial = der.subspan(serialStart, static_cast<std::size_t>(serial.length) + 2 + serial.extra);
  recipient.point = std::move(*point);
  return recipient;
}

void RandomBytes(unsigned char* buffer, int length) {
  if (!toolkit::Sm2RandomBytes(buffer, length)) Fail(ErrorCode::kSm4EncryptFailed, "no random bytes");
}

}  // namespace

Bytes MakeSm2Envelope(bool cbc, ByteView content, ByteView recipientDer) {
  const Recipient recipient = ReadRecipient(recipientDer);
  if (content.size() > static_cast<std::size_t>(INT_MAX) - 32) Fail(ErrorCode::kSm4EncryptFailed, "content too large");
  unsigned char key[toolkit::kSm4KeySize];
  unsigned char iv[toolkit::kSm4BlockSize] = {};
  RandomBytes(key, sizeof key);
  if (cbc) RandomBytes(iv, sizeof iv);
  Bytes encrypted(toolkit::Sm4PaddedLength(content.size()));
  const int contentLength = static_cast<int>(content.size());
  const bool done = cbc ? toolkit::Sm4CbcEncrypt(content.data(), contentLength, encrypted.data(), key, sizeof key, iv)
                        : toolkit::Sm4EcbEncrypt(content.data(), contentLength, encrypted.data(), key, sizeof key);
  if (!done) Fail(ErrorCode::kSm4EncryptFailed, "SM4 encryption failed");
  Bytes cipher(sizeof key + toolkit::kSm2CiphertextOverhead);
  int cipherLength = 0;
  const toolkit::Sm2EncryptResult encryptedKey =
      toolkit::Sm2EncryptWithKey(recipient.point.data(), key, sizeof key, cipher.data(), &cipherLength);
  std::memset(key, 0, sizeof key);
  if (encryptedKey != toolkit::Sm2EncryptResult::kDone) Fail(ErrorCode::kNotSm2WithSm3Certificate, "recipient key is not an SM2 point");
  const Bytes keyField = g_envelopeKeyAsDer != 0 ? toolkit::Sm2CipherDer(cipher) : cipher;

  DerPiece recipientInfos, contentInfo, outer;
  recipientInfos.Encode("[{i", 0)
      .Encode("{{A}A}", recipient.issuer.data(), Size(recipient.issuer), recipient.serial.data(),
              Size(recipient.serial))
      .Encode("{On}", kSm2Sign, Count(kSm2Sign))
      .Encode("o}]", keyField.data(), Size(keyField));
  contentInfo.Encode("{O", kData, Count(kData));
  if (cbc) {
    contentInfo.Encode("{Oo}", kSm4, Count(kSm4), iv, static_cast<int>(sizeof iv));
  } else {
    contentInfo.Encode("{On}", kSm4, Count(kSm4));
  }
  contentInfo.Encode("(o)}", 0, encrypted.data(), Size(encrypted));
  outer.Encode("{O({iAA})}", kEnvelopedData, Count(kEnvelopedData), 0, 0, recipientInfos.bytes(),
               recipientInfos.size(), contentInfo.bytes(), contentInfo.size());
  return outer.result();
}

}  // namespace tokenops
