// Route table 4 through the running service: keyhold's version and store
// names, distinguished-name pairs, time comparison, and the certificate
// fields and bundle extraction (DER and BER bundles) judged by the openssl
// command line on the same certificates.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>
#include <vector>

#include "enroll_service_fixture.h"

namespace enrolltest {
namespace {

using testsupport::ReadFile;

class VersionTools : public EnrollService {
 protected:
  void SetUp() override {
    // The certificate times come in the service's local time.
    const char* tz = std::getenv("TZ");
    if (tz) savedTz_ = tz;
    hadTz_ = tz != nullptr;
    setenv("TZ", "UTC", 1);
    EnrollService::SetUp();
  }
  void TearDown() override {
    EnrollService::TearDown();
    if (hadTz_) {
      setenv("TZ", savedTz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
  }
  // One field of `openssl x509` on certificate <name>.pem.
  std::string OpensslField(const std::string& name, const std::string& option) {
    std::string text = Shell("openssl x509 -noout -dateopt iso_8601 -nameopt sep_comma_plus_space,utf8,sname " +
                             option + " -in " + Q(name + ".pem"));
    text = text.substr(text.find('=') + 1);
    while (!text.empty() && (text.back() == '\n' || text.back() == 'Z')) text.pop_back();
    return text;
  }

 private:
  std::string savedTz_;
  bool hadTz_ = false;
};

TEST_F(VersionTools, VersionAndStoreNamesAnswerOnePairEach) {
  EXPECT_EQ(Ask("/PelGetEVersion"), R"([{"Version":"Ver:6.31.76.3"}])");
  EXPECT_EQ(Ask("/PelGetRsaCertStore"), R"([{"CertStore":"MY"}])");
  EXPECT_EQ(Ask("/PelGetSm2CFCACertStore", {{"CspName", kSm2Provider}}), R"([{"CertStore":"Corvane.sm2"}])");
}

TEST_F(VersionTools, DistinguishedNamePairsAndCounts) {
  const std::string dn = "CN=张三 a b, O=Example, C=CN";
  EXPECT_EQ(AskOne("/PelGetDistinctNameKeyValuePairNumber", {{"DN", dn}}), (Answer{{"Count", "3"}}));
  EXPECT_EQ(AskOne("/PelGetDistinctNameKeyValuePairNumber", {{"DN", ""}}), (Answer{{"Count", "0"}}));
  struct Case {
    std::string dn, index;
    Answer answer;
  };
  const std::vector<Case> cases = {
      {dn, "0", {{"Key", "CN"}, {"Value", "%25E5%25BC%25A0%25E4%25B8%2589%2520a%2520b"}, {"errorCode", "0"}}},
      {dn, "abc", {{"Key", "CN"}, {"Value", "%25E5%25BC%25A0%25E4%25B8%2589%2520a%2520b"}, {"errorCode", "0"}}},
      {dn, "2", {{"Key", "C"}, {"Value", "CN"}, {"errorCode", "0"}}},
      {dn, " 1x", {{"Key", "O"}, {"Value", "Example"}, {"errorCode", "0"}}},
      {dn, "3", {{"errorCode", "-1"}}},
      {dn, "-1", {{"errorCode", "-1"}}},
      {"", "0", {{"errorCode", "-1"}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AskOne("/PelGetDistinctNameKeyValuePair", {{"DN", c.dn}, {"Index", c.index}}), c.answer)
        << c.dn << " / " << c.index;
  }
}

TEST_F(VersionTools, CertificateTimesCompare) {
  struct Case {
    std::string first, second, result;
  };
  for (const Case& c : std::vector<Case>{{"2024-01-02 03:04:05", "2024-01-02 03:04:05", "0"},
                                         {"2024-01-02 03:04:06", "2024-01-02 03:04:05", "1"},
                                         {"2023-12-31 23:59:59", "2024-01-02 03:04:05", "-1"},
                                         {"2024-01-02 03:04", "2024-01-02 03:04:05", "2"},
                                         {"2024-01-02 03:04:05", "", "2"},
                                         {"2024-01-02T03:04:05", "2024-01-02 03:04:05", "2"}}) {
    EXPECT_EQ(AskOne("/PelCompareCertTime", {{"CT1", c.first}, {"CT2", c.second}}),
              (Answer{{"RetResult", c.result}}))
        << c.first << " / " << c.second;
  }
}

TEST_F(VersionTools, CertificateFieldsMatchOpenssl) {
  MakeSm2Ca();
  MakeKeyAndCertificate("user", "/C=CN/O=Corvane Test/CN=王五 Tester", "0x0A1B2C");
  for (const std::string& text : {ReadFile(F("user.pem")), Base64(ReadFile(F("user.der")))}) {
    const Answer answer = AskOne("/PelGetX509CertInfo", {{"X509Cert", text}});
    ASSERT_EQ(answer.count("errorCode"), 1u);
    EXPECT_EQ(answer.at("errorCode"), "0");
    EXPECT_EQ(DecodeTwice(answer.at("DN")), OpensslField("user", "-subject"));
    EXPECT_EQ(DecodeTwice(answer.at("Issuer")), OpensslField("user", "-issuer"));
    EXPECT_EQ(DecodeTwice(answer.at("StartDate")), OpensslField("user", "-startdate"));
    EXPECT_EQ(DecodeTwice(answer.at("EndDate")), OpensslField("user", "-enddate"));
    EXPECT_EQ(DecodeTwice(answer.at("CertSN")), "0A1B2C");
    EXPECT_EQ(answer.at("CertPurpose"), "");  // a certificate given as text has no key provider
    EXPECT_EQ(answer.size(), 7u);
  }
  // Percent-encoded twice: a blank arrives as %2520.
  EXPECT_NE(AskOne("/PelGetX509CertInfo", {{"X509Cert", ReadFile(F("user.pem"))}}).at("DN").find("Corvane%2520Test"),
            std::string::npos);
  EXPECT_EQ(AskOne("/PelGetX509CertInfo", {{"X509Cert", "not a certificate"}}), (Answer{{"errorCode", "-1"}}));
  EXPECT_EQ(AskOne("/PelGetX509CertInfo", {{"X509Cert", ""}}), (Answer{{"errorCode", "-1"}}));
}

TEST_F(VersionTools, CertificateOutOfABundleMatchesOpenssl) {
  MakeSm2Ca();
  MakeKeyAndCertificate("user", "/C=CN/O=Corvane Test/CN=Bundle User", "0x77");
  Shell("openssl crl2pkcs7 -nocrl -certfile " + Q("ca.pem") + " -certfile " + Q("user.pem") + " -outform DER -out " +
        Q("bundle.p7b"));
  const Answer answer = AskOne("/PelGetX509FromP7Cert", {{"P7Cert", Base64(ReadFile(F("bundle.p7b")))}});
  EXPECT_EQ(answer, (Answer{{"Data", Base64(ReadFile(F("user.der")))}, {"errorCode", "0"}}));
  // The bundle in BER (indefinite lengths), which openssl reads too.
  Shell("python3 " + testsupport::ShellQuote(testsupport::SourceDir() + "/tests/support/cms_ber.py") + " < " + Q("bundle.p7b") + " > " +
        Q("bundle-ber.p7b"));
  const std::string ber = ReadFile(F("bundle-ber.p7b"));
  ASSERT_EQ(ber.compare(0, 2, "\x30\x80", 2), 0);
  EXPECT_EQ(Shell("openssl pkcs7 -inform DER -print_certs -in " + Q("bundle-ber.p7b") + " | grep -c '^subject='"), "2\n");
  EXPECT_EQ(AskOne("/PelGetX509FromP7Cert", {{"P7Cert", Base64(ber)}}),
            (Answer{{"Data", Base64(ReadFile(F("user.der")))}, {"errorCode", "0"}}));
  // Unterminated, it is refused.
  EXPECT_EQ(AskOne("/PelGetX509FromP7Cert", {{"P7Cert", Base64(ber.substr(0, ber.size() - 2))}}),
            (Answer{{"errorCode", "-1"}}));
  // What keyhold refuses answers the failure, not an empty success.
  EXPECT_EQ(AskOne("/PelGetX509FromP7Cert", {{"P7Cert", ""}}), (Answer{{"errorCode", "-1"}}));
  EXPECT_EQ(AskOne("/PelGetX509FromP7Cert", {{"P7Cert", "AAAA"}}), (Answer{{"errorCode", "-1"}}));
}

// The lines of `log` that hold `text`.
std::vector<std::string> LinesWith(const std::string& log, const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(log);
  for (std::string line; std::getline(stream, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find(text) != std::string::npos) lines.push_back(line);
  }
  return lines;
}

TEST_F(VersionTools, FailuresKeyholdLeavesWithoutTextAreLoggedWithTheirReason) {
  MakeSm2Ca();
  // A bundle of the CA alone: no end-entity certificate in it.
  Shell("openssl crl2pkcs7 -nocrl -certfile " + Q("ca.pem") + " -outform DER -out " + Q("ca-only.p7b"));
  const std::string caOnly = Base64(ReadFile(F("ca-only.p7b")));
  struct Case {
    std::string path;
    FormParams params;
    std::string reason;
  };
  const std::string noEndEntity =
      " bytes) holds no end-entity certificate keyhold reads: it is not Base64, not a PKCS#7 certificate bundle, or "
      "holds CA certificates only";
  const std::vector<Case> cases = {
      {"/PelGetX509FromP7Cert", {{"P7Cert", ""}}, "P7Cert is empty"},
      {"/PelGetX509FromP7Cert", {}, "P7Cert is empty"},
      {"/PelGetX509FromP7Cert", {{"P7Cert", caOnly}}, "P7Cert (" + std::to_string(caOnly.size()) + noEndEntity},
      {"/PelGetX509FromP7Cert", {{"P7Cert", "bm90IGEgYnVuZGxl"}}, "P7Cert (16" + noEndEntity},
      {"/PelGetX509CertInfo", {{"X509Cert", ""}}, "X509Cert is empty"},
      {"/PelGetX509CertInfo", {{"X509Cert", "not a certificate"}},
       "X509Cert (17 bytes) is no certificate keyhold reads (PEM or Base64 of DER)"},
      {"/PelGetDistinctNameKeyValuePair", {{"DN", ""}, {"Index", "0"}}, "DN is empty"},
      {"/PelGetDistinctNameKeyValuePair", {{"DN", "CN=a, O=b"}, {"Index", "2"}}, "DN has no pair at Index 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " / " + c.reason);
    // A second apart, so that the log's bound takes each line whole.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    const size_t before = service_->LogText().size();
    EXPECT_EQ(AskOne(c.path, c.params), (Answer{{"errorCode", "-1"}}));
    // One line, a warning of the service after its time stamp.
    const std::vector<std::string> lines = LinesWith(service_->LogText().substr(before), " failed: ");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(26), "W     0 CorvanePellaryQDX '" + c.path + " failed: " + c.reason + "'");
  }

  // A page that fails at will is logged at the bound: a few lines whole,
  // the others counted.
  constexpr int kRequests = 30;
  const size_t before = service_->LogText().size();
  const auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < kRequests; ++i) {
    EXPECT_EQ(AskOne("/PelGetX509FromP7Cert", {{"P7Cert", caOnly}}), (Answer{{"errorCode", "-1"}}));
  }
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // the last second's count is written
  const std::string added = service_->LogText().substr(before);
  const size_t whole = LinesWith(added, "/PelGetX509FromP7Cert failed: ").size();
  size_t counted = 0;
  for (const std::string& line : LinesWith(added, " more requests within one second")) {
    counted += std::stoul(line.substr(line.find("refused ") + 8));
  }
  EXPECT_EQ(whole + counted, static_cast<size_t>(kRequests)) << added;
  EXPECT_LE(whole, 3u * (static_cast<size_t>(seconds.count()) + 2)) << added;
}

TEST_F(VersionTools, ObsoleteAuthorizationCodeAnswersKeyholdsFailure) {
  EXPECT_EQ(AskOne("/PelGenSecureAuthCode", {{"RefNo", "1"}, {"AuthCode", "2"}, {"P10", "3"}}),
            (Answer{{"errorCode", "genSecureAuthCode|0:Function is obsolete, 0"}}));
}

}  // namespace
}  // namespace enrolltest
