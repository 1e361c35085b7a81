// The RSA and SM2 SignedData builders over der::Writer.
#include <climits>
#include <cstdint>
#include <new>
#include <span>
#include <vector>

#include "corvane/failure.h"
#include "pkcs7/pkcs7_oids.h"
#include "platform/der_cursor.h"
#include "platform/der_writer.h"
#include "toolkit/pkcs7_build.h"
#include "toolkit/sm2/sm2_der.h"

namespace toolkit {
namespace {

using corvane::ErrorCode;
using corvane::Fail;

struct Identifiers {
  const OidArcs& signedData;
  const OidArcs& data;
  std::span<const int> digest;
  const OidArcs& signatureAlgorithm;
};

void AddOid(der::Writer& writer, std::span<const int> arcs) {
  std::vector<std::uint64_t> wide;
  for (const int arc : arcs) {
    if (arc < 0) Fail(ErrorCode::kEncodeFailed, "DER encoding failed");
    wide.push_back(static_cast<std::uint64_t>(arc));
  }
  writer.AddOid(wide);
}

// SEQUENCE { OID, NULL }
void AddAlgorithm(der::Writer& writer, std::span<const int> arcs) {
  writer.Open(der::kTagSequence);
  AddOid(writer, arcs);
  writer.AddNull();
  writer.Close();
}

template <typename Write>
Bytes Encoded(Write write) {
  der::Writer writer;
  write(writer);
  if (!writer.complete()) Fail(ErrorCode::kEncodeFailed, "DER encoding failed");
  return writer.Take();
}

constexpr std::uint8_t kExplicitZero = 0xA0;

// The SignedData written once into a buffer of its exact size: the small
// parts are encoded on their own, the content goes straight to its place.
Bytes Build(bool detached, ByteView data, PCCERT_CONTEXT signer, const Identifiers& ids, ByteView signatureValue) {
  try {
    const CERT_INFO* info = signer->pCertInfo;
    const ByteView serial(info->SerialNumber.pbData, info->SerialNumber.cbData);
    const Bytes serialBigEndian(serial.rbegin(), serial.rend());
    const ByteView issuer(info->Issuer.pbData, info->Issuer.cbData);
    const ByteView certificate(signer->pbCertEncoded, signer->cbCertEncoded);

    const Bytes signedDataOid = Encoded([&](der::Writer& w) { AddOid(w, ids.signedData.arcs); });
    const Bytes dataOid = Encoded([&](der::Writer& w) { AddOid(w, ids.data.arcs); });
    const Bytes version = Encoded([](der::Writer& w) { w.AddInteger(1); });
    const Bytes digestAlgorithms = Encoded([&](der::Writer& w) {
      w.Open(der::kTagSet);
      AddAlgorithm(w, ids.digest);
      w.Close();
    });
    const Bytes certificates = Encoded([&](der::Writer& w) {
      w.Open(kExplicitZero);
      w.AddRaw(certificate);
      w.Close();
    });
    const Bytes signerInfos = Encoded([&](der::Writer& w) {
      w.Open(der::kTagSet);
      w.Open(der::kTagSequence);
      w.AddInteger(1);
      w.Open(der::kTagSequence);  // issuerAndSerialNumber
      w.AddRaw(issuer);
      w.Add(der::kTagInteger, serialBigEndian);
      w.Close();
      AddAlgorithm(w, ids.digest);
      AddAlgorithm(w, ids.signatureAlgorithm.arcs);
      w.Add(der::kTagOctetString, signatureValue);
      w.Close();
      w.Close();
    });

    // contentInfo: SEQUENCE { data OID, [0] EXPLICIT OCTET STRING } (no [0] when detached)
    using der::Writer;
    const std::size_t content = detached ? 0 : data.size();
    const std::size_t octetsSize = Writer::HeaderSize(content) + content;
    const std::size_t explicitSize = detached ? 0 : Writer::HeaderSize(octetsSize) + octetsSize;
    const std::size_t contentInfoContents = dataOid.size() + explicitSize;
    const std::size_t bodySize = version.size() + digestAlgorithms.size() + Writer::HeaderSize(contentInfoContents) +
                                 contentInfoContents + certificates.size() + signerInfos.size();
    const std::size_t explicitBodyContents = Writer::HeaderSize(bodySize) + bodySize;
    const std::size_t outerContents = signedDataOid.size() + Writer::HeaderSize(explicitBodyContents) +
                                      explicitBodyContents;
    if (outerContents > INT_MAX) Fail(ErrorCode::kEncodeFailed, "DER encoding failed");

    Writer out;
    out.Reserve(Writer::HeaderSize(outerContents) + outerContents);
    out.AddHeader(der::kTagSequence, outerContents);
    out.AddRaw(signedDataOid);
    out.AddHeader(kExplicitZero, explicitBodyContents);
    out.AddHeader(der::kTagSequence, bodySize);
    out.AddRaw(version);
    out.AddRaw(digestAlgorithms);
    out.AddHeader(der::kTagSequence, contentInfoContents);
    out.AddRaw(dataOid);
    if (!detached) {
      out.AddHeader(kExplicitZero, octetsSize);
      out.AddHeader(der::kTagOctetString, content);
      out.AddRaw(data);
    }
    out.AddRaw(certificates);
    out.AddRaw(signerInfos);
    if (!out.complete()) Fail(ErrorCode::kEncodeFailed, "DER encoding failed");
    return out.Take();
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
