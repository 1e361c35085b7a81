// What keyhold and its PIN program Quorrel share for the PIN hand-over: the
// named block (created by keyhold, 0600, zeroed before it is unmapped), its
// size, the part keyhold reads, and the one launch argument Quorrel accepts.
// Quorrel writes the PIN as UTF-16LE at offset 0 followed by a NUL character,
// and writes nothing when the user cancels; its exit status tells keyhold
// why no PIN came. Neither waits for an answer longer than the setting
// CORVANE_PIN_TIMEOUT (seconds, 1 to 86400; 300 when unset or invalid).
#pragma once

#include <cstddef>
#include <cstdlib>

namespace keyhold {

inline constexpr const char* kPinBlockName = "LOCAL_CORVANE_{D0DED4CB-334C-438C-8B6D-F88A4D45073A}";
inline constexpr size_t kPinBlockSize = 0x10000;
inline constexpr size_t kPinBlockReadSize = 1024;
inline constexpr const char* kPinLaunchArgument = "5E2B9C41-7A3D-4F86-B0C2-19D4E8A6F375";
inline constexpr const char* kPinProgramName = "Quorrel";
inline constexpr const char* kPinDesktopName = "PINDeskTop";

// Quorrel's exit statuses.
enum PinProgramExit {
  kPinWritten = 0,
  kPinCancelled = 1,
  kPinBadArgument = 2,
  kPinNoBlock = 3,
  kPinDialogFailed = 4,  // the pinentry program did not start or broke off
  kPinTooLong = 5,       // the PIN does not fit the block
  kPinTimedOut = 6,      // no answer within the bound
};

inline constexpr const char* kPinTimeoutSetting = "CORVANE_PIN_TIMEOUT";
inline constexpr unsigned kDefaultPinTimeoutSeconds = 300;

inline unsigned PinTimeoutSeconds() {
  const char* text = std::getenv(kPinTimeoutSetting);
  if (!text || !*text) return kDefaultPinTimeoutSeconds;
  char* end = nullptr;
  unsigned long value = std::strtoul(text, &end, 10);
  if (*end || value < 1 || value > 86400 || text[0] < '0' || text[0] > '9') return kDefaultPinTimeoutSeconds;
  return static_cast<unsigned>(value);
}

}  // namespace keyhold
