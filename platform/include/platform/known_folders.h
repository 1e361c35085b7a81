// The user's and the machine's well-known folders, created when missing:
// the user's with mode 0700, the machine-wide one with 0755 (every user reads
// the LocalMachine stores and registry; only their owner writes them).
// Every path is UTF-8, without a trailing "/", and follows
// HOME and the XDG variables at each call so that tests can relocate them:
//   local application data   ${XDG_DATA_HOME:-$HOME/.local/share}/corvane
//   roaming application data ${XDG_CONFIG_HOME:-$HOME/.config}/corvane
//   temporary folder         <local application data>/Temp
//   machine-wide data        ${CORVANE_MACHINE_DIR:-/var/lib/corvane}
//   runtime folder           $XDG_RUNTIME_DIR when it is private, else
//                            <local application data>/Run (0700)
// The runtime folder holds the named mutexes and the named shared memory
// (the port block, the PIN hand-over) of every program of the system, which
// all find it here. Either folder counts only when lstat shows a folder (not
// a link) that the user owns and no one else may enter (no group or other
// access); another $XDG_RUNTIME_DIR gives way to the folder under the local
// application data, and that one, when it is not private, to none.
// A folder that cannot be determined or created gives an empty text.
#pragma once

#include <string>

namespace platform {

std::string LocalAppDataDir();
std::string RoamingAppDataDir();
std::string UserTempDir();
std::string MachineDataDir();
std::string RuntimeDir();

// Creates every missing folder of `path` with mode 0700. Returns true when the
// folder exists afterwards. Refuses (false) when the last component is a link.
bool EnsurePrivateDir(const std::string& path);
// The same with another mode for the folders it creates.
bool EnsureDir(const std::string& path, unsigned mode);

// Folder of the running program (from /proc/self/exe), ending in "/".
std::string ExecutableDir();

}  // namespace platform
