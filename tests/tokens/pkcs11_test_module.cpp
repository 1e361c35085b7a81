// A small PKCS#11 module of ours for what SoftHSM2 cannot show: the vendor
// extension "E_GetAuxFunctionList", several tokens at once, and modules that
// hand out no function list. Built in two forms:
//   pkcs11_test_module.so  C_GetFunctionList hands out a list holding
//                          C_Initialize, C_Finalize, C_GetSlotList and
//                          C_GetTokenInfo; exports E_GetAuxFunctionList
//   pkcs11_test_byname.so  (PKCS11_TEST_BY_NAME) C_GetFunctionList fails;
//                          only C_Initialize, C_Finalize and C_GetSlotList
//                          are exported by name; no vendor extension
// The number of tokens comes from $PKCS11_TEST_TOKENS (default 1); the
// vendor function answers $PKCS11_TEST_AUX_RESULT (default 0) and records
// what it was given for PKCS11_Test_LastAux.
//
// For a module loaded by another process (sealhost), $PKCS11_TEST_CONTROL
// names a file read at every call, "key=value" lines:
//   tokens=<n>                 in place of $PKCS11_TEST_TOKENS
//   serial=<text>              the token's serial number (at most 16 bytes)
//   fail.<call>=<result>       the call answers <result> and does nothing,
//                              <call> one of C_Initialize, C_GetSlotList.count
//                              (null list), C_GetSlotList.list, C_GetTokenInfo, aux
// and $PKCS11_TEST_RECORD names a file to which every call appends a line:
//   C_Initialize|<args null or set>   C_Finalize
//   C_GetSlotList|<token present>|null or list|<count on entry>
//   C_GetTokenInfo|<slot>
//   aux|<slot>|<block in hexadecimal>|<label>|<vendor text>|<user PIN>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "toolkit/pkcs11_aux.h"

#define TEST_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The value of `key` in the control file; `found` tells whether it is there.
std::string ControlValue(const std::string& key, bool* found) {
  *found = false;
  const char* path = std::getenv("PKCS11_TEST_CONTROL");
  if (!path) return {};
  std::ifstream file(path);
  std::string line;
  while (std::getline(file, line)) {
    if (line.compare(0, key.size() + 1, key + "=") == 0) {
      *found = true;
      return line.substr(key.size() + 1);
    }
  }
  return {};
}

// True (with the result) when the control file makes `call` fail.
bool Failing(const char* call, CK_RV* result) {
  bool found = false;
  std::string value = ControlValue(std::string("fail.") + call, &found);
  if (found) *result = std::strtoul(value.c_str(), nullptr, 0);
  return found;
}

void Record(const std::string& line) {
  const char* path = std::getenv("PKCS11_TEST_RECORD");
  if (!path) return;
  if (std::FILE* file = std::fopen(path, "a")) {
    std::fprintf(file, "%s\n", line.c_str());
    std::fclose(file);
  }
}

CK_ULONG TokenCount() {
  bool found = false;
  std::string value = ControlValue("tokens", &found);
  if (found) return std::strtoul(value.c_str(), nullptr, 10);
  const char* env = std::getenv("PKCS11_TEST_TOKENS");
  return env ? std::strtoul(env, nullptr, 10) : 1;
}

#ifndef PKCS11_TEST_BY_NAME
struct AuxRecord {
  CK_SLOT_ID slot = 0;
  unsigned char block[sizeof(toolkit::Pkcs11VendorInitBlock)] = {};
  char label[64] = {}, vendor[64] = {}, pin[64] = {};
  int calls = 0;
} g_aux;

void CopyText(char* out, std::uint64_t address) {
  if (address) std::strncpy(out, reinterpret_cast<const char*>(address), 63);
}

