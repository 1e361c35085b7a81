#include "page_routes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <iostream>
#include <utility>

namespace signtest {

namespace {

const std::string kSha256Oid = "2.16.840.1.101.3.4.2.1";

}  // namespace

std::string PageRoutes::Ask(const std::string& path, const Params& params) {
  return signtest::Ask(service_, scratch_, path, params);
}

Answer PageRoutes::AskOne(const std::string& path, const Params& params) {
  return signtest::AskOne(service_, scratch_, path, params);
}

bool PageRoutes::ListCertificates() {
  return !ParseAnswers(Ask("/PelGetCertsListInfo", {{"CertStore", "MY"}})).empty() &&
         Ask("/PelSetCertsListInfoCache", {{"IsStore", "true"}}) == "[{\"errorCode\":\"0\"}]";
}

Answer PageRoutes::SealForm(const std::string& path) {
  return AskOne("/PelFormFileSign",
                {{"PortGrade", "2"}, {"PlainText", FormRecord(2, path)}, {"CertIndex", "0"}, {"DigestArithmetic", "SHA256"}});
}

Answer PageRoutes::HashFile(const std::string& path) {
  return AskOne("/PelBigFileHash", {{"FilePathName", path}, {"DigestArithmetic", "SHA256"}});
}

Answer PageRoutes::SignFile(const std::string& path) {
  return AskOne("/PelBigFileDetachedSign", {{"FilePathName", path}, {"CertIndex", "0"}, {"DigestArithmetic", kSha256Oid}});
}

std::string PageRoutes::GetFile(const std::string& target) {
  const std::string payload = payloadFolder_ + "/payload.txt";
  testsupport::WriteFile(payload, "payload\n");
  const Answer sealed = SealForm(payload);
  EXPECT_EQ(Code(sealed), "0");
  EXPECT_EQ(Code(AskOne("/PelFormFileVerify",
                        {{"PortGrade", "2"}, {"signedMsg", sealed.count("signedData") ? sealed.at("signedData") : ""}})),
            "0");
  return Code(AskOne("/PelFormFileGetFile", {{"FileName", "payload.txt"}, {"FilePathName", target}}));
}

void PageRoutes::ExpectPlaces(const std::vector<Place>& places) {
  const std::vector<std::pair<std::string, std::function<Answer(const std::string&)>>> readers = {
      {"/PelFormFileSign", [&](const std::string& path) { return SealForm(path); }},
      {"/PelBigFileHash", [&](const std::string& path) { return HashFile(path); }},
      {"/PelBigFileDetachedSign", [&](const std::string& path) { return SignFile(path); }},
  };
  for (const Place& place : places) {
    if (!place.readPath.empty()) {
      if (!testsupport::FileExists(place.readPath)) {
        testsupport::WriteFile(place.readPath, "document of " + place.name + "\n");
      }
      for (const auto& [route, read] : readers) {
        const std::string answer = Code(read(place.readPath));
        std::cout << "| " << place.name << " | " << route << " | " << answer << " |\n";
        EXPECT_EQ(answer, place.read) << place.name << " " << route;
      }
    }
    if (!place.writePath.empty()) {
      const std::string answer = GetFile(place.writePath);
      std::cout << "| " << place.name << " | /PelFormFileGetFile | " << answer << " |\n";
      EXPECT_EQ(answer, place.write) << place.name;
      EXPECT_EQ(testsupport::FileExists(place.writePath), place.write == "0") << place.name;
      unlink(place.writePath.c_str());
    }
  }
}

}  // namespace signtest
