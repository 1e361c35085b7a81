// Every error code the service answers in "errorCode", named once. The
// values are those pages see on the wire; the names say what failed. A
// failure carries one of these (failure.h); the answer carries only its
// decimal value. Codes a peer hands back unchanged (a token library's
// result, a CryptoAPI error, a called extension's result) are not listed.
#pragma once

namespace corvane {

enum class ErrorCode : int {
  kSuccess = 0,

  // An enrollment step failed in the enrollment library: the answer is the
  // library's last-error text, or this code when it holds none.
  kEnrollmentStepFailed = -1,

  // Input and memory.
  kNoMemory = -20000,             // no memory (also: a log path beyond 255 characters)
  kMissingInput = -20001,         // a required parameter or input is missing or empty
  kBase64Decode = -20002,         // the text is not Base64
  kBase64Encode = -20003,         // Base64 encoding failed
  kCertificateNotSuitable = -20005,  // not exactly one matching certificate, or one without/with the needed key

  // Signed messages and envelopes through CryptoAPI.
  kDetachedDataMissing = -20006,  // a detached signature verified without its data
  kNotFormPacket = -20006,        // opened content that is not a form packet
  kMessageUndecodable = -20007,   // the package is not a message CryptoAPI recognises
  kNoSignerCertificate = -20009,  // the message yields no signer certificate
  kBadSignature = -20010,         // invalid certificate or data signature; content where none was asked for
  kOutsideValidity = -20011,      // a certificate in the chain is outside its validity
  kRevoked = -20012,              // a certificate in the chain is revoked
  kChainNotBuilt = -20013,        // the certificate chain cannot be built
  kNoPrivateKey = -20015,         // no private key for the certificate
  kItemUndecodable = -20016,      // a certificate's name or time cannot be decoded
  kChainSignatureInvalid = -20017,  // a signature in the chain is not valid
  kPersonalStoreNotOpened = -20018,  // the "MY" store cannot be opened
  kPrivateKeyNotAcquired = -20019,   // the certificate's private key cannot be acquired
  kMessageSignFailed = -20020,       // signing the message failed
  kMessageVerifyFailed = -20021,     // verifying the message failed
  kEnvelopeNotMade = -20022,         // making the envelope failed
  kEnvelopeNotOpened = -20023,       // opening the envelope failed
  kCertificateNotUnique = -20026,    // no listed certificate, or more than one, matches
  kPropertyUnreadable = -20027,      // a certificate property cannot be read
  kPublicKeyNotImported = -20028,    // the public key cannot be imported
  kHashNotCreated = -20029,          // the hash object cannot be created
  kHashNotFed = -20030,              // the hash object cannot be fed (or set)
  kCspSignFailed = -20031,           // the key's provider refused to sign
  kRsaSignatureMismatch = -20032,    // the RSA signature does not verify
  kBadAlgorithm = -20033,            // the algorithm identifier is not supported
  kCertificateContextFailed = -20035,  // a certificate context cannot be created
  kUndecodable = -20037,               // DER that cannot be decoded (package, key parameters)
  kNotSignedData = -20038,             // the package is not signed data
  kContentNotData = -20039,            // the content type is not data
  kNotRsaEncryption = -20040,          // the RSA signature algorithm is not rsaEncryption
  kHashSizeUnreadable = -20041,        // the hash size cannot be read
  kHashValueNotSet = -20042,           // the hash value cannot be set
  kHashSizeMismatch = -20043,          // the given hash has the wrong size
  kSm2PackageNotSupported = -20044,    // an SM2 package where only RSA is supported
  kCancelledByUser = -20051,           // the user cancelled the PIN dialog
  kWaitedTooLong = -20052,             // the PIN dialog timed out
  kNoKeyProviderProperty = -20053,     // the certificate has no key-provider property
  kEncodeFailed = -20054,              // a DER encoding step failed
  kCopyFailed = -20055,                // copying a result failed
  kFormTooLarge = -20056,              // the form total exceeds its limit
  kSystemVersionUnreadable = -20058,   // the system version cannot be read
  kFileAccessDenied = -20060,          // a file cannot be opened because access is denied
  kPartialChain = -20061,              // the chain is incomplete

