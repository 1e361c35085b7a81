#include "decoded_cert_cache.h"

#include <cstring>
#include <list>
#include <mutex>
#include <unordered_map>

#include "der_reader.h"
#include "platform/hex_text.h"
#include "platform/last_error.h"
#include "platform/win_errors.h"

namespace capi::internal {
namespace {

struct Cache {
  std::mutex lock;
  std::list<std::shared_ptr<const CertData>> order;  // most recently used first
  std::unordered_map<std::string, std::list<std::shared_ptr<const CertData>>::iterator> bySha1;
  size_t bytes = 0;

  void Drop(std::list<std::shared_ptr<const CertData>>::iterator it) {
    bytes -= (*it)->der.size();
    bySha1.erase(platform::HexText((*it)->sha1, platform::HexCase::kUpper));
    order.erase(it);
  }
};

Cache& TheCache() {
  static auto* cache = new Cache;
  return *cache;
}

bool SameBytes(const CertData& data, std::string_view der) {
  return data.der.size() == der.size() && std::memcmp(data.der.data(), der.data(), der.size()) == 0;
}

}  // namespace

std::shared_ptr<const CertData> DecodeStoreCertificate(const std::string& sha1Hex, std::string_view der) {
  Cache& cache = TheCache();
  {
    std::lock_guard<std::mutex> guard(cache.lock);
    auto found = cache.bySha1.find(sha1Hex);
    if (found != cache.bySha1.end() && SameBytes(**found->second, der)) {
      cache.order.splice(cache.order.begin(), cache.order, found->second);
      return cache.order.front();
    }
  }
  auto decoded = DecodeCertificate(reinterpret_cast<const BYTE*>(der.data()), der.size());
  if (!decoded) return nullptr;
  if (decoded->der.size() != der.size() ||
      platform::HexText(decoded->sha1, platform::HexCase::kUpper) != sha1Hex) {
    SetLastError(CRYPT_E_ASN1_CORRUPT);
    return nullptr;
  }
  std::lock_guard<std::mutex> guard(cache.lock);
  auto found = cache.bySha1.find(sha1Hex);
  if (found != cache.bySha1.end()) cache.Drop(found->second);
  if (decoded->der.size() > kMaxCachedCertificateBytes) return decoded;
  cache.order.push_front(decoded);
  cache.bySha1[sha1Hex] = cache.order.begin();
  cache.bytes += decoded->der.size();
  while (cache.order.size() > kMaxCachedCertificates || cache.bytes > kMaxCachedCertificateBytes) {
    cache.Drop(std::prev(cache.order.end()));
  }
  return decoded;
}

std::shared_ptr<const CertData> DecodeKeptCertificate(const BYTE* der, size_t length) {
  if (der == nullptr || length == 0) return DecodeCertificate(der, length);
  der::Reader outer(der, length);
  der::Tlv cert;
  if (!outer.NextIf(der::kTagSequence, cert)) return DecodeCertificate(der, length);
  const std::string_view span(reinterpret_cast<const char*>(cert.start), cert.total());
  return DecodeStoreCertificate(platform::HexText(Sha1(cert.start, cert.total()), platform::HexCase::kUpper), span);
}

}  // namespace capi::internal
