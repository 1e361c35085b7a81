// GM/T 0010 enveloped data for the holder of a recipient certificate: the
// content encrypted with a fresh SM4 key (CBC with a fresh IV, or ECB), the
// key SM2-encrypted to the certificate's public key, as
//   ContentInfo { envelopedData 1.2.156.10197.6.1.4.2.3, [0] EnvelopedData {
//     0, SET { RecipientInfo { 0, issuerAndSerialNumber, { SM2 1.2.156.10197.1.301.1,
//     NULL }, OCTET STRING encryptedKey } }, { data, { SM4 1.2.156.10197.1.104,
//     OCTET STRING IV | NULL }, [0] { OCTET STRING encrypted content } } } }.
// The encrypted key is the raw SM2 ciphertext C1 || C3 || C2 (113 bytes) or,
// with the key-form switch on, its DER SEQUENCE { x, y, hash, cipher }
// with minimal INTEGERs.
//   MakeSm2Envelope: kNotSm2WithSm3Certificate for a recipient that is not a
//     certificate signed with SM2-with-SM3 (1.2.156.10197.1.501) holding an
//     SM2 point (malformed bytes included); kSm4EncryptFailed when the
//     content key cannot be drawn or the content not encrypted;
//     kEncodeFailed.
#pragma once

#include "toolkit/bytes.h"

namespace tokenops {

// The key-form switch ("/PelSKFEnvelopeP7symmDer"): process-wide, 0 at start.
extern int g_envelopeKeyAsDer;

toolkit::Bytes MakeSm2Envelope(bool cbc, toolkit::ByteView content, toolkit::ByteView recipient);

}  // namespace tokenops
