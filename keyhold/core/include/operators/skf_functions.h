// The SKF (GM/T 0016) functions keyhold calls in a vendor library, looked up
// by name at each use. lookUpSkf fills the named group of an SkfFunctions
// before any of them is called: false at the first name the library lacks
// (or when there is no library), with the system's last-error code of that
// moment in `error`. Optional functions (lookUpOptionalSkf) leave their slot
// empty when missing and report nothing.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "platform/module.h"
#include "toolkit/skf_types.h"

namespace keyhold {

#define KEYHOLD_SKF_FUNCTIONS(X)                                                               \
  X(EnumDev) X(ConnectDev) X(DisConnectDev) X(GetDevInfo) X(EnumApplication)                   \
  X(OpenApplication) X(CloseApplication) X(EnumContainer) X(OpenContainer) X(CloseContainer)   \
  X(GetContainerType) X(CreateContainer) X(DeleteContainer) X(ExportCertificate)               \
  X(ImportCertificate) X(VerifyPIN) X(GetPINInfo) X(CreateFile) X(DeleteFile) X(WriteFile)     \
  X(ReadFile) X(GetFileInfo) X(GenECCKeyPair) X(Digest) X(ImportECCKeyPair) X(ExportPublicKey) \
  X(ECCSignData) X(DigestInit) X(DigestUpdate) X(DigestFinal) X(ECCVerify) X(ExtECCEncrypt)    \
  X(ECCDecrypt) X(CloseHandle)

enum class Skf {
#define KEYHOLD_SKF_ENUM(name) name,
  KEYHOLD_SKF_FUNCTIONS(KEYHOLD_SKF_ENUM)
#undef KEYHOLD_SKF_ENUM
};

struct SkfFunctions {
#define KEYHOLD_SKF_MEMBER(name) skf::PFN_SKF_##name name = nullptr;
  KEYHOLD_SKF_FUNCTIONS(KEYHOLD_SKF_MEMBER)
#undef KEYHOLD_SKF_MEMBER
};

bool lookUpSkf(const platform::Module* module, std::initializer_list<Skf> names,
               SkfFunctions& functions, uint32_t& error);
void lookUpOptionalSkf(const platform::Module* module, std::initializer_list<Skf> names,
                       SkfFunctions& functions);

}  // namespace keyhold