  // Operations of the certificate list and the signing context.
  kListNotCreated = -20080,            // the certificate list cannot be created
  kNotWideConvertible = -20081,        // a text cannot be converted to wide characters
  kSigningCertificateNotOpened = -20082,  // the listed certificate cannot be opened for signing
  kKeyTypeUnreadable = -20083,         // the certificate's key type cannot be read
  kBadSwitchValue = -20084,            // a switch or grade value outside its choices
  kArgumentRefused = -20084,           // an argument the extension engine will not prepare
  kStoreNameMissing = -20085,          // the listed certificate has no store name
  kSm2SignatureMismatch = -20086,      // the SM2 signature of the data does not verify
  kSm2CertificateSignatureMismatch = -20087,  // the SM2 signature of a certificate does not verify
  kPackageTypeUnknown = -20088,        // the package's signer key type cannot be determined

  // Files.
  kFileNotOpened = -20089,             // the file cannot be opened
  kFileStatusUnreadable = -20090,      // the file's status cannot be read
  kFileEmpty = -20091,                 // the file is empty or its size cannot be determined
  kFilePathLength = -20092,            // a file path that is empty or too long
  kFileNotSaved = -20093,              // a file cannot be saved in the cache folder

  // Token signing.
  kTokenPinRefused = -20201,           // the token refused the PIN
  kEnrollmentAborted = -20201,         // an SKF enrollment operation left by an unforeseen failure
  kNotSm2Certificate = -20202,         // the selected certificate is not an SM2 certificate
  kTokenCertificateNotExported = -20203,  // the signing certificate cannot be exported from the token
  kTokenDigestInitFailed = -20204,     // the token's digest failed at initialisation
  kTokenDigestUpdateFailed = -20205,   // the token's digest failed at an update
  kTokenDigestFinalFailed = -20206,    // the token's digest failed at the end
  kTokenSignFailed = -20207,           // the token's SM2 signature failed
  kSm2RawSignatureMismatch = -20208,   // a raw SM2 signature matches neither digest form
  kNotSm2WithSm3Certificate = -20209,  // the recipient certificate is not SM2 with SM3
  kSm4EncryptFailed = -20210,          // SM4 encryption failed
  kUnknownDigestName = -20211,         // a digest name outside the table
  kFileReadFailed = -20212,            // reading the file failed
  kModuleNotLoaded = -20215,           // the firm's module (or the PKCS#11 module) is not loaded
  kModuleFunctionMissing = -20216,     // the module lacks the function's name
  kNoTokenSlot = -20220,               // the module reports no slot with a token
  kSeveralTokenSlots = -20221,         // the module reports more than one slot with a token

  // The answer of a request that runs no operation.
  kNotAvailable = -20999,              // unknown path, refused origin, an exception no operation expected

  // Certificate stores.
  kStoreNotOpened = -8301,             // a named certificate store cannot be opened

  // The extension engine's own codes (inside its result text).
  kExtensionBadType = -30001,          // a type name not in the table, or in/out mismatch
  kExtensionBadValue = -30002,         // a command value cannot be read as text
  kExtensionLibraryNotLoaded = -30003, // the library cannot be loaded
  kExtensionFunctionMissing = -30004,  // the function is not exported by the library
  kExtensionCallFailed = -30005,       // an exception escaped the called function
  kExtensionBadJson = -30006,          // the command is not valid JSON
  kExtensionNoLibrary = -30008,        // DllPath is empty
};

// The decimal value as it goes into "errorCode".
constexpr int CodeValue(ErrorCode code) { return static_cast<int>(code); }

}  // namespace corvane
