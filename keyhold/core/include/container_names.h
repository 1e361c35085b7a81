// New container names (GUID texts "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X")
// and the last-container files: <user temporary folder>/Software/Corvane/
// Enroll/Cert/<kind>.dat holding the last generated name as UTF-16LE with its
// terminator. Folders are created 0700, files written 0600 and read without
// following links. Saving reports nothing: callers go on whatever happens.
#pragma once

#include <string>
#include <string_view>

#include "bytes.h"

namespace keyhold {

inline constexpr std::string_view kCspContainerKind = "CSPContainer";
inline constexpr std::string_view kCfcaContainerKind = "SMCSPCFCAContainer";
inline constexpr std::string_view kSkfContainerKind = "SKFContainer";

// 36 characters; the empty text when no GUID can be made.
std::u16string newContainerName();

std::string tempContainerFilePath(std::string_view kind);
void saveTempContainerName(std::string_view kind, const uint8_t* data, size_t length);
Bytes loadTempContainerName(std::string_view kind);

// The name as the file holds it (UTF-16LE and its terminator), and back: the
// text up to its first NUL, at most length / 2 characters.
Bytes containerNameToFileBytes(std::u16string_view name);
std::u16string containerNameFromFileBytes(const Bytes& bytes);

}  // namespace keyhold
