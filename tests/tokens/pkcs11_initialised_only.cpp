// A PKCS#11 module that forwards every call to the module named by
// $PKCS11_FORWARD_TO (SoftHSM2 in the tests) but lists only the slots whose
// token is initialised. SoftHSM2 always adds one empty slot beside its
// tokens, so without this no SoftHSM2 set-up shows exactly one initialised
// token, which the token operations need to meet a token's own refusal.
#include <dlfcn.h>

#include <cstdlib>
#include <vector>

#include <p11-kit-1/p11-kit/pkcs11.h>

namespace {

CK_FUNCTION_LIST_PTR g_target = nullptr;
CK_FUNCTION_LIST g_list;

CK_RV InitialisedSlots(CK_BBOOL tokenPresent, CK_SLOT_ID_PTR slots, CK_ULONG_PTR count) {
  if (!count) return CKR_ARGUMENTS_BAD;
  CK_ULONG all = 0;
  CK_RV rv = g_target->C_GetSlotList(tokenPresent, nullptr, &all);
  if (rv != CKR_OK) return rv;
  std::vector<CK_SLOT_ID> ids(all);
  rv = g_target->C_GetSlotList(tokenPresent, ids.data(), &all);
  if (rv != CKR_OK) return rv;
  std::vector<CK_SLOT_ID> kept;
  for (CK_ULONG i = 0; i < all; ++i) {
    CK_TOKEN_INFO info;
    if (g_target->C_GetTokenInfo(ids[i], &info) == CKR_OK && (info.flags & CKF_TOKEN_INITIALIZED)) {
      kept.push_back(ids[i]);
    }
  }
  if (slots) {
    if (*count < kept.size()) {
      *count = kept.size();
      return CKR_BUFFER_TOO_SMALL;
    }
    for (size_t i = 0; i < kept.size(); ++i) slots[i] = kept[i];
  }
  *count = kept.size();
  return CKR_OK;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list) {
  if (!list) return CKR_ARGUMENTS_BAD;
  if (!g_target) {
    const char* path = std::getenv("PKCS11_FORWARD_TO");
    void* library = path ? dlopen(path, RTLD_NOW | RTLD_LOCAL) : nullptr;
    auto get = library ? reinterpret_cast<CK_C_GetFunctionList>(dlsym(library, "C_GetFunctionList")) : nullptr;
    if (!get || get(&g_target) != CKR_OK || !g_target) return CKR_GENERAL_ERROR;
    g_list = *g_target;
    g_list.C_GetSlotList = &InitialisedSlots;
  }
  *list = &g_list;
  return CKR_OK;
}
