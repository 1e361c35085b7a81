// The RSA and SM2 SignedData builders over the format-driven DER writer.
#include <climits>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "corvane/failure.h"
#include "pkcs7/pkcs7_oids.h"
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
  Bytes result() const { return Bytes(writer_->buffer, writer_->buffer + writer_->length); }

 private:
  DerWriter* writer_;
};

std::string LowerHex(const unsigned char* bytes, size_t length) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < length; ++i) {
    text.push_back(kDigits[bytes[i] >> 4]);
    text.push_back(kDigits[bytes[i] & 15]);
  }
  return text;
}

struct Identifiers {
  const OidArcs& signedData;
  const OidArcs& data;
  std::span<const int> digest;
  const OidArcs& signatureAlgorithm;
};

int Count(std::span<const int> arcs) { return static_cast<int>(arcs.size()); }
int Count(ByteView bytes) { return static_cast<int>(bytes.size()); }

Bytes Build(bool detached, ByteView data, PCCERT_CONTEXT signer, const Identifiers& ids, ByteView signatureValue) {
  try {
    const CERT_INFO* info = signer->pCertInfo;
    std::vector<unsigned char> serial(info->SerialNumber.pbData,
                                      info->SerialNumber.pbData + info->SerialNumber.cbData);
    std::vector<unsigned char> serialBigEndian(serial.rbegin(), serial.rend());
    const std::string serialHex = LowerHex(serialBigEndian.data(), serialBigEndian.size());

    Piece version, digestAlgorithms, contentInfo, certificates, signerInfos, outer;
    version.Encode("i", 1);
    digestAlgorithms.Encode("[{On}]", ids.digest.data(), Count(ids.digest));
    if (detached) {
      contentInfo.Encode("{O}", ids.data.arcs.data(), Count(ids.data.arcs));
    } else {
      contentInfo.Encode("{O(o)}", ids.data.arcs.data(), Count(ids.data.arcs), 0, data.data(), Count(data));
    }
    certificates.Encode("(A)", 0, signer->pbCertEncoded, static_cast<int>(signer->cbCertEncoded));
    signerInfos.Encode("[{i", 1)
        .Encode("{AI}", info->Issuer.pbData, static_cast<int>(info->Issuer.cbData), serialHex.c_str(),
                static_cast<int>(serialHex.size()))
        .Encode("{On}", ids.digest.data(), Count(ids.digest))
        .Encode("{On}", ids.signatureAlgorithm.arcs.data(), Count(ids.signatureAlgorithm.arcs))
        .Encode("o}]", signatureValue.data(), Count(signatureValue));
    outer.Encode("{O({AAAAA})}", ids.signedData.arcs.data(), Count(ids.signedData.arcs), 0, version.bytes(),
                 version.size(), digestAlgorithms.bytes(), digestAlgorithms.size(), contentInfo.bytes(),
                 contentInfo.size(), certificates.bytes(), certificates.size(), signerInfos.bytes(),
                 signerInfos.size());
    return outer.result();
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
