// Object identifiers of the PKCS#7 builders and parsers, as arcs for the DER
// writer and as dotted text (the digests are in toolkit/digest_table.h),
// and the reading of identifiers through the DER cursor.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "platform/der_cursor.h"
#include "toolkit/digest_table.h"

namespace toolkit {

struct OidArcs {
  std::span<const int> arcs;
  std::string_view text;
};

extern const OidArcs kOidRsaData;         // 1.2.840.113549.1.7.1
extern const OidArcs kOidRsaSignedData;   // 1.2.840.113549.1.7.2
extern const OidArcs kOidRsaEncryption;   // 1.2.840.113549.1.1.1
extern const OidArcs kOidSm2Data;         // 1.2.156.10197.6.1.4.2.1
extern const OidArcs kOidSm2SignedData;   // 1.2.156.10197.6.1.4.2.2
extern const OidArcs kOidSm2Sign;         // 1.2.156.10197.1.301.1
extern const OidArcs kOidSm2Curve;        // 1.2.156.10197.1.301
extern const OidArcs kOidMessageDigest;   // 1.2.840.113549.1.9.4

// The RSA digests (those of the table with an OpenSSL digest); null when the
// text or the arcs name none of them.
const DigestAlgorithm* RsaDigestByText(std::string_view text);
const DigestAlgorithm* RsaDigestByArcs(std::span<const int> arcs);
// SM3's entry of the table.
const DigestAlgorithm& Sm3Algorithm();

bool SameOid(std::span<const int> arcs, const OidArcs& oid);
bool SameOid(std::span<const int> arcs, const DigestAlgorithm& digest);
// The first `count` arcs equal those of oid (oid has at least `count`).
bool OidStartsWith(std::span<const int> arcs, const OidArcs& oid, std::size_t count);

// The arcs of an OBJECT IDENTIFIER element (2 to 50 arcs, each below 2^31);
// false when it is not one.
bool ReadOidArcs(const der::Element& element, std::vector<int>& arcs);
// The OID of an AlgorithmIdentifier SEQUENCE { OID, parameters OPTIONAL }
// (read by BER): absent parameters and NULL ones are read alike.
bool AlgorithmOid(const der::Element& algorithm, std::vector<int>& arcs);

}  // namespace toolkit
