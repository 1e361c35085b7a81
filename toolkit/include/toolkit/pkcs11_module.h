// Pkcs11Module: a vendor PKCS#11 module whose path a page sends, with its
// version 2.20 function list (the module's own from "C_GetFunctionList", or
// one assembled by name when the module hands out none) and guarded calls.
// Every call answers CKR_FUNCTION_NOT_SUPPORTED (0x54) when no module is held
// or the function is missing; the module's results pass through unchanged.
// The object never finalises or unloads the module: a loaded module stays
// in the process (the operation calls Finalize itself).
#pragma once

#include <string>

#include <p11-kit-1/p11-kit/pkcs11.h>

namespace platform {
class Module;
}

namespace toolkit {

class Pkcs11Module {
 public:
  // Zeroes the object and loads `path` (see toolkit/trusted_library.h for which
  // paths are taken).
  explicit Pkcs11Module(const std::string& path);
  Pkcs11Module(const Pkcs11Module&) = delete;
  Pkcs11Module& operator=(const Pkcs11Module&) = delete;

  // True when a module is held afterwards (also when one already was).
  bool Load(const std::string& path);
  bool IsLoaded() const { return module_ != nullptr; }
  const char* path() const { return path_; }

  CK_RV Initialize(CK_VOID_PTR initArgs);
  CK_RV Finalize(CK_VOID_PTR reserved);
  CK_RV GetSlotList(CK_BBOOL tokenPresent, CK_SLOT_ID_PTR slots, CK_ULONG_PTR count);
  CK_RV GetTokenInfo(CK_SLOT_ID slot, CK_TOKEN_INFO_PTR info);
  CK_RV InitToken(CK_SLOT_ID slot, CK_UTF8CHAR_PTR soPin, CK_ULONG soPinLength, CK_UTF8CHAR_PTR label);
  // Calls the first function of the module's "E_GetAuxFunctionList" list
  // with the slot and the caller's block (see pkcs11_aux.h).
  CK_RV CallAuxFunction(CK_SLOT_ID slot, void* block);

  static constexpr std::size_t kMaxPathLength = 511;

 private:
  CK_FUNCTION_LIST ownList_{};
  platform::Module* module_ = nullptr;  // kept by the process-wide module registry
  char path_[kMaxPathLength + 1] = {};
  CK_FUNCTION_LIST_PTR list_ = nullptr;
  CK_C_GetFunctionList getter_ = nullptr;
};

}  // namespace toolkit
