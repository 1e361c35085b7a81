#include "softtoken/token_state.h"

#include "fault_injection.h"
#include "platform/hex_text.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <list>
#include <mutex>
#include <optional>
#include <sstream>

#include <openssl/crypto.h>

namespace softtoken {
namespace {

std::mutex g_dirMutex;
std::string g_override;
std::string g_dirProblem;

std::string HexOf(const std::string& bytes) { return platform::HexText(bytes, platform::HexCase::kLower); }
std::string HexOf(const Bytes& bytes) { return platform::HexText(bytes, platform::HexCase::kLower); }

// A field's hex text ("-" for an empty field) into its bytes.
bool FromHex(const std::string& hex, Bytes& out) {
  out.clear();
  if (hex == "-") return true;
  std::optional<Bytes> bytes = platform::HexBytes(hex);
  if (!bytes) return false;
  out = std::move(*bytes);
  return true;
}
bool FromHex(const std::string& hex, std::string& out) {
  Bytes bytes;
  if (!FromHex(hex, bytes)) return false;
  out.assign(bytes.begin(), bytes.end());
  return true;
}
std::string Field(const std::string& s) { return s.empty() ? "-" : HexOf(s); }
std::string Field(const Bytes& b) { return b.empty() ? "-" : HexOf(b); }

bool ParseU32(const std::string& text, std::uint32_t& out) {
  if (text.empty() || text.size() > 10) return false;
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  if (v > 0xffffffffu) return false;
  out = static_cast<std::uint32_t>(v);
  return true;
}

bool MakeDirs(const std::string& path) {
  std::string partial;
  std::stringstream parts(path);
  std::string part;
  if (path.empty() || path[0] != '/') return false;
  while (std::getline(parts, part, '/')) {
    if (part.empty()) continue;
    partial += "/" + part;
    if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The "state_dir" line of the file beside the loaded library, read once:
// it is part of how the library was installed.
std::string ReadLibraryConf() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&StateDir), &info) && info.dli_fname) {
    std::string conf = std::string(info.dli_fname) + ".conf";
    int fd = open(conf.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      char buffer[4096];
      ssize_t n = read(fd, buffer, sizeof buffer - 1);
      close(fd);
      if (n > 0) {
        std::stringstream lines(std::string(buffer, static_cast<std::size_t>(n)));
        std::string line;
        while (std::getline(lines, line))
          if (line.rfind("state_dir=", 0) == 0 && line.size() > 10) return line.substr(10);
      }
    }
  }
  return {};
}

std::string ConfiguredDir() {
  static const std::string fromConf = ReadLibraryConf();
  if (!fromConf.empty()) return fromConf;
  if (const char* env = std::getenv("SOFTSKF_STATE_DIR"); env && *env) return env;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') return std::string(xdg) + "/softskf";
  if (const char* home = std::getenv("HOME"); home && *home == '/')
    return std::string(home) + "/.local/share/softskf";
  return {};
}

std::string DevicePath(const std::string& dir, const std::string& name) {
  // Names become hexadecimal so no caller text ever reaches the file system.
  return dir + "/" + HexOf(name) + ".dev";
}

bool WriteAtomically(const std::string& path, const std::string& data) {
  std::string tmp = path + ".tmp";
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  bool ok = done == data.size() && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
    unlink(tmp.c_str());
    return false;
  }
  return true;
}

// 0: read, 1: absent, -1: error.
// With `st`, also the file's status as it was opened.
int ReadSmallFile(const std::string& path, std::string& out, struct stat* st = nullptr) {
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? 1 : -1;
  if (st != nullptr && fstat(fd, st) != 0) {
    close(fd);
    return -1;
  }
  out.clear();
  char buffer[65536];
  constexpr std::size_t kLimit = 64u << 20;
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || out.size() + static_cast<std::size_t>(n) > kLimit) {
      close(fd);
      return -1;
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return 0;
}

