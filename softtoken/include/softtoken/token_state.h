// The soft token's persistent model: devices, their applications with PIN
// records, containers with SM2 key pairs and certificates, and files. One
// device is one file in the state folder; it is read, changed and written
// back whole, under the device's lock, by every call that changes it.
// Private keys are sealed under the application's master key; the master key
// is sealed under a key derived from each PIN; PINs are kept only as salted
// verifiers. Anyone who can read the device file can test PINs offline at
// the verifier's cost: the PIN keeps out casual readers, not an attacker who
// holds the file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "softtoken/sm_crypto.h"

namespace softtoken {

inline constexpr std::size_t kMaxNameBytes = 64;     // device, application, container
// Texts copied into the fixed 32-byte fields of DEVINFO and FILEATTRIBUTE
// keep room for their terminating NUL.
inline constexpr std::size_t kMaxLabelBytes = 31;
inline constexpr std::size_t kMaxSerialBytes = 31;
inline constexpr std::size_t kMaxFileNameBytes = 31;
// Files stored by earlier versions may have 32-byte names; they stay reachable.
inline constexpr std::size_t kMaxStoredFileNameBytes = 32;
inline constexpr std::size_t kMaxFileBytes = 64 * 1024;
inline constexpr std::size_t kDeviceFileSpace = 4 * 1024 * 1024;  // all files of a device together
inline constexpr std::size_t kMaxCertBytes = 16 * 1024;
inline constexpr std::size_t kMaxApplications = 16;
inline constexpr std::size_t kMaxContainers = 32;
inline constexpr std::size_t kMaxFiles = 64;
inline constexpr std::size_t kMinPinBytes = 6;
inline constexpr std::size_t kMaxPinBytes = 16;
inline constexpr std::size_t kDevAuthKeyBytes = 16;  // SM4
inline constexpr std::size_t kDevAuthRandomBytes = 8;
// PBKDF2 iterations of a PIN verifier: records written before the cost was a
// setting have kLegacyPinRounds; a device's setting applies to PINs set (or
// verified) from then on.
inline constexpr std::uint32_t kLegacyPinRounds = 4096;
inline constexpr std::uint32_t kDefaultPinRounds = 131072;
inline constexpr std::uint32_t kMaxPinRounds = 16u << 20;

struct KeyPairRecord {
  Bytes publicKey;      // X||Y, empty when absent
  Bytes sealedPrivate;  // sealed under the application master key
  Bytes certificate;    // DER, empty when absent
};

struct ContainerRecord {
  std::string name;
  KeyPairRecord sign, enc;
};

struct FileRecord {
  std::string name;
  std::uint32_t readRights = 0, writeRights = 0;
  Bytes data;  // its size is the file size
};

struct PinRecord {
  std::uint32_t maxRetry = 0, remaining = 0;
  std::uint32_t rounds = kLegacyPinRounds;
  bool isDefault = true;
  Bytes salt, verifier, sealedMaster;
};

struct ApplicationRecord {
  std::string name;
  // Random, made when the application is created: a handle opened on one
  // application never reaches another created later under the same name.
  // Empty for applications stored by earlier versions.
  std::string instance;
  std::uint32_t createFileRights = 0;
  PinRecord admin, user;
  std::vector<ContainerRecord> containers;
  std::vector<FileRecord> files;
  ContainerRecord* FindContainer(const std::string& name);
  FileRecord* FindFile(const std::string& name);
};

struct DeviceRecord {
  std::string name, label, serial;
  bool present = true;
  std::uint32_t pinRounds = kDefaultPinRounds;  // cost of PIN verifiers set from now on
  Bytes authKey;  // SM4 device authentication key; empty: none set, no device authentication
  std::vector<ApplicationRecord> applications;
  ApplicationRecord* FindApplication(const std::string& name);
  // Writes the device as it is now (inside WithDevice with `write`); false
  // when it could not be stored. Not stored itself.
  std::function<bool()> store;
  bool Store() const { return store && store(); }
};

// Bytes taken by the files of all applications of a device.
std::size_t UsedFileSpace(const DeviceRecord& device);

// Where the state lives: the "state_dir" line of "<library file>.conf" beside
// the loaded library (read once, at the first call), else $SOFTSKF_STATE_DIR, else
// ${XDG_DATA_HOME:-$HOME/.local/share}/softskf. Empty when none can be made,
// or when the folder is not ours alone (another owner, or writable by group
// or others); StateDirProblem() then says why.
std::string StateDir();
std::string StateDirProblem();
// While one lives on a thread, StateDir() there finds the folder once and
// answers the same after (one exported call looks it up once).
class StateDirScope {
 public:
  StateDirScope();
  ~StateDirScope();
  StateDirScope(const StateDirScope&) = delete;
  StateDirScope& operator=(const StateDirScope&) = delete;

