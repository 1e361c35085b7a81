// Every route that takes a page-named path, asked of one running service as
// a page asks it, and a table of places to try them on: for each place, a
// file there read by each reading route and a new file there written by
// "/PelFormFileGetFile", each answer held to the row's expectation (printed
// as a table too). The service's user needs a signing certificate in MY
// (signtest::StoreUser) for the sealing and signing routes.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "sign_client.h"

namespace signtest {

inline constexpr char kPathNotRead[] = "-20089";
inline constexpr char kPathNotWritten[] = "-20093";

class PageRoutes {
 public:
  // `payloadFolder`: a folder pages may read, where GetFile puts the file it
  // seals first.
  PageRoutes(const testsupport::SealhostProcess& service, std::string payloadFolder)
      : service_(service), payloadFolder_(std::move(payloadFolder)) {}

  // Any route, with `params`: its answer body, and its first object.
  std::string Ask(const std::string& path, const Params& params);
  Answer AskOne(const std::string& path, const Params& params);

  // Lists the user's MY certificates and keeps the list for CertIndex, as
  // a page does before it signs; true when at least one is listed.
  bool ListCertificates();

  Answer SealForm(const std::string& path);
  Answer HashFile(const std::string& path);
  Answer SignFile(const std::string& path);
  // "/PelFormFileGetFile" of a file that a sealed form put into the cache,
  // to `target`; its errorCode.
  std::string GetFile(const std::string& target);

  // One place: a file there to read ("" not tried) and a new file there to
  // write ("" not tried), with the answer of each reading route and of
  // "/PelFormFileGetFile".
  struct Place {
    std::string name;
    std::string readPath;
    std::string writePath;
    std::string read;
    std::string write;
  };
  // Tries every row: a missing file to read is made first; a written file
  // is checked to exist exactly when the answer is "0", then removed.
  void ExpectPlaces(const std::vector<Place>& places);

 private:
  const testsupport::SealhostProcess& service_;
  std::string payloadFolder_;
  testsupport::TempDir scratch_;
};

}  // namespace signtest
