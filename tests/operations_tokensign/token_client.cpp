#include "token_client.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>

#include "skf_test_support.h"

namespace tokentest {

using testsupport::RunCommand;
using testsupport::ShellQuote;

std::string TokenServiceTest::pki_;
std::string TokenServiceTest::setupError_;
testsupport::ScopedHome* TokenServiceTest::home_ = nullptr;
testsupport::TempDir* TokenServiceTest::state_ = nullptr;
testsupport::SealhostProcess* TokenServiceTest::service_ = nullptr;

std::string TokenPki(std::string* error) {
  const std::string folder = testsupport::BinDir() + "/../test-fixtures/token_pki";
  const auto made = RunCommand("bash " + ShellQuote(testsupport::SourceDir() + "/tests/operations_tokensign/make_token_pki.sh") +
                                   " " + ShellQuote(folder),
                               {}, true);
  if (made.exitCode != 0) {
    if (error) *error = "make_token_pki.sh: " + made.output;
    return {};
  }
  return folder;
}

namespace {

bool Admin(const std::string& state, const std::string& args, const std::string& input, std::string& error) {
  const auto r = RunCommand(ShellQuote(testsupport::BinDir() + "/softskf-admin") + " --state-dir " + ShellQuote(state) +
                                " " + args,
                            input, true);
  if (r.exitCode != 0) error = "softskf-admin " + args + ": " + r.output;
  return r.exitCode == 0;
}

// Writes the three files through the token library itself.
bool WriteFiles(std::string& error) {
  skftest::SkfLibrary lib(skftest::SoftSkfPath());
  if (!lib.loaded()) {
    error = "softskf.so not loaded";
    return false;
  }
  skf::DEVHANDLE device = nullptr;
  skf::HAPPLICATION app = nullptr;
  skf::ULONG retry = 0;
  bool ok = SKF_CALL(lib, SKF_ConnectDev)((char*)"dev1", &device) == 0 &&
            SKF_CALL(lib, SKF_OpenApplication)(device, (char*)"app1", &app) == 0 &&
            SKF_CALL(lib, SKF_VerifyPIN)(app, skf::USER_TYPE, (char*)kUserPin.c_str(), &retry) == 0;
  const std::pair<const char*, std::string> files[] = {{"a", "alpha"}, {"b", "bravo"}, {"c", "charlie"}};
  for (const auto& [name, data] : files) {
    ok = ok && SKF_CALL(lib, SKF_CreateFile)(app, (char*)name, static_cast<skf::ULONG>(data.size()), 0xFF, 0x10) == 0 &&
         SKF_CALL(lib, SKF_WriteFile)(app, (char*)name, 0, (skf::BYTE*)data.data(), static_cast<skf::ULONG>(data.size())) == 0;
  }
  if (app) SKF_CALL(lib, SKF_CloseApplication)(app);
  if (device) SKF_CALL(lib, SKF_DisConnectDev)(device);
  if (!ok) error = "token files not written";
  return ok;
}

}  // namespace

bool ProvisionSoftToken(const std::string& state, const std::string& pki, std::string& error) {
  const std::string pin = kUserPin + "\n";
  auto key = [&](const std::string& container, const std::string& kind, const std::string& name) {
    return Admin(state, "import-key dev1 app1 " + container + " " + kind + " " + ShellQuote(pki + "/" + name + ".key"),
                 pin, error) &&
           Admin(state, "import-cert dev1 app1 " + container + " " + kind + " " + ShellQuote(pki + "/" + name + ".pem"),
                 {}, error);
  };
  return Admin(state, "create-device dev1 Label1 SN0001", {}, error) &&
         Admin(state, "set-pin-cost dev1 4096", {}, error) &&
         Admin(state, "create-app dev1 app1 15", kAdminPin + "\n" + kUserPin + "\n", error) &&
         key("c1", "sign", "user") && key("c1", "enc", "userenc") && key("c2", "sign", "second") &&
         key("c3", "sign", "expired") && WriteFiles(error);
}

std::vector<Tlv> Elements(const std::string& der) {
  std::vector<Tlv> out;
  size_t i = 0;
  while (i + 2 <= der.size()) {
    const size_t start = i;
    const unsigned char tag = static_cast<unsigned char>(der[i++]);
    size_t length = static_cast<unsigned char>(der[i++]);
    if (length & 0x80) {
      const size_t count = length & 0x7f;
      if (count == 0 || count > 4 || i + count > der.size()) break;
      length = 0;
      for (size_t k = 0; k < count; ++k) length = (length << 8) | static_cast<unsigned char>(der[i++]);
    }
    if (length > der.size() - i) break;
    out.push_back({tag, der.substr(i, length), der.substr(start, i + length - start)});
    i += length;
  }
  return out;
}

std::vector<Tlv> Children(const std::string& der) {
  const std::vector<Tlv> outer = Elements(der);
  return outer.empty() ? std::vector<Tlv>() : Elements(outer[0].content);
}

std::string Element(unsigned char tag, const std::string& content) {
  std::string out(1, static_cast<char>(tag));
  const size_t n = content.size();
  if (n < 128) {
    out.push_back(static_cast<char>(n));
  } else if (n < 256) {
    out += std::string("\x81") + static_cast<char>(n);
  } else if (n < 65536) {
    out += std::string("\x82") + static_cast<char>(n >> 8) + static_cast<char>(n & 0xff);
  } else {
    out += std::string("\x83") + static_cast<char>(n >> 16) + static_cast<char>((n >> 8) & 0xff) +
           static_cast<char>(n & 0xff);
  }
  return out + content;
}

void IssuerAndSerial(const std::string& certificate, std::string& issuer, std::string& serial) {
  const std::vector<Tlv> tbs = Children(Children(certificate).at(0).whole);
  const size_t first = tbs.at(0).tag == 0xA0 ? 1 : 0;
  serial = tbs.at(first).whole;
  issuer = tbs.at(first + 2).whole;
}

std::string AssembleSm2Package(const std::string& certificate, const std::string& signature,
                               const std::string* content) {
  const std::string signedDataOid = testsupport::FromHex("060a2a811ccf550601040202");
  const std::string dataOid = testsupport::FromHex("060a2a811ccf550601040201");
  const std::string sm3 = Element(0x30, testsupport::FromHex("06082a811ccf550183110500"));
  const std::string sm2Sign = Element(0x30, testsupport::FromHex("06092a811ccf5501822d01") + std::string("\x05\x00", 2));
  std::string issuer, serial;
  IssuerAndSerial(certificate, issuer, serial);
  const std::string signerInfo = Element(0x30, std::string("\x02\x01\x01") + Element(0x30, issuer + serial) + sm3 +
                                                   sm2Sign + Element(0x04, signature));
  const std::string contentInfo =
      Element(0x30, dataOid + (content ? Element(0xA0, Element(0x04, *content)) : std::string()));
  const std::string signedData = Element(0x30, std::string("\x02\x01\x01") + Element(0x31, sm3) + contentInfo +
                                                   Element(0xA0, certificate) + Element(0x31, signerInfo));
  return Element(0x30, signedDataOid + Element(0xA0, signedData));
}

bool CopyProvisionedToken(const std::string& pki, const std::string& state, std::string& error) {
  const std::string folder = testsupport::BinDir() + "/../test-fixtures/token_state";
  const std::string lockPath = folder + ".lock";
  const int lock = open(lockPath.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
  if (lock < 0 || flock(lock, LOCK_EX) != 0) {
    error = "cannot lock " + lockPath;
    if (lock >= 0) close(lock);
    return false;
  }
  bool ok = true;
  if (!testsupport::FileExists(folder + "/made")) {
    RunCommand("rm -rf " + ShellQuote(folder) + " && mkdir -p -m 700 " + ShellQuote(folder));
    const std::string saved = getenv("SOFTSKF_STATE_DIR") ? getenv("SOFTSKF_STATE_DIR") : "";
    setenv("SOFTSKF_STATE_DIR", (folder + "/state").c_str(), 1);
    ok = ProvisionSoftToken(folder + "/state", pki, error);
    if (saved.empty()) {
      unsetenv("SOFTSKF_STATE_DIR");
    } else {
      setenv("SOFTSKF_STATE_DIR", saved.c_str(), 1);
    }
    if (ok) testsupport::WriteFile(folder + "/made", "");
  }
  if (ok) {
    const auto copied = RunCommand("cp -a " + ShellQuote(folder + "/state") + " " + ShellQuote(state), {}, true);
    ok = copied.exitCode == 0;
    if (!ok) error = "cannot copy the token state: " + copied.output;
  }
  flock(lock, LOCK_UN);
  close(lock);
  return ok;
}

void TokenServiceTest::SetUpTestSuite() {
  setupError_.clear();
  home_ = new testsupport::ScopedHome;
  state_ = new testsupport::TempDir;
  pki_ = TokenPki(&setupError_);
  const std::string state = *state_ / "state";
  setenv("SOFTSKF_STATE_DIR", state.c_str(), 1);
  if (!pki_.empty() && CopyProvisionedToken(pki_, state, setupError_)) {
    testsupport::SealhostProcess::Options options;
    options.registeredLibraries = {Library()};
    service_ = new testsupport::SealhostProcess(options);
    if (!service_->Start()) setupError_ = service_->Error();
  }
}

void TokenServiceTest::TearDownTestSuite() {
  delete service_;
  service_ = nullptr;
  unsetenv("SOFTSKF_STATE_DIR");
  delete state_;
  delete home_;
}

void TokenServiceTest::SetUp() {
  ASSERT_TRUE(setupError_.empty()) << setupError_;
  ASSERT_NE(service_, nullptr);
}

std::string TokenServiceTest::Ask(const std::string& path, const Params& params) {
  return signtest::Ask(*service_, scratch_, path, params);
}

Answer TokenServiceTest::AskOne(const std::string& path, const Params& params) {
  return signtest::AskOne(*service_, scratch_, path, params);
}

std::string TokenServiceTest::ListTokenCerts() {
  return Ask("/PelSkfGetCertsListInfo", {{"DllFilePath", Library()}});
}

std::string TokenServiceTest::Der(const std::string& base64) {
  return signtest::FromBase64(signtest::Standard(base64));
}

std::string TokenServiceTest::Shell(const std::string& command, const std::string& input) {
  const auto r = RunCommand(command, input, true);
  EXPECT_EQ(r.exitCode, 0) << command << ": " << r.output;
  return r.output;
}

}  // namespace tokentest
