// The one table of the digests the system names: MD5, SHA1, SHA256, SHA384,
// SHA512 and SM3, each with its page name (exact, case-sensitive), its
// object identifier (dotted text and arcs), its size, its CryptoAPI
// algorithm and its OpenSSL digest (none for SM3, which is our own).
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include <openssl/evp.h>

#include "platform/capi/capi.h"

namespace toolkit {

struct DigestAlgorithm {
  std::string_view name;
  std::string_view oid;
  std::span<const int> arcs;
  std::size_t size;
  ALG_ID capiAlgorithm;
  const EVP_MD* (*openssl)();  // null for SM3
};

// The entries, SM3 last.
std::span<const DigestAlgorithm> DigestAlgorithms();

// Lookups; null when nothing matches.
const DigestAlgorithm* DigestByName(std::string_view name);
const DigestAlgorithm* DigestByOid(std::string_view oid);
const DigestAlgorithm* DigestByArcs(std::span<const int> arcs);

// The page name of a digest given by name or by object identifier: the
// identifier of a known digest becomes its name, anything else stays as given.
std::string_view DigestNameOf(std::string_view nameOrOid);

}  // namespace toolkit
