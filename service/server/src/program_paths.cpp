#include "service/program_paths.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/known_folders.h"

namespace {

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// `folder` (ending in "/") as an absolute path: a relative one is read from
// the working folder, with its leading "./" parts dropped. Unchanged when the
// working folder cannot be told (it was removed): the caller refuses it.
std::string AbsoluteFolder(std::string folder) {
  if (!folder.empty() && folder[0] == '/') return folder;
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) == nullptr || cwd[0] != '/') return folder;
  while (folder.compare(0, 2, "./") == 0) folder.erase(0, 2);
  std::string base = cwd;
  if (base.back() != '/') base += '/';
  return base + folder;
}

std::string& FolderSlot() {
  static std::string folder = "./";
  return folder;
}

}  // namespace

ProgramPaths ResolveProgramPaths(const std::vector<std::string>& args) {
  ProgramPaths paths;
  size_t folderArg = args.size();  // the argument that names the folder, if any
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    size_t slash = arg.rfind('/');
    if (slash != std::string::npos) {
      paths.programFolder = arg.substr(0, slash + 1);
      folderArg = i;
    }
    if (arg == kDebugCode) paths.debugFlag = true;
  }
  if (folderArg == args.size()) paths.programFolder = platform::ExecutableDir();
  paths.programFolder = AbsoluteFolder(paths.programFolder);
  for (size_t i = 1; i < args.size(); ++i) {
    if (i != folderArg && args[i] != kDebugCode) paths.unusedArgs.push_back(args[i]);
  }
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
