// The SKF vendors installed on the machine, as the machine registry lists
// them: each subkey of HKEY_LOCAL_MACHINE "SOFTWARE\OSCCACorvanePellary" is a
// vendor, its string value "DriverPath32" the path of the vendor's SKF
// library. Only root (who writes the machine registry) installs vendors.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

// The vendors' names (the subkeys, in the registry's order).
std::vector<std::string> SkfVendorNames();

// The library path registered for `vendor`, or nothing.
std::optional<std::string> SkfVendorLibraryPath(const std::string& vendor);

}  // namespace platform
