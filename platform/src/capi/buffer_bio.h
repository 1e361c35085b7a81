// A BIO that writes into a caller's buffer of fixed size, so that message
// content goes straight to its final place: a write past the end fails and
// writes nothing. Written() tells how many bytes it holds.
#pragma once

#include <openssl/bio.h>

#include <cstddef>

#include "platform/ossl_ptr.h"

namespace capi::internal {

ossl::BioPtr NewBufferBio(unsigned char* buffer, size_t capacity);
size_t BufferBioWritten(BIO* bio);
// Points the BIO at another buffer, nothing written yet; false when it is no
// buffer BIO.
bool SetBufferBio(BIO* bio, unsigned char* buffer, size_t capacity);

}  // namespace capi::internal
