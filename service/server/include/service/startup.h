// The entry of the sealhost program: works out its paths (absolute), names
// on standard error each argument it does not use (one line each), moves its
// working folder to "/" so that nothing it or its children load is looked
// up in the folder it was started from, refuses to start
// without its INI file or beside a running instance, loads the outside
// modules, registers the operation tables, runs the TLS server until it
// returns, and shuts down. Each way it ends before serving is also said in
// words on standard error, and a good start prints one line there with the
// port and the log file: one line either way (after the lines naming unused
// arguments), and nothing on standard
// output (the program folder and the TLS library's errors go to the log).
// Returns 0 after a stop, 1 when it could not start. An argument "--help" or
// "-h" prints the usage on standard output and returns 0 before anything
// else: no log, no lock, no settings read.
#pragma once

int SealhostMain(int argc, char** argv);

// Name of the single-instance lock.
constexpr const char kInstanceMutexName[] = "corvane PellaryServerGM 346DFB0D-D15A-4028-A801-80725DDB6FC1";
