// Settings of sealhost, read once at start-up from the INI file beside the
// program ("CorvanesealhostPort.ini"); nothing is written back.
//   [port1] .. [port9]  port=<n>        ports tried in order (0 or less, or
//                                        above 65535, is skipped)
//   [settings] keypassword=<text>       pass phrase of cert/127key.pem (never logged)
//              ansicodepage=<n>         ANSI code page (default 65001; 936 selectable)
//              inflatelimit=<bytes>     cap on gzip inflation (default 1 GiB)
//              tokenuserpin=<6 digits>  token initialisation, models 0 to 2
//              tokenvendortext=<5 lower-case letters>
//              tokensopin=<8 digits>    token initialisation, model 3
//              firstbytewaitms=<ms>     a connection's wait for its first byte (5000)
//              handshakems=<ms>         its whole TLS handshake (10000)
//              headms=<ms>              its request head, after the handshake (10000)
//              transferallowancems=<ms> body and answer: time beyond their size
//                                        at the minimum rate (10000)
//              minbytespersecond=<n>    that minimum rate (1048576)
//   [origins] origin1 .. origin64=<scheme://host[:port]>  page origins allowed
//                                        to run operations (none by default); one
//                                        whose host names addresses of this
//                                        machine only while the service's own
//                                        user listens on every one of them
//                                        (loopback_origin.h: which addresses a
//                                        host names, and which of them a socket
//                                        can take, is worked out from this
//                                        machine's local names and interfaces,
//                                        followed as they change:
//                                        followed_origins.h)
//   [libraries] library1 .. library64=<absolute path>  libraries that a
//                                        request may name besides those root
//                                        installed (toolkit/trusted_library.h)
//   [pagefolders] folder1 .. folder64=<absolute path>  folders where pages
//                                        read and create files besides the
//                                        user's document folders and the
//                                        download folder (platform/page_folders.h;
//                                        start-up leaves out "/", relative paths
//                                        and folders that lie inside or hold one
//                                        of the service's own places, one log
//                                        line each)
// A token setting of the wrong form is treated as absent (empty); a time or
// rate that is not a positive number keeps its default.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "service/followed_origins.h"
#include "service/local_names.h"
#include "service/loopback_origin.h"

// One entry of the allowed page origins, with its endpoints on this machine
// as the settings were read (or as the names given to AllowOrigins say).
struct AllowedOrigin {
  std::string origin;
  LoopbackEndpoints loopback;
};

struct ServiceConfig {
  std::string iniPath;
  bool iniLoaded = false;
  int ports[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  std::string keyPassword;
  unsigned ansiCodePage = 65001;
  uint64_t inflateLimit = uint64_t{1} << 30;
  std::string tokenUserPin;
  std::string tokenVendorText;
  std::string tokenSoPin;
  std::vector<AllowedOrigin> allowedOrigins;
  // This machine's names followed as they change; null when the allowed
  // origins keep the endpoints they were given.
  std::shared_ptr<FollowedOrigins> followedOrigins;
  std::vector<std::string> registeredLibraries;
  std::vector<std::string> pageFolders;
  // Per-connection deadlines (see connection.h).
  int firstByteWaitMs = 5000;
  int handshakeMs = 10000;
  int headMs = 10000;
  int transferAllowanceMs = 10000;
  uint64_t minBytesPerSecond = 1048576;

  // The port setting of section "port<n>" for n = 1 to 9 (0 when absent).
  int PortSetting(int n) const { return (n >= 1 && n <= 9) ? ports[n - 1] : 0; }
  // Puts `origins` on the allowed list, the endpoints on this machine of
  // each worked out with `names`.
  void AllowOrigins(const std::vector<std::string>& origins, const LocalNames& names);
  // Puts `origins` on the allowed list, their endpoints on this machine
  // followed by `followed` from now on.
  void AllowFollowedOrigins(const std::vector<std::string>& origins, std::shared_ptr<FollowedOrigins> followed);
  // The endpoints on this machine of `allowed` (an entry of the list) at
  // this request: as followed, else as given.
  std::shared_ptr<const LoopbackEndpoints> EndpointsNow(const AllowedOrigin& allowed) const;
  // The entry of the allowed list that `origin` is (exact, ASCII
  // case-insensitive in scheme and host), or null.
  const AllowedOrigin* FindAllowedOrigin(const std::string& origin) const;
  bool IsOriginAllowed(const std::string& origin) const { return FindAllowedOrigin(origin) != nullptr; }
};

// Reads the INI at `iniPath` into a configuration.
ServiceConfig LoadServiceConfig(const std::string& iniPath);

// The process-wide configuration, set once at start-up.
const ServiceConfig& GetServiceConfig();
void SetServiceConfig(ServiceConfig config);
