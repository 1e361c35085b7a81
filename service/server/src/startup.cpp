#include "service/startup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/code_page.h"
#include "platform/file_dialog.h"
#include "platform/ini_file.h"
#include "platform/named_mutex.h"
#include "platform/page_folders.h"
#include "platform/registered_library_check.h"
#include "service/log_file.h"
#include "service/operation_tables.h"
#include "service/outside_modules.h"
#include "service/page_path_log.h"
#include "service/port_block.h"
#include "service/program_paths.h"
#include "service/refusal_log.h"
#include "service/service_config.h"
#include "service/tls_server.h"
#include "toolkit/gzip_codec.h"
#include "toolkit/page_file.h"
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

// Says on standard error, in words, what became of the start, for the person
// who started the program (the log has its own lines).
void Tell(const std::string& text) {
  std::fprintf(stderr, "sealhost: %s\n", text.c_str());
  std::fflush(stderr);
}

// One line for each argument that the service does not use, so that a
// mistyped or foreign option (--port=9999, start) is not passed over without
// a word. The argument is quoted, cut and with its control bytes escaped as
// in the log; past the first few, one line counts the rest.
void TellUnusedArguments(const std::vector<std::string>& unused) {
  constexpr size_t kNamedArguments = 16;
  constexpr size_t kShownBytes = 128;
  for (size_t i = 0; i < unused.size() && i < kNamedArguments; ++i) {
    Tell("ignoring argument '" + EscapeForLog(unused[i], kShownBytes) + "'");
  }
  if (unused.size() > kNamedArguments) {
    Tell("ignoring " + std::to_string(unused.size() - kNamedArguments) + " more arguments");
  }
}

// The reason an INI problem gives, for a person.
std::string IniProblemInWords(const char* problem, const std::string& path) {
  const std::string text = problem;
  if (text == "Port INI File not exists") return "no settings file " + path;
  if (text == "Port INI File cannot be read") return "cannot read the settings file " + path;
  // "Port INI File is <what>, not read"
  const std::string what = text.substr(text.find(" is ") + 1);
  return "settings file " + path + " not read: it " + what.substr(0, what.rfind(", not read"));
}

// True when an argument after the program's own path asks for the usage.
bool AsksForUsage(const std::vector<std::string>& args) {
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--help" || args[i] == "-h") return true;
  }
  return false;
}

void PrintUsage() {
  std::fputs(
      "usage: sealhost [PATH] [40617253]\n"
      "Serves the signing, verification and enrollment operations of web pages over HTTPS on\n"
      "127.0.0.1 until SIGTERM or Ctrl-C. One instance runs per runtime folder: $XDG_RUNTIME_DIR\n"
      "when it is a private folder of the user's, else $XDG_DATA_HOME/corvane/Run (by default\n"
      "~/.local/share/corvane/Run). Without XDG_RUNTIME_DIR, instances with other data folders\n"
      "(XDG_DATA_HOME), such as scripts/run's demo user and --own-home, run side by side.\n"
      "  PATH       an argument holding \"/\" (normally the program's own path, its first\n"
      "             argument): the program folder is its text up to its last \"/\"; without\n"
      "             one, the folder of the running program. It holds the settings\n"
      "             CorvanesealhostPort.ini, the TLS files in cert/ and x86/keyhold.so.\n"
      "  40617253   the log goes to debuglog/ in the program folder, with debug lines,\n"
      "             when that folder exists\n"
      "  --help, -h this text; nothing is started\n"
      "Any other argument is ignored, with one line on standard error naming it. The\n"
      "service works from \"/\", whatever folder it was started from.\n"
      "It says on standard error, in one line, that it listens (with the port and the log\n"
      "file) or why it did not start (exit status 1).\n",
      stdout);
  std::fflush(stdout);
}

// One line for each registered library refused as untrusted, at the refusal
// log's rate: a page can name one again and again.
void LogUntrustedLibrary(const std::string& path, const std::string& why) {
  GetRefusalLog().Refused("refused the untrusted registered library " + CutRefusedText(path) + ": " +
                          CutRefusedText(why));
}

// The whole private place that `folder` lies inside or holds, for the page
// folders' judge; empty when none. A folder the loader searches may still
// be a page folder: pages only create no file directly in it, as the
// start-up lines of the page folders say.
std::string WholePlaceMeeting(const std::string& folder) {
  const toolkit::GuardedPlace met = toolkit::GuardedPlaceMeeting(folder);
  return met.kind == toolkit::PrivatePlaceKind::kWhole ? met.place : std::string();
}