// The state folder must be ours alone, as every folder that holds keys.
std::string CheckPrivateFolder(const std::string& dir, const struct stat& st) {
  if (!S_ISDIR(st.st_mode)) return "the state folder " + dir + " is not a folder";
  if (st.st_uid != geteuid()) return "the state folder " + dir + " belongs to another user";
  if (st.st_mode & (S_IWGRP | S_IWOTH))
    return "the state folder " + dir + " is writable by group or others (it must be 0700)";
  return {};
}

std::string CheckPrivateFolder(const std::string& dir) {
  struct stat st {};
  if (lstat(dir.c_str(), &st) != 0) return "the state folder " + dir + " is not a folder";
  return CheckPrivateFolder(dir, st);
}

// The outermost StateDirScope of this thread, if any. (A plain pointer: a
// thread_local with a destructor would keep the library from unloading.)
thread_local StateDirScope* t_scope = nullptr;

std::string FindStateDir(std::string& problem) {
  std::string dir;
  {
    std::lock_guard<std::mutex> lock(g_dirMutex);
    dir = g_override;
  }
  if (dir.empty()) dir = ConfiguredDir();
  struct stat st {};
  if (dir.empty()) {
    problem = "no state folder is configured (no HOME)";
  } else if (dir[0] == '/' && lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    problem = CheckPrivateFolder(dir, st);  // the usual case: it is there
  } else if (!MakeDirs(dir)) {
    problem = "the state folder " + dir + " cannot be made";
  } else {
    problem = CheckPrivateFolder(dir);
  }
  return problem.empty() ? dir : std::string();
}

class DeviceLock {
 public:
  explicit DeviceLock(const std::string& path) {
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ >= 0 && flock(fd_, LOCK_EX) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~DeviceLock() {
    if (fd_ >= 0) close(fd_);
  }
  DeviceLock(const DeviceLock&) = delete;
  DeviceLock& operator=(const DeviceLock&) = delete;
  bool locked() const { return fd_ >= 0; }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

std::string PinLine(const char* kind, const PinRecord& pin) {
  return std::string("pin ") + kind + " " + std::to_string(pin.maxRetry) + " " +
         std::to_string(pin.remaining) + " " + (pin.isDefault ? "1" : "0") + " " + Field(pin.salt) +
         " " + Field(pin.verifier) + " " + Field(pin.sealedMaster) + " " + std::to_string(pin.rounds) + "\n";
}

std::string KeyLine(const char* kind, const KeyPairRecord& key) {
  return std::string("key ") + kind + " " + Field(key.publicKey) + " " + Field(key.sealedPrivate) +
         " " + Field(key.certificate) + "\n";
}

// Whether the file system takes `size` more bytes now: as many zero bytes
// are written into the device's lock file (held open, never read) and cut
// off again. A full file system, or one that fails writes, fails it as a
// store would.
bool TakesBytes(int lockFd, std::size_t size) {
  static const char zeros[4096] = {};
  std::size_t done = 0;
  bool ok = true;
  while (ok && done < size) {
    const std::size_t chunk = std::min(sizeof zeros, size - done);
    ssize_t n = pwrite(lockFd, zeros, chunk, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  return ftruncate(lockFd, 0) == 0 && ok;
}

// Devices read lately, each with the text it was parsed from and the
// status of the file it was read from. A file whose status (device, inode,
// size, change and modification times) is unchanged is not read again, but
// only when its change time was at least kSettledNs older than the read: a
// file changed that recently might change again within the same clock tick
// without its times showing it, so it is read again until it has settled.
// The same text read again is not parsed again. A few small devices only.
class ParsedDeviceCache {
 public:
  static constexpr std::int64_t kSettledNs = 20'000'000;  // well above a clock tick

  // The device kept for `path` when the file's status `st` shows it unchanged.
  bool Recall(const std::string& path, const struct stat& st, std::string& text, DeviceRecord& device) {
    std::lock_guard<std::mutex> hold(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->path != path) continue;
      if (!it->settled || !SameFile(it->status, st)) return false;
      text = it->text;
      device = it->device;
      entries_.splice(entries_.begin(), entries_, it);
      return true;
    }
    return false;
  }

  // Parses `text`, read at `readAtNs` (real time) from a file of status `st`.
  bool Parse(const std::string& path, const std::string& text, const struct stat& st, std::int64_t readAtNs,
             DeviceRecord& device) {
    bool known = false;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->path != path || it->text != text) continue;
        device = it->device;
        known = true;
        break;
      }
    }
    if (!known && !ParseDevice(text, device)) return false;
    if (text.size() <= kMaxCachedText) {
      std::lock_guard<std::mutex> hold(mutex_);
      DropLocked(path);
      const std::int64_t changedNs = std::int64_t{st.st_ctim.tv_sec} * 1'000'000'000 + st.st_ctim.tv_nsec;
      entries_.push_front(Entry{path, text, device, st, changedNs < readAtNs - kSettledNs});
      if (entries_.size() > kMaxEntries) entries_.pop_back();
    }
    return true;
  }
  void Forget(const std::string& path) {
    std::lock_guard<std::mutex> hold(mutex_);
    DropLocked(path);
  }

