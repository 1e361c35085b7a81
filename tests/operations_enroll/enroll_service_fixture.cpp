#include "enroll_service_fixture.h"

#include <sys/stat.h>

#include <cstdlib>

#include "page_request.h"
#include "platform/registry.h"
#include "skf_test_support.h"

namespace enrolltest {

using testsupport::PercentDecode;
using testsupport::ReadFile;
using testsupport::ShellQuote;
using testsupport::WriteFile;

namespace {

// A JSON string starting at body[at] == '"'; `at` ends after its closing quote.
bool ReadString(const std::string& body, size_t& at, std::string& out) {
  if (at >= body.size() || body[at] != '"') return false;
  out.clear();
  for (++at; at < body.size(); ++at) {
    char c = body[at];
    if (c == '"') {
      ++at;
      return true;
    }
    if (c == '\\') {
      if (++at >= body.size()) return false;
      char e = body[at];
      switch (e) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'u': {
          if (at + 4 >= body.size()) return false;
          unsigned value = static_cast<unsigned>(std::stoul(body.substr(at + 1, 4), nullptr, 16));
          at += 4;
          if (value < 0x80) {
            out += static_cast<char>(value);
          } else if (value < 0x800) {
            out += static_cast<char>(0xC0 | (value >> 6));
            out += static_cast<char>(0x80 | (value & 0x3F));
          } else {
            out += static_cast<char>(0xE0 | (value >> 12));
            out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (value & 0x3F));
          }
          break;
        }
        default: out += e;
      }
    } else {
      out += c;
    }
  }
  return false;
}

}  // namespace

std::vector<Answer> ParseAnswers(const std::string& body) {
  std::vector<Answer> objects;
  size_t at = 0;
  auto skip = [&] {
    while (at < body.size() && (body[at] == ' ' || body[at] == '\n' || body[at] == '\r')) ++at;
  };
  skip();
  if (at >= body.size() || body[at] != '[') return {};
  ++at;
  skip();
  if (at < body.size() && body[at] == ']') return objects;
  while (at < body.size()) {
    skip();
    if (body[at] != '{') return {};
    ++at;
    Answer object;
    skip();
    if (at < body.size() && body[at] == '}') {
      ++at;
    } else {
      while (true) {
        std::string key, value;
        skip();
        if (!ReadString(body, at, key)) return {};
        skip();
        if (at >= body.size() || body[at] != ':') return {};
        ++at;
        skip();
        if (!ReadString(body, at, value)) return {};
        object.emplace(key, value);
        skip();
        if (at < body.size() && body[at] == ',') {
          ++at;
          continue;
        }
        if (at < body.size() && body[at] == '}') {
          ++at;
          break;
        }
        return {};
      }
    }
    objects.push_back(std::move(object));
    skip();
    if (at < body.size() && body[at] == ',') {
      ++at;
      continue;
    }
    if (at < body.size() && body[at] == ']') return objects;
    return {};
  }
  return {};
}

std::string DecodeTwice(const std::string& text) { return PercentDecode(PercentDecode(text)); }

std::string Base64(const std::string& bytes) {
  testsupport::TempDir dir;
  WriteFile(dir / "in", bytes);
  auto r = testsupport::RunCommand("openssl base64 -A -in " + ShellQuote(dir / "in"));
  return r.output;
}

std::string FromBase64(const std::string& text) {
  testsupport::TempDir dir;
  WriteFile(dir / "in", text);
  auto r = testsupport::RunCommand("openssl base64 -d -A -in " + ShellQuote(dir / "in"));
  return r.output;
}

