// Owners of the SKF handles the operator opens in a vendor library: a
// device, an application, a container, a digest, each closed through the
// library's own function (from the SkfFunctions its operation looked up)
// when it goes. A digest whose library has no SKF_CloseHandle is left as
// it is. Those closes are not kept as the operator's last result; an
// operation that reports a close takes it through close().
#pragma once

#include "operators/skf_functions.h"
#include "platform/scoped_handle.h"

namespace keyhold {

using SkfDevice = platform::ScopedHandle<skf::DEVHANDLE, platform::ReleasedThrough<skf::PFN_SKF_DisConnectDev>>;
using SkfApplication =
    platform::ScopedHandle<skf::HAPPLICATION, platform::ReleasedThrough<skf::PFN_SKF_CloseApplication>>;
using SkfContainer =
    platform::ScopedHandle<skf::HCONTAINER, platform::ReleasedThrough<skf::PFN_SKF_CloseContainer>>;
using SkfDigest = platform::ScopedHandle<skf::HANDLE, platform::ReleasedThrough<skf::PFN_SKF_CloseHandle>>;

inline SkfDevice heldDevice(const SkfFunctions& fns) { return SkfDevice({fns.DisConnectDev}); }
inline SkfApplication heldApplication(const SkfFunctions& fns) { return SkfApplication({fns.CloseApplication}); }
inline SkfContainer heldContainer(const SkfFunctions& fns) { return SkfContainer({fns.CloseContainer}); }
inline SkfDigest heldDigest(const SkfFunctions& fns) { return SkfDigest({fns.CloseHandle}); }

}  // namespace keyhold
