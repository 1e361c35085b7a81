// GM/T 0016-2012 (SKF) declarations shared by the SKF entry-point table of the
// toolkit and by our software token: integer types, the packed structures
// that cross the library boundary, the SAR_* result codes, the SGD_*
// algorithm identifiers and the function types of every SKF entry point.
// Header-only and free of other project headers so that a vendor library
// (softtoken) can include it without linking anything of ours.
// Integers are little-endian; big numbers are big-endian and right-aligned in
// their 64-byte fields. Every structure is packed (1-byte alignment).
#pragma once

#include <cstddef>
#include <cstdint>

namespace skf {

using BYTE = std::uint8_t;
using CHAR = char;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using UINT = std::uint32_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using FLAGS = std::uint32_t;
using BOOL = std::int32_t;
using LPSTR = char*;
using HANDLE = void*;
using DEVHANDLE = HANDLE;
using HAPPLICATION = HANDLE;
using HCONTAINER = HANDLE;

inline constexpr ULONG MAX_RSA_MODULUS_LEN = 256;
inline constexpr ULONG MAX_RSA_EXPONENT_LEN = 4;
inline constexpr ULONG ECC_MAX_XCOORDINATE_BITS_LEN = 512;
inline constexpr ULONG ECC_MAX_YCOORDINATE_BITS_LEN = 512;
inline constexpr ULONG ECC_MAX_MODULUS_BITS_LEN = 512;
inline constexpr ULONG MAX_IV_LEN = 32;
inline constexpr std::size_t kEccFieldBytes = ECC_MAX_XCOORDINATE_BITS_LEN / 8;  // 64

#pragma pack(push, 1)

struct VERSION {
  BYTE major;
  BYTE minor;
};

struct DEVINFO {
  VERSION Version;
  CHAR Manufacturer[64];
  CHAR Issuer[64];
  CHAR Label[32];
  CHAR SerialNumber[32];
  VERSION HWVersion;
  VERSION FirmwareVersion;
  ULONG AlgSymCap;
  ULONG AlgAsymCap;
  ULONG AlgHashCap;
  ULONG DevAuthAlgId;
  ULONG TotalSpace;
  ULONG FreeSpace;
  ULONG MaxECCBufferSize;
  ULONG MaxBufferSize;
  BYTE Reserved[64];
};

struct RSAPUBLICKEYBLOB {
  ULONG AlgID;
  ULONG BitLen;
  BYTE Modulus[MAX_RSA_MODULUS_LEN];
  BYTE PublicExponent[MAX_RSA_EXPONENT_LEN];
};

struct RSAPRIVATEKEYBLOB {
  ULONG AlgID;
  ULONG BitLen;
  BYTE Modulus[MAX_RSA_MODULUS_LEN];
  BYTE PublicExponent[MAX_RSA_EXPONENT_LEN];
  BYTE PrivateExponent[MAX_RSA_MODULUS_LEN];
  BYTE Prime1[MAX_RSA_MODULUS_LEN / 2];
  BYTE Prime2[MAX_RSA_MODULUS_LEN / 2];
  BYTE Prime1Exponent[MAX_RSA_MODULUS_LEN / 2];
  BYTE Prime2Exponent[MAX_RSA_MODULUS_LEN / 2];
  BYTE Coefficient[MAX_RSA_MODULUS_LEN / 2];
};

struct ECCPUBLICKEYBLOB {
  ULONG BitLen;
  BYTE XCoordinate[ECC_MAX_XCOORDINATE_BITS_LEN / 8];
  BYTE YCoordinate[ECC_MAX_YCOORDINATE_BITS_LEN / 8];
};

struct ECCPRIVATEKEYBLOB {
  ULONG BitLen;
  BYTE PrivateKey[ECC_MAX_MODULUS_BITS_LEN / 8];
};

// Variable length: Cipher holds CipherLen bytes (the caller allocates
// sizeof(ECCCIPHERBLOB) - 1 + CipherLen).
struct ECCCIPHERBLOB {
  BYTE XCoordinate[ECC_MAX_XCOORDINATE_BITS_LEN / 8];
  BYTE YCoordinate[ECC_MAX_XCOORDINATE_BITS_LEN / 8];
  BYTE HASH[32];
  ULONG CipherLen;
  BYTE Cipher[1];
};

struct ECCSIGNATUREBLOB {
  BYTE r[ECC_MAX_XCOORDINATE_BITS_LEN / 8];
  BYTE s[ECC_MAX_XCOORDINATE_BITS_LEN / 8];
};

struct BLOCKCIPHERPARAM {
  BYTE IV[MAX_IV_LEN];
  ULONG IVLen;
  ULONG PaddingType;
  ULONG FeedBitLen;
};

// Ends in a variable ECCCIPHERBLOB, like ECCCIPHERBLOB itself.
struct ENVELOPEDKEYBLOB {
  ULONG Version;
  ULONG ulSymmAlgID;
  ULONG ulBits;
  BYTE cbEncryptedPriKey[64];
  ECCPUBLICKEYBLOB PubKey;
  ECCCIPHERBLOB ECCCipherBlob;
};

struct FILEATTRIBUTE {
  CHAR FileName[32];
  ULONG FileSize;
  ULONG ReadRights;
  ULONG WriteRights;
};

#pragma pack(pop)

static_assert(sizeof(DEVINFO) == 294);
static_assert(offsetof(DEVINFO, Label) == 130 && offsetof(DEVINFO, SerialNumber) == 162);
static_assert(sizeof(ECCPUBLICKEYBLOB) == 132);
static_assert(sizeof(ECCSIGNATUREBLOB) == 128);
static_assert(offsetof(ECCCIPHERBLOB, CipherLen) == 160 && offsetof(ECCCIPHERBLOB, Cipher) == 164);
static_assert(offsetof(ENVELOPEDKEYBLOB, PubKey) == 76);
static_assert(offsetof(ENVELOPEDKEYBLOB, ECCCipherBlob) == 208);
static_assert(offsetof(FILEATTRIBUTE, FileSize) == 32 && sizeof(FILEATTRIBUTE) == 44);

// Room of the cipher in the 530-byte ENVELOPEDKEYBLOB that callers hand over.
inline constexpr std::size_t kEnvelopedKeyBlobSize = 530;
inline constexpr std::size_t kEnvelopedCipherRoom =
    kEnvelopedKeyBlobSize - offsetof(ENVELOPEDKEYBLOB, ECCCipherBlob) - offsetof(ECCCIPHERBLOB, Cipher);

// An encrypted private key longer than cbEncryptedPriKey travels outside the
// blob: the field starts with this tag (and its NUL), the key's byte length
// follows the blob's cipher room at offset 522 and the key's address (8 bytes
// on this platform) at 526, so the long form takes 534 bytes and leaves 150
// bytes of cipher room. The address is valid only during the import call.
inline constexpr char kEnvelopedLongKeyTag[] = "{3145D77E-6584-4F30-AFFB-DEF6F2F2EFE9}";
inline constexpr std::size_t kEnvelopedLongKeyLengthOffset = 522;
inline constexpr std::size_t kEnvelopedLongKeyAddressOffset = 526;
inline constexpr std::size_t kEnvelopedLongKeyBlobSize = kEnvelopedLongKeyAddressOffset + 8;
inline constexpr std::size_t kEnvelopedLongKeyCipherRoom =
    kEnvelopedLongKeyLengthOffset - offsetof(ENVELOPEDKEYBLOB, ECCCipherBlob) - offsetof(ECCCIPHERBLOB, Cipher);

// Result codes.
inline constexpr ULONG SAR_OK = 0x00000000;
inline constexpr ULONG SAR_FAIL = 0x0A000001;
inline constexpr ULONG SAR_UNKNOWNERR = 0x0A000002;
inline constexpr ULONG SAR_NOTSUPPORTYETERR = 0x0A000003;
inline constexpr ULONG SAR_FILEERR = 0x0A000004;
inline constexpr ULONG SAR_INVALIDHANDLEERR = 0x0A000005;
inline constexpr ULONG SAR_INVALIDPARAMERR = 0x0A000006;
inline constexpr ULONG SAR_READFILEERR = 0x0A000007;
inline constexpr ULONG SAR_WRITEFILEERR = 0x0A000008;
inline constexpr ULONG SAR_NAMELENERR = 0x0A000009;
inline constexpr ULONG SAR_KEYUSAGEERR = 0x0A00000A;
inline constexpr ULONG SAR_MODULUSLENERR = 0x0A00000B;
inline constexpr ULONG SAR_NOTINITIALIZEERR = 0x0A00000C;
inline constexpr ULONG SAR_OBJERR = 0x0A00000D;
inline constexpr ULONG SAR_MEMORYERR = 0x0A00000E;
inline constexpr ULONG SAR_TIMEOUTERR = 0x0A00000F;
inline constexpr ULONG SAR_INDATALENERR = 0x0A000010;
inline constexpr ULONG SAR_INDATAERR = 0x0A000011;
inline constexpr ULONG SAR_GENRANDERR = 0x0A000012;
inline constexpr ULONG SAR_HASHOBJERR = 0x0A000013;
inline constexpr ULONG SAR_HASHERR = 0x0A000014;
inline constexpr ULONG SAR_GENRSAKEYERR = 0x0A000015;
inline constexpr ULONG SAR_RSAMODULUSLENERR = 0x0A000016;
inline constexpr ULONG SAR_CSPIMPRTPUBKEYERR = 0x0A000017;
inline constexpr ULONG SAR_RSAENCERR = 0x0A000018;
inline constexpr ULONG SAR_RSADECERR = 0x0A000019;
inline constexpr ULONG SAR_HASHNOTEQUALERR = 0x0A00001A;
inline constexpr ULONG SAR_KEYNOTFOUNTERR = 0x0A00001B;
inline constexpr ULONG SAR_CERTNOTFOUNTERR = 0x0A00001C;
inline constexpr ULONG SAR_NOTEXPORTERR = 0x0A00001D;
inline constexpr ULONG SAR_DECRYPTPADERR = 0x0A00001E;
inline constexpr ULONG SAR_MACLENERR = 0x0A00001F;
inline constexpr ULONG SAR_BUFFER_TOO_SMALL = 0x0A000020;
inline constexpr ULONG SAR_KEYINFOTYPEERR = 0x0A000021;
inline constexpr ULONG SAR_NOT_EVENTERR = 0x0A000022;
inline constexpr ULONG SAR_DEVICE_REMOVED = 0x0A000023;
inline constexpr ULONG SAR_PIN_INCORRECT = 0x0A000024;
inline constexpr ULONG SAR_PIN_LOCKED = 0x0A000025;
inline constexpr ULONG SAR_PIN_INVALID = 0x0A000026;
inline constexpr ULONG SAR_PIN_LEN_RANGE = 0x0A000027;
inline constexpr ULONG SAR_USER_ALREADY_LOGGED_IN = 0x0A000028;
inline constexpr ULONG SAR_USER_PIN_NOT_INITIALIZED = 0x0A000029;
inline constexpr ULONG SAR_USER_TYPE_INVALID = 0x0A00002A;
inline constexpr ULONG SAR_APPLICATION_NAME_INVALID = 0x0A00002B;
inline constexpr ULONG SAR_APPLICATION_EXISTS = 0x0A00002C;
inline constexpr ULONG SAR_USER_NOT_LOGGED_IN = 0x0A00002D;
inline constexpr ULONG SAR_APPLICATION_NOT_EXISTS = 0x0A00002E;
inline constexpr ULONG SAR_FILE_ALREADY_EXIST = 0x0A00002F;
inline constexpr ULONG SAR_NO_ROOM = 0x0A000030;
inline constexpr ULONG SAR_FILE_NOT_EXIST = 0x0A000031;
inline constexpr ULONG SAR_REACH_MAX_CONTAINER_COUNT = 0x0A000032;

// Algorithm identifiers.
inline constexpr ULONG SGD_SM1_ECB = 0x00000101;
inline constexpr ULONG SGD_SM1_CBC = 0x00000102;
inline constexpr ULONG SGD_SM1_CFB = 0x00000104;
inline constexpr ULONG SGD_SM1_OFB = 0x00000108;
inline constexpr ULONG SGD_SM1_MAC = 0x00000110;
inline constexpr ULONG SGD_SSF33_ECB = 0x00000201;
inline constexpr ULONG SGD_SSF33_CBC = 0x00000202;
inline constexpr ULONG SGD_SMS4_ECB = 0x00000401;
inline constexpr ULONG SGD_SMS4_CBC = 0x00000402;
inline constexpr ULONG SGD_SMS4_CFB = 0x00000404;
inline constexpr ULONG SGD_SMS4_OFB = 0x00000408;
inline constexpr ULONG SGD_SMS4_MAC = 0x00000410;
inline constexpr ULONG SGD_RSA = 0x00010000;
inline constexpr ULONG SGD_SM2_1 = 0x00020100;
inline constexpr ULONG SGD_SM2_2 = 0x00020200;
inline constexpr ULONG SGD_SM2_3 = 0x00020400;
inline constexpr ULONG SGD_SM3 = 0x00000001;
inline constexpr ULONG SGD_SHA1 = 0x00000002;
inline constexpr ULONG SGD_SHA256 = 0x00000004;

// PIN types, access rights, device states, container types.
inline constexpr ULONG ADMIN_TYPE = 0;
inline constexpr ULONG USER_TYPE = 1;
inline constexpr ULONG SECURE_NEVER_ACCOUNT = 0x00000000;
inline constexpr ULONG SECURE_ADM_ACCOUNT = 0x00000001;
inline constexpr ULONG SECURE_USER_ACCOUNT = 0x00000010;
inline constexpr ULONG SECURE_ANYONE_ACCOUNT = 0x000000FF;
inline constexpr ULONG DEV_ABSENT_STATE = 0;
inline constexpr ULONG DEV_PRESENT_STATE = 1;
inline constexpr ULONG DEV_UNKNOW_STATE = 2;
inline constexpr ULONG CONTAINER_TYPE_EMPTY = 0;
inline constexpr ULONG CONTAINER_TYPE_RSA = 1;
inline constexpr ULONG CONTAINER_TYPE_ECC = 2;

// The 16-byte default user identity of GM/T 0009 for SM2 signatures.
inline constexpr char kDefaultSm2UserId[] = "1234567812345678";

// Function types of the entry points, in the argument order of the standard.
using PFN_SKF_WaitForDevEvent = ULONG (*)(LPSTR, ULONG*, ULONG*);
using PFN_SKF_CancelWaitForDevEvent = ULONG (*)();
using PFN_SKF_EnumDev = ULONG (*)(BOOL, LPSTR, ULONG*);
using PFN_SKF_ConnectDev = ULONG (*)(LPSTR, DEVHANDLE*);
using PFN_SKF_DisConnectDev = ULONG (*)(DEVHANDLE);
using PFN_SKF_DisconnectDev = PFN_SKF_DisConnectDev;
using PFN_SKF_GetDevState = ULONG (*)(LPSTR, ULONG*);
using PFN_SKF_SetLabel = ULONG (*)(DEVHANDLE, LPSTR);
using PFN_SKF_GetDevInfo = ULONG (*)(DEVHANDLE, DEVINFO*);
using PFN_SKF_LockDev = ULONG (*)(DEVHANDLE, ULONG);
using PFN_SKF_UnlockDev = ULONG (*)(DEVHANDLE);
using PFN_SKF_Transmit = ULONG (*)(DEVHANDLE, BYTE*, ULONG, BYTE*, ULONG*);
using PFN_SKF_ChangeDevAuthKey = ULONG (*)(DEVHANDLE, BYTE*, ULONG);
using PFN_SKF_DevAuth = ULONG (*)(DEVHANDLE, BYTE*, ULONG);
using PFN_SKF_ChangePIN = ULONG (*)(HAPPLICATION, ULONG, LPSTR, LPSTR, ULONG*);
using PFN_SKF_GetPINInfo = ULONG (*)(HAPPLICATION, ULONG, ULONG*, ULONG*, BOOL*);
using PFN_SKF_VerifyPIN = ULONG (*)(HAPPLICATION, ULONG, LPSTR, ULONG*);
using PFN_SKF_UnblockPIN = ULONG (*)(HAPPLICATION, LPSTR, LPSTR, ULONG*);
using PFN_SKF_ClearSecureState = ULONG (*)(HAPPLICATION);
using PFN_SKF_CreateApplication = ULONG (*)(DEVHANDLE, LPSTR, LPSTR, DWORD, LPSTR, DWORD, DWORD,
                                            HAPPLICATION*);
using PFN_SKF_EnumApplication = ULONG (*)(DEVHANDLE, LPSTR, ULONG*);
using PFN_SKF_DeleteApplication = ULONG (*)(DEVHANDLE, LPSTR);
using PFN_SKF_OpenApplication = ULONG (*)(DEVHANDLE, LPSTR, HAPPLICATION*);
using PFN_SKF_CloseApplication = ULONG (*)(HAPPLICATION);
using PFN_SKF_CreateFile = ULONG (*)(HAPPLICATION, LPSTR, ULONG, ULONG, ULONG);
using PFN_SKF_DeleteFile = ULONG (*)(HAPPLICATION, LPSTR);
using PFN_SKF_EnumFiles = ULONG (*)(HAPPLICATION, LPSTR, ULONG*);
using PFN_SKF_GetFileInfo = ULONG (*)(HAPPLICATION, LPSTR, FILEATTRIBUTE*);
using PFN_SKF_ReadFile = ULONG (*)(HAPPLICATION, LPSTR, ULONG, ULONG, BYTE*, ULONG*);
using PFN_SKF_WriteFile = ULONG (*)(HAPPLICATION, LPSTR, ULONG, BYTE*, ULONG);
using PFN_SKF_CreateContainer = ULONG (*)(HAPPLICATION, LPSTR, HCONTAINER*);
using PFN_SKF_DeleteContainer = ULONG (*)(HAPPLICATION, LPSTR);
using PFN_SKF_EnumContainer = ULONG (*)(HAPPLICATION, LPSTR, ULONG*);
using PFN_SKF_OpenContainer = ULONG (*)(HAPPLICATION, LPSTR, HCONTAINER*);
using PFN_SKF_CloseContainer = ULONG (*)(HCONTAINER);
using PFN_SKF_GetContainerType = ULONG (*)(HCONTAINER, ULONG*);
using PFN_SKF_ImportCertificate = ULONG (*)(HCONTAINER, BOOL, BYTE*, ULONG);
using PFN_SKF_ExportCertificate = ULONG (*)(HCONTAINER, BOOL, BYTE*, ULONG*);
using PFN_SKF_GenRandom = ULONG (*)(DEVHANDLE, BYTE*, ULONG);
using PFN_SKF_GenExtRSAKey = ULONG (*)(DEVHANDLE, ULONG, RSAPRIVATEKEYBLOB*);
using PFN_SKF_GenRSAKeyPair = ULONG (*)(HCONTAINER, ULONG, RSAPUBLICKEYBLOB*);
using PFN_SKF_ImportRSAKeyPair = ULONG (*)(HCONTAINER, ULONG, BYTE*, ULONG, BYTE*, ULONG);
using PFN_SKF_RSASignData = ULONG (*)(HCONTAINER, BYTE*, ULONG, BYTE*, ULONG*);
using PFN_SKF_RSAVerify = ULONG (*)(DEVHANDLE, RSAPUBLICKEYBLOB*, BYTE*, ULONG, BYTE*, ULONG);
using PFN_SKF_RSAExportSessionKey = ULONG (*)(HCONTAINER, ULONG, RSAPUBLICKEYBLOB*, BYTE*, ULONG*,
                                              HANDLE*);
using PFN_SKF_ExtRSAPubKeyOperation = ULONG (*)(DEVHANDLE, RSAPUBLICKEYBLOB*, BYTE*, ULONG, BYTE*,
                                                ULONG*);
using PFN_SKF_ExtRSAPriKeyOperation = ULONG (*)(DEVHANDLE, RSAPRIVATEKEYBLOB*, BYTE*, ULONG, BYTE*,
                                                ULONG*);
using PFN_SKF_GenECCKeyPair = ULONG (*)(HCONTAINER, ULONG, ECCPUBLICKEYBLOB*);
using PFN_SKF_ImportECCKeyPair = ULONG (*)(HCONTAINER, ENVELOPEDKEYBLOB*);
using PFN_SKF_ECCSignData = ULONG (*)(HCONTAINER, BYTE*, ULONG, ECCSIGNATUREBLOB*);
using PFN_SKF_ECCVerify = ULONG (*)(DEVHANDLE, ECCPUBLICKEYBLOB*, BYTE*, ULONG, ECCSIGNATUREBLOB*);
using PFN_SKF_ECCExportSessionKey = ULONG (*)(HCONTAINER, ULONG, ECCPUBLICKEYBLOB*, ECCCIPHERBLOB*,
                                              HANDLE*);
using PFN_SKF_ExtECCEncrypt = ULONG (*)(DEVHANDLE, ECCPUBLICKEYBLOB*, BYTE*, ULONG, ECCCIPHERBLOB*);
using PFN_SKF_ExtECCDecrypt = ULONG (*)(DEVHANDLE, ECCPRIVATEKEYBLOB*, ECCCIPHERBLOB*, BYTE*, ULONG*);
using PFN_SKF_ExtECCSign = ULONG (*)(DEVHANDLE, ECCPRIVATEKEYBLOB*, BYTE*, ULONG, ECCSIGNATUREBLOB*);
using PFN_SKF_ExtECCVerify = ULONG (*)(DEVHANDLE, ECCPUBLICKEYBLOB*, BYTE*, ULONG,
                                       ECCSIGNATUREBLOB*);
using PFN_SKF_GenExtECCKey = ULONG (*)(DEVHANDLE, ECCPRIVATEKEYBLOB*, ECCPUBLICKEYBLOB*);
using PFN_SKF_GenerateAgreementDataWithECC = ULONG (*)(HCONTAINER, ULONG, ECCPUBLICKEYBLOB*, BYTE*,
                                                       ULONG, HANDLE*);
using PFN_SKF_GenerateAgreementDataAndKeyWithECC = ULONG (*)(HANDLE, ULONG, ECCPUBLICKEYBLOB*,
                                                             ECCPUBLICKEYBLOB*, ECCPUBLICKEYBLOB*,
                                                             BYTE*, ULONG, BYTE*, ULONG, HANDLE*);
using PFN_SKF_GenerateKeyWithECC = ULONG (*)(HANDLE, ECCPUBLICKEYBLOB*, ECCPUBLICKEYBLOB*, BYTE*,
                                             ULONG, HANDLE*);
using PFN_SKF_ExportPublicKey = ULONG (*)(HCONTAINER, BOOL, BYTE*, ULONG*);
using PFN_SKF_ImportSessionKey = ULONG (*)(HCONTAINER, ULONG, BYTE*, ULONG, HANDLE*);
using PFN_SKF_SetSymmKey = ULONG (*)(DEVHANDLE, BYTE*, ULONG, HANDLE*);
using PFN_SKF_EncryptInit = ULONG (*)(HANDLE, BLOCKCIPHERPARAM);
using PFN_SKF_Encrypt = ULONG (*)(HANDLE, BYTE*, ULONG, BYTE*, ULONG*);
using PFN_SKF_EncryptUpdate = ULONG (*)(HANDLE, BYTE*, ULONG, BYTE*, ULONG*);
using PFN_SKF_EncryptFinal = ULONG (*)(HANDLE, BYTE*, ULONG*);
using PFN_SKF_DecryptInit = ULONG (*)(HANDLE, BLOCKCIPHERPARAM);
using PFN_SKF_Decrypt = ULONG (*)(HANDLE, BYTE*, ULONG, BYTE*, ULONG*);
using PFN_SKF_DecryptUpdate = ULONG (*)(HANDLE, BYTE*, ULONG, BYTE*, ULONG*);
using PFN_SKF_DecryptFinal = ULONG (*)(HANDLE, BYTE*, ULONG*);
using PFN_SKF_DigestInit = ULONG (*)(DEVHANDLE, ULONG, ECCPUBLICKEYBLOB*, BYTE*, ULONG, HANDLE*);
using PFN_SKF_Digest = ULONG (*)(HANDLE, BYTE*, ULONG, BYTE*, ULONG*);
using PFN_SKF_DigestUpdate = ULONG (*)(HANDLE, BYTE*, ULONG);
using PFN_SKF_DigestFinal = ULONG (*)(HANDLE, BYTE*, ULONG*);
using PFN_SKF_MacInit = ULONG (*)(HANDLE, BLOCKCIPHERPARAM*, HANDLE*);
using PFN_SKF_Mac = ULONG (*)(HANDLE, BYTE*, ULONG, BYTE*, ULONG*);
using PFN_SKF_MacUpdate = ULONG (*)(HANDLE, BYTE*, ULONG);
using PFN_SKF_MacFinal = ULONG (*)(HANDLE, BYTE*, ULONG*);
using PFN_SKF_CloseHandle = ULONG (*)(HANDLE);
using PFN_SKF_RSADecrypt = ULONG (*)(HCONTAINER, BYTE*, ULONG, BYTE*, ULONG*);
using PFN_SKF_ECCDecrypt = ULONG (*)(HCONTAINER, ECCCIPHERBLOB*, BYTE*, ULONG*);

}  // namespace skf