void EnrollService::SetUp() {
  setenv("SOFTSKF_STATE_DIR", state().c_str(), 1);
  setenv("SOFTSKF_FAULT_INJECTION", "1", 1);  // Faults() writes the token's faults file
  setenv("PINENTRY_PROGRAM", (testsupport::SourceDir() + "/tests/operations_enroll/file_pinentry.sh").c_str(), 1);
  setenv("ENROLL_PINENTRY_FILE", F("pinentry").c_str(), 1);
  PinentryAnswers("cancel");
  skftest::Admin(state(), "create-device dev1 Label1 SN0001");
  skftest::Admin(state(), "set-pin-cost dev1 4096");  // the lowest PIN cost keeps the tests fast
  skftest::Admin(state(), "create-app dev1 app1 5", kAdminPin + "\n" + kUserPin + "\n");
  Shell("mkdir -p " + Q("vendor") + " && cp " + ShellQuote(skftest::SoftSkfPath()) + " " +
        ShellQuote(vendorLibrary()) + " && chmod 0755 " + ShellQuote(vendorLibrary()));
  ASSERT_TRUE(platform::Registry::SetString(platform::RegistryHive::LocalMachine,
                                            "SOFTWARE\\OSCCACorvanePellary\\" + kVendor, "DriverPath32",
                                            vendorLibrary()));
  service_ = std::make_unique<testsupport::SealhostProcess>(options_);
  // keyhold and its PIN program where the service looks for them.
  ASSERT_EQ(symlink((testsupport::BinDir() + "/x86").c_str(), (service_->programFolder() + "/x86").c_str()), 0);
  if (startInSetUp_) StartService();
}

void EnrollService::StartService() { ASSERT_TRUE(service_->Start()) << service_->Error(); }

void EnrollService::TearDown() {
  if (service_) service_->Stop();
  service_.reset();
  for (const char* name : {"SOFTSKF_STATE_DIR", "SOFTSKF_FAULT_INJECTION", "PINENTRY_PROGRAM", "ENROLL_PINENTRY_FILE"}) {
    unsetenv(name);
  }
}

std::string EnrollService::Ask(const std::string& path, const FormParams& params) {
  return testsupport::AskService(*service_, path, params, true, dir_.path());
}

Answer EnrollService::AskOne(const std::string& path, const FormParams& params) {
  const std::string body = Ask(path, params);
  auto objects = ParseAnswers(body);
  EXPECT_EQ(objects.size(), 1u) << path << ": " << body;
  return objects.empty() ? Answer{} : objects.front();
}

std::string EnrollService::Shell(const std::string& command, const std::string& input) {
  return skftest::Shell(command, input);
}

void EnrollService::MakeSm2Ca() {
  if (haveCa_) return;
  Shell("openssl genpkey -algorithm SM2 -out " + Q("ca.key"));
  Shell("openssl req -x509 -new -key " + Q("ca.key") + " -subj '/CN=Test SM2 CA/O=Corvane Test/C=CN' -sm3 -sigopt " +
        kDistId + " -days 30 -out " + Q("ca.pem"));
  haveCa_ = true;
}

std::string EnrollService::IssueFromFile(const std::string& requestFile, const std::string& serial,
                                         const std::string& name, const std::string& requestId) {
  MakeSm2Ca();
  const bool der = ReadFile(F(requestFile)).rfind("-----", 0) != 0;
  Shell("openssl x509 -req -inform " + std::string(der ? "DER" : "PEM") + " -in " + Q(requestFile) + " -CA " +
        Q("ca.pem") + " -CAkey " + Q("ca.key") + " -sm3 -sigopt " + kDistId + " -vfyopt distid:" + requestId +
        " -set_serial " + serial + " -days 30 -out " + Q(name + ".pem"));
  Shell("openssl x509 -in " + Q(name + ".pem") + " -outform DER -out " + Q(name + ".der"));
  return ReadFile(F(name + ".pem"));
}

std::string EnrollService::IssueFromBase64(const std::string& requestBase64, const std::string& serial,
                                           const std::string& name) {
  WriteFile(F(name + ".req"), FromBase64(requestBase64));
  return IssueFromFile(name + ".req", serial, name);
}

void EnrollService::MakeKeyAndCertificate(const std::string& name, const std::string& subject,
                                          const std::string& serial) {
  Shell("openssl genpkey -algorithm SM2 -out " + Q(name + ".key"));
  Shell("openssl req -new -key " + Q(name + ".key") + " -subj " + ShellQuote(subject) + " -sm3 -sigopt " + kDistId +
        " -out " + Q(name + ".csr"));
  IssueFromFile(name + ".csr", serial, name);
}

