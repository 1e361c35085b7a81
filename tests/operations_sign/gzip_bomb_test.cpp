// Gzip bombs (GNU gzip of zero bytes) through the running service, on every
// route that inflates a gzip package, with the inflation limit at 64 MiB: a
// bomb inflating past the limit, one past it whose trailer claims 3/4 of the
// limit, and one within the limit whose trailer claims 10 bytes are each
// refused with the code of a package that cannot be read, and the service's
// peak memory (VmHWM, reset before each request) grows by less than 1.3 x
// the limit, whatever the trailer says. Packages that inflate within the
// limit are held once: an attached package in DER (read by both grades), one
// streamed in BER (its content in 4 KiB segments) and a detached package
// carrying a large CRL field raise the peak by less than 1.3 x the inflated
// package. Packages whose certificates, signers or signed attributes come
// with millions of empty elements are refused, and raise the peak by less
// than 4 x the package (the copies a refusal may take on its way): each
// element collected would cost far more than its two bytes.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "sign_client.h"
#include "store_service_suite.h"

namespace {

using signtest::Answer;
using signtest::Code;
using signtest::Params;
using testsupport::ReadFile;
using testsupport::RunCommand;
using testsupport::ShellQuote;
using testsupport::WriteFile;

constexpr uint64_t kMiB = uint64_t{1} << 20;
constexpr uint64_t kLimit = 64 * kMiB;
// What one request holds besides the inflated package (its head, body and
// answer, and the sanitizer's bookkeeping).
constexpr uint64_t kMargin = 8 * kMiB;

class GzipBombs : public signtest::StoreServiceSuite<GzipBombs> {
 public:
  static std::vector<std::string> SettingsIni() { return {"inflatelimit=" + std::to_string(kLimit)}; }

 protected:
  // Runs a shell command in the scratch folder; its output.
  std::string Shell(const std::string& command) {
    const auto result = RunCommand("cd " + ShellQuote(scratch_.path()) + " && " + command, {}, true);
    EXPECT_EQ(result.exitCode, 0) << command << ": " << result.output;
    return result.output;
  }

  // GNU gzip of `size` zero bytes, its trailer's size field set to `claimed`.
  static std::string Bomb(uint64_t size, uint32_t claimed) {
    std::string gzip = RunCommand("head -c " + std::to_string(size) + " /dev/zero | gzip -9 -c -n").output;
    EXPECT_GT(gzip.size(), 18u);
    for (int i = 0; i < 4; ++i) gzip[gzip.size() - 4 + i] = static_cast<char>(claimed >> (8 * i));
    return gzip;
  }
  // A field of the service's /proc/<pid>/status, in bytes.
  static uint64_t Status(const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(service_->pid()) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind(field + ":", 0) == 0) return std::stoull(line.substr(field.size() + 1)) * 1024;
    }
    ADD_FAILURE() << field << " not found";
    return 0;
  }
  // The answer to `path`, and how far the request raised the service's peak
  // memory above what it held before.
  std::pair<Answer, uint64_t> AskMeasured(const std::string& path, const Params& params) {
    std::ofstream("/proc/" + std::to_string(service_->pid()) + "/clear_refs") << "5";  // VmHWM := VmRSS
    const uint64_t before = Status("VmRSS");
    Answer answer = signtest::AskOne(*service_, scratch_, path, params);
    const uint64_t peak = Status("VmHWM");
    return {answer, peak > before ? peak - before : 0};
  }

};