 private:
  static constexpr std::size_t kMaxEntries = 8;
  static constexpr std::size_t kMaxCachedText = 256 * 1024;
  struct Entry {
    std::string path, text;
    DeviceRecord device;
    struct stat status;
    bool settled;
  };
  static bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size && a.st_mode == b.st_mode &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
  }
  void DropLocked(const std::string& path) {
    entries_.remove_if([&](const Entry& e) { return e.path == path; });
  }
  std::mutex mutex_;
  std::list<Entry> entries_;  // most recently used first
};

std::int64_t RealTimeNs() {
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

ParsedDeviceCache& ParsedDevices() {
  static ParsedDeviceCache cache;
  return cache;
}

}  // namespace

ContainerRecord* ApplicationRecord::FindContainer(const std::string& wanted) {
  for (auto& c : containers)
    if (c.name == wanted) return &c;
  return nullptr;
}
FileRecord* ApplicationRecord::FindFile(const std::string& wanted) {
  for (auto& f : files)
    if (f.name == wanted) return &f;
  return nullptr;
}
ApplicationRecord* DeviceRecord::FindApplication(const std::string& wanted) {
  for (auto& a : applications)
    if (a.name == wanted) return &a;
  return nullptr;
}

std::size_t UsedFileSpace(const DeviceRecord& device) {
  std::size_t used = 0;
  for (const auto& app : device.applications)
    for (const auto& f : app.files) used += f.data.size();
  return used;
}

void OverrideStateDir(const std::string& dir) {
  std::lock_guard<std::mutex> lock(g_dirMutex);
  g_override = dir;
}

StateDirScope::StateDirScope() {
  if (t_scope == nullptr) {
    t_scope = this;
    outermost_ = true;
  }
}

StateDirScope::~StateDirScope() {
  if (outermost_) t_scope = nullptr;
}

std::string StateDir() {
  std::string problem, dir;
  if (t_scope != nullptr && t_scope->known_) {
    dir = t_scope->dir_;
    problem = t_scope->problem_;
  } else {
    dir = FindStateDir(problem);
    if (t_scope != nullptr) {
      t_scope->known_ = true;
      t_scope->dir_ = dir;
      t_scope->problem_ = problem;
    }
  }
  std::lock_guard<std::mutex> lock(g_dirMutex);
  g_dirProblem = problem;
  return dir;
}

std::string StateDirProblem() {
  std::lock_guard<std::mutex> lock(g_dirMutex);
  return g_dirProblem;
}

bool ValidName(const char* name, std::size_t max, std::string& out) {
  if (!name) return false;
  std::size_t len = strnlen(name, max + 1);
  if (len == 0 || len > max) return false;
  out.assign(name, len);
  return true;
}

