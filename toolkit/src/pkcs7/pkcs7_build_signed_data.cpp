// The RSA and SM2 SignedData builders over the format-driven DER writer.
#include <climits>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "corvane/failure.h"
#include "pkcs7/pkcs7_oids.h"
#include "platform/hex_text.h"
#include "toolkit/der_writer.h"
#include "toolkit/pkcs7_build.h"
#include "toolkit/sm2/sm2_der.h"

namespace toolkit {
namespace {

using corvane::ErrorCode;
using corvane::Fail;

// One piece of the structure, encoded by its own writer.
class Piece {
 public:
  Piece() : writer_(der_writer_new()) {
    if (writer_ == nullptr) Fail(ErrorCode::kEncodeFailed, "no memory for a DER writer");
  }
  ~Piece() { der_writer_free(writer_); }
  Piece(const Piece&) = delete;
  Piece& operator=(const Piece&) = delete;

  template <typename... Args>
  Piece& Encode(const char* format, Args... args) {
    if (asn1_encode(writer_, format, args...) < 0) Fail(ErrorCode::kEncodeFailed, "DER encoding failed");
    return *this;
  }
  const unsigned char* bytes() const { return writer_->buffer; }
  int size() const { return writer_->length; }

 private:
  DerWriter* writer_;
};

struct Identifiers {
  const OidArcs& signedData;
  const OidArcs& data;
  std::span<const int> digest;
  const OidArcs& signatureAlgorithm;
};

int Count(std::span<const int> arcs) { return static_cast<int>(arcs.size()); }
int Count(ByteView bytes) { return static_cast<int>(bytes.size()); }

// Identifier and length octets of an element with `length` content bytes,
// as the DER writer makes them (low tag numbers, shortest length form).
struct Header {
  unsigned char bytes[6];
  size_t size = 0;
};

Header HeaderOf(unsigned char identifier, size_t length) {
  if (length > INT_MAX) Fail(ErrorCode::kEncodeFailed, "DER encoding failed");
  Header h;
  h.bytes[h.size++] = identifier;
  if (length < 128) {
    h.bytes[h.size++] = static_cast<unsigned char>(length);
    return h;
  }
  const int n = length > 0xFFFFFF ? 4 : (length > 0xFFFF ? 3 : (length > 0xFF ? 2 : 1));
  h.bytes[h.size++] = static_cast<unsigned char>(0x80 + n);
  for (int i = n - 1; i >= 0; --i) h.bytes[h.size++] = static_cast<unsigned char>(length >> (8 * i));
  return h;
}

constexpr unsigned char kSequence = 0x30;
constexpr unsigned char kExplicitZero = 0xA0;
constexpr unsigned char kOctetString = 0x04;

// The SignedData written once into a buffer of its exact size: the small
// parts are encoded on their own, the content goes straight to its place.
Bytes Build(bool detached, ByteView data, PCCERT_CONTEXT signer, const Identifiers& ids, ByteView signatureValue) {
  try {
    const CERT_INFO* info = signer->pCertInfo;
    std::vector<unsigned char> serial(info->SerialNumber.pbData,
                                      info->SerialNumber.pbData + info->SerialNumber.cbData);
    std::vector<unsigned char> serialBigEndian(serial.rbegin(), serial.rend());
    const std::string serialHex = platform::HexText(serialBigEndian, platform::HexCase::kLower);

    Piece signedDataOid, dataOid, version, digestAlgorithms, certificates, signerInfos;
    signedDataOid.Encode("O", ids.signedData.arcs.data(), Count(ids.signedData.arcs));
    dataOid.Encode("O", ids.data.arcs.data(), Count(ids.data.arcs));
    version.Encode("i", 1);
    digestAlgorithms.Encode("[{On}]", ids.digest.data(), Count(ids.digest));
    certificates.Encode("(A)", 0, signer->pbCertEncoded, static_cast<int>(signer->cbCertEncoded));
    signerInfos.Encode("[{i", 1)
        .Encode("{AI}", info->Issuer.pbData, static_cast<int>(info->Issuer.cbData), serialHex.c_str(),
                static_cast<int>(serialHex.size()))
        .Encode("{On}", ids.digest.data(), Count(ids.digest))
        .Encode("{On}", ids.signatureAlgorithm.arcs.data(), Count(ids.signatureAlgorithm.arcs))
        .Encode("o}]", signatureValue.data(), Count(signatureValue));

    // contentInfo: SEQUENCE { data OID, [0] EXPLICIT OCTET STRING } (no [0] when detached)
    const size_t content = detached ? 0 : data.size();
    const Header octets = HeaderOf(kOctetString, content);
    const size_t octetsSize = octets.size + content;
    const Header explicitContent = HeaderOf(kExplicitZero, octetsSize);
    const size_t explicitSize = detached ? 0 : explicitContent.size + octetsSize;
    const Header contentInfo = HeaderOf(kSequence, static_cast<size_t>(dataOid.size()) + explicitSize);
    const size_t contentInfoSize = contentInfo.size + static_cast<size_t>(dataOid.size()) + explicitSize;
    const size_t bodySize = static_cast<size_t>(version.size()) + static_cast<size_t>(digestAlgorithms.size()) +
                            contentInfoSize + static_cast<size_t>(certificates.size()) +
                            static_cast<size_t>(signerInfos.size());
    const Header body = HeaderOf(kSequence, bodySize);
    const Header explicitBody = HeaderOf(kExplicitZero, body.size + bodySize);
    const size_t explicitBodySize = explicitBody.size + body.size + bodySize;
    const Header outer = HeaderOf(kSequence, static_cast<size_t>(signedDataOid.size()) + explicitBodySize);
    const size_t total = outer.size + static_cast<size_t>(signedDataOid.size()) + explicitBodySize;
    if (total > INT_MAX) Fail(ErrorCode::kEncodeFailed, "DER encoding failed");

    Bytes out;
    out.reserve(total);
    const auto put = [&out](const unsigned char* bytes, size_t size) { out.insert(out.end(), bytes, bytes + size); };
    const auto putPiece = [&put](const Piece& piece) { put(piece.bytes(), static_cast<size_t>(piece.size())); };
    put(outer.bytes, outer.size);
    putPiece(signedDataOid);
    put(explicitBody.bytes, explicitBody.size);
    put(body.bytes, body.size);
    putPiece(version);
    putPiece(digestAlgorithms);
    put(contentInfo.bytes, contentInfo.size);
    putPiece(dataOid);
    if (!detached) {
      put(explicitContent.bytes, explicitContent.size);
      put(octets.bytes, octets.size);
      put(data.data(), data.size());
    }
    putPiece(certificates);
    putPiece(signerInfos);
    return out;
  } catch (const std::bad_alloc&) {
    Fail(ErrorCode::kEncodeFailed, "no memory while encoding");
  }
}

void CheckInput(bool detached, ByteView data, PCCERT_CONTEXT signer) {
  if (signer == nullptr || signer->pCertInfo == nullptr || signer->pbCertEncoded == nullptr) {
    Fail(ErrorCode::kMissingInput, "no signer certificate");
  }
  if (!detached && data.size() > INT_MAX) Fail(ErrorCode::kEncodeFailed, "content too large");
}

}  // namespace

Bytes build_rsa_signed_data(bool detached, ByteView data, PCCERT_CONTEXT signer, std::string_view digestOid,
                            ByteView signature) {
  CheckInput(detached, data, signer);
  if (signature.empty()) Fail(ErrorCode::kMissingInput, "no signature");
  const DigestAlgorithm* digest = RsaDigestByText(digestOid);
  if (digest == nullptr) Fail(ErrorCode::kBadAlgorithm, "digest not accepted");
  return Build(detached, data, signer, {kOidRsaSignedData, kOidRsaData, digest->arcs, kOidRsaEncryption},
               signature);
}

Bytes build_sm2_signed_data(bool detached, ByteView data, PCCERT_CONTEXT signer, std::string_view digestOid,
                            ByteView signature) {
  CheckInput(detached, data, signer);
  if (signature.size() < 64) Fail(ErrorCode::kMissingInput, "no 64-byte signature");
  if (digestOid != Sm3Algorithm().oid) Fail(ErrorCode::kBadAlgorithm, "digest not accepted");
  return Build(detached, data, signer, {kOidSm2SignedData, kOidSm2Data, Sm3Algorithm().arcs, kOidSm2Sign},
               Sm2SignatureDer(signature));
}

}  // namespace toolkit
