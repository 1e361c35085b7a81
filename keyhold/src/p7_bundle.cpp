#include "p7_bundle.h"

#include <algorithm>

#include "platform/der_cursor.h"

namespace keyhold {
namespace {

// 1.2.840.113549.1.7.2
const Bytes kSignedData = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02};

// The members of a constructed element, read by BER.
bool Members(const der::Element& parent, std::vector<der::Element>& out) {
  return der::Children(parent, out, der::Rules::kBer);
}

}  // namespace

std::vector<Bytes> splitP7Certificates(const uint8_t* der, size_t length) {
  std::vector<Bytes> certificates;
  if (!der) return certificates;
  der::Cursor cursor({der, length}, der::Rules::kBer);
  der::Element contentInfo;
  if (!cursor.ReadElement(der::kTagSequence, contentInfo) || !cursor.empty()) return certificates;
  std::vector<der::Element> parts;
  if (!Members(contentInfo, parts) || parts.size() != 2 || parts[0].tag != der::kTagOid ||
      !std::ranges::equal(parts[0].contents, kSignedData) || parts[1].tag != 0xA0) {
    return certificates;
  }
  std::vector<der::Element> signedData;
  if (!Members(parts[1], signedData) || signedData.size() != 1 || signedData[0].tag != der::kTagSequence) {
    return certificates;
  }
  std::vector<der::Element> fields;
  if (!Members(signedData[0], fields) || fields.size() < 4 || fields[3].tag != 0xA0) return certificates;
  std::vector<der::Element> set;
  if (!Members(fields[3], set)) return certificates;
  // Certificates are DER even in a BER bundle: each is taken as it stands.
  for (const der::Element& element : set) {
    if (!element.contents.empty()) certificates.emplace_back(element.whole.begin(), element.whole.end());
  }
  return certificates;
}

CertificateChain orderCertificateChain(const std::vector<CertContextPtr>& certificates) {
  CertificateChain chain;
  size_t n = certificates.size();
  std::vector<std::u16string> subjects(n);
  std::vector<std::u16string> issuers(n);
  for (size_t i = 0; i < n; ++i) {
    subjects[i] = certSubjectText(certificates[i].get());
    issuers[i] = certIssuerText(certificates[i].get());
  }
  std::vector<size_t> issuing;  // certificates that issued another one
  size_t endEntity = n;
  size_t root = n;
  for (size_t j = 0; j < n; ++j) {
    if (subjects[j] == issuers[j]) {
      root = j;
      continue;
    }
    bool issuedAny = false;
    for (size_t i = 0; i < n; ++i) {
      if (i != j && issuers[i] == subjects[j]) issuedAny = true;
    }
    if (issuedAny) {
      issuing.push_back(j);
    } else {
      endEntity = j;
    }
  }
  if (root < n) chain.root = certificates[root].get();
  if (endEntity == n) return chain;
  chain.endEntity = certificates[endEntity].get();
  // Walk up from the end entity through the certificates that issue others.
  std::vector<size_t> walk;
  size_t current = endEntity;
  while (walk.size() < issuing.size()) {
    auto next = std::find_if(issuing.begin(), issuing.end(), [&](size_t k) {
      return subjects[k] == issuers[current] &&
             std::find(walk.begin(), walk.end(), k) == walk.end();
    });
    if (next == issuing.end()) break;
    walk.push_back(*next);
    current = *next;
  }
  for (auto it = walk.rbegin(); it != walk.rend(); ++it) {
    chain.intermediates.push_back(certificates[*it].get());
  }
  return chain;
}

}  // namespace keyhold