bool ValidPin(const char* pin, std::string& out) {
  if (!pin) return false;
  std::size_t len = strnlen(pin, kMaxPinBytes + 1);
  if (len < kMinPinBytes || len > kMaxPinBytes) return false;
  out.assign(pin, len);
  return true;
}

std::string SerializeDevice(const DeviceRecord& device) {
  std::string out = "softskf-device 1\n";
  out += "device " + Field(device.name) + " " + Field(device.label) + " " + Field(device.serial) +
         " " + (device.present ? "1" : "0") + "\n";
  out += "pin-rounds " + std::to_string(device.pinRounds) + "\n";
  if (!device.authKey.empty()) out += "dev-auth-key " + Field(device.authKey) + "\n";
  for (const auto& app : device.applications) {
    out += "app " + Field(app.name) + " " + std::to_string(app.createFileRights) + " " + Field(app.instance) + "\n";
    out += PinLine("admin", app.admin);
    out += PinLine("user", app.user);
    for (const auto& c : app.containers) {
      out += "container " + Field(c.name) + "\n";
      out += KeyLine("sign", c.sign);
      out += KeyLine("enc", c.enc);
    }
    for (const auto& f : app.files)
      out += "file " + Field(f.name) + " " + std::to_string(f.readRights) + " " +
             std::to_string(f.writeRights) + " " + Field(f.data) + "\n";
  }
  out += "end\n";
  return out;
}

bool ParseDevice(const std::string& text, DeviceRecord& device) {
  device = DeviceRecord{};
  std::stringstream lines(text);
  std::string line;
  if (!std::getline(lines, line) || line != "softskf-device 1") return false;
  bool haveDevice = false, ended = false, haveRounds = false;
  // Devices stored before the cost was a setting get today's default.
  device.pinRounds = kDefaultPinRounds;
  while (std::getline(lines, line)) {
    if (ended) return false;
    std::stringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (w.empty()) return false;
    ApplicationRecord* app = device.applications.empty() ? nullptr : &device.applications.back();
    if (w[0] == "device" && w.size() == 5 && !haveDevice) {
      if (!FromHex(w[1], device.name) || !FromHex(w[2], device.label) ||
          !FromHex(w[3], device.serial) || (w[4] != "0" && w[4] != "1") || device.name.empty())
        return false;
      device.present = w[4] == "1";
      haveDevice = true;
    } else if (w[0] == "pin-rounds" && w.size() == 2 && haveDevice && !haveRounds) {
      if (!ParseU32(w[1], device.pinRounds) || device.pinRounds < kLegacyPinRounds ||
          device.pinRounds > kMaxPinRounds)
        return false;
      haveRounds = true;
    } else if (w[0] == "dev-auth-key" && w.size() == 2 && haveDevice && device.authKey.empty()) {
      if (!FromHex(w[1], device.authKey) || device.authKey.size() != kDevAuthKeyBytes) return false;
    } else if (w[0] == "app" && (w.size() == 3 || w.size() == 4) && haveDevice) {
      // Earlier versions wrote no instance.
      ApplicationRecord a;
      if (!FromHex(w[1], a.name) || a.name.empty() || !ParseU32(w[2], a.createFileRights) ||
          (w.size() == 4 && !FromHex(w[3], a.instance)))
        return false;
      device.applications.push_back(std::move(a));
    } else if (w[0] == "pin" && (w.size() == 8 || w.size() == 9) && app) {
      // Earlier versions wrote no iteration count: theirs was the legacy one.
      PinRecord& pin = w[1] == "admin" ? app->admin : app->user;
      if ((w[1] != "admin" && w[1] != "user") || !ParseU32(w[2], pin.maxRetry) ||
          !ParseU32(w[3], pin.remaining) || (w[4] != "0" && w[4] != "1") ||
          !FromHex(w[5], pin.salt) || !FromHex(w[6], pin.verifier) ||
          !FromHex(w[7], pin.sealedMaster) || pin.remaining > pin.maxRetry ||
          (w.size() == 9 && (!ParseU32(w[8], pin.rounds) || pin.rounds == 0 || pin.rounds > kMaxPinRounds)))
        return false;
      pin.isDefault = w[4] == "1";
    } else if (w[0] == "container" && w.size() == 2 && app) {
      ContainerRecord c;
      if (!FromHex(w[1], c.name) || c.name.empty()) return false;
      app->containers.push_back(std::move(c));
    } else if (w[0] == "key" && w.size() == 5 && app && !app->containers.empty()) {
      KeyPairRecord& key = w[1] == "sign" ? app->containers.back().sign : app->containers.back().enc;
      if ((w[1] != "sign" && w[1] != "enc") || !FromHex(w[2], key.publicKey) ||
          !FromHex(w[3], key.sealedPrivate) || !FromHex(w[4], key.certificate) ||
          (!key.publicKey.empty() && key.publicKey.size() != kSm2PublicBytes))
        return false;
    } else if (w[0] == "file" && w.size() == 5 && app) {
      FileRecord f;
      if (!FromHex(w[1], f.name) || f.name.empty() || !ParseU32(w[2], f.readRights) ||
          !ParseU32(w[3], f.writeRights) || !FromHex(w[4], f.data))
        return false;
      app->files.push_back(std::move(f));
    } else if (w[0] == "end" && w.size() == 1 && haveDevice) {
      ended = true;
    } else {
      return false;
    }
  }
  return ended;
}