CK_RV AuxInitToken(CK_SLOT_ID slot, void* block) {
  ++g_aux.calls;
  g_aux.slot = slot;
  toolkit::Pkcs11VendorInitBlock b;
  std::memcpy(&b, block, sizeof b);
  std::memcpy(g_aux.block, block, sizeof b);
  CopyText(g_aux.label, b.modelLabel);
  CopyText(g_aux.vendor, b.vendorText);
  CopyText(g_aux.pin, b.userPin);
  std::string hex;
  for (unsigned char byte : g_aux.block) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02x", byte);
    hex += digits;
  }
  Record("aux|" + std::to_string(slot) + "|" + hex + "|" + g_aux.label + "|" + g_aux.vendor + "|" + g_aux.pin);
  CK_RV failing = CKR_OK;
  if (Failing("aux", &failing)) return failing;
  const char* env = std::getenv("PKCS11_TEST_AUX_RESULT");
  return env ? std::strtoul(env, nullptr, 0) : CKR_OK;
}

toolkit::Pkcs11AuxFunctionList g_auxList = {{1, 0}, &AuxInitToken};
#endif

}  // namespace

TEST_EXPORT CK_RV C_Initialize(CK_VOID_PTR args) {
  Record(std::string("C_Initialize|") + (args ? "set" : "null"));
  CK_RV failing = CKR_OK;
  return Failing("C_Initialize", &failing) ? failing : CKR_OK;
}

TEST_EXPORT CK_RV C_Finalize(CK_VOID_PTR) {
  Record("C_Finalize");
  return CKR_OK;
}

TEST_EXPORT CK_RV C_GetSlotList(CK_BBOOL tokenPresent, CK_SLOT_ID_PTR slots, CK_ULONG_PTR count) {
  if (!count) return CKR_ARGUMENTS_BAD;
  Record("C_GetSlotList|" + std::to_string(tokenPresent) + (slots ? "|list|" : "|null|") + std::to_string(*count));
  CK_RV failing = CKR_OK;
  if (Failing(slots ? "C_GetSlotList.list" : "C_GetSlotList.count", &failing)) return failing;
  const CK_ULONG n = TokenCount();
  if (slots) {
    if (*count < n) {
      *count = n;
      return CKR_BUFFER_TOO_SMALL;
    }
    for (CK_ULONG i = 0; i < n; ++i) slots[i] = 100 + i;
  }
  *count = n;
  return CKR_OK;
}

#ifndef PKCS11_TEST_BY_NAME
namespace {

CK_RV GetTokenInfo(CK_SLOT_ID slot, CK_TOKEN_INFO_PTR info) {
  Record("C_GetTokenInfo|" + std::to_string(slot));
  CK_RV failing = CKR_OK;
  if (Failing("C_GetTokenInfo", &failing)) return failing;
  if (!info || slot < 100 || slot >= 100 + TokenCount()) return CKR_SLOT_ID_INVALID;
  std::memset(info, ' ', sizeof *info);
  std::memcpy(info->label, "corvane test", 12);
  bool found = false;
  std::string serial = ControlValue("serial", &found);
  if (!found) serial = "TEST0001";  // eight characters, eight blanks
  std::memcpy(info->serialNumber, serial.data(), std::min(serial.size(), sizeof info->serialNumber));
  return CKR_OK;
}

CK_FUNCTION_LIST g_list = [] {
  CK_FUNCTION_LIST list{};
  list.version = {2, 20};
  list.C_Initialize = &C_Initialize;
  list.C_Finalize = &C_Finalize;
  list.C_GetSlotList = &C_GetSlotList;
  list.C_GetTokenInfo = &GetTokenInfo;
  return list;
}();

}  // namespace

TEST_EXPORT CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list) {
  if (!list) return CKR_ARGUMENTS_BAD;
  *list = &g_list;
  return CKR_OK;
}

TEST_EXPORT CK_RV E_GetAuxFunctionList(toolkit::Pkcs11AuxFunctionList** list) {
  if (!list) return CKR_ARGUMENTS_BAD;
  *list = &g_auxList;
  return CKR_OK;
}

// What the vendor function last received; answers the number of calls.
TEST_EXPORT int PKCS11_Test_LastAux(CK_SLOT_ID* slot, unsigned char* block, char* label, char* vendor, char* pin) {
  *slot = g_aux.slot;
  std::memcpy(block, g_aux.block, sizeof g_aux.block);
  std::memcpy(label, g_aux.label, 64);
  std::memcpy(vendor, g_aux.vendor, 64);
  std::memcpy(pin, g_aux.pin, 64);
  return g_aux.calls;
}
#else
TEST_EXPORT CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR) { return CKR_GENERAL_ERROR; }
#endif
