#include "toolkit/cert_spans.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "codec_test_util.h"
#include "test_support.h"

using codectest::U;
using testsupport::RunCommand;
using testsupport::ShellQuote;
using testsupport::TempDir;
using toolkit::CertificateSpans;
using toolkit::DerSpan;

namespace {

struct Line {
  int offset, depth, headerLength, length;
  std::string text;
};

// The element lines of `openssl asn1parse -i`.
std::vector<Line> ParseByOpenssl(const std::string& derPath) {
  const auto r = RunCommand("openssl asn1parse -inform DER -i -in " + ShellQuote(derPath));
  EXPECT_EQ(r.exitCode, 0);
  std::vector<Line> lines;
  std::istringstream in(r.output);
  std::string text;
  while (std::getline(in, text)) {
    Line l{};
    if (std::sscanf(text.c_str(), " %d:d=%d hl=%d l=%d", &l.offset, &l.depth, &l.headerLength, &l.length) == 4) {
      l.text = text;
      lines.push_back(l);
    }
  }
  return lines;
}

// The direct children, at depth+1, of the element at index `parent`.
std::vector<Line> Children(const std::vector<Line>& lines, size_t parent) {
  std::vector<Line> out;
  for (size_t i = parent + 1; i < lines.size() && lines[i].depth > lines[parent].depth; ++i) {
    if (lines[i].depth == lines[parent].depth + 1) out.push_back(lines[i]);
  }
  return out;
}

size_t IndexOf(const std::vector<Line>& lines, const Line& l) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].offset == l.offset && lines[i].depth == l.depth) return i;
  }
  return lines.size();
}

void ExpectSpan(const DerSpan& span, const Line& l, int base, const char* what) {
  SCOPED_TRACE(what);
  EXPECT_EQ(span.offset, l.offset + l.headerLength - base);
  EXPECT_EQ(span.length, l.length);
  EXPECT_EQ(span.extra, l.headerLength - 2);
}

struct Certificate {
  std::string name;
  std::string der;
  std::string path;
};

class CertSpans : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    const std::string d = dir_->path() + "/";
    const std::string sm2 = " -sm3 -sigopt distid:1234567812345678";
    const std::vector<std::string> steps = {
        "openssl req -x509 -newkey rsa:2048 -nodes -keyout rk.pem -subj /CN=rsa-v3/O=Corvane -days 5 -outform DER"
        " -out rsa3.der",
        "openssl req -new -key rk.pem -subj /CN=rsa-v1 -out r.csr",
        "openssl x509 -req -in r.csr -signkey rk.pem -days 5 -outform DER -out rsa1.der",
        "openssl genpkey -algorithm SM2 -out sk.pem",
        "openssl req -x509 -key sk.pem" + sm2 + " -subj /CN=sm2-v3 -days 5 -outform DER -out sm23.der",
        "openssl req -new -key sk.pem" + sm2 + " -subj /CN=s -out s.csr",
        "openssl x509 -req -in s.csr -vfyopt distid:1234567812345678 -signkey sk.pem" + sm2 +
            " -set_serial 1 -days 5 -outform DER -out sm21.der",
    };
    for (const auto& step : steps) {
      ASSERT_EQ(RunCommand("cd " + ShellQuote(d) + " && " + step, {}, true).exitCode, 0) << step;
    }
    for (const char* name : {"rsa3", "rsa1", "sm23", "sm21"}) {
      certs_.push_back({name, testsupport::ReadFile(d + name + ".der"), d + name + ".der"});
    }
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static TempDir* dir_;
  static std::vector<Certificate> certs_;
};

TempDir* CertSpans::dir_ = nullptr;
std::vector<Certificate> CertSpans::certs_;

}  // namespace

