// The digest a PKCS#7 SignerInfo names (RSA digests by OID text, SM3), for
// checking the message digest of signed attributes.
#pragma once

#include <optional>
#include <string_view>

#include "toolkit/bytes.h"

namespace toolkit {

// Digest of the data under the OID text; nothing for an unknown OID.
std::optional<Bytes> Pkcs7Digest(std::string_view oid, ByteView data);

}  // namespace toolkit
