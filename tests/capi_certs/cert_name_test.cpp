// CertNameToStr against one table of the texts Windows writes for names that
// the openssl command line encodes (string types chosen by its string mask).
#include <gtest/gtest.h>

#include "openssl_ca.h"
#include "platform/code_page.h"
#include "test_support.h"

using namespace capitest;
using testsupport::ShellQuote;
using testsupport::TempDir;

namespace {

struct NameCase {
  const char* subject;    // openssl -subj
  const char* options;    // more openssl req options
  const char* mask;       // string_mask of the request
  const char* x500;       // CERT_X500_NAME_STR
  const char* noQuoting;  // CERT_X500_NAME_STR | CERT_NAME_STR_NO_QUOTING_FLAG
};

const NameCase kNames[] = {
    {"/CN=Test User/O=Example/C=CN", "", "utf8only", "CN=Test User, O=Example, C=CN", "CN=Test User, O=Example, C=CN"},
    {"/C=CN/O=Example/CN=Test User", "", "utf8only", "C=CN, O=Example, CN=Test User", "C=CN, O=Example, CN=Test User"},
    {"/CN=a+OU=b/emailAddress=x@y.z", "-multivalue-rdn", "utf8only", "CN=a + OU=b, E=x@y.z", "CN=a + OU=b, E=x@y.z"},
    {"/CN=c/L=l/ST=s/O=o/OU=ou/C=CN/street=st/title=t/GN=g/initials=i/SN=sn/DC=dc/serialNumber=123",
     "", "utf8only", "CN=c, L=l, S=s, O=o, OU=ou, C=CN, STREET=st, T=t, G=g, I=i, SN=sn, DC=dc, SERIALNUMBER=123",
     "CN=c, L=l, S=s, O=o, OU=ou, C=CN, STREET=st, T=t, G=g, I=i, SN=sn, DC=dc, SERIALNUMBER=123"},
    {"/testAttr=xyz/UID=jdoe", "", "utf8only", "OID.1.2.3.4=xyz, OID.0.9.2342.19200300.100.1.1=jdoe",
     "OID.1.2.3.4=xyz, OID.0.9.2342.19200300.100.1.1=jdoe"},
    {"/CN=Doe\\, John/O=a=b", "", "utf8only", "CN=\"Doe, John\", O=\"a=b\"", "CN=Doe, John, O=a=b"},
    {"/CN=say \"hi\"/OU=x;y/O=#1", "", "utf8only", "CN=\"say \"\"hi\"\"\", OU=\"x;y\", O=\"#1\"",
     "CN=say \"hi\", OU=x;y, O=#1"},
    {"/CN=<tag>/O=p\\+q", "", "utf8only", "CN=\"<tag>\", O=\"p+q\"", "CN=<tag>, O=p+q"},
    {"/CN=张三/O=测试单位/C=CN", "-utf8", "utf8only", "CN=张三, O=测试单位, C=CN", "CN=张三, O=测试单位, C=CN"},
    {"/CN=张三/O=测试单位", "-utf8", "pkix", "CN=张三, O=测试单位", "CN=张三, O=测试单位"},       // BMPString
    {"/CN=café/O=Zoë", "-utf8", "default", "CN=café, O=Zoë", "CN=café, O=Zoë"},             // T61String bytes
    {"/CN=𝄞 clef", "-utf8", "utf8only", "CN=𝄞 clef", "CN=𝄞 clef"},                        // beyond the BMP
    {"/", "", "utf8only", "", ""},
};

class NameTextTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    MakeKey(*dir_ / "k.pem", false);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  CertPtr Make(const NameCase& c, int index) {
    std::string config = *dir_ / ("req" + std::to_string(index) + ".cnf");
    testsupport::WriteFile(config, std::string("oid_section = oids\n[ oids ]\ntestAttr = 1.2.3.4\n"
                                               "[ req ]\ndistinguished_name = dn\nstring_mask = ") +
                                       c.mask + "\n[ dn ]\n");
    std::string pem = *dir_ / ("c" + std::to_string(index) + ".pem");
    Openssl("req -new -x509 -config " + ShellQuote(config) + " -key " + ShellQuote(*dir_ / "k.pem") + " " +
            c.options + " -days 1 -subj " + ShellQuote(c.subject) + " -out " + ShellQuote(pem));
    return LoadCert(pem);
  }

  static TempDir* dir_;
};

TempDir* NameTextTest::dir_ = nullptr;

TEST_F(NameTextTest, WindowsTextsOfEncodedNames) {
  int index = 0;
  for (const NameCase& c : kNames) {
    CertPtr cert = Make(c, index++);
    ASSERT_TRUE(cert) << c.subject;
    const CERT_NAME_BLOB& name = cert->pCertInfo->Subject;
    EXPECT_EQ(NameText(name, CERT_X500_NAME_STR), c.x500) << c.subject;
    EXPECT_EQ(NameText(name, CERT_X500_NAME_STR | CERT_NAME_STR_NO_QUOTING_FLAG), c.noQuoting) << c.subject;
  }
}

