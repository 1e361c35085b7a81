#include "fake_keyhold.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/code_page.h"

namespace fake_keyhold {
namespace {

struct EnrollLibraryHandleStandIn {
  int marker = 0x4B48;
} g_handle;

// The library-wide last-error text; starts empty at every load.
std::string g_lastError;

std::string Folder() {
  const char* folder = std::getenv("FAKE_KEYHOLD_DIR");
  return folder ? folder : "";
}

}  // namespace

Script ScriptFor(const char* name) {
  Script script;
  std::ifstream in(Folder() + "/script");
  std::string line;
  const std::string prefix = std::string(name) + " ";
  while (std::getline(in, line)) {
    if (line.rfind(prefix, 0) != 0) continue;
    std::string rest = line.substr(prefix.size());
    const size_t blank = rest.find(' ');
    const std::string field = rest.substr(0, blank);
    const std::string value = blank == std::string::npos ? "" : rest.substr(blank + 1);
    if (field == "result") script.result = std::atoi(value.c_str());
    if (field == "out") script.hasOut = true, script.out = value;
    if (field == "flag") script.flag = std::atoi(value.c_str());
    if (field == "count") script.count = std::atoi(value.c_str());
    if (field == "error") script.hasError = true, script.error = value;
    if (field == "handle") script.nullHandle = value == "null";
    if (field == "list") {
      script.hasList = true;
      std::stringstream items(value == "-" ? "" : value);
      std::string item;
      while (std::getline(items, item, ';')) script.list.push_back(item);
    }
  }
  return script;
}

void Record(const std::string& line) {
  std::ofstream out(Folder() + "/calls", std::ios::app);
  out << line << "\n";
}

bool IsOurHandle(KH_HANDLE handle) { return reinterpret_cast<void*>(handle) == &g_handle; }

std::string Utf8Of(BSTR text) {
  if (text == nullptr) return "(null)";
  std::string out;
  platform::Utf16ToMultiByte(CP_UTF8, std::u16string_view(text, SysStringLen(text)), out);
  return out;
}

BSTR NewBstr(const std::string& utf8) {
  std::u16string wide;
  platform::MultiByteToUtf16(CP_UTF8, utf8, wide);
  return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

std::string TakeLastError() {
  std::string text;
  text.swap(g_lastError);
  return text;
}

void SetLastErrorText(const std::string& text) { g_lastError = text; }

void Arg(Call& call, BSTR* out) {
  if (call.script.hasOut) *out = NewBstr(call.script.out);
}

void Arg(Call& call, VARIANT* out) {
  if (!call.script.hasList) return;
  SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(call.script.list.size()));
  for (LONG i = 0; i < static_cast<LONG>(call.script.list.size()); ++i) {
    VARIANT item;
    VariantInit(&item);
    item.vt = VT_BSTR;
    item.bstrVal = NewBstr(call.script.list[static_cast<size_t>(i)]);
    SafeArrayPutElement(array, &i, &item);
    VariantClear(&item);
  }
  out->vt = VT_ARRAY | VT_VARIANT;
  out->parray = array;
}

void Arg(Call& call, VARIANT_BOOL* out) { *out = static_cast<VARIANT_BOOL>(call.script.flag); }

void Arg(Call& call, KH_LONG* out) { *out = call.script.count; }

}  // namespace fake_keyhold

extern "C" {

KH_HANDLE getLibraryHandle() {
  const fake_keyhold::Script script = fake_keyhold::ScriptFor("getLibraryHandle");
  fake_keyhold::Record("getLibraryHandle");
  if (script.hasError) fake_keyhold::SetLastErrorText(script.error);
  if (script.nullHandle) return nullptr;
  return reinterpret_cast<KH_HANDLE>(&fake_keyhold::g_handle);
}

void releaseLibraryHandle(KH_HANDLE handle) {
  fake_keyhold::Record(std::string("releaseLibraryHandle|h:") + (fake_keyhold::IsOurHandle(handle) ? "ok" : "bad"));
}

}  // extern "C"
