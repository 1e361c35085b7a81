// The process-wide SKF entry-point table: one vendor SKF library at a time,
// its entry points looked up by name into 81 slots (70 required names, one
// slot never filled, then 10 optional names), and one forwarder per SKF
// function the token operations call. A forwarder answers
// kSkfFunctionMissing without calling when no library is loaded or its slot
// is empty. No lock: the service serves one request at a time.
#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "toolkit/skf_types.h"

namespace toolkit {

inline constexpr skf::ULONG kSkfFunctionMissing = 0x0E000007;
inline constexpr std::size_t kSkfRequiredSlots = 71;  // the unfilled slot included
inline constexpr std::size_t kSkfOptionalSlots = 10;
inline constexpr std::size_t kSkfSlotCount = kSkfRequiredSlots + kSkfOptionalSlots;  // 81
inline constexpr std::size_t kSkfDisconnectSlot = 4;
inline constexpr std::size_t kSkfUnfilledSlot = 17;

// Names of the slots in order; nullptr for the slot that is never filled.
// The disconnect slot falls back to "SKF_DisconnectDev".
extern const std::array<const char*, kSkfSlotCount> kSkfSlotNames;

// Loads the library at `path` (see toolkit/trusted_library.h for which paths are
// taken). 1 when a library is loaded (also when one already was: `path` is
// then not looked at), 0 when it cannot be loaded or lacks a required name.
int LoadSkfLibrary(const char* path);
// Frees the loaded library, if any, and zeroes the whole table.
void FreeSkfLibrary();
int IsSkfLibraryLoaded();
// The address in `slot` (nullptr when empty or out of range).
void* SkfSlot(std::size_t slot);
// Path of the library the token signing operations loaded (empty at start);
// they compare each request's path with it and reload when it differs.
std::u16string& SkfLoadedLibraryPath();

skf::ULONG SkfEnumDev(skf::BOOL present, skf::LPSTR nameList, skf::ULONG* size);
skf::ULONG SkfConnectDev(skf::LPSTR name, skf::DEVHANDLE* device);
skf::ULONG SkfDisconnectDev(skf::DEVHANDLE device);
skf::ULONG SkfVerifyPIN(skf::HAPPLICATION application, skf::ULONG pinType, skf::LPSTR pin,
                        skf::ULONG* retryCount);
skf::ULONG SkfEnumApplication(skf::DEVHANDLE device, skf::LPSTR nameList, skf::ULONG* size);
skf::ULONG SkfOpenApplication(skf::DEVHANDLE device, skf::LPSTR name, skf::HAPPLICATION* application);
skf::ULONG SkfCloseApplication(skf::HAPPLICATION application);
skf::ULONG SkfEnumFiles(skf::HAPPLICATION application, skf::LPSTR fileList, skf::ULONG* size);
skf::ULONG SkfGetFileInfo(skf::HAPPLICATION application, skf::LPSTR fileName, skf::FILEATTRIBUTE* info);
skf::ULONG SkfReadFile(skf::HAPPLICATION application, skf::LPSTR fileName, skf::ULONG offset,
                       skf::ULONG size, skf::BYTE* data, skf::ULONG* length);
skf::ULONG SkfEnumContainer(skf::HAPPLICATION application, skf::LPSTR nameList, skf::ULONG* size);
skf::ULONG SkfOpenContainer(skf::HAPPLICATION application, skf::LPSTR name, skf::HCONTAINER* container);
skf::ULONG SkfCloseContainer(skf::HCONTAINER container);
skf::ULONG SkfExportCertificate(skf::HCONTAINER container, skf::BOOL signFlag, skf::BYTE* cert,
                                skf::ULONG* length);
skf::ULONG SkfECCSignData(skf::HCONTAINER container, skf::BYTE* data, skf::ULONG length,
                          skf::ECCSIGNATUREBLOB* signature);
skf::ULONG SkfExportPublicKey(skf::HCONTAINER container, skf::BOOL signFlag, skf::BYTE* blob,
                              skf::ULONG* length);
skf::ULONG SkfDigestInit(skf::DEVHANDLE device, skf::ULONG algorithm, skf::ECCPUBLICKEYBLOB* publicKey,
                         skf::BYTE* id, skf::ULONG idLength, skf::HANDLE* hash);
skf::ULONG SkfDigest(skf::HANDLE hash, skf::BYTE* data, skf::ULONG length, skf::BYTE* digest,
                     skf::ULONG* digestLength);
skf::ULONG SkfDigestUpdate(skf::HANDLE hash, skf::BYTE* data, skf::ULONG length);
skf::ULONG SkfDigestFinal(skf::HANDLE hash, skf::BYTE* digest, skf::ULONG* length);
skf::ULONG SkfCloseHandle(skf::HANDLE handle);

}  // namespace toolkit
