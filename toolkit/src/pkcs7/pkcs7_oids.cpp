// The object identifier table of the PKCS#7 code.
#include "pkcs7/pkcs7_oids.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace toolkit {
namespace {

constexpr int kData[] = {1, 2, 840, 113549, 1, 7, 1};
constexpr int kSignedData[] = {1, 2, 840, 113549, 1, 7, 2};
constexpr int kRsa[] = {1, 2, 840, 113549, 1, 1, 1};
constexpr int kSm2DataArcs[] = {1, 2, 156, 10197, 6, 1, 4, 2, 1};
constexpr int kSm2SignedDataArcs[] = {1, 2, 156, 10197, 6, 1, 4, 2, 2};
constexpr int kSm2SignArcs[] = {1, 2, 156, 10197, 1, 301, 1};
constexpr int kSm2CurveArcs[] = {1, 2, 156, 10197, 1, 301};
constexpr int kMessageDigestArcs[] = {1, 2, 840, 113549, 1, 9, 4};
constexpr std::size_t kMaxArcs = 50;

}  // namespace

const OidArcs kOidRsaData{kData, "1.2.840.113549.1.7.1"};
const OidArcs kOidRsaSignedData{kSignedData, "1.2.840.113549.1.7.2"};
const OidArcs kOidRsaEncryption{kRsa, "1.2.840.113549.1.1.1"};
const OidArcs kOidSm2Data{kSm2DataArcs, "1.2.156.10197.6.1.4.2.1"};
const OidArcs kOidSm2SignedData{kSm2SignedDataArcs, "1.2.156.10197.6.1.4.2.2"};
const OidArcs kOidSm2Sign{kSm2SignArcs, "1.2.156.10197.1.301.1"};
const OidArcs kOidSm2Curve{kSm2CurveArcs, "1.2.156.10197.1.301"};
const OidArcs kOidMessageDigest{kMessageDigestArcs, "1.2.840.113549.1.9.4"};

const DigestAlgorithm* RsaDigestByText(std::string_view text) {
  const DigestAlgorithm* digest = DigestByOid(text);
  return digest != nullptr && digest->openssl != nullptr ? digest : nullptr;
}

const DigestAlgorithm* RsaDigestByArcs(std::span<const int> arcs) {
  const DigestAlgorithm* digest = DigestByArcs(arcs);
  return digest != nullptr && digest->openssl != nullptr ? digest : nullptr;
}

const DigestAlgorithm& Sm3Algorithm() { return *DigestByName("SM3"); }

bool SameOid(std::span<const int> arcs, const OidArcs& oid) { return std::ranges::equal(arcs, oid.arcs); }

bool SameOid(std::span<const int> arcs, const DigestAlgorithm& digest) {
  return std::ranges::equal(arcs, digest.arcs);
}

bool OidStartsWith(std::span<const int> arcs, const OidArcs& oid, std::size_t count) {
  if (arcs.size() < count || oid.arcs.size() < count) return false;
  return std::ranges::equal(arcs.first(count), oid.arcs.first(count));
}

bool ReadOidArcs(const der::Element& element, std::vector<int>& arcs) {
  std::vector<std::uint64_t> wide;
  if (element.tag != der::kTagOid || !der::DecodeOid(element.contents, wide)) return false;
  if (wide.size() < 2 || wide.size() > kMaxArcs) return false;
  arcs.clear();
  for (const std::uint64_t arc : wide) {
    if (arc > INT_MAX) return false;
    arcs.push_back(static_cast<int>(arc));
  }
  return true;
}

bool AlgorithmOid(const der::Element& algorithm, std::vector<int>& arcs) {
  std::vector<der::Element> parts;
  if (algorithm.tag != der::kTagSequence || !der::Children(algorithm, parts, der::Rules::kBer) || parts.empty() ||
      parts.size() > 2) {
    return false;
  }
  return ReadOidArcs(parts[0], arcs);
}

}  // namespace toolkit
