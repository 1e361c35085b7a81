#include "toolkit/skf_function_table.h"

#include <memory>

#include "toolkit/trusted_library.h"

namespace toolkit {

const std::array<const char*, kSkfSlotCount> kSkfSlotNames = {
    "SKF_WaitForDevEvent", "SKF_CancelWaitForDevEvent", "SKF_EnumDev", "SKF_ConnectDev",
    "SKF_DisConnectDev", "SKF_GetDevState", "SKF_SetLabel", "SKF_GetDevInfo", "SKF_LockDev",
    "SKF_UnlockDev", "SKF_Transmit", "SKF_ChangeDevAuthKey", "SKF_DevAuth", "SKF_ChangePIN",
    "SKF_GetPINInfo", "SKF_VerifyPIN", "SKF_UnblockPIN", nullptr, "SKF_CreateApplication",
    "SKF_EnumApplication", "SKF_DeleteApplication", "SKF_OpenApplication", "SKF_CloseApplication",
    "SKF_CreateFile", "SKF_DeleteFile", "SKF_EnumFiles", "SKF_GetFileInfo", "SKF_ReadFile",
    "SKF_WriteFile", "SKF_CreateContainer", "SKF_DeleteContainer", "SKF_EnumContainer",
    "SKF_OpenContainer", "SKF_CloseContainer", "SKF_GetContainerType", "SKF_ImportCertificate",
    "SKF_ExportCertificate", "SKF_GenRandom", "SKF_GenRSAKeyPair", "SKF_ImportRSAKeyPair",
    "SKF_RSASignData", "SKF_RSAVerify", "SKF_RSAExportSessionKey", "SKF_GenECCKeyPair",
    "SKF_ImportECCKeyPair", "SKF_ECCSignData", "SKF_ECCVerify", "SKF_ECCExportSessionKey",
    "SKF_ExtECCEncrypt", "SKF_GenerateAgreementDataWithECC", "SKF_GenerateKeyWithECC",
    "SKF_GenerateAgreementDataAndKeyWithECC", "SKF_ExportPublicKey", "SKF_ImportSessionKey",
    "SKF_EncryptInit", "SKF_Encrypt", "SKF_EncryptUpdate", "SKF_EncryptFinal", "SKF_DecryptInit",
    "SKF_Decrypt", "SKF_DecryptUpdate", "SKF_DecryptFinal", "SKF_DigestInit", "SKF_Digest",
    "SKF_DigestUpdate", "SKF_DigestFinal", "SKF_MacInit", "SKF_Mac", "SKF_MacUpdate", "SKF_MacFinal",
    "SKF_CloseHandle",
    // optional
    "SKF_GenExtRSAKey", "SKF_ExtRSAPubKeyOperation", "SKF_ExtRSAPriKeyOperation", "SKF_GenExtECCKey",
    "SKF_ExtECCDecrypt", "SKF_ExtECCSign", "SKF_ExtECCVerify", "SKF_SetSymmKey", "SKF_RSADecrypt",
    "SKF_ECCDecrypt"};

namespace {

struct SkfFunctionTable {
  std::unique_ptr<platform::Module> module;
  std::array<void*, kSkfSlotCount> slots{};
};

SkfFunctionTable& Table() {
  static SkfFunctionTable table;
  return table;
}

std::size_t SlotOf(const char* name) {
  for (std::size_t i = 0; i < kSkfSlotCount; ++i)
    if (kSkfSlotNames[i] && std::string_view(kSkfSlotNames[i]) == name) return i;
  return kSkfSlotCount;
}

// Calls the function in `slot`, or answers kSkfFunctionMissing.
template <typename Fn, typename... Args>
skf::ULONG Forward(std::size_t slot, Args... args) {
  void* address = SkfSlot(slot);
  if (!address) return kSkfFunctionMissing;
  return reinterpret_cast<Fn>(address)(args...);
}

#define SKF_SLOT(name) SlotOf("SKF_" #name)

// The required slots' names, as a library trusted for being installed by
// root must export them before it is loaded.
const EntryPoints& RequiredEntryPoints() {
  static const EntryPoints required = [] {
    EntryPoints names;
    for (std::size_t i = 0; i < kSkfRequiredSlots; ++i) {
      if (!kSkfSlotNames[i]) continue;
      names.push_back({kSkfSlotNames[i]});
      if (i == kSkfDisconnectSlot) names.back().push_back("SKF_DisconnectDev");
    }
    return names;
  }();
  return required;
}

}  // namespace

int LoadSkfLibrary(const char* path) {
  SkfFunctionTable& table = Table();
  if (table.module) return 1;
  table.slots.fill(nullptr);
  if (!path) return 0;
  auto module = LoadTrustedLibrary(path, RequiredEntryPoints());
  if (!module) return 0;
  std::array<void*, kSkfSlotCount> slots{};
  for (std::size_t i = 0; i < kSkfRequiredSlots; ++i) {
    if (!kSkfSlotNames[i]) continue;
    slots[i] = module->Symbol(kSkfSlotNames[i]);
    if (!slots[i] && i == kSkfDisconnectSlot) slots[i] = module->Symbol("SKF_DisconnectDev");
    if (!slots[i]) return 0;  // the module is freed on the way out, the table stays zero
  }
  for (std::size_t i = kSkfRequiredSlots; i < kSkfSlotCount; ++i) slots[i] = module->Symbol(kSkfSlotNames[i]);
  table.slots = slots;
  table.module = std::move(module);
  return 1;
}

void FreeSkfLibrary() {
  SkfFunctionTable& table = Table();
  table.slots.fill(nullptr);
  table.module.reset();
}

int IsSkfLibraryLoaded() { return Table().module ? 1 : 0; }

void* SkfSlot(std::size_t slot) {
  const SkfFunctionTable& table = Table();
  return table.module && slot < kSkfSlotCount ? table.slots[slot] : nullptr;
}

std::u16string& SkfLoadedLibraryPath() {
  static std::u16string path;
  return path;
}

skf::ULONG SkfEnumDev(skf::BOOL present, skf::LPSTR nameList, skf::ULONG* size) {
  return Forward<skf::PFN_SKF_EnumDev>(SKF_SLOT(EnumDev), present, nameList, size);
}
skf::ULONG SkfConnectDev(skf::LPSTR name, skf::DEVHANDLE* device) {
  return Forward<skf::PFN_SKF_ConnectDev>(SKF_SLOT(ConnectDev), name, device);
}
skf::ULONG SkfDisconnectDev(skf::DEVHANDLE device) {
  return Forward<skf::PFN_SKF_DisConnectDev>(kSkfDisconnectSlot, device);
}
skf::ULONG SkfVerifyPIN(skf::HAPPLICATION application, skf::ULONG pinType, skf::LPSTR pin, skf::ULONG* retryCount) {
  return Forward<skf::PFN_SKF_VerifyPIN>(SKF_SLOT(VerifyPIN), application, pinType, pin, retryCount);
}
skf::ULONG SkfEnumApplication(skf::DEVHANDLE device, skf::LPSTR nameList, skf::ULONG* size) {
  return Forward<skf::PFN_SKF_EnumApplication>(SKF_SLOT(EnumApplication), device, nameList, size);
}
skf::ULONG SkfOpenApplication(skf::DEVHANDLE device, skf::LPSTR name, skf::HAPPLICATION* application) {
  return Forward<skf::PFN_SKF_OpenApplication>(SKF_SLOT(OpenApplication), device, name, application);
}
skf::ULONG SkfCloseApplication(skf::HAPPLICATION application) {
  return Forward<skf::PFN_SKF_CloseApplication>(SKF_SLOT(CloseApplication), application);
}
skf::ULONG SkfEnumFiles(skf::HAPPLICATION application, skf::LPSTR fileList, skf::ULONG* size) {
  return Forward<skf::PFN_SKF_EnumFiles>(SKF_SLOT(EnumFiles), application, fileList, size);
}
skf::ULONG SkfGetFileInfo(skf::HAPPLICATION application, skf::LPSTR fileName, skf::FILEATTRIBUTE* info) {
  return Forward<skf::PFN_SKF_GetFileInfo>(SKF_SLOT(GetFileInfo), application, fileName, info);
}
skf::ULONG SkfReadFile(skf::HAPPLICATION application, skf::LPSTR fileName, skf::ULONG offset, skf::ULONG size,
                       skf::BYTE* data, skf::ULONG* length) {
  return Forward<skf::PFN_SKF_ReadFile>(SKF_SLOT(ReadFile), application, fileName, offset, size, data, length);
}
skf::ULONG SkfEnumContainer(skf::HAPPLICATION application, skf::LPSTR nameList, skf::ULONG* size) {
  return Forward<skf::PFN_SKF_EnumContainer>(SKF_SLOT(EnumContainer), application, nameList, size);
}
skf::ULONG SkfOpenContainer(skf::HAPPLICATION application, skf::LPSTR name, skf::HCONTAINER* container) {
  return Forward<skf::PFN_SKF_OpenContainer>(SKF_SLOT(OpenContainer), application, name, container);
}
skf::ULONG SkfCloseContainer(skf::HCONTAINER container) {
  return Forward<skf::PFN_SKF_CloseContainer>(SKF_SLOT(CloseContainer), container);
}
skf::ULONG SkfExportCertificate(skf::HCONTAINER container, skf::BOOL signFlag, skf::BYTE* cert, skf::ULONG* length) {
  return Forward<skf::PFN_SKF_ExportCertificate>(SKF_SLOT(ExportCertificate), container, signFlag, cert, length);
}
skf::ULONG SkfECCSignData(skf::HCONTAINER container, skf::BYTE* data, skf::ULONG length,
                          skf::ECCSIGNATUREBLOB* signature) {
  return Forward<skf::PFN_SKF_ECCSignData>(SKF_SLOT(ECCSignData), container, data, length, signature);
}
skf::ULONG SkfExportPublicKey(skf::HCONTAINER container, skf::BOOL signFlag, skf::BYTE* blob, skf::ULONG* length) {
  return Forward<skf::PFN_SKF_ExportPublicKey>(SKF_SLOT(ExportPublicKey), container, signFlag, blob, length);
}
skf::ULONG SkfDigestInit(skf::DEVHANDLE device, skf::ULONG algorithm, skf::ECCPUBLICKEYBLOB* publicKey, skf::BYTE* id,
                         skf::ULONG idLength, skf::HANDLE* hash) {
  return Forward<skf::PFN_SKF_DigestInit>(SKF_SLOT(DigestInit), device, algorithm, publicKey, id, idLength, hash);
}
skf::ULONG SkfDigest(skf::HANDLE hash, skf::BYTE* data, skf::ULONG length, skf::BYTE* digest, skf::ULONG* digestLength) {
  return Forward<skf::PFN_SKF_Digest>(SKF_SLOT(Digest), hash, data, length, digest, digestLength);
}
skf::ULONG SkfDigestUpdate(skf::HANDLE hash, skf::BYTE* data, skf::ULONG length) {
  return Forward<skf::PFN_SKF_DigestUpdate>(SKF_SLOT(DigestUpdate), hash, data, length);
}
skf::ULONG SkfDigestFinal(skf::HANDLE hash, skf::BYTE* digest, skf::ULONG* length) {
  return Forward<skf::PFN_SKF_DigestFinal>(SKF_SLOT(DigestFinal), hash, digest, length);
}
skf::ULONG SkfCloseHandle(skf::HANDLE handle) {
  return Forward<skf::PFN_SKF_CloseHandle>(SKF_SLOT(CloseHandle), handle);
}

}  // namespace toolkit
