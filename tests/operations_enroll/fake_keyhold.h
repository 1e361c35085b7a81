// A fake keyhold.so for the binding and wrapper tests: all 98 names, each
// recording its call and answering from a script, both files in the folder
// named by FAKE_KEYHOLD_DIR (read at every call, so they outlive loads).
//
// calls: one line per call, "name|h:ok|s:text|b:-1|i:2048|..." - the handle
// ("ok" when it is the one getLibraryHandle gave), then each argument before
// the outputs: s: a text (UTF-8 of its UTF-16), b: a flag, i: a number.
// script: lines "name field value", fields:
//   result N     the export's result (default 0)
//   out TEXT     written to the BSTR output (default: left unwritten)
//   list A;B;C   written to the VARIANT list output ("-" for an empty list)
//   flag N       written to a VARIANT_BOOL output (default -1)
//   count N      written to a count output (default 0)
//   error TEXT   recorded as the last-error text by this call
//   handle null  (getLibraryHandle) gives no handle
// getEnrollError answers the last-error text and empties it; the text lives
// in the library, so it is gone when the library leaves memory.
#pragma once

#include <string>
#include <vector>

#include "keyhold/keyhold_api.h"

namespace fake_keyhold {

struct Script {
  int result = 0;
  bool hasOut = false;
  std::string out;
  bool hasList = false;
  std::vector<std::string> list;
  int flag = -1;
  int count = 0;
  bool hasError = false;
  std::string error;
  bool nullHandle = false;
};

Script ScriptFor(const char* name);
void Record(const std::string& line);
bool IsOurHandle(KH_HANDLE handle);
std::string Utf8Of(BSTR text);
BSTR NewBstr(const std::string& utf8);
// The last-error text: taken (and emptied), or replaced.
std::string TakeLastError();
void SetLastErrorText(const std::string& text);

struct Call {
  std::string line;
  Script script;
};

inline void Arg(Call& call, BSTR text) { call.line += "|s:" + Utf8Of(text); }
inline void Arg(Call& call, VARIANT_BOOL flag) { call.line += "|b:" + std::to_string(flag); }
inline void Arg(Call& call, KH_LONG number) { call.line += "|i:" + std::to_string(number); }
void Arg(Call& call, BSTR* out);
void Arg(Call& call, VARIANT* out);
void Arg(Call& call, VARIANT_BOOL* out);
void Arg(Call& call, KH_LONG* out);

template <typename... Args>
KH_LONG Fake(const char* name, KH_HANDLE handle, Args... args) {
  Call call;
  call.line = std::string(name) + "|h:" + (IsOurHandle(handle) ? "ok" : "bad");
  call.script = ScriptFor(name);
  if (std::string(name) == "getEnrollError") {
    call.script.hasOut = true;
    call.script.out = TakeLastError();
  }
  // Inputs first (recorded), then outputs (written), in argument order.
  (Arg(call, args), ...);
  Record(call.line);
  if (call.script.hasError) SetLastErrorText(call.script.error);
  return call.script.result;
}

}  // namespace fake_keyhold