void EnrollService::KeyParts(const std::string& keyFile, std::string& privateValue, std::string& point) {
  std::string xy;
  ASSERT_TRUE(skftest::Sm2KeyParts(F(keyFile), privateValue, xy));
  point = std::string(1, '\x04') + xy;
}

std::string EnrollService::PublicKeyOf(const std::string& certName) {
  Shell("openssl x509 -in " + Q(certName + ".pem") + " -pubkey -noout -out " + Q(certName + ".pub"));
  return F(certName + ".pub");
}

bool EnrollService::OpensslVerifies(const std::string& certName, const std::string& data,
                                    const std::string& signatureBase64) {
  WriteFile(F("verify.data"), data);
  WriteFile(F("verify.sig"), FromBase64(signatureBase64));
  auto r = testsupport::RunCommand("openssl dgst -sm3 -verify " + ShellQuote(PublicKeyOf(certName)) + " -sigopt " +
                                       kDistId + " -signature " + Q("verify.sig") + " " + Q("verify.data"),
                                   {}, true);
  return r.exitCode == 0 && r.output.find("Verified OK") != std::string::npos;
}

namespace {

// r || s (32 bytes each) of a DER SM2 signature.
std::string RawSignature(const std::string& der) {
  std::string out;
  size_t at = 2;
  for (int i = 0; i < 2 && at + 2 <= der.size(); ++i) {
    size_t length = static_cast<unsigned char>(der[at + 1]);
    std::string value = der.substr(at + 2, length);
    while (value.size() > 32 && value[0] == '\0') value.erase(0, 1);
    out += std::string(32 - value.size(), '\0') + value;
    at += 2 + length;
  }
  return out;
}

}  // namespace

bool EnrollService::SmCryptoVerifies(const std::string& certName, const std::string& data,
                                     const std::string& signatureBase64) {
  if (!testsupport::HaveSmCrypto()) {
    if (testsupport::RunningUnderCi()) ADD_FAILURE() << "sm-crypto is missing";
    return true;
  }
  Shell("openssl x509 -in " + Q(certName + ".pem") + " -pubkey -noout | openssl pkey -pubin -outform DER -out " +
        Q(certName + ".spki"));
  const std::string spki = ReadFile(F(certName + ".spki"));
  const std::string point = spki.substr(spki.size() - 65);
  const std::string answer =
      Shell("NODE_PATH=" + ShellQuote(testsupport::SourceDir() + "/tests/peers/node_modules") + " node " +
                ShellQuote(testsupport::SourceDir() + "/tests/tokens/sm_crypto_peer.js"),
            "verify " + testsupport::ToHex(point) + " " + testsupport::ToHex(data) + " " +
                testsupport::ToHex(RawSignature(FromBase64(signatureBase64))) + " 1234567812345678\n");
  return answer == "ok\n";
}

void EnrollService::PinentryAnswers(const std::string& mode, const std::string& pin) {
  WriteFile(F("pinentry"), mode + "\n" + pin + "\n");
}

void EnrollService::Faults(const std::string& lines) { WriteFile(state() + "/faults", lines); }

int EnrollService::RemainingRetries() {
  skftest::SkfLibrary token(vendorLibrary());
  skf::DEVHANDLE device = nullptr;
  skf::HAPPLICATION application = nullptr;
  if (SKF_CALL(token, SKF_ConnectDev)(const_cast<char*>("dev1"), &device) != 0) return -1;
  int remaining = -1;
  if (SKF_CALL(token, SKF_OpenApplication)(device, const_cast<char*>("app1"), &application) == 0) {
    skf::ULONG max = 0, left = 0;
    skf::BOOL isDefault = 0;
    if (SKF_CALL(token, SKF_GetPINInfo)(application, skf::USER_TYPE, &max, &left, &isDefault) == 0) {
      remaining = static_cast<int>(left);
    }
    SKF_CALL(token, SKF_CloseApplication)(application);
  }
  SKF_CALL(token, SKF_DisConnectDev)(device);
  return remaining;
}

}  // namespace enrolltest
