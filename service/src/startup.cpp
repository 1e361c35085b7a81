#include "service/startup.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/code_page.h"
#include "platform/ini_file.h"
#include "platform/named_mutex.h"
#include "service/log_file.h"
#include "service/outside_modules.h"
#include "service/port_block.h"
#include "service/program_paths.h"
#include "service/service_config.h"
#include "service/tls_server.h"
#include "toolkit/gzip_codec.h"
#include "toolkit/trusted_library.h"

namespace {

// What keeps the INI file from being read as settings; null when nothing.
const char* IniFileProblem(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return "Port INI File not exists";
  if (S_ISLNK(st.st_mode)) return "Port INI File is a symbolic link, not read";
  if (!S_ISREG(st.st_mode)) return "Port INI File is not a regular file, not read";
  if (static_cast<size_t>(st.st_size) > platform::kMaxIniFileBytes) {
    return "Port INI File is larger than 16 MiB, not read";
  }
  return nullptr;
}

}  // namespace

int SealhostMain(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
  ProgramPaths paths = ResolveProgramPaths(args);
  SetProgramFolder(paths.programFolder);
  std::printf("strPath:%s.\r\n", paths.programFolder.c_str());
  std::fflush(stdout);

  CLogFile* log = GetLogFile();
  if (!paths.logBasePath.empty()) log->SetPath(paths.logBasePath.c_str());
  if (paths.debugLog) log->SetMinLevel(LogLevel::kDebug);

  if (const char* problem = IniFileProblem(paths.iniPath)) {
    log->Write(LogLevel::kError, 0, kServiceTag, problem);
    return 0;
  }
  ServiceConfig config = LoadServiceConfig(paths.iniPath);
  if (!config.iniLoaded) {
    log->Write(LogLevel::kError, 0, kServiceTag, "Port INI File cannot be read");
    return 0;
  }
  platform::SetAnsiCodePage(config.ansiCodePage);
  toolkit::SetGzipInflateLimit(config.inflateLimit);
  toolkit::SetRegisteredLibraries(config.registeredLibraries);
  SetServiceConfig(std::move(config));

  platform::NamedMutex::Outcome outcome;
  std::unique_ptr<platform::NamedMutex> instance = platform::NamedMutex::Create(kInstanceMutexName, &outcome);
  if (outcome == platform::NamedMutex::Outcome::AlreadyExists) {
    log->Write(LogLevel::kNotice, 0, kServiceTag, "PellaryQDX already running...");
    return 0;
  }

  log->Write(LogLevel::kNotice, 0, kServiceTag, "PellaryQDX start...");
  LoadOutsideModules(paths.programFolder);

  run_tls_server();

  PortBlock().Close();
  log->Write(LogLevel::kNotice, 0, kServiceTag, "PellaryQDX close");
  FreeDorvModule();
  return 0;
}
