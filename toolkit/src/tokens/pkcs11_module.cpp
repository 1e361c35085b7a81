#include "toolkit/pkcs11_module.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "platform/module.h"
#include "toolkit/pkcs11_aux.h"
#include "toolkit/trusted_library.h"

namespace toolkit {
namespace {

// The version 2.20 list: the version, then the standard's 68 functions.
static_assert(sizeof(CK_FUNCTION_LIST) == sizeof(void*) * (1 + 68));

// Modules once loaded stay loaded for the life of the process, one entry per
// resolved library, so repeated requests for a module do not pile up.
platform::Module* KeepModule(std::unique_ptr<platform::Module> module) {
  static std::mutex mutex;
  static auto* kept = new std::map<void*, std::unique_ptr<platform::Module>>;
  std::lock_guard<std::mutex> lock(mutex);
  auto [it, inserted] = kept->try_emplace(module->native_handle(), nullptr);
  if (inserted) it->second = std::move(module);
  return it->second.get();
}

// Fills `list` with the 68 functions of version 2.20, each looked up by name.
void AssembleByName(const platform::Module& module, CK_FUNCTION_LIST& list) {
  std::memset(&list, 0, sizeof list);
  list.version.major = 2;
  list.version.minor = 20;
#define CK_BY_NAME(name) list.name = module.Function<CK_##name>(#name)
  CK_BY_NAME(C_Initialize);
  CK_BY_NAME(C_Finalize);
  CK_BY_NAME(C_GetInfo);
  CK_BY_NAME(C_GetFunctionList);
  CK_BY_NAME(C_GetSlotList);
  CK_BY_NAME(C_GetSlotInfo);
  CK_BY_NAME(C_GetTokenInfo);
  CK_BY_NAME(C_GetMechanismList);
  CK_BY_NAME(C_GetMechanismInfo);
  CK_BY_NAME(C_InitToken);
  CK_BY_NAME(C_InitPIN);
  CK_BY_NAME(C_SetPIN);
  CK_BY_NAME(C_OpenSession);
  CK_BY_NAME(C_CloseSession);
  CK_BY_NAME(C_CloseAllSessions);
  CK_BY_NAME(C_GetSessionInfo);
  CK_BY_NAME(C_GetOperationState);
  CK_BY_NAME(C_SetOperationState);
  CK_BY_NAME(C_Login);
  CK_BY_NAME(C_Logout);
  CK_BY_NAME(C_CreateObject);
  CK_BY_NAME(C_CopyObject);
  CK_BY_NAME(C_DestroyObject);
  CK_BY_NAME(C_GetObjectSize);
  CK_BY_NAME(C_GetAttributeValue);
  CK_BY_NAME(C_SetAttributeValue);
  CK_BY_NAME(C_FindObjectsInit);
  CK_BY_NAME(C_FindObjects);
  CK_BY_NAME(C_FindObjectsFinal);
  CK_BY_NAME(C_EncryptInit);
  CK_BY_NAME(C_Encrypt);
  CK_BY_NAME(C_EncryptUpdate);
  CK_BY_NAME(C_EncryptFinal);
  CK_BY_NAME(C_DecryptInit);
  CK_BY_NAME(C_Decrypt);
  CK_BY_NAME(C_DecryptUpdate);
  CK_BY_NAME(C_DecryptFinal);
  CK_BY_NAME(C_DigestInit);
  CK_BY_NAME(C_Digest);
  CK_BY_NAME(C_DigestUpdate);
  CK_BY_NAME(C_DigestKey);
  CK_BY_NAME(C_DigestFinal);
  CK_BY_NAME(C_SignInit);
  CK_BY_NAME(C_Sign);
  CK_BY_NAME(C_SignUpdate);
  CK_BY_NAME(C_SignFinal);
  CK_BY_NAME(C_SignRecoverInit);
  CK_BY_NAME(C_SignRecover);
  CK_BY_NAME(C_VerifyInit);
  CK_BY_NAME(C_Verify);
  CK_BY_NAME(C_VerifyUpdate);
  CK_BY_NAME(C_VerifyFinal);
  CK_BY_NAME(C_VerifyRecoverInit);
  CK_BY_NAME(C_VerifyRecover);
  CK_BY_NAME(C_DigestEncryptUpdate);
  CK_BY_NAME(C_DecryptDigestUpdate);
  CK_BY_NAME(C_SignEncryptUpdate);
  CK_BY_NAME(C_DecryptVerifyUpdate);
  CK_BY_NAME(C_GenerateKey);
  CK_BY_NAME(C_GenerateKeyPair);
  CK_BY_NAME(C_WrapKey);
  CK_BY_NAME(C_UnwrapKey);
  CK_BY_NAME(C_DeriveKey);
  CK_BY_NAME(C_SeedRandom);
  CK_BY_NAME(C_GenerateRandom);
  CK_BY_NAME(C_GetFunctionStatus);
  CK_BY_NAME(C_CancelFunction);
  CK_BY_NAME(C_WaitForSlotEvent);
#undef CK_BY_NAME
}

}  // namespace

Pkcs11Module::Pkcs11Module(const std::string& path) { Load(path); }

bool Pkcs11Module::Load(const std::string& path) {
  if (module_) return true;
  std::memset(path_, 0, sizeof path_);
  list_ = nullptr;
  getter_ = nullptr;
  if (path.size() > kMaxPathLength) return false;
  auto loaded = LoadTrustedLibrary(path, {{"C_GetFunctionList"}});
  if (!loaded) return false;
  platform::Module* module = KeepModule(std::move(loaded));
  getter_ = module->Function<CK_C_GetFunctionList>("C_GetFunctionList");
  CK_FUNCTION_LIST_PTR handedOut = nullptr;
  if (getter_ && getter_(&handedOut) == CKR_OK && handedOut) {
    list_ = handedOut;
  } else {
    AssembleByName(*module, ownList_);
    list_ = &ownList_;
  }
  module_ = module;
  std::memcpy(path_, path.data(), path.size());
  return true;
}

#define PKCS11_GUARD(name)                                        \
  if (!module_ || !list_ || !list_->name) return CKR_FUNCTION_NOT_SUPPORTED

CK_RV Pkcs11Module::Initialize(CK_VOID_PTR initArgs) {
  PKCS11_GUARD(C_Initialize);
  return list_->C_Initialize(initArgs);
}

CK_RV Pkcs11Module::Finalize(CK_VOID_PTR reserved) {
  PKCS11_GUARD(C_Finalize);
  return list_->C_Finalize(reserved);
}

CK_RV Pkcs11Module::GetSlotList(CK_BBOOL tokenPresent, CK_SLOT_ID_PTR slots, CK_ULONG_PTR count) {
  PKCS11_GUARD(C_GetSlotList);
  return list_->C_GetSlotList(tokenPresent, slots, count);
}

CK_RV Pkcs11Module::GetTokenInfo(CK_SLOT_ID slot, CK_TOKEN_INFO_PTR info) {
  PKCS11_GUARD(C_GetTokenInfo);
  return list_->C_GetTokenInfo(slot, info);
}

CK_RV Pkcs11Module::InitToken(CK_SLOT_ID slot, CK_UTF8CHAR_PTR soPin, CK_ULONG soPinLength, CK_UTF8CHAR_PTR label) {
  PKCS11_GUARD(C_InitToken);
  return list_->C_InitToken(slot, soPin, soPinLength, label);
}

CK_RV Pkcs11Module::CallAuxFunction(CK_SLOT_ID slot, void* block) {
  if (!module_) return CKR_FUNCTION_NOT_SUPPORTED;
  auto getAux = module_->Function<Pkcs11GetAuxFunctionList>("E_GetAuxFunctionList");
  if (!getAux) return CKR_FUNCTION_NOT_SUPPORTED;
  Pkcs11AuxFunctionList* aux = nullptr;
  CK_RV rv = getAux(&aux);
  if (rv != CKR_OK) return rv;
  if (!aux || !aux->initToken) return CKR_FUNCTION_NOT_SUPPORTED;
  return aux->initToken(slot, block);
}

}  // namespace toolkit