TEST_F(CertSpans, MatchOpensslOffsets) {
  for (const auto& cert : certs_) {
    SCOPED_TRACE(cert.name);
    ASSERT_FALSE(cert.der.empty());
    const auto lines = ParseByOpenssl(cert.path);
    ASSERT_GT(lines.size(), 10u);
    const DerSpan untouched{-7, -7, -7};
    CertificateSpans s;
    s.version = s.extensions = s.issuerUniqueID = s.subjectUniqueID = s.reserved = untouched;
    ASSERT_TRUE(toolkit::SplitCertificateSpans({U(cert.der), cert.der.size()}, s));
    EXPECT_EQ(s.certificate, U(cert.der));
    EXPECT_EQ(s.certificateSize, static_cast<int>(cert.der.size()));
    EXPECT_EQ(s.certificateExtra, lines[0].headerLength - 2);

    const auto top = Children(lines, 0);
    ASSERT_EQ(top.size(), 3u);
    ExpectSpan(s.tbsCertificate, top[0], 0, "tbs");
    ExpectSpan(s.signatureAlgorithm, top[1], 0, "signatureAlgorithm");
    ExpectSpan(s.signatureValue, top[2], 0, "signatureValue");

    const int base = s.tbsCertificate.offset;
    auto fields = Children(lines, IndexOf(lines, top[0]));
    const bool v3 = fields[0].text.find("cont [ 0 ]") != std::string::npos;
    EXPECT_EQ(v3, cert.name.back() == '3');
    if (v3) {
      ExpectSpan(s.version, fields[0], base, "version");
      fields.erase(fields.begin());
      ASSERT_EQ(fields.size(), 7u);
      ExpectSpan(s.extensions, fields[6], base, "extensions");
    } else {
      ASSERT_EQ(fields.size(), 6u);
      EXPECT_EQ(s.version.offset, -7);
      EXPECT_EQ(s.extensions.offset, -7);
      EXPECT_EQ(s.serialNumber.offset, 2 + s.serialNumber.extra);  // first in the TBS
    }
    EXPECT_EQ(s.issuerUniqueID.offset, -7);
    EXPECT_EQ(s.subjectUniqueID.offset, -7);
    EXPECT_EQ(s.reserved.offset, -7);
    ExpectSpan(s.serialNumber, fields[0], base, "serialNumber");
    ExpectSpan(s.tbsSignature, fields[1], base, "tbsSignature");
    ExpectSpan(s.issuer, fields[2], base, "issuer");
    ExpectSpan(s.subject, fields[4], base, "subject");
    const auto times = Children(lines, IndexOf(lines, fields[3]));
    ASSERT_EQ(times.size(), 2u);
    ExpectSpan(s.notBefore, times[0], base, "notBefore");
    ExpectSpan(s.notAfter, times[1], base, "notAfter");
    const auto key = Children(lines, IndexOf(lines, fields[5]));
    ASSERT_EQ(key.size(), 2u);
    ExpectSpan(s.publicKeyAlgorithm, key[0], base, "publicKeyAlgorithm");
    ExpectSpan(s.subjectPublicKey, key[1], base, "subjectPublicKey");

    if (cert.name.rfind("sm2", 0) == 0) {
      // The SM2 public point 04 || x || y follows the unused-bits byte.
      EXPECT_EQ(s.subjectPublicKey.length, 66);
      EXPECT_EQ(static_cast<unsigned char>(cert.der[static_cast<size_t>(base + s.subjectPublicKey.offset + 1)]), 0x04);
    }
  }
}

TEST_F(CertSpans, LongFormLengthsOfLargeCertificates) {
  for (const auto& cert : certs_) {
    SCOPED_TRACE(cert.name);
    CertificateSpans s{};
    ASSERT_TRUE(toolkit::SplitCertificateSpans({U(cert.der), cert.der.size()}, s));
    const int content = s.certificateSize - 2 - s.certificateExtra;
    EXPECT_EQ(s.certificateExtra, content > 255 ? 2 : (content > 127 ? 1 : 0));
    EXPECT_EQ(s.tbsCertificate.extra, s.tbsCertificate.length > 255 ? 2 : (s.tbsCertificate.length > 127 ? 1 : 0));
  }
  // The table holds both long forms: RSA TBS of over 255 bytes, SM2 v1 TBS under
  // (the SM2 certificate's own size varies with its signature's length).
  EXPECT_GT(certs_[0].der.size(), 600u);
  CertificateSpans small{};
  ASSERT_TRUE(toolkit::SplitCertificateSpans({U(certs_[3].der), certs_[3].der.size()}, small));
  EXPECT_EQ(small.tbsCertificate.extra, 1);
}

TEST_F(CertSpans, TruncatedOrMalformedCertificatesFail) {
  const std::string& der = certs_[3].der;  // short SM2 v1
  CertificateSpans s{};
  // Every prefix fails without reading past it (the sanitizer watches an
  // exact-size copy).
  for (size_t n = 0; n < der.size(); ++n) {
    std::vector<unsigned char> prefix(der.begin(), der.begin() + static_cast<long>(n));
    EXPECT_FALSE(toolkit::SplitCertificateSpans({prefix.data(), n}, s)) << n;
  }
  ASSERT_TRUE(toolkit::SplitCertificateSpans({U(der), der.size()}, s));
  const size_t tbsAt = 2 + static_cast<size_t>(s.certificateExtra);  // the TBS identifier
  ASSERT_EQ(s.tbsCertificate.extra, 1);
  struct Case {
    const char* name;
    size_t at;
    unsigned char value;
  } cases[] = {
      {"outer length of 5 bytes", 1, 0x85},
      {"outer indefinite length", 1, 0x80},
      {"tbs longer than the certificate", tbsAt + 1, 0x82},
      {"multi-byte identifier", tbsAt, 0x3F},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<unsigned char> bad(der.begin(), der.end());
    bad[c.at] = c.value;
    EXPECT_FALSE(toolkit::SplitCertificateSpans({bad.data(), bad.size()}, s));
  }
  EXPECT_FALSE(toolkit::SplitCertificateSpans({}, s));
}
