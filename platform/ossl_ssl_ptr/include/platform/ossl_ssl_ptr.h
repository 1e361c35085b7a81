// Owning pointers for libssl objects (kept apart so that code using only
// libcrypto does not pull in libssl).
#pragma once

#include <memory>

#include <openssl/ssl.h>

#include "platform/ossl_ptr.h"

namespace ossl {

using SslCtxPtr = std::unique_ptr<SSL_CTX, Deleter<SSL_CTX_free>>;
using SslPtr = std::unique_ptr<SSL, Deleter<SSL_free>>;

}  // namespace ossl
