#include "toolkit/digest_table.h"

#include <algorithm>

namespace toolkit {
namespace {

constexpr int kMd5Arcs[] = {1, 2, 840, 113549, 2, 5};
constexpr int kSha1Arcs[] = {1, 3, 14, 3, 2, 26};
constexpr int kSha256Arcs[] = {2, 16, 840, 1, 101, 3, 4, 2, 1};
constexpr int kSha384Arcs[] = {2, 16, 840, 1, 101, 3, 4, 2, 2};
constexpr int kSha512Arcs[] = {2, 16, 840, 1, 101, 3, 4, 2, 3};
constexpr int kSm3Arcs[] = {1, 2, 156, 10197, 1, 401};

const DigestAlgorithm kDigests[] = {
    {"MD5", "1.2.840.113549.2.5", kMd5Arcs, 16, CALG_MD5, EVP_md5},
    {"SHA1", "1.3.14.3.2.26", kSha1Arcs, 20, CALG_SHA1, EVP_sha1},
    {"SHA256", "2.16.840.1.101.3.4.2.1", kSha256Arcs, 32, CALG_SHA_256, EVP_sha256},
    {"SHA384", "2.16.840.1.101.3.4.2.2", kSha384Arcs, 48, CALG_SHA_384, EVP_sha384},
    {"SHA512", "2.16.840.1.101.3.4.2.3", kSha512Arcs, 64, CALG_SHA_512, EVP_sha512},
    {"SM3", "1.2.156.10197.1.401", kSm3Arcs, 32, CALG_CFCA_SM3, nullptr},
};

template <typename Match>
const DigestAlgorithm* Find(Match match) {
  for (const DigestAlgorithm& entry : kDigests) {
    if (match(entry)) return &entry;
  }
  return nullptr;
}

}  // namespace

std::span<const DigestAlgorithm> DigestAlgorithms() { return kDigests; }

const DigestAlgorithm* DigestByName(std::string_view name) {
  return Find([&](const DigestAlgorithm& e) { return e.name == name; });
}

const DigestAlgorithm* DigestByOid(std::string_view oid) {
  return Find([&](const DigestAlgorithm& e) { return e.oid == oid; });
}

const DigestAlgorithm* DigestByArcs(std::span<const int> arcs) {
  return Find([&](const DigestAlgorithm& e) { return std::ranges::equal(e.arcs, arcs); });
}

std::string_view DigestNameOf(std::string_view nameOrOid) {
  const DigestAlgorithm* entry = DigestByOid(nameOrOid);
  return entry != nullptr ? entry->name : nameOrOid;
}

}  // namespace toolkit
