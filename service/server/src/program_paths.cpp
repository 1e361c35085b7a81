#include "service/program_paths.h"

#include <sys/stat.h>

#include "platform/known_folders.h"

namespace {

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string& FolderSlot() {
  static std::string folder = "./";
  return folder;
}

}  // namespace

ProgramPaths ResolveProgramPaths(const std::vector<std::string>& args) {
  ProgramPaths paths;
  bool folderFromArgs = false;
  for (const std::string& arg : args) {
    size_t slash = arg.rfind('/');
    if (slash != std::string::npos) {
      paths.programFolder = arg.substr(0, slash + 1);
      folderFromArgs = true;
    }
    if (arg == kDebugCode) paths.debugFlag = true;
  }
  if (!folderFromArgs) paths.programFolder = platform::ExecutableDir();
  paths.iniPath = paths.programFolder + kIniFileName;
  if (paths.debugFlag && IsDirectory(paths.programFolder + "debuglog")) {
    paths.debugLog = true;
    paths.logBasePath = paths.programFolder + "debuglog/CorvanesealhostDebugLog";
  } else {
    std::string temp = platform::UserTempDir();
    if (!temp.empty()) paths.logBasePath = temp + "/CorvanesealhostLog";
  }
  return paths;
}

const std::string& ProgramFolder() { return FolderSlot(); }
void SetProgramFolder(const std::string& folder) { FolderSlot() = folder; }
