// Start-up paths of sealhost: the program folder (ending in "/"), the INI
// path, the log base path and the debug switch, worked out from the command
// line. An argument holding "/" sets the folder to its text up to and
// including its last "/" (a later one wins); without one, the folder is that
// of the running program, never the current directory. A folder given as a
// relative path is made absolute against the working folder at this call
// (the service leaves that folder right after). The debug code turns debug
// logging on only when a "debuglog" folder exists in the program folder.
// Every argument after the program's own path that none of this uses (a
// PATH that a later one overrides included) is listed, in order.
#pragma once

#include <string>
#include <vector>

constexpr const char kDebugCode[] = "40617253";
constexpr const char kIniFileName[] = "CorvanesealhostPort.ini";

struct ProgramPaths {
  std::string programFolder;
  std::string iniPath;
  std::string logBasePath;  // empty: nothing is logged
  bool debugFlag = false;   // the debug code was given
  bool debugLog = false;    // ... and the debuglog folder exists
  std::vector<std::string> unusedArgs;  // arguments nothing above uses
};

// `args` are the program's arguments including its own path (argv[0]).
ProgramPaths ResolveProgramPaths(const std::vector<std::string>& args);

// The process-wide program folder, set at start-up (ends in "/").
const std::string& ProgramFolder();
void SetProgramFolder(const std::string& folder);
