// The flag table of docs/http-interface.md against the running service: for
// every flag and path of the table, the request with the flag `TRUE` and the
// request without it answer what the table says and reach nothing behind the
// flag, while the same request with `true` reaches it. Every path that reads
// a flag stands in the table. The service runs with the fake keyhold
// (tests/operations_enroll/fake_keyhold.h), which records the exports called
// and their flag arguments.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "page_request.h"
#include "sealhost_fixture.h"
#include "test_support.h"

namespace {

using testsupport::FormParams;

// One row of the table: its flags and paths, and what another value answers
// (`TRUE`) and what an empty or absent one answers.
struct FlagRow {
  std::vector<std::string> flags, paths;
  std::string otherValue, emptyValue;
};

std::vector<std::string> Matches(const std::string& text, const std::regex& pattern) {
  std::vector<std::string> found;
  for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it) found.push_back((*it)[1]);
  return found;
}

// The rows of the table whose head is "| flag | paths | another value answers |".
std::vector<FlagRow> DocumentedFlags(const std::string& text) {
  std::vector<FlagRow> rows;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line) && line != "| flag | paths | another value answers |") {
  }
  std::getline(lines, line);  // |---|---|---|
  while (std::getline(lines, line) && line.rfind("| `", 0) == 0) {
    std::vector<std::string> cells;
    std::stringstream split(line.substr(1));
    for (std::string cell; std::getline(split, cell, '|');) cells.push_back(cell);
    if (cells.size() < 3) continue;
    FlagRow row;
    row.flags = Matches(cells[0], std::regex("`(\\w+)`"));
    row.paths = Matches(cells[1], std::regex("`(/\\w+)`"));
    const std::vector<std::string> answers = Matches(cells[2], std::regex("`(-?\\d+)`"));
    if (answers.empty()) continue;
    row.otherValue = answers.front();
    const std::vector<std::string> empty = Matches(cells[2], std::regex("an empty value `(-?\\d+)`"));
    row.emptyValue = empty.empty() ? row.otherValue : empty.front();
    rows.push_back(row);
  }
  return rows;
}

// What a path needs besides its flags to reach the call behind them: its
// other parameters (every flag it reads valid), and the keyhold export
// called once the flags are read ("" for the service's own switches).
struct Reach {
  FormParams params;
  std::string keyholdExport;
  bool flagsGoToKeyhold = true;  // the flags are the export's flag arguments
};

