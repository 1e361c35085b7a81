#include "service/page_path_log.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/page_folders.h"
#include "service/program_paths.h"
#include "service/refusal_log.h"
#include "toolkit/page_file.h"

namespace {

// Why the guard refused a path, after "refused the page path P (read): ".
std::string RefusalReason(const toolkit::PagePathRefusal& refusal) {
  const toolkit::GuardedPlace& place = refusal.place;
  switch (refusal.rule) {
    case toolkit::PathRefusalRule::kPrivatePlace:
      break;
    case toolkit::PathRefusalRule::kHiddenUnderHome:
      return "a hidden folder or file under the home " + CutRefusedText(refusal.where);
    case toolkit::PathRefusalRule::kLibraryFolder:
      return "pages create no file in " + CutRefusedText(refusal.where) + ", where libraries are trusted";
    case toolkit::PathRefusalRule::kHardLink:
      return "the file has more than one hard link";
    case toolkit::PathRefusalRule::kPseudoFileSystem:
      return "it lies on a file system the kernel makes up";
    case toolkit::PathRefusalRule::kOutsidePageFolders:
      return std::string("outside the page folders; add its folder to [pagefolders] in ") + kIniFileName;
  }
  const std::string where = CutRefusedText(place.place);
  switch (place.kind) {
    case toolkit::PrivatePlaceKind::kWhole:
      return "it lies inside the service's own place " + where;
    case toolkit::PrivatePlaceKind::kLoaderFolder:
      return "its folder " + where + " is searched by the loader for libraries; pages create no file directly in it";
    case toolkit::PrivatePlaceKind::kLoaderTree:
      return "it lies below " + where + ", under which the loader searches for libraries; pages create no file there";
    case toolkit::PrivatePlaceKind::kNone:
      break;
  }
  return "it lies in one of the service's own places";
}

// One line for each refused path the guard reports, at the refusal log's
// rate: a page can name one again and again.
void LogRefusedPagePath(const toolkit::PagePathRefusal& refusal) {
  const char* named = refusal.source == toolkit::PathSource::kChosenByUser ? "refused the path chosen in the file dialog "
                                                                           : "refused the page path ";
  GetRefusalLog().Refused(named + CutRefusedText(refusal.realPath) + " (" + (refusal.write ? "write" : "read") +
                          "): " + RefusalReason(refusal));
}

}  // namespace

void InstallPagePathRefusalLog() { toolkit::SetPagePathRefusalReport(&LogRefusedPagePath); }

void LogPageFoldersInPrivatePlaces(CLogFile* log) {
  const std::vector<std::string> writeFolders = platform::PageFolders(platform::PageFolderAccess::kWrite);
  for (const std::string& folder : platform::PageFolders(platform::PageFolderAccess::kRead)) {
    const bool write = std::find(writeFolders.begin(), writeFolders.end(), folder) != writeFolders.end();
    const toolkit::GuardedPlace held = toolkit::GuardedPlaceHolding(folder, write);
    std::string line = "page folder " + folder + " (" + (write ? "read and write" : "read") + ")";
    switch (held.kind) {
      case toolkit::PrivatePlaceKind::kNone:
        continue;
      case toolkit::PrivatePlaceKind::kWhole:
        line += " lies inside the service's own place " + held.place + ": pages reach nothing in it";
        break;
      case toolkit::PrivatePlaceKind::kLoaderFolder:
        line += " is searched by the loader for libraries: pages create no file directly in it, only in its subfolders";
        break;
      case toolkit::PrivatePlaceKind::kLoaderTree:
        line += " lies below " + held.place + ", under which the loader searches for libraries: pages create no file in it";
        break;
    }
    log->Write(LogLevel::kWarning, 0, kServiceTag, line);
  }
}
