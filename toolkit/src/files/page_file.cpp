#include "toolkit/page_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "corvane/failure.h"
#include "files/page_path_guard.h"
#include "platform/code_page.h"

namespace toolkit {

FileHandle::~FileHandle() {
  if (fd_ >= 0) close(fd_);
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

namespace {

// Absolute, without NUL.
bool HasPageFileShape(const std::string& path) {
  return !path.empty() && path[0] == '/' && path.find('\0') == std::string::npos;
}

// The path in the other page; as it stands when the ANSI page is UTF-8, or
// when it holds a NUL (conversions stop at one) or does not convert.
std::string ConvertedPath(UINT fromPage, UINT toPage, const std::string& path) {
  std::string converted;
  if (path.find('\0') == std::string::npos && platform::ResolveCodePage(CP_ACP) != CP_UTF8 &&
      platform::ConvertCodePage(fromPage, toPage, path, converted)) {
    return converted;
  }
  return path;
}

}  // namespace

std::string AnsiPathOfPage(const std::string& utf8Path) { return ConvertedPath(CP_UTF8, CP_ACP, utf8Path); }

std::string FileSystemPathOf(const std::string& ansiPath) { return ConvertedPath(CP_ACP, CP_UTF8, ansiPath); }

void SetGuardedProgramFolder(const std::string& folder) { files::SetProgramFolder(folder); }

GuardedPlace GuardedPlaceMeeting(const std::string& folder) { return files::PrivatePlaceMeeting(folder); }

GuardedPlace GuardedPlaceHolding(const std::string& folder, bool write) {
  return files::PrivatePlaceHolding(folder, write ? files::PageAccess::kWrite : files::PageAccess::kRead);
}

void SetPagePathRefusalReport(PagePathRefusalReport report) { files::SetRefusalReport(report); }

FileHandle OpenRegularFileForReading(const std::string& ansiPath, PageFileOpen* result, PathSource source) {
  if (result != nullptr) *result = PageFileOpen::kNotOpened;
  const std::string path = FileSystemPathOf(ansiPath);
  if (!HasPageFileShape(path)) return FileHandle();
  FileHandle file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!file.is_open()) {
    if (result != nullptr && (errno == EACCES || errno == EPERM)) *result = PageFileOpen::kAccessDenied;
    return FileHandle();
  }
  struct stat info;
  if (fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return FileHandle();
  // Judged by what was opened: links and ".." lead nowhere the guard forbids.
  const std::string real = files::RealPathOf(file.get());
  if (info.st_nlink != 1) {
    files::ReportRefusal(real, files::PageAccess::kRead, source, PathRefusalRule::kHardLink, {});
    return FileHandle();
  }
  if (files::OnPseudoFileSystem(file.get(), &info)) {
    files::ReportRefusal(real, files::PageAccess::kRead, source, PathRefusalRule::kPseudoFileSystem, {});
    return FileHandle();
  }
  if (!files::PageMayReach(real, files::PageAccess::kRead, source)) return FileHandle();
  // Of the flags that F_SETFL changes, the open set O_NONBLOCK alone.
  fcntl(file.get(), F_SETFL, 0);
  if (result != nullptr) *result = PageFileOpen::kOpened;
  return file;
}

NewPageFile PlaceForNewPageFile(const std::string& ansiPath, PathSource source) {
  NewPageFile place;
  const std::string path = FileSystemPathOf(ansiPath);
  if (!HasPageFileShape(path)) return place;
  const size_t slash = path.rfind('/');
  std::string name = path.substr(slash + 1);
  // A new entry with a visible name: not empty, not "." or "..", not hidden.
  if (name.empty() || name[0] == '.') return place;
  FileHandle folder(open(slash == 0 ? "/" : path.substr(0, slash).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder.is_open()) return place;
  if (files::OnPseudoFileSystem(folder.get())) {
    files::ReportRefusal(files::RealPathOf(folder.get()) + "/" + name, files::PageAccess::kWrite, source,
                         PathRefusalRule::kPseudoFileSystem, {});
    return place;
  }
  // Never replaced: whatever stands under the name (a file, a link, a hard
  // link to another file) keeps the new file out.
  struct stat existing;
  if (fstatat(folder.get(), name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) return place;
  const std::string real = files::RealPathOf(folder.get());
  if (real.empty() ||
      !files::PageMayReach((real == "/" ? real : real + "/") + name, files::PageAccess::kWrite, source)) {
    return place;
  }
  place.folder = std::move(folder);
  place.name = std::move(name);
  return place;
}

int CreateFileChosenByUser(const std::string& utf8Path) {
  const NewPageFile place = PlaceForNewPageFile(AnsiPathOfPage(utf8Path), PathSource::kChosenByUser);
  if (!place.folder.is_open()) return -1;
  return openat(place.folder.get(), place.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                0600);
}

void ReadFileInSteps(int fd, const std::function<void(ByteView)>& consume, corvane::GoOnCheck& goOn) {
  std::vector<std::uint8_t> buffer(kFileReadStep);
  for (;;) {
    goOn.BetweenSteps();
    const ssize_t got = read(fd, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      corvane::Fail(corvane::ErrorCode::kFileReadFailed, "file read failed");
    }
    if (got == 0) return;
    consume(ByteView(buffer.data(), static_cast<std::size_t>(got)));
  }
}

}  // namespace toolkit