const std::map<std::string, Reach>& Reaches() {
  const FormParams rsaRequest = {{"bSign", "false"},  {"KeySize", "1024"},    {"DN", "CN=a"},
                                 {"bExport", "false"}, {"bProtect", "false"}, {"Container", "c"}};
  const FormParams rsaImport = {{"Container", "c"}, {"X509Cert", "MII"}, {"P7Cert", "MII"}, {"EncPrikey", "K"},
                                {"UKEK", "U"},      {"bExport", "false"}, {"bProtect", "false"}};
  const FormParams skf = {{"PIN", "1234"}, {"Container", "c"}, {"DN", "CN=a"}, {"ID", ""}, {"bID", "false"},
                          {"PlantText", "abc"}, {"SignData", "S"}};
  static const std::map<std::string, Reach> reaches = {
      {"/PelSetCertsListInfoCache", {{{"IsStore", "false"}}, ""}},
      {"/PelSetCertEnrollShowErrMsg", {{{"IsShow", "false"}}, ""}},
      {"/PelSetCertEnrollConnectType", {{{"nType", "false"}}, ""}},
      {"/PelSKFEnvelopeP7symmDer", {{{"P7symmDer", "false"}}, ""}},
      {"/PelAdvRsaCspGenContainerP10",
       {{{"IKeySize", "1024"}, {"DN", "CN=a"}, {"bDoubleCert", "false"}}, "rsa_csp_genContainerP10", false}},
      {"/PelRsaCspGenContainerP10", {rsaRequest, "rsa_csp_genContainerP10"}},
      {"/PelRsaCspGenP10", {rsaRequest, "rsa_csp_genP10"}},
      {"/PelRsaCspImportEncX509Cert", {rsaImport, "rsa_csp_importEncX509Cert"}},
      {"/PelRsaCspImportEncP7Cert", {rsaImport, "rsa_csp_importEncP7Cert"}},
      {"/PelRsaCspImportX509CertToStore", {{{"X509Cert", "MII"}, {"bRoot", "false"}}, "rsa_csp_importX509CertToStore"}},
      {"/PelRsaCspExportPfxCert",
       {{{"Issuer", "CN=a"}, {"Serial", "01"}, {"Password", "pw"}, {"bSaveAs", "false"}}, "rsa_csp_exportPfxCert"}},
      {"/PelRsaCspExportContainerPfxCert",
       {{{"Container", "c"}, {"bSignCert", "false"}, {"Password", "pw"}, {"bSaveAs", "false"}},
        "rsa_csp_exportContainerPfxCert"}},
      {"/PelSm2SkfUseDevice", {{{"Provider", "P"}, {"DevSN2Name", "D"}, {"bDevSN", "false"}}, "sm_skf_useDevice"}},
      {"/PelSm2SkfDelContainer",
       {{{"Providerdel", "P"}, {"Devicedel", "D"}, {"Applicationdel", "A"}, {"Containerdel", "c"}, {"bVerifyPin", "false"}},
        "sm_skf_delContainer"}},
      {"/PelSm2SkfGenContainerP10", {skf, "sm_skf_genContainerP10"}},
      {"/PelSm2SkfGenP10", {skf, "sm_skf_genP10"}},
      {"/PelSm2SkfSignData", {skf, "sm_skf_signData"}},
      {"/PelSm2SkfVerifySignData", {skf, "sm_skf_verifySignData"}},
  };
  return reaches;
}

// `params` with `flag` set to `value`, or left out when `value` is null.
FormParams WithFlag(FormParams params, const std::string& flag, const char* value) {
  std::erase_if(params, [&](const auto& pair) { return pair.first == flag; });
  if (value) params.emplace_back(flag, value);
  return params;
}

class FlagAnswers : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("FAKE_KEYHOLD_DIR", calls_.path().c_str(), 1);
    const std::string x86 = service_.programFolder() + "/x86";
    ASSERT_EQ(mkdir(x86.c_str(), 0700), 0);
    ASSERT_EQ(symlink((testsupport::TestBinDir() + "/fake_keyhold/x86/keyhold.so").c_str(),
                      (x86 + "/keyhold.so").c_str()),
              0);
    ASSERT_TRUE(service_.Start()) << service_.Error();
  }
  void TearDown() override {
    service_.Stop();
    unsetenv("FAKE_KEYHOLD_DIR");
  }
  void Script(const std::string& lines) { testsupport::WriteFile(calls_ / "script", lines); }
  // The "errorCode" of the answer to `params` at `path`.
  std::string ErrorCode(const std::string& path, const FormParams& params) {
    const std::string body = testsupport::AskService(service_, path, params, true, scratch_.path());
    std::smatch found;
    return std::regex_search(body, found, std::regex("\"errorCode\":\"([^\"]*)\"")) ? found[1].str() : body;
  }
  // The calls of `name` recorded since the last look (all calls are forgotten).
  std::vector<std::string> CallsOf(const std::string& name) {
    std::vector<std::string> calls;
    std::istringstream text(testsupport::ReadFile(calls_ / "calls"));
    for (std::string line; std::getline(text, line);) {
      if (line.rfind(name + "|", 0) == 0) calls.push_back(line);
    }
    testsupport::WriteFile(calls_ / "calls", "");
    return calls;
  }

  testsupport::ScopedHome home_;
  testsupport::TempDir calls_, scratch_;
  testsupport::SealhostProcess service_;
};

