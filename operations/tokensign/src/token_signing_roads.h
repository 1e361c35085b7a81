// The roads by which a request signs with the SM2 signing key of a token
// container (device, application and container chosen by the selection).
// Each road opens its own connection, application and container and closes
// them, in reverse order, on every path; the digest handle is closed too.
// No PIN or handle outlives the call. The raw signature is r || s, 32 bytes
// each, big-endian.
//
//   ReadSignCertFromToken  the signing certificate's DER (no PIN).
//   SignDataOnToken   road A: PIN after the application opens, the token
//                     hashes SM3 with the Z value of the exported public key
//                     (one call, or update and final), signs.
//   SignFileOnToken   road B: PIN, public key, SM3 with Z of the file in
//                     software (never held whole; `goOn` asked between the
//                     steps), signed on the token.
//   SignHashOnToken   road C: PIN, the 32 bytes given are signed unchanged.
//   SignWithCertificate  road D: PIN after the container opens, the signing
//                     certificate exported, its key hashed in with Z on the
//                     token, signed.
// Failures carry the token library's code where it refused a step; road C
// answers a refused PIN with kTokenPinRefused; road D answers its export,
// digest and signature steps with kTokenCertificateNotExported,
// kTokenDigestInitFailed / UpdateFailed / FinalFailed, kTokenSignFailed;
// road B passes the file digest's codes (kFileNotOpened, kFileReadFailed).
// A token answering a digest other than 32 bytes fails the final step, and
// a certificate over 1 MiB the export.
#pragma once

#include <optional>
#include <string>

#include "corvane/error_codes.h"
#include "corvane/go_on.h"

#include "token_selection.h"
#include "toolkit/bytes.h"

namespace tokenops {

// `exportFailure` replaces the token's code of a failed export when given.
toolkit::Bytes ReadSignCertFromToken(const TokenLocation& location,
                                     std::optional<corvane::ErrorCode> exportFailure = std::nullopt);
toolkit::Bytes SignDataOnToken(const TokenLocation& location, bool oneShot, const std::string& pin,
                               const std::string& text);
toolkit::Bytes SignFileOnToken(const TokenLocation& location, const std::string& pin, const std::string& ansiPath,
                               corvane::GoOnCheck& goOn);
toolkit::Bytes SignHashOnToken(const TokenLocation& location, const std::string& pin, toolkit::ByteView hash);

struct CertifiedSignature {
  toolkit::Bytes certificate;
  toolkit::Bytes signature;
};
CertifiedSignature SignWithCertificate(const TokenLocation& location, const std::string& pin,
                                       const std::string& text);

}  // namespace tokenops