TEST_F(NameTextTest, FlagsSizesAndNarrowText) {
  CertPtr cert = Make(NameCase{"/CN=张三/O=Firm/C=CN", "-utf8", "utf8only", "", ""}, 100);
  ASSERT_TRUE(cert);
  const CERT_NAME_BLOB& name = cert->pCertInfo->Subject;
  EXPECT_EQ(NameText(name, CERT_X500_NAME_STR | CERT_NAME_STR_REVERSE_FLAG), "C=CN, O=Firm, CN=张三");
  EXPECT_EQ(NameText(name, CERT_X500_NAME_STR | CERT_NAME_STR_SEMICOLON_FLAG), "CN=张三; O=Firm; C=CN");
  EXPECT_EQ(NameText(name, CERT_X500_NAME_STR | CERT_NAME_STR_CRLF_FLAG), "CN=张三\r\nO=Firm\r\nC=CN");
  EXPECT_EQ(NameText(name, CERT_SIMPLE_NAME_STR), "张三, Firm, CN");
  EXPECT_EQ(NameText(name, CERT_OID_NAME_STR), "2.5.4.3=张三, 2.5.4.10=Firm, 2.5.4.6=CN");

  // The narrow text is in the ANSI code page: UTF-8 by default, GBK when chosen.
  DWORD flags = CERT_X500_NAME_STR | CERT_NAME_STR_NO_QUOTING_FLAG;
  DWORD size = CertNameToStrA(X509_ASN_ENCODING, &name, flags, nullptr, 0);
  std::string narrow(size, '\0');
  EXPECT_EQ(CertNameToStrA(X509_ASN_ENCODING, &name, flags, narrow.data(), size), size);
  EXPECT_EQ(narrow, std::string("CN=张三, O=Firm, C=CN") + '\0');
  platform::SetAnsiCodePage(CP_GBK);
  size = CertNameToStrA(X509_ASN_ENCODING, &name, flags, nullptr, 0);
  std::string gbk(size, '\0');
  CertNameToStrA(X509_ASN_ENCODING, &name, flags, gbk.data(), size);
  platform::SetAnsiCodePage(CP_UTF8);
  EXPECT_EQ(gbk, std::string("CN=\xD5\xC5\xC8\xFD, O=Firm, C=CN") + '\0');

  // A short buffer gets a terminated prefix; the wide size counts the terminator.
  char16_t shortText[5];
  EXPECT_EQ(CertNameToStrW(X509_ASN_ENCODING, &name, flags, shortText, 5), 5u);
  EXPECT_EQ(std::u16string(shortText), u"CN=张");
  EXPECT_EQ(CertNameToStrW(X509_ASN_ENCODING, &name, flags, nullptr, 0), 20u);

  // Bytes that are not a Name give the empty text.
  BYTE junk[] = {0x30, 0x05, 0x31, 0x10, 0x00};
  CERT_NAME_BLOB bad{sizeof junk, junk};
  EXPECT_EQ(CertNameToStrW(X509_ASN_ENCODING, &bad, CERT_X500_NAME_STR, nullptr, 0), 1u);
}

// A NUL inside a value must not hide what follows it, and control characters
// show as openssl shows them ("\\00"); a Name with an empty RDN set shows no
// empty part.
TEST(NameText, ControlCharactersAndEmptySets) {
  auto name = [](std::initializer_list<std::string> rdns) {
    std::string body;
    for (const std::string& rdn : rdns) body += rdn;
    return std::string("\x30") + static_cast<char>(body.size()) + body;
  };
  auto cn = [](const std::string& value) {
    std::string atv = std::string("\x06\x03\x55\x04\x03\x0C", 6) + static_cast<char>(value.size()) + value;
    std::string seq = std::string("\x30") + static_cast<char>(atv.size()) + atv;
    return std::string("\x31") + static_cast<char>(seq.size()) + seq;
  };
  const std::string emptySet("\x31\x00", 2);
  const struct {
    std::string der;
    const char* text;
  } cases[] = {
      {name({cn(std::string("www.bank.example\0.evil.example", 30))}), "CN=www.bank.example\\00.evil.example"},
      {name({cn("tab\there\x7F")}), "CN=tab\\09here\\7F"},
      {name({emptySet, cn("a")}), "CN=a"},
      {name({cn("a"), emptySet, cn("b")}), "CN=a, CN=b"},
  };
  for (const auto& c : cases) {
    CERT_NAME_BLOB blob{static_cast<DWORD>(c.der.size()), reinterpret_cast<BYTE*>(const_cast<char*>(c.der.data()))};
    EXPECT_EQ(NameText(blob, CERT_X500_NAME_STR | CERT_NAME_STR_NO_QUOTING_FLAG), c.text);
  }
}

}  // namespace
