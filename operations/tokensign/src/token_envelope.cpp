#include "token_envelope.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

#include "platform/der_cursor.h"
#include "platform/der_writer.h"
#include "token_cert_key.h"
#include "token_conventions.h"
#include "toolkit/sm2/sm2.h"
#include "toolkit/sm2/sm2_der.h"
#include "toolkit/sm2/sm4.h"

namespace tokenops {

int g_envelopeKeyAsDer = 0;

namespace {

constexpr std::uint64_t kEnvelopedData[] = {1, 2, 156, 10197, 6, 1, 4, 2, 3};
constexpr std::uint64_t kData[] = {1, 2, 156, 10197, 6, 1, 4, 2, 1};
constexpr std::uint64_t kSm2Sign[] = {1, 2, 156, 10197, 1, 301, 1};
constexpr std::uint64_t kSm4[] = {1, 2, 156, 10197, 1, 104};
constexpr std::uint8_t kExplicitZero = 0xA0;
// OBJECT IDENTIFIER 1.2.156.10197.1.501 (SM2 with SM3), header included.
constexpr unsigned char kSm2WithSm3Oid[] = {0x06, 0x08, 0x2A, 0x81, 0x1C, 0xCF, 0x55, 0x01, 0x83, 0x75};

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

void RandomBytes(std::span<unsigned char> buffer) {
  if (!toolkit::Sm2RandomBytes(buffer)) Fail(ErrorCode::kSm4EncryptFailed, "no random bytes");
}

}  // namespace

Bytes MakeSm2Envelope(bool cbc, ByteView content, ByteView recipientDer) {
  const Recipient recipient = ReadRecipient(recipientDer);
  if (content.size() > static_cast<std::size_t>(INT_MAX) - 32) Fail(ErrorCode::kSm4EncryptFailed, "content too large");
  unsigned char key[toolkit::kSm4KeySize];
  unsigned char iv[toolkit::kSm4BlockSize] = {};
  RandomBytes(key);
  if (cbc) RandomBytes(iv);
  Bytes encrypted(toolkit::Sm4PaddedLength(content.size()));
  const bool done = cbc ? toolkit::Sm4CbcEncrypt(content, encrypted, key, iv) : toolkit::Sm4EcbEncrypt(content, encrypted, key);
  if (!done) Fail(ErrorCode::kSm4EncryptFailed, "SM4 encryption failed");
  Bytes cipher;
  const toolkit::Sm2EncryptResult encryptedKey = toolkit::Sm2EncryptCore(key, recipient.point, cipher);
  std::memset(key, 0, sizeof key);
  if (encryptedKey != toolkit::Sm2EncryptResult::kDone) Fail(ErrorCode::kNotSm2WithSm3Certificate, "recipient key is not an SM2 point");
  const Bytes keyField = g_envelopeKeyAsDer != 0 ? toolkit::Sm2CipherDer(cipher) : cipher;

  der::Writer w;
  w.Open(der::kTagSequence);
  w.AddOid(kEnvelopedData);
  w.Open(kExplicitZero);
  w.Open(der::kTagSequence);
  w.AddInteger(0);
  w.Open(der::kTagSet);  // recipientInfos
  w.Open(der::kTagSequence);
  w.AddInteger(0);
  w.Open(der::kTagSequence);  // issuerAndSerialNumber
  w.Open(der::kTagSequence);
  w.AddRaw(recipient.issuer);
  w.Close();
  w.AddRaw(recipient.serial);
  w.Close();
  w.Open(der::kTagSequence);
  w.AddOid(kSm2Sign);
  w.AddNull();
  w.Close();
  w.Add(der::kTagOctetString, keyField);
  w.Close();
  w.Close();
  w.Open(der::kTagSequence);  // encryptedContentInfo
  w.AddOid(kData);
  w.Open(der::kTagSequence);
  w.AddOid(kSm4);
  if (cbc) {
    w.Add(der::kTagOctetString, iv);
  } else {
    w.AddNull();
  }
  w.Close();
  w.Open(kExplicitZero);
  w.Add(der::kTagOctetString, encrypted);
  w.Close();
  w.Close();
  w.Close();
  w.Close();
  w.Close();
  if (!w.complete()) Fail(ErrorCode::kEncodeFailed, "DER encoding failed");
  return w.Take();
}

}  // namespace tokenops