// The listed page folders that pages may use: each that the page folders'
// judge finds against ("/", not absolute, another owner's, holding a home,
// lying inside or holding one of the service's own whole places) is left
// out with one line saying why.
std::vector<std::string> VettedPageFolders(const std::vector<std::string>& listed, CLogFile* log) {
  std::vector<std::string> kept;
  for (const std::string& folder : listed) {
    const std::string why = platform::PageFolderProblem(folder);
    if (why.empty()) {
      kept.push_back(folder);
    } else {
      log->Write(LogLevel::kWarning, 0, kServiceTag, "[pagefolders] " + folder + " left out: " + why);
    }
  }
  return kept;
}

// One line for each page folder left out when the folders are worked out
// (at start, and when the user-dirs file or the folders change): each
// reason is told once, not at each request.
void LogLeftOutPageFolder(const std::string& line) {
  GetLogFile()->Write(LogLevel::kWarning, 0, kServiceTag, line);
}

}  // namespace

int SealhostMain(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
  if (AsksForUsage(args)) {
    PrintUsage();
    return 0;
  }
  ProgramPaths paths = ResolveProgramPaths(args);
  TellUnusedArguments(paths.unusedArgs);
  if (paths.programFolder.empty() || paths.programFolder[0] != '/') {
    Tell("cannot tell where the program folder " + paths.programFolder + " is: the working folder is gone");
    return 1;
  }
  // Every path the service keeps is absolute from here on. It leaves the
  // folder it was started from, as daemons do, before it loads anything or
  // starts a thread: the loader reads an empty or relative LD_LIBRARY_PATH
  // entry against the working folder, and a folder a user starts programs
  // from (a clone in Downloads) may be one that pages write into. "/" is
  // closed to pages, and the children (Quorrel, the PIN program, the file
  // dialog) inherit it.
  if (chdir("/") != 0) {
    Tell("cannot change the working folder to /");
    return 1;
  }
  SetProgramFolder(paths.programFolder);
  toolkit::SetGuardedProgramFolder(paths.programFolder);

  CLogFile* log = GetLogFile();
  if (!paths.logBasePath.empty()) log->SetPath(paths.logBasePath.c_str());
  if (paths.debugLog) log->SetMinLevel(LogLevel::kDebug);
  log->Write(LogLevel::kDebug, 0, kServiceTag, "strPath:" + paths.programFolder + ".");

  const char* problem = IniFileProblem(paths.iniPath);
  ServiceConfig config;
  if (!problem) {
    config = LoadServiceConfig(paths.iniPath);
    if (!config.iniLoaded) problem = "Port INI File cannot be read";
  }
  if (problem) {
    log->Write(LogLevel::kError, 0, kServiceTag, problem);
    Tell(IniProblemInWords(problem, paths.iniPath));
    return 1;
  }
  platform::SetAnsiCodePage(config.ansiCodePage);
  toolkit::SetGzipInflateLimit(config.inflateLimit);
  toolkit::SetRegisteredLibraries(config.registeredLibraries);
  platform::SetUntrustedLibraryReport(&LogUntrustedLibrary);
  platform::SetPrivatePlaceCheck(&WholePlaceMeeting);
  platform::SetLeftOutFolderReport(&LogLeftOutPageFolder);
  platform::SetListedPageFolders(VettedPageFolders(config.pageFolders, log));
  platform::PageFolders(platform::PageFolderAccess::kRead);  // tells the folders left out now
  InstallPagePathRefusalLog();
  platform::SetChosenFileCreator(&toolkit::CreateFileChosenByUser);
  SetServiceConfig(std::move(config));

  platform::NamedMutex::Outcome outcome;
  std::unique_ptr<platform::NamedMutex> instance = platform::NamedMutex::Create(kInstanceMutexName, &outcome);
  if (outcome == platform::NamedMutex::Outcome::AlreadyExists) {
    log->Write(LogLevel::kNotice, 0, kServiceTag, "PellaryQDX already running...");
    Tell("another sealhost of this user is already running (it holds " +
         platform::NamedMutex::LockPath(kInstanceMutexName) + ")");
    return 1;
  }

  log->Write(LogLevel::kNotice, 0, kServiceTag, "PellaryQDX start...");
  LoadOutsideModules(paths.programFolder);
  LogPageFoldersInPrivatePlaces(log);
  RegisterOperationTables();

  const int result = run_tls_server(
      [log](int port) {
        const std::string logFile = log->CurrentFileName();
        Tell("listening on https://127.0.0.1:" + std::to_string(port) + "; log " +
             (logFile.empty() ? std::string("off") : logFile));
      },
      [](const std::string& reason) { Tell("not started: " + reason); });

  PortBlock().Close();
  log->Write(LogLevel::kNotice, 0, kServiceTag, "PellaryQDX close");
  FreeDorvModule();
  return result == 0 ? 0 : 1;
}
