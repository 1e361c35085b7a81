// RunTXT, the call engine: carries out one call command (a JSON text naming a
// library, one exported function, its parameters with their types and the
// key of its return value). It loads the library, resolves the function
// (only a symbol that lies inside that library counts), turns each parameter
// into one machine-word argument, calls the function with at most 30 of them
// under a fault guard, releases the library and builds the result text:
//
//   {"errorCode":"0","<retName>":"<return value>","<name>":"<entry>",...}
//
// or {"errorCode":"<code>"} alone when loading (kExtensionLibraryNotLoaded),
// resolving (kExtensionFunctionMissing), preparing (kArgumentRefused) or
// calling (kExtensionCallFailed, a fault inside the function) failed, or when
// the text would exceed kMaxResultBytes (kNoMemory). Keys and values
// are escaped as every answer's texts are ('"', '\\' and control bytes),
// after the caller's encoding when one is given; a key or value that
// encoding refuses leaves no text. Nothing is kept from one command to the
// next.
//
// The C exports RunTXT and Version of libsealhost.so are thin shells over
// this (service/exports/run_txt_exports.cpp).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "corvane/error_codes.h"

namespace extension {

inline constexpr std::size_t kMaxResultBytes = 204799;

enum class LibraryRule {
  Program,  // a command from another program: the loader's rules
  Page,     // a command from a web page: only libraries inside the install folder
};

struct RunTxtResult {
  // kSuccess once the command was parsed and the call attempted; otherwise
  // kExtensionBadType, kExtensionBadValue, kExtensionBadJson or
  // kExtensionNoLibrary and no text.
  corvane::ErrorCode code = corvane::ErrorCode::kSuccess;
  std::optional<std::string> text;
};

// Turns a key or value of the result into the encoding its reader expects;
// false when it cannot.
using ResultEncoding = bool (*)(const std::string& in, std::string& out);

RunTxtResult RunTxt(std::string_view command, LibraryRule rule, ResultEncoding encode = nullptr);

// The banner the Version export reports.
inline constexpr std::string_view kVersionBanner = "corvane Zelkit 1.0.2.1";

}  // namespace extension
