// The result codes of the extension bridge and its call engine.
#pragma once

namespace extension {

inline constexpr int kOk = 0;
inline constexpr int kNoMemory = -20000;          // a buffer too large to make
inline constexpr int kParameterEmpty = -20001;    // a required parameter is empty, nothing loaded
inline constexpr int kParameterRefused = -20084;  // an argument the engine will not prepare
inline constexpr int kLibraryNotLoaded = -20215;  // the page's library cannot be loaded
inline constexpr int kFunctionNotFound = -20216;  // not exported by the loaded library
inline constexpr int kUnknownType = -30001;       // a type name not in the table, or in/out mismatch
inline constexpr int kValueNotText = -30002;      // a command value of the wrong kind or size
inline constexpr int kCommandLibraryNotLoaded = -30003;
inline constexpr int kCommandFunctionNotFound = -30004;
inline constexpr int kCalledFunctionFaulted = -30005;
inline constexpr int kNotJson = -30006;
inline constexpr int kEmptyDllPath = -30008;

}  // namespace extension