TEST_F(GzipBombs, AreRefusedOnEveryRouteWithinTheirMemoryBound) {
  const struct {
    std::string name, gzip;
  } bombs[] = {
      {"past the limit", Bomb(2 * kLimit, static_cast<uint32_t>(2 * kLimit))},
      {"past the limit, its trailer claiming 3/4 of it", Bomb(2 * kLimit, static_cast<uint32_t>(kLimit / 4 * 3))},
      {"within the limit, its trailer claiming 10 bytes", Bomb(kLimit - 4 * kMiB, 10)},
  };
  WriteFile(scratch_ / "file", "the signed file");
  const std::string file = scratch_ / "file";
  const std::string digest = signtest::Base64Of(std::string(32, 'h'));
  const struct {
    std::string name, path;
    Params params;      // "signedMsg" or "SignedMsg" gets the bomb
    std::string field;  // the package's field
    std::string refused;
  } routes[] = {
      {"attached, grade 1", "/PelAttachedVerify", {{"PortGrade", "1"}}, "signedMsg", "-20007"},
      {"attached, grade 2", "/PelAttachedVerify", {{"PortGrade", "2"}}, "signedMsg", "-20088"},
      {"detached, grade 1", "/PelDetachedVerify", {{"PortGrade", "1"}, {"PlainText", "text"}}, "signedMsg", "-20007"},
      {"detached, grade 2", "/PelDetachedVerify", {{"PortGrade", "2"}, {"PlainText", "text"}}, "signedMsg", "-20088"},
      {"form file", "/PelFormFileVerify", {{"PortGrade", "2"}}, "signedMsg", "-20088"},
      {"big file", "/PelBigFileDetachedVerify", {{"FilePathName", file}}, "signedMsg", "-20088"},
      {"hash", "/PelVerifyHash", {{"PlainText", digest}}, "signedMsg", "-20088"},
      {"token attached", "/PelSkfAttachedVerify", {}, "signedMsg", "-20088"},
      {"token detached", "/PelSkfDetachedVerify", {{"PlainText", "text"}}, "SignedMsg", "-20088"},
      {"token hash", "/PelSKFSM2VerifyHash", {{"HashValue", digest}}, "signedMsg", "-20088"},
  };
  for (const auto& bomb : bombs) {
    const std::string wire = signtest::UrlSafe(signtest::Base64Of(bomb.gzip));
    for (const auto& route : routes) {
      Params params = route.params;
      params.emplace_back(route.field, wire);
      const auto [answer, growth] = AskMeasured(route.path, params);
      const std::string what = route.name + ", " + bomb.name;
      EXPECT_EQ(Code(answer), route.refused) << what;
      EXPECT_LT(growth, kLimit * 13 / 10 + kMargin) << what << ": " << (growth >> 20) << " MiB";
    }
  }
  EXPECT_TRUE(service_->Running());
}

// DER of a definite length: the identifier, the length, the contents.
std::string Tlv(unsigned char tag, const std::string& contents) {
  std::string length;
  for (size_t n = contents.size(); n > 0; n >>= 8) length.insert(length.begin(), static_cast<char>(n & 0xFF));
  const std::string identifier(1, static_cast<char>(tag));
  if (contents.size() < 0x80) return identifier + static_cast<char>(contents.size()) + contents;
  return identifier + static_cast<char>(0x80 | length.size()) + length + contents;
}

// The elements of DER contents (definite lengths), whole.
std::vector<std::string> Elements(const std::string& der) {
  std::vector<std::string> out;
  for (size_t at = 0; at + 2 <= der.size();) {
    size_t length = static_cast<unsigned char>(der[at + 1]);
    size_t header = 2;
    if (length & 0x80) {
      header += length & 0x7F;
      length = 0;
      for (size_t i = 2; i < header; ++i) length = (length << 8) | static_cast<unsigned char>(der[at + i]);
    }
    out.push_back(der.substr(at, header + length));
    at += header + length;
  }
  return out;
}

// The contents of a whole DER element.
std::string Contents(const std::string& element) {
  const size_t first = static_cast<unsigned char>(element[1]);
  return element.substr(first & 0x80 ? 2 + (first & 0x7F) : 2);
}

// A signed package of DER `package` with a CRL field of `size` zero bytes
// added after its certificates (the verifiers skip CRLs).
std::string WithCrlField(const std::string& package, size_t size) {
  const std::vector<std::string> top = Elements(Contents(Elements(package).at(0)));
  std::vector<std::string> fields = Elements(Contents(Elements(Contents(top.at(1))).at(0)));
  fields.insert(fields.end() - 1, Tlv(0xA1, std::string(size, '\0')));
  std::string joined;
  for (const std::string& field : fields) joined += field;
  return Tlv(0x30, top.at(0) + Tlv(0xA0, Tlv(0x30, joined)));
}

