// The ENVELOPEDKEYBLOB that SKF_ImportECCKeyPair takes, filled from an SM2
// enveloped key: version 1, the symmetric algorithm of its identifier
// (SM1 ECB 0x101, SM4 ECB 0x401, any other 0x201), 256 bits, the encrypted
// private key right-aligned in its 64-byte field (longer keys through the
// long-key tag, their length and address after the blob's cipher room), the
// public key and the SM2 cipher of the symmetric key with their coordinates
// right-aligned. nullopt when the public key is not 0x04 X Y of 32 bytes
// each, or the private key or the cipher does not fit. The long form points
// into key.encryptedPrivateKey, which must outlive the import call.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "bytes.h"
#include "sm2_structures.h"

namespace keyhold {

uint32_t symmetricAlgorithmOf(const std::vector<int>& arcs);
std::optional<Bytes> envelopedKeyBlob(const Sm2EnvelopedKey& key);
// Writes every coordinate also into the first 32 bytes of its field, for
// tokens that read them left-aligned.
void alsoLeftAligned(Bytes& blob);

}  // namespace keyhold
