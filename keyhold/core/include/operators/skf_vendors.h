// The SKF vendors installed on the machine: each subkey of HKEY_LOCAL_MACHINE
// "SOFTWARE\OSCCACorvanePellary" is a provider, its value "DriverPath32" the
// path of the vendor's SKF library. Names longer than 255 characters end the
// list (as the enumeration fails on them); a longer path counts as none.
// openVendorLibrary loads a provider's library only when the registered
// library check passes its path (platform/registered_library_check.h: no
// account but the user and root can change the file or any folder above it,
// and neither it nor any folder or link on the way lies in a folder that
// web pages may write), telling a refusal to that check's report: a library
// anyone else, or a page, could replace would run in our process.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/module.h"

namespace keyhold {

std::vector<std::u16string> listSkfProviders();
std::optional<std::string> vendorDriverPath(std::u16string_view provider);
// nullptr when the provider has no path, the path is refused or the load fails.
std::unique_ptr<platform::Module> openVendorLibrary(std::u16string_view provider);

}  // namespace keyhold