TEST_F(GzipBombs, PackagesInflatingWithinTheLimitAreHeldOnce) {
  // Attached packages of openssl, in DER and streamed (their signer trusted
  // by no store): refused for their signer once read whole.
  const std::string sign = "openssl cms -sign -nodetach -binary -noattr -md sha256 -outform DER -in content "
                           "-signer bomb.pem -inkey bomb.key";
  Shell("head -c " + std::to_string(40 * kMiB) + " /dev/zero > content && "
        "openssl req -x509 -newkey rsa:2048 -nodes -keyout bomb.key -out bomb.pem -days 2 -subj /CN=bomb && " +
        sign + " -out der.der && gzip -c -n der.der > der.gz && " + sign +
        " -stream -out streamed.der && gzip -c -n streamed.der > streamed.gz");
  // A detached package of the test user's signing certificate over a file,
  // carrying a CRL field of 40 MiB: verified.
  WriteFile(scratch_ / "file", "the signed file");
  Shell("openssl cms -sign -binary -md sha256 -outform DER -in file -signer " + ShellQuote(user_->File("sign.pem")) +
        " -inkey " + ShellQuote(user_->File("sign.key")) + " -certfile " + ShellQuote(user_->File("sub.pem")) +
        " -out detached.der");
  const std::string detached = WithCrlField(ReadFile(scratch_ / "detached.der"), 40 * kMiB);
  WriteFile(scratch_ / "detached-crl.der", detached);
  Shell("gzip -c -n detached-crl.der > detached-crl.gz && openssl dgst -sha256 -binary file | base64 -w0 > digest");
  const std::string der = signtest::UrlSafe(signtest::Base64Of(ReadFile(scratch_ / "der.gz")));
  const std::string streamed = signtest::UrlSafe(signtest::Base64Of(ReadFile(scratch_ / "streamed.gz")));
  const uint64_t derSize = ReadFile(scratch_ / "der.der").size();
  const std::string crl = signtest::UrlSafe(signtest::Base64Of(ReadFile(scratch_ / "detached-crl.gz")));
  const uint64_t streamedSize = ReadFile(scratch_ / "streamed.der").size();
  const struct {
    std::string name, path;
    Params params;
    uint64_t inflated;
    std::string code;
  } cases[] = {
      {"DER, attached grade 1", "/PelAttachedVerify", {{"PortGrade", "1"}, {"signedMsg", der}}, derSize, "-20061"},
      {"DER, attached grade 2", "/PelAttachedVerify", {{"PortGrade", "2"}, {"signedMsg", der}}, derSize, "-20061"},
      // An attached package where a detached one belongs.
      {"DER, detached grade 1", "/PelDetachedVerify", {{"PortGrade", "1"}, {"PlainText", "text"}, {"signedMsg", der}},
       derSize, "-20021"},
      {"streamed, attached grade 2", "/PelAttachedVerify", {{"PortGrade", "2"}, {"signedMsg", streamed}},
       streamedSize, "-20061"},
      {"streamed, token attached", "/PelSkfAttachedVerify", {{"signedMsg", streamed}}, streamedSize, "-20061"},
      {"CRL field, big file", "/PelBigFileDetachedVerify",
       {{"FilePathName", scratch_ / "file"}, {"signedMsg", crl}}, detached.size(), "0"},
      {"CRL field, hash", "/PelVerifyHash", {{"PlainText", ReadFile(scratch_ / "digest")}, {"signedMsg", crl}},
       detached.size(), "0"},
  };
  for (const auto& c : cases) {
    ASSERT_LT(c.inflated, kLimit);
    const auto [answer, growth] = AskMeasured(c.path, c.params);
    EXPECT_EQ(Code(answer), c.code) << c.name;
    EXPECT_LT(growth, c.inflated * 13 / 10 + kMargin) << c.name << ": " << (growth >> 20) << " MiB";
  }
}

