#include "service/startup.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/code_page.h"
#include "platform/named_mutex.h"
#include "service/log_file.h"
#include "service/outside_modules.h"
#include "service/program_paths.h"
#include "service/service_config.h"
#include "service/tls_server.h"
#include "toolkit/gzip_codec.h"

namespace {

bool FileExists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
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

  if (!FileExists(paths.iniPath)) {
    log->Write(LogLevel::kError, 0, kServiceTag, "Port INI File not exists");
    return 0;
  }
  ServiceConfig config = LoadServiceConfig(paths.iniPath);
  platform::SetAnsiCodePage(config.ansiCodePage);
  toolkit::SetGzipInflateLimit(config.inflateLimit);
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

  log->Write(LogLevel::kNotice, 0, kServiceTag, "PellaryQDX close");
  FreeDorvModule();
  return 0;
}
