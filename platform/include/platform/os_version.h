// Coarse class of the operating system, as the signing operations test it:
// -2 unreadable, -1 too old, 0 the oldest accepted, 1 current. Linux is
// always a current system (1). The environment variable
// CORVANE_OS_VERSION_CLASS (-2 to 1) selects another class; it is read at
// every call, so a test may set it for a moment and then remove it.
#pragma once

namespace platform {

int OsVersionClass();

}  // namespace platform
