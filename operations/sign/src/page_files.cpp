#include "page_files.h"

#include <vector>

#include "platform/code_page_text.h"
#include "platform/file_dialog.h"
#include "toolkit/page_file.h"

namespace signops {

std::string AskForFileToOpen() {
  // "所有文件(*.*)" and its pattern, then the empty name that ends the list.
  static const char16_t kFilter[] = u"\u6240\u6709\u6587\u4ef6(*.*)\0*.*\0";
  std::vector<char16_t> chosen(512, u'\0');
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.lpstrFilter = kFilter;
  dialog.lpstrFile = chosen.data();
  dialog.nMaxFile = static_cast<DWORD>(chosen.size());
  dialog.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST;
  if (!GetOpenFileNameW(&dialog)) return std::string();
  std::string utf8;
  if (!platform::WideToUtf8(std::u16string(chosen.data()), utf8)) return std::string();
  return toolkit::AnsiPathOfPage(utf8);
}

}  // namespace signops
