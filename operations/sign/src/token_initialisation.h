// The token steps of the deploying firm's operations, over a PKCS#11 module
// whose path a page sends (loaded with toolkit::Pkcs11Module for the one
// call; the library stays in the process). Both entry points find the one
// slot holding a token (C_Initialize, then C_GetSlotList twice), do their
// work on it and always end with C_Finalize once C_Initialize succeeded
// (never after a C_Initialize that failed).
// They answer 0, the module's own result of the first call that failed
// (positive, unchanged), or one of the system's codes:
//   kModuleNotLoaded     the module cannot be loaded (or its path is refused)
//   kBadSwitchValue      a token model other than 0 to 3
//   kMissingInput        the token-initialisation setting the model needs is absent
//   kNoTokenSlot         no slot holds a token; kSeveralTokenSlots: more than one does
// The PINs and the vendor text come from the service's settings and are
// neither logged nor answered.
#pragma once

#include <cstdint>
#include <string>

#include "toolkit/pkcs11_aux.h"

namespace signops {

inline constexpr char kTokenLabel[] = "K.R. Sowlane";
inline constexpr char kLcdTokenLabel[] = "K.R. Sowlane Lcd";

// Fills the model-dependent fields of the vendor initialisation block (all
// but the vendor text and the flag byte); model 3 leaves it untouched.
// 0, or -1 for a null block or a model outside 0 to 3.
int TokenModelParams(int model, toolkit::Pkcs11VendorInitBlock* block);

// Initialises the one token for `model`: the vendor function with the
// initialisation block for models 0 to 2, C_InitToken with the SO PIN and
// the label "K.R. Sowlane" for model 3.
std::int64_t InitTokenByModel(const std::string& modulePath, std::int64_t model);

// The token information of the one token.
std::int64_t ReadSingleTokenInfo(const std::string& modulePath, CK_TOKEN_INFO* info);

}  // namespace signops