 private:
  friend std::string StateDir();
  bool outermost_ = false;
  bool known_ = false;
  std::string dir_, problem_;
};
// Lets the admin tool and tests pin the folder (empty = back to the rules).
void OverrideStateDir(const std::string& dir);

// Text form of a device (the file content) and back; parsing checks every
// field and refuses anything malformed.
std::string SerializeDevice(const DeviceRecord& device);
bool ParseDevice(const std::string& text, DeviceRecord& device);

// True for a name a caller may use: 1..max bytes, no NUL.
bool ValidName(const char* name, std::size_t max, std::string& out);

// Device names in the state folder (sorted), damaged ones included.
std::vector<std::string> ListDevices();
// The file that holds a device (for messages).
std::string DeviceFilePath(const std::string& name);
// Runs `change` on the device; when it answers SAR_OK and `write` is set
// the device is written back atomically (`change` may also store it earlier
// through DeviceRecord::Store). Changes (`write` or `create`) run under the
// device's exclusive lock; a reader takes none, as a device file is only
// ever replaced whole by a rename. A store that would write the bytes the
// file already holds only checks that the file system takes that many
// bytes now (written as zeros into the lock file and cut off again), so it
// fails where a real store would, without a second durable write. Every
// call checks the file's status and reads it again unless that status
// (inode, size, times) is unchanged since a read made when the file had not
// changed for a while (a clock tick or more), so a change by another
// process, even in place and within one tick, is seen by the next call.
// Answers SAR_DEVICE_REMOVED when the device does not exist (unless
// `create`), SAR_FILEERR when its file is damaged or the state folder
// unusable.
std::uint32_t WithDevice(const std::string& name, bool write,
                         const std::function<std::uint32_t(DeviceRecord&)>& change,
                         bool create = false);
// Deletes the device's file under its lock; false when there is none (then
// no lock file is made either) or it cannot be deleted.
bool RemoveDevice(const std::string& name);

// PIN records, with verifiers of `rounds` iterations.
bool MakePin(const std::string& pin, std::uint32_t maxRetry, const Bytes& master, PinRecord& out,
             std::uint32_t rounds);
// Checks the PIN of `record` (a record of `device`). The decremented counter
// is stored before the PIN is tested, so no PIN is ever tested unless its
// try is counted; on success the counter is reset (and a verifier below the
// device's cost remade) and stored again. Answers SAR_OK with the master
// key, SAR_PIN_INCORRECT, SAR_PIN_LOCKED, or SAR_WRITEFILEERR (the PIN was
// not tested, or its success could not be stored: no master key).
std::uint32_t CheckPin(DeviceRecord& device, PinRecord& record, const std::string& pin, Bytes& master);
bool ValidPin(const char* pin, std::string& out);

// Adds a new application instance with its two PINs (verifiers at the
// device's cost). SAR_OK, SAR_APPLICATION_EXISTS, SAR_NO_ROOM or SAR_FAIL.
std::uint32_t AddApplication(DeviceRecord& device, const std::string& name, const std::string& adminPin,
                             std::uint32_t adminRetry, const std::string& userPin, std::uint32_t userRetry,
                             std::uint32_t createFileRights);

}  // namespace softtoken
