#include "platform/file_dialog.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/code_page.h"

extern char** environ;

namespace {

thread_local DWORD g_dialogError = 0;
std::atomic<platform::ChosenFileCreator> g_chosenFileCreator{nullptr};

constexpr size_t kMaxOutput = 4096;

std::string Utf8(const char16_t* text) {
  std::string out;
  if (text) platform::Utf16ToMultiByte(CP_UTF8, text, out);
  return out;
}

// The first name and pattern of a filter list.
void FirstFilter(const char16_t* filter, std::string& name, std::string& pattern) {
  if (!filter || !*filter) return;
  name = Utf8(filter);
  const char16_t* next = filter + std::char_traits<char16_t>::length(filter) + 1;
  pattern = Utf8(next);
}

// Runs the command with the dialog's parameters in its environment; its
// first output line, or nothing.
std::string RunDialog(const std::string& command, const std::string& title, const std::string& pattern) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return {};
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string entry(*e);
    if (entry.starts_with("CORVANE_FILE_DIALOG_")) continue;
    env.push_back(std::move(entry));
  }
  env.push_back("CORVANE_FILE_DIALOG_TITLE=" + title);
  env.push_back("CORVANE_FILE_DIALOG_FILTER=" + pattern);
  std::vector<char*> envp;
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string shell = "/bin/sh", flag = "-c", line = command;
  char* argv[] = {shell.data(), flag.data(), line.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, "/bin/sh", &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  std::string output;
  if (spawned == 0) {
    char buffer[512];
    for (;;) {
      const ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      if (output.size() < kMaxOutput) output.append(buffer, static_cast<size_t>(got));
    }
  }
  close(pipeFds[0]);
  if (spawned != 0) return {};
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  output.resize(std::min(output.size(), kMaxOutput));
  const size_t end = output.find_first_of("\r\n");
  return end == std::string::npos ? output : output.substr(0, end);
}

// The dialog's answer in lpstrFile; FALSE when cancelled or when it does not fit.
BOOL RunFileDialog(OPENFILENAMEW* ofn, bool saving) {
  g_dialogError = 0;
  if (!ofn || !ofn->lpstrFile || ofn->nMaxFile == 0) return FALSE;
  const char* command = std::getenv("CORVANE_FILE_DIALOG");
  if (!command || !*command) return FALSE;  // no desktop: cancelled
  std::string title, pattern;
  FirstFilter(ofn->lpstrFilter, title, pattern);
  std::string chosen = RunDialog(command, title, pattern);
  if (chosen.empty()) return FALSE;
  const size_t slash = chosen.rfind('/');
  const std::string base = slash == std::string::npos ? chosen : chosen.substr(slash + 1);
  const std::string extension = Utf8(ofn->lpstrDefExt);
  if (saving && !extension.empty() && base.find('.') == std::string::npos) chosen += "." + extension;
  struct stat info;
  if (!saving && (ofn->Flags & OFN_FILEMUSTEXIST) != 0 && stat(chosen.c_str(), &info) != 0) return FALSE;
  std::u16string path;
  if (!platform::MultiByteToUtf16(CP_UTF8, chosen, path) || path.find(u'\0') != std::u16string::npos) {
    return FALSE;
  }
  if (path.size() + 1 > ofn->nMaxFile) {
    g_dialogError = FNERR_BUFFERTOOSMALL;
    return FALSE;
  }
  std::char_traits<char16_t>::copy(ofn->lpstrFile, path.c_str(), path.size() + 1);
  return TRUE;
}

}  // namespace

extern "C" {

BOOL GetSaveFileNameW(OPENFILENAMEW* ofn) { return RunFileDialog(ofn, true); }

BOOL GetOpenFileNameW(OPENFILENAMEW* ofn) { return RunFileDialog(ofn, false); }

DWORD CommDlgExtendedError() { return g_dialogError; }

}  // extern "C"

namespace platform {

void SetChosenFileCreator(ChosenFileCreator creator) { g_chosenFileCreator.store(creator); }

int CreateChosenFile(const std::string& utf8Path) {
  const ChosenFileCreator creator = g_chosenFileCreator.load();
  return creator != nullptr ? creator(utf8Path) : -1;
}

}  // namespace platform
