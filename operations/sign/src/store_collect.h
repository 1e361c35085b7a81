// Collecting store certificates into the certificate list: the filters of a
// listing and the pass over one store of the current user. A "MY" store
// (any case) gives only certificates with key-provider information.
//   subjects: any of them occurs in the subject text (none: no filter);
//   issuers:  any of them occurs in the issuer text, and then the serial
//             filter occurs in the serial text;
//   keyType:  0 any, else the dwKeySpec the certificate's key must have.
// CollectStoreCertificates appends the matching certificates and sets
// `count` to how many it appended; it returns kSuccess, or kStoreNotOpened
// when the store cannot be opened (a name the store rules refuse included).
#pragma once

#include <string>
#include <vector>

#include "corvane/error_codes.h"

namespace signops {

struct ListFilters {
  std::vector<std::u16string> subjects;
  std::vector<std::u16string> issuers;
  std::u16string serial;
  int keyType = 0;
};

corvane::ErrorCode CollectStoreCertificates(const std::u16string& storeName, const ListFilters& filters, int& count);

}  // namespace signops
