// The digests the system names, as the tests check them against OpenSSL: the
// page name, the dotted object identifier, the name `openssl dgst` takes and
// the size in bytes. kDigestCases holds MD5, SHA1, SHA256, SHA384, SHA512 and
// SM3, in this order; kRsaDigests is the first five, those RSA keys sign
// with and CryptoAPI hashes.
#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace testsupport {

struct DigestCase {
  std::string name, oid, openssl;
  std::size_t size;
};

inline const DigestCase kDigestCases[] = {
    {"MD5", "1.2.840.113549.2.5", "md5", 16},
    {"SHA1", "1.3.14.3.2.26", "sha1", 20},
    {"SHA256", "2.16.840.1.101.3.4.2.1", "sha256", 32},
    {"SHA384", "2.16.840.1.101.3.4.2.2", "sha384", 48},
    {"SHA512", "2.16.840.1.101.3.4.2.3", "sha512", 64},
    {"SM3", "1.2.156.10197.1.401", "sm3", 32},
};

inline const std::span<const DigestCase> kRsaDigests(kDigestCases, 5);

}  // namespace testsupport
