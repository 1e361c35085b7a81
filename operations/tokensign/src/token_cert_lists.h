// The token certificate lists: a walk over every device, application and
// container that the named library sees, recording each signing and
// encryption certificate twice, its texts in the shared certificate list
// (toolkit::CertStoreList, store name "没有存储区", usage "signature" or
// "encryption") and its token location with its DER in toolkit::ContainList.
// Both lists hold one entry per certificate at the same position, the
// "CertIndex" of later requests.
//   ReloadTokenCertLists: binds the library (token_library.h), re-creates
//     both lists empty and walks. Fails with the binding's codes,
//     kListNotCreated, the token's code for an unreadable device list
//     (SAR_DEVICE_REMOVED for an empty one) or for a failing last disconnect.
//     Devices, applications and containers that cannot be opened or read
//     are skipped.
//   TokenCertListJson: the JSON array of the first `count` certificates.
//   ReleaseTokenCertLists: destroys both lists unless list keeping is on.
#pragma once

#include <cstdint>
#include <string>

namespace tokenops {

void ReloadTokenCertLists(const std::string& utf8LibraryPath);
std::string TokenCertListJson(std::int64_t count);
void ReleaseTokenCertLists();

}  // namespace tokenops