std::vector<std::string> ListDevices() {
  std::vector<std::string> names;
  std::string dir = StateDir();
  if (dir.empty()) return names;
  DIR* d = opendir(dir.c_str());
  if (!d) return names;
  while (dirent* entry = readdir(d)) {
    std::string file = entry->d_name;
    if (file.size() < 5 || file.compare(file.size() - 4, 4, ".dev") != 0) continue;
    std::string name;
    if (FromHex(file.substr(0, file.size() - 4), name) && !name.empty() && name.size() <= kMaxNameBytes)
      names.push_back(name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

std::uint32_t WithDevice(const std::string& name, bool write,
                         const std::function<std::uint32_t(DeviceRecord&)>& change, bool create) {
  if (name.empty() || name.size() > kMaxNameBytes) return skf::SAR_INVALIDPARAMERR;
  std::string dir = StateDir();
  if (dir.empty()) return skf::SAR_FILEERR;
  std::string path = DevicePath(dir, name);
  // Device files are only ever replaced whole (renamed over), so a reader
  // sees the old or the new one; the lock orders the changes.
  std::optional<DeviceLock> lock;
  if (write || create) {
    lock.emplace(path + ".lock");
    if (!lock->locked()) return skf::SAR_FILEERR;
  }
  DeviceRecord device;
  std::string text;
  struct stat st {};
  int read = 0;
  if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !ParsedDevices().Recall(path, st, text, device)) {
    const std::int64_t readAt = RealTimeNs();
    read = ReadSmallFile(path, text, &st);
    if (read < 0) return skf::SAR_READFILEERR;
    if (read == 1) {
      if (!create) return skf::SAR_DEVICE_REMOVED;
      device.name = name;
      text.clear();
    } else if (!ParsedDevices().Parse(path, text, st, readAt, device)) {
      return skf::SAR_FILEERR;
    }
  }
  if (read == 0 && device.name != name) return skf::SAR_FILEERR;
  // What the file holds now, as far as this call knows (read == 1: nothing).
  bool onDisk = read == 0;
  if (write)
    device.store = [&] {
      std::uint32_t injected = 0;
      if (InjectedFault("store", injected)) return false;
      std::string next = SerializeDevice(device);
      if (onDisk && next == text) return TakesBytes(lock->fd(), next.size());
      ParsedDevices().Forget(path);
      if (!WriteAtomically(path, next)) return false;
      text = std::move(next);
      onDisk = true;
      return true;
    };
  std::uint32_t rc = change(device);
  if (rc == skf::SAR_OK && write && !device.Store()) return skf::SAR_WRITEFILEERR;
  return rc;
}

std::string DeviceFilePath(const std::string& name) { return DevicePath(StateDir(), name); }

bool RemoveDevice(const std::string& name) {
  std::string dir = StateDir();
  if (dir.empty() || name.empty()) return false;
  std::string path = DevicePath(dir, name);
  // A device that is not there is not locked first, so that asking to remove
  // it leaves no lock file behind.
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return false;
  DeviceLock lock(path + ".lock");
  return lock.locked() && unlink(path.c_str()) == 0;
}

bool MakePin(const std::string& pin, std::uint32_t maxRetry, const Bytes& master, PinRecord& out,
             std::uint32_t rounds) {
  out = PinRecord{};
  out.maxRetry = out.remaining = maxRetry;
  out.rounds = rounds;
  if (!RandomBytes(16, out.salt)) return false;
  Bytes derived = DerivePinKey(pin, out.salt, 64, rounds);
  if (derived.size() != 64) return false;
  out.verifier.assign(derived.begin(), derived.begin() + 32);
  Bytes kek(derived.begin() + 32, derived.end());
  bool ok = SealSecret(kek, master, out.sealedMaster);
  Cleanse(kek);
  Cleanse(derived);
  return ok;
}

std::uint32_t CheckPin(DeviceRecord& device, PinRecord& record, const std::string& pin, Bytes& master) {
  Cleanse(master);
  if (record.remaining == 0) return skf::SAR_PIN_LOCKED;
  // Counted first: a try that cannot be counted is not made.
  --record.remaining;
  if (!device.Store()) return skf::SAR_WRITEFILEERR;
  Bytes derived = DerivePinKey(pin, record.salt, 64, record.rounds);
  bool match = derived.size() == 64 && record.verifier.size() == 32 &&
               CRYPTO_memcmp(derived.data(), record.verifier.data(), 32) == 0;
  if (match) {
    Bytes kek(derived.begin() + 32, derived.end());
    match = OpenSecret(kek, record.sealedMaster, master);
    Cleanse(kek);
  }
  Cleanse(derived);
  if (!match) {
    Cleanse(master);
    return record.remaining == 0 ? skf::SAR_PIN_LOCKED : skf::SAR_PIN_INCORRECT;
  }
  record.remaining = record.maxRetry;
  if (record.rounds < device.pinRounds) {
    PinRecord stronger;
    if (MakePin(pin, record.maxRetry, master, stronger, device.pinRounds)) {
      stronger.isDefault = record.isDefault;
      record = std::move(stronger);
    }
  }
  if (!device.Store()) {
    Cleanse(master);
    return skf::SAR_WRITEFILEERR;
  }
  return skf::SAR_OK;
}

std::uint32_t AddApplication(DeviceRecord& device, const std::string& name, const std::string& adminPin,
                             std::uint32_t adminRetry, const std::string& userPin, std::uint32_t userRetry,
                             std::uint32_t createFileRights) {
  if (device.FindApplication(name)) return skf::SAR_APPLICATION_EXISTS;
  if (device.applications.size() >= kMaxApplications) return skf::SAR_NO_ROOM;
  ApplicationRecord app;
  app.name = name;
  app.createFileRights = createFileRights;
  Bytes instance, master;
  bool ok = RandomBytes(16, instance) && RandomBytes(32, master) &&
            MakePin(adminPin, adminRetry, master, app.admin, device.pinRounds) &&
            MakePin(userPin, userRetry, master, app.user, device.pinRounds);
  Cleanse(master);
  if (!ok) return skf::SAR_FAIL;
  app.instance.assign(instance.begin(), instance.end());
  device.applications.push_back(std::move(app));
  return skf::SAR_OK;
}

}  // namespace softtoken
