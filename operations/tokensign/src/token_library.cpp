#include "token_library.h"

#include "platform/code_page_text.h"
#include "token_conventions.h"
#include "toolkit/skf_function_table.h"

namespace tokenops {
namespace {

constexpr std::size_t kMaxAnsiPathBytes = 259;

}  // namespace

void BindTokenLibrary(const std::string& utf8Path) {
  std::u16string wide;
  if (!platform::Utf8ToWide(utf8Path, wide)) Fail(ErrorCode::kBadSwitchValue, "library path is not UTF-8");
  if (wide.empty()) Fail(ErrorCode::kMissingInput, "no token library named");
  std::u16string& remembered = toolkit::SkfLoadedLibraryPath();
  if (!remembered.empty() && remembered != wide) {
    toolkit::FreeSkfLibrary();
    remembered.clear();
  }
  std::string ansi;
  if (!platform::Utf8ToAnsi(UpToZero(utf8Path), ansi) || ansi.empty() || ansi.size() > kMaxAnsiPathBytes) {
    Fail(ErrorCode::kBadSwitchValue, "library path not usable");
  }
  if (!toolkit::IsSkfLibraryLoaded() && toolkit::LoadSkfLibrary(ansi.c_str()) == 0) {
    Fail(ErrorCode::kBadSwitchValue, "token library not loaded");
  }
  remembered = wide;
}

void UnbindTokenLibrary() {
  toolkit::FreeSkfLibrary();
  toolkit::SkfLoadedLibraryPath().clear();
}

}  // namespace tokenops