TEST_F(FlagAnswers, EveryFlagAnswersAnotherValueAsTheReferenceSays) {
  const std::vector<FlagRow> rows =
      DocumentedFlags(testsupport::ReadFile(testsupport::SourceDir() + "/docs/http-interface.md"));
  ASSERT_FALSE(rows.empty()) << "docs/http-interface.md has no flag table";
  std::set<std::string> documentedPaths;
  for (const FlagRow& row : rows) {
    for (const std::string& path : row.paths) {
      documentedPaths.insert(path);
      const auto reach = Reaches().find(path);
      ASSERT_NE(reach, Reaches().end()) << path << " is in the flag table but reads no flag the test knows";
      for (const std::string& flag : row.flags) {
        SCOPED_TRACE(path + " " + flag);
        const Reach& r = reach->second;
        CallsOf("");
        EXPECT_EQ(ErrorCode(path, WithFlag(r.params, flag, "TRUE")), row.otherValue);
        EXPECT_EQ(ErrorCode(path, WithFlag(r.params, flag, nullptr)), row.emptyValue);
        if (!r.keyholdExport.empty()) {
          EXPECT_EQ(CallsOf(r.keyholdExport), std::vector<std::string>{});
        }
        // The same request with the flag `true` goes on behind it.
        const std::string accepted = ErrorCode(path, WithFlag(r.params, flag, "true"));
        if (r.keyholdExport.empty()) {
          EXPECT_EQ(accepted, "0");
          ErrorCode(path, r.params);  // the switch back as it starts
          continue;
        }
        const std::vector<std::string> calls = CallsOf(r.keyholdExport);
        ASSERT_EQ(calls.size(), 1u) << accepted;
        if (r.flagsGoToKeyhold) {
          // Set as keyhold's flags are (-1), or as its protection flag (1).
          EXPECT_EQ(Matches(calls[0], std::regex("\\|b:(-?1)")).size(), 1u) << calls[0];
        }
      }
    }
  }
  for (const auto& [path, reach] : Reaches()) {
    EXPECT_TRUE(documentedPaths.count(path)) << path << " reads a flag the table leaves out";
  }
}

TEST_F(FlagAnswers, RouteTableThreeReadsItsFlagsAfterTheSelectionAndThePin) {
  const FormParams request = {{"PIN", "1234"}, {"Container", "c"}, {"PlantText", "abc"}, {"ID", ""}, {"bID", "TRUE"}};
  // keyhold's text from a failed selection is answered in place of "-1".
  Script("sm_skf_useDevice result 1\nsm_skf_useDevice error useDevice|1:Dll isn't found, 0\n");
  FormParams selected = request;
  selected.insert(selected.end(),
                  {{"SkfDeviceType", "1"}, {"Provider", "P"}, {"DevSN2Name", "D"}, {"bDevSN", "true"}});
  EXPECT_EQ(ErrorCode("/PelSm2SkfSignData", selected), "useDevice|1:Dll isn't found, 0");
  // A refused PIN answers before the flag is read.
  Script("sm_skf_VerifyPin flag 0\nsm_skf_VerifyPin error VerifyPin|2:PIN is wrong, 0\n");
  EXPECT_EQ(ErrorCode("/PelSm2SkfSignData", request), "VerifyPin|2:PIN is wrong, 0");
  EXPECT_EQ(CallsOf("sm_skf_signData"), std::vector<std::string>{});
  // The selection's bDevSN: anything but `true` names a device.
  Script("");
  for (const char* value : {"TRUE", "1", "false"}) {
    SCOPED_TRACE(value);
    FormParams byName = WithFlag(selected, "bDevSN", value);
    byName = WithFlag(byName, "bID", "false");
    EXPECT_EQ(ErrorCode("/PelSm2SkfSignData", byName), "0");
    const std::vector<std::string> calls = CallsOf("sm_skf_useDevice");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NE(calls[0].find("|s:D|b:0"), std::string::npos) << calls[0];
  }
}

}  // namespace
