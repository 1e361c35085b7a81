// The token file operations of route table 5: the names of every file of
// every application on every token the named library sees, and one file's
// name and content by its position in that order. Both load the library
// for the walk and unload it again at its end, whatever the outcome. A
// device, application or file list that cannot be read is skipped; a file
// larger than 16 MiB is not read.
#include <optional>
#include <vector>

#include "operations_tokensign/web_operate_pellary_skf.h"
#include "platform/code_page_text.h"
#include "platform/leading_number.h"
#include "platform/percent_coding.h"
#include "token_conventions.h"
#include "token_library.h"
#include "token_session.h"
#include "toolkit/skf_function_table.h"
#include "toolkit/skf_types.h"

namespace tokenops {
namespace {

constexpr std::int64_t kMaxFileIndex = 10000;

char* Text(const std::string& text) { return const_cast<char*>(text.c_str()); }

// Unloads the library when the walk ends.
struct LibraryForWalk {
  explicit LibraryForWalk(const std::string& path) {
    try {
      BindTokenLibrary(path);
    } catch (...) {
      UnbindTokenLibrary();
      throw;
    }
  }
  ~LibraryForWalk() { UnbindTokenLibrary(); }
  LibraryForWalk(const LibraryForWalk&) = delete;
  LibraryForWalk& operator=(const LibraryForWalk&) = delete;
};

struct TokenFile {
  std::string name;
  std::string data;
};

// Calls `visit(application, name)` for every file in order until it returns
// false; the device list failing answers SAR_DEVICE_REMOVED.
template <class Visit>
void WalkFiles(Visit&& visit) {
  std::vector<std::string> devices;
  if (ReadSizedNameList([](char* buffer, std::uint32_t* size) { return toolkit::SkfEnumDev(1, buffer, size); },
                        devices) != 0) {
    TokenFail(skf::SAR_DEVICE_REMOVED, "device list not readable");
  }
  for (const std::string& device : devices) {
    TokenSession session;
    if (session.Connect(device) != 0) continue;
    std::vector<std::string> applications;
    if (ReadSizedNameList(
            [&](char* buffer, std::uint32_t* size) {
              return toolkit::SkfEnumApplication(session.device(), buffer, size);
            },
            applications) != 0) {
      continue;
    }
    for (const std::string& applicationName : applications) {
      HeldApplication application;
      if (platform::HoldOpened(application, [&](skf::HAPPLICATION* opened) {
            return toolkit::SkfOpenApplication(session.device(), Text(applicationName), opened);
          }) != 0) {
        continue;
      }
      std::vector<std::string> files;
      bool goOn = true;
      if (ReadSizedNameList(
              [&](char* buffer, std::uint32_t* size) {
                return toolkit::SkfEnumFiles(application.get(), buffer, size);
              },
              files) == 0) {
        for (const std::string& file : files) {
          if (!visit(application.get(), file)) {
            goOn = false;
            break;
          }
        }
      }
      if (!goOn) return;
    }
  }
}

TokenFile ReadFile(skf::HAPPLICATION application, const std::string& name) {
  skf::FILEATTRIBUTE info{};
  if (toolkit::SkfGetFileInfo(application, Text(name), &info) != 0) {
    Fail(ErrorCode::kFileReadFailed, "file information not readable");
  }
  if (info.FileSize > kMaxTokenFileBytes) Fail(ErrorCode::kFileReadFailed, "token file too large");
  std::vector<std::uint8_t> data(static_cast<std::size_t>(info.FileSize) + 1, 0);
  skf::ULONG read = info.FileSize;
  if (toolkit::SkfReadFile(application, Text(name), 0, info.FileSize, data.data(), &read) != 0) {
    Fail(ErrorCode::kFileReadFailed, "file not readable");
  }
  if (read > info.FileSize) read = info.FileSize;
  return {name, std::string(data.begin(), data.begin() + read)};
}

std::string FileNameText(const std::string& ansi) {
  std::string utf8;
  platform::AnsiToUtf8(ansi, utf8);
  return platform::UrlEncodeTwice(utf8);
}

}  // namespace
}  // namespace tokenops

using namespace tokenops;

void CWebOperatePellarySKF::SkfGetFileNameListOperation() {
  RunHandler(*this, kFailureLine, [this] {
    const std::string library = LibraryPathParam(*this);
    if (library.empty()) Fail(ErrorCode::kBadSwitchValue, "no token library named");
    std::string text = "[";
    {
      LibraryForWalk bound(library);
      bool first = true;
      WalkFiles([&](skf::HAPPLICATION, const std::string& name) {
        if (!first) text += ',';
        first = false;
        text += "{\"FileName\":\"" + FileNameText(name) + "\"}";
        return true;
      });
    }
    text += ']';
    SetRawAnswer(text);
  });
}

void CWebOperatePellarySKF::SkfGetFileInfoForIndexOperation() {
  RunHandler(*this, kFailureLine, [this] {
    const std::string library = LibraryPathParam(*this);
    const std::string index = GetParam("Index");
    if (index.empty() || index.find_first_not_of("0123456789") != std::string::npos) {
      Fail(ErrorCode::kBadSwitchValue, "Index is not a number");
    }
    const std::int64_t wanted = platform::LeadingNumber(index);
    if (wanted > kMaxFileIndex) Fail(ErrorCode::kBadSwitchValue, "Index out of range");
    if (library.empty()) Fail(ErrorCode::kBadSwitchValue, "no token library named");
    std::optional<TokenFile> found;
    {
      LibraryForWalk bound(library);
      std::int64_t position = 0;
      WalkFiles([&](skf::HAPPLICATION application, const std::string& name) {
        if (position++ != wanted) return true;
        found = ReadFile(application, name);
        return false;
      });
    }
    if (!found) Fail(ErrorCode::kBadSwitchValue, "no file at Index");
    SetAnswer("FileName", FileNameText(found->name));
    SetAnswer("Filedata", found->data);
  });
  if (GetAnswerValue("errorCode") != "0") {
    SetAnswer("FileName", "");
    SetAnswer("Filedata", "");
  }
}