// The package of `der` whose SET (or [0] IMPLICIT SET) `element` also holds
// `junk`, before its own elements or after them.
std::string WithJunkIn(const std::string& element, const std::string& junk, bool before) {
  const std::string contents = Contents(element);
  return Tlv(static_cast<unsigned char>(element[0]), before ? junk + contents : contents + junk);
}

TEST_F(GzipBombs, PackagesOfCountlessEmptyElementsAreRefusedWithinTheirSize) {
  WriteFile(scratch_ / "content", "the signed content");
  Shell("openssl cms -sign -nodetach -binary -md sha256 -outform DER -in content -signer " +
        ShellQuote(user_->File("sign.pem")) + " -inkey " + ShellQuote(user_->File("sign.key")) + " -out package.der");
  const std::string package = ReadFile(scratch_ / "package.der");
  // 12 Mi empty SEQUENCEs: 24 MiB.
  std::string junk;
  junk.reserve(24 * kMiB);
  for (size_t i = 0; i < 12 * kMiB; ++i) junk += std::string("\x30\x00", 2);
  // ContentInfo { type, [0] { SignedData { version, digests, content, [0] certificates, signerInfos } } }
  const std::vector<std::string> top = Elements(Contents(Elements(package).at(0)));
  const std::vector<std::string> fields = Elements(Contents(Elements(Contents(top.at(1))).at(0)));
  ASSERT_EQ(fields.size(), 5u);
  const auto repack = [&](std::vector<std::string> changed) {
    std::string joined;
    for (const std::string& field : changed) joined += field;
    return Tlv(0x30, top.at(0) + Tlv(0xA0, Tlv(0x30, joined)));
  };
  std::vector<std::string> inCertificates = fields;
  inCertificates[3] = WithJunkIn(fields[3], junk, false);
  std::vector<std::string> inSigners = fields;
  inSigners[4] = WithJunkIn(fields[4], junk, false);
  // The signed attributes stay in DER order: the empty elements sort first.
  std::vector<std::string> signer = Elements(Contents(Elements(Contents(fields[4])).at(0)));
  ASSERT_EQ(static_cast<unsigned char>(signer.at(3)[0]), 0xA0);
  signer[3] = WithJunkIn(signer[3], junk, true);
  std::string signerJoined;
  for (const std::string& part : signer) signerJoined += part;
  std::vector<std::string> inAttributes = fields;
  inAttributes[4] = Tlv(0x31, Tlv(0x30, signerJoined));

  // Refused by CryptoAPI (-20007) under grade 1; elsewhere -20088 when the
  // package cannot be read as far as its first signer's algorithms, -20037
  // when a part read after them cannot.
  const struct {
    std::string name, package, refused;
  } packages[] = {
      {"after the certificates", repack(inCertificates), "-20037"},
      {"after the signers", repack(inSigners), "-20088"},
      {"before the signed attributes", repack(inAttributes), "-20037"},
  };
  const struct {
    std::string name, path;
    Params params;
    bool byCryptoApi;
  } routes[] = {
      {"attached, grade 1", "/PelAttachedVerify", {{"PortGrade", "1"}}, true},
      {"attached, grade 2", "/PelAttachedVerify", {{"PortGrade", "2"}}, false},
      {"form file", "/PelFormFileVerify", {{"PortGrade", "2"}}, false},
      {"token attached", "/PelSkfAttachedVerify", {}, false},
  };
  for (const auto& p : packages) {
    WriteFile(scratch_ / "junk.der", p.package);
    Shell("gzip -c -n junk.der > junk.gz");
    const std::string wire = signtest::UrlSafe(signtest::Base64Of(ReadFile(scratch_ / "junk.gz")));
    for (const auto& route : routes) {
      Params params = route.params;
      params.emplace_back("signedMsg", wire);
      const auto [answer, growth] = AskMeasured(route.path, params);
      const std::string what = route.name + ", empty elements " + p.name;
      EXPECT_EQ(Code(answer), route.byCryptoApi ? "-20007" : p.refused) << what;
      EXPECT_LT(growth, p.package.size() * 4 + kMargin) << what << ": " << (growth >> 20) << " MiB";
    }
  }
}

}  // namespace
