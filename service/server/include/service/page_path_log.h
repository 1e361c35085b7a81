// What the log says about the paths pages name and the folders they may use:
// - each path the guard refuses for lying outside the page folders, or in
//   one of the service's private places, one line naming the setting that
//   would allow it or the place that refused it, through the refusal log
//   (bounded in rate, the texts cut);
// - at start-up, once the outside modules are loaded, one line for each
//   page folder that a private place holds: a whole place it lies in, or,
//   for a folder pages write in, a folder the loader searches that it is
//   (or lies below), naming the page folder and the place.
#pragma once

#include "service/log_file.h"

// Installs the refusal lines into the path guard.
void InstallPagePathRefusalLog();

// Writes the start-up lines of the page folders that private places hold.
void LogPageFoldersInPrivatePlaces(CLogFile* log);
