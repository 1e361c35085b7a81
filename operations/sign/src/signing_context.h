// Opening a listed certificate for signing, and hash signing with its key.
//   OpenListedCertificate: the certificate at context.listIndex of the last
//     listing, found again in its own store (opened for the current user,
//     with a provider handle chosen by context.digestOid: the AES provider
//     for SHA-2, else the Enhanced provider). Fails with kBadSwitchValue for
//     a position the listing did not give (negative, past the count or past
//     the items the list holds, or no list), kBadAlgorithm /
//     kSystemVersionUnreadable for SHA-2 on a system without it / whose
//     version cannot be read, kPrivateKeyNotAcquired when the provider must
//     and cannot be created, kPersonalStoreNotOpened when the store cannot
//     be opened, kCertificateNotSuitable when the certificate is no longer
//     in it.
//   SignHashWithCapi: hashes the data with the digest of the OID text in the
//     key's own container (named by the certificate's key-provider property)
//     and signs it; the signature comes back big-endian (PKCS#1 order).
//     kNoKeyProviderProperty, kPropertyUnreadable, kPrivateKeyNotAcquired
//     (container not acquired), kHashNotCreated / kHashNotFed,
//     kCancelledByUser (PIN dialog cancelled), kWaitedTooLong,
//     kCspSignFailed (other refusals), kBadAlgorithm /
//     kSystemVersionUnreadable as above.
//   SignFileHashWithCapi: the same key and hash object, the hash value set to
//     the file's digest (read in steps, never whole, `goOn` asked between
//     them): kUnknownDigestName when
//     the OID maps to no digest of a file, kFileNotOpened / kFileReadFailed,
//     kHashNotFed (value not set).
//   SignGivenHashWithCapi: the same, with the value a page computed (standard
//     Base64): kBase64Decode, kHashSizeUnreadable, kHashSizeMismatch (the
//     value's length is not the digest's), kHashValueNotSet.
// All throw corvane::Failure with these codes (corvane/error_codes.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/go_on.h"
#include "toolkit/signing_cert_context.h"

namespace signops {

void OpenListedCertificate(toolkit::SigningCertContext& context);
std::vector<std::uint8_t> SignHashWithCapi(PCCERT_CONTEXT cert, const std::string& digestOid, std::string_view data);
std::vector<std::uint8_t> SignFileHashWithCapi(PCCERT_CONTEXT cert, const std::string& digestOid,
                                               const std::string& ansiPath, corvane::GoOnCheck& goOn);
std::vector<std::uint8_t> SignGivenHashWithCapi(PCCERT_CONTEXT cert, const std::string& digestOid,
                                                std::string_view digestBase64);

// True for the dotted OID of SHA-256, SHA-384 or SHA-512.
bool IsSha2Oid(std::string_view oid);

}  // namespace signops
