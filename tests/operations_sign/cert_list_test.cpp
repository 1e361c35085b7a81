// The certificate list, selection by position and the process switches
// through the running service, with the test user's stores: the list's
// filters as one table, its texts against `openssl x509`, the certificate
// and public key by position against openssl, the switches, store names
// that must not reach the disk, and the list's lifetime across the
// operations that use it as one sequence.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "sign_client.h"
#include "store_service_suite.h"

namespace {

using signtest::Answer;
using signtest::Params;
using testsupport::RunCommand;
using testsupport::ShellQuote;

class CertList : public signtest::StoreServiceSuite<CertList> {
 protected:

  // The common names of a listing, in list order.
  std::vector<std::string> Listed(const Params& params) {
    const std::string body = Ask("/PelGetCertsListInfo", params);
    std::vector<std::string> names;
    for (const Answer& cert : signtest::ParseAnswers(body)) {
      const std::string dn = signtest::DecodeTwice(cert.at("certDN"));
      const size_t end = dn.find(", ");
      names.push_back(dn.substr(3, end == std::string::npos ? std::string::npos : end - 3));
    }
    if (names.empty() && body != "[]") names.push_back("unexpected answer: " + body);
    return names;
  }
  std::string Openssl(const std::string& arguments) {
    auto result = RunCommand("openssl " + arguments, {}, true);
    EXPECT_EQ(result.exitCode, 0) << arguments << result.output;
    return result.output;
  }

};


using Names = std::vector<std::string>;
const Names kPersonal = {"Sign User", "Exchange User", "SM2 User", "Expired User", "Revoked User"};

TEST_F(CertList, FiltersSelectTheListedCertificates) {
  struct Case {
    Params params;
    Names names;
  };
  Names withPeer = kPersonal;
  withPeer.push_back("Address Book Peer");
  Names withRoots = kPersonal;
  withRoots.insert(withRoots.end(), {"Corvane Test Root", "Corvane Test SM2 Root"});
  const Case cases[] = {
      {{{"CertStore", "MY"}}, kPersonal},  // the keyless certificate of MY is left out
      {{{"CertStore", "MY,AddressBook"}}, withPeer},
      {{{"CertStore", ",MY,,"}}, kPersonal},
      {{{"CertStore", "MY,ROOT"}}, withRoots},
      {{{"CertStore", "CA"}}, {"Corvane Test Sub CA"}},
      {{{"CertStore", "NOSUCHSTORE"}}, {}},
      {{{"CertStore", "MY"}, {"defultDN", "CN=Sign User,O=Corvane Test"}}, {"Sign User"}},
      {{{"CertStore", "MY"}, {"defultDN", "O=Corvane Test,CN=Exchange User"}}, {"Exchange User"}},
      {{{"CertStore", "MY"}, {"defultDN", "CN=SM2 User|CN=Sign User"}}, {"Sign User", "SM2 User"}},
      {{{"CertStore", "MY"}, {"defultDN", "cn=sign user"}}, {}},  // case-sensitive
      {{{"CertStore", "MY"}, {"IssuerDN", "CN=Corvane Test SM2 Root"}}, {"SM2 User"}},
      {{{"CertStore", "MY"}, {"IssuerDN", "CN=Corvane Test Sub CA"}, {"CertSN", "1A2B3C4D5F"}}, {"Exchange User"}},
      {{{"CertStore", "MY"}, {"IssuerDN", "CN=Corvane Test Sub CA"}, {"CertSN", "1A2B 3C 4D5F"}}, {"Exchange User"}},
      {{{"CertStore", "MY"}, {"CertSN", "1A2B3C4D5F"}}, kPersonal},  // without IssuerDN it has no effect
      {{{"CertStore", "MY"}, {"Keyspec", "1"}}, {"Exchange User"}},
      {{{"CertStore", "MY"}, {"Keyspec", "2"}}, {"Sign User", "SM2 User", "Expired User", "Revoked User"}},
      {{{"CertStore", "MY"}, {"Keyspec", "3"}}, kPersonal},
      {{{"CertStore", "MY,AddressBook"}, {"Keyspec", "2"}, {"defultDN", "Peer|Sign"}}, {"Sign User"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Listed(c.params), c.names) << signtest::FormBody(c.params);
  }
  EXPECT_EQ(Ask("/PelGetCertsListInfo", {{"CertStore", ""}}), "[{\"errorCode\":\"-20001\"}]");
  EXPECT_EQ(Ask("/PelGetCertsListInfo", {{"CertStore", "NOSUCHSTORE"}, {"callback", "got"}}), "got([])");
}

TEST_F(CertList, TextsAgreeWithOpensslX509) {
  const std::string body = Ask("/PelGetCertsListInfo", {{"CertStore", "MY,AddressBook"}});
  const std::vector<Answer> listed = signtest::ParseAnswers(body);
  ASSERT_EQ(listed.size(), 6u) << body;
  const char* const files[] = {"sign", "exchange", "sm2", "expired", "revoked", "peer"};
  const char* const types[] = {"RSA", "RSA", "SM2", "RSA", "RSA", "RSA"};
  const char* const usages[] = {"signature", "encryption", "signature", "signature", "signature", "公钥证书"};
  for (size_t i = 0; i < listed.size(); ++i) {
    const std::string pem = ShellQuote(user_->File(std::string(files[i]) + ".pem"));
    auto field = [&](const std::string& option) {
      std::string out = Openssl("x509 -in " + pem + " -noout -nameopt utf8,sep_comma_plus_space,sname " + option);
      out = out.substr(out.find('=') + 1);
      while (!out.empty() && (out.back() == '\n' || out.front() == ' ')) {
        if (out.back() == '\n') out.pop_back(); else out.erase(0, 1);
      }
      return out;
    };
    auto date = [&](const std::string& option) {
      return RunCommand("date -u -d " + ShellQuote(field(option)) + " '+%Y-%m-%d %H:%M:%SGMT'").output;
    };
    std::string serial = field("-serial"), grouped;
    for (size_t k = 0; k < serial.size(); ++k) {
      if (k > 0 && k % 4 == 0) grouped += ' ';
      grouped += serial[k];
    }
    const Answer& cert = listed[i];
    EXPECT_EQ(cert.size(), 8u);
    EXPECT_EQ(signtest::DecodeTwice(cert.at("certDN")), field("-subject")) << files[i];
    EXPECT_EQ(signtest::DecodeTwice(cert.at("issuerDN")), field("-issuer")) << files[i];
    EXPECT_EQ(signtest::DecodeTwice(cert.at("validBegin")) + "\n", date("-startdate")) << files[i];
    EXPECT_EQ(signtest::DecodeTwice(cert.at("validEnd")) + "\n", date("-enddate")) << files[i];
    EXPECT_EQ(signtest::DecodeTwice(cert.at("certSN")), grouped) << files[i];
    EXPECT_EQ(signtest::DecodeTwice(cert.at("CertStore")), i < 5 ? "MY" : "AddressBook");
    EXPECT_EQ(signtest::DecodeTwice(cert.at("KeyUsage")), usages[i]) << files[i];
    EXPECT_EQ(signtest::DecodeTwice(cert.at("CertType")), types[i]) << files[i];
  }
  // Free text stands percent-encoded twice: "=" as %253D, a blank as %2520.
  EXPECT_EQ(listed[0].at("certDN"), "CN%253DSign%2520User%252C%2520O%253DCorvane%2520Test%252C%2520C%253DCN");
  // The order of the members is fixed.
  EXPECT_EQ(body.rfind("[{\"certDN\":", 0), 0u);
  EXPECT_NE(body.find("\",\"issuerDN\":\""), std::string::npos);
  EXPECT_NE(body.find("\",\"CertStore\":\"MY\",\"KeyUsage\":\"signature\",\"CertType\":\"RSA\"}"), std::string::npos);
}

TEST_F(CertList, CertificateAndPublicKeyByPositionAgreeWithOpenssl) {
  ASSERT_EQ(Listed({{"CertStore", "MY"}}), kPersonal);
  const std::string der = Openssl("x509 -in " + ShellQuote(user_->File("exchange.pem")) + " -outform DER");
  const std::string expected = signtest::Base64Of(der);
  for (const std::string index : {"1", "01", " 1", "1x"}) {
    EXPECT_EQ(AskOne("/PelGetCertInfoForIndex", {{"CertIndex", index}}), (Answer{{"CertInfoData", expected}}))
        << index;
  }
  // "abc" reads as position 0.
  const std::string first = signtest::Base64Of(Openssl("x509 -in " + ShellQuote(user_->File("sign.pem")) + " -outform DER"));
  EXPECT_EQ(AskOne("/PelGetCertInfoForIndex", {{"CertIndex", "abc"}}), (Answer{{"CertInfoData", first}}));

  // The public key bits as "%02X " per byte: the RSAPublicKey DER.
  const std::string key = RunCommand("openssl x509 -in " + ShellQuote(user_->File("exchange.pem")) +
                                     " -noout -pubkey | openssl rsa -pubin -RSAPublicKey_out -outform DER 2>/dev/null")
                              .output;
  std::string hex;
  for (unsigned char c : key) {
    static const char kHex[] = "0123456789ABCDEF";
    hex += kHex[c >> 4];
    hex += kHex[c & 15];
    hex += ' ';
  }
  const Answer publicKey = AskOne("/PelGetCertPublicKeyInfoForIndex", {{"CertIndex", "1"}});
  ASSERT_EQ(publicKey.size(), 1u);
  EXPECT_EQ(signtest::DecodeTwice(publicKey.at("CertPublicKeyInfoData")), hex);

  // Positions the list does not hold give empty values and no code.
  for (const std::string index : {"5", "-1", "", "99999999999999999999", "2147483647", "477218588",
                                  "-9223372036854775808"}) {
    EXPECT_EQ(Ask("/PelGetCertInfoForIndex", {{"CertIndex", index}}), "[{\"CertInfoData\":\"\"}]") << index;
    EXPECT_EQ(Ask("/PelGetCertPublicKeyInfoForIndex", {{"CertIndex", index}}),
              "[{\"CertPublicKeyInfoData\":\"\"}]")
        << index;
  }
}

TEST_F(CertList, SwitchesTakeOnlyTrueAndFalse) {
  struct Case {
    std::string path;
    Params params;
    std::string code;
  };
  const Case cases[] = {
      {"/PelSetCertsListInfoCache", {{"IsStore", "true"}}, "0"},
      {"/PelSetCertsListInfoCache", {{"IsStore", "false"}}, "0"},
      {"/PelSetCertsListInfoCache", {{"IsStore", "TRUE"}}, "-20084"},
      {"/PelSetCertsListInfoCache", {{"IsStore", "1"}}, "-20084"},
      {"/PelSetCertsListInfoCache", {}, "-20084"},
      {"/PelSetCertEnrollShowErrMsg", {{"IsShow", "true"}}, "0"},
      {"/PelSetCertEnrollShowErrMsg", {{"IsShow", "false"}}, "0"},
      {"/PelSetCertEnrollShowErrMsg", {{"IsShow", "yes"}}, "-20084"},
      {"/PelSetCertEnrollShowErrMsg", {}, "-20084"},
      {"/PelSetCertEnrollConnectType", {{"nType", "true"}}, "0"},
      {"/PelSetCertEnrollConnectType", {{"nType", "false"}}, "0"},
      {"/PelSetCertEnrollConnectType", {{"nType", "0"}}, "0"},
      {"/PelSetCertEnrollConnectType", {}, "0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Ask(c.path, c.params), "[{\"errorCode\":\"" + c.code + "\"}]") << c.path << signtest::FormBody(c.params);
  }
}

TEST_F(CertList, StoreNamesOfPagesNeverReachTheDisk) {
  auto folders = [&] {
    // The stores and keys of the user and of the machine, and the program folder.
    return RunCommand("find " + ShellQuote(home_->path() + "/.local/share/corvane/capi") + " " +
                      ShellQuote(home_->path() + "/machine") + " " + ShellQuote(service_->programFolder()) +
                      " -type d | sort")
        .output;
  };
  const std::string before = folders();
  const std::string names[] = {"..", "../../../../tmp/i19-escape", "a/b", "MY/../ROOT", "\\x", "NEWSTORE",
                               std::string(200, 'A'), "M\x01Y"};
  for (const std::string& name : names) {
    EXPECT_EQ(Ask("/PelGetCertsListInfo", {{"CertStore", name}}), "[]") << name;
  }
  // A bad name among good ones is skipped; the others are listed.
  EXPECT_EQ(Listed({{"CertStore", "../x,CA"}}), Names{"Corvane Test Sub CA"});
  EXPECT_EQ(folders(), before);
  EXPECT_FALSE(testsupport::FileExists("/tmp/i19-escape"));
}

TEST_F(CertList, ListLifetimeAcrossOperations) {
  const std::string text = "list lifetime";
  auto present = [&] {
    return !AskOne("/PelGetCertInfoForIndex", {{"CertIndex", "0"}})["CertInfoData"].empty();
  };
  auto sign = [&](const std::string& path, const std::string& index) {
    return AskOne(path, {{"PortGrade", "2"}, {"PlainText", text}, {"CertIndex", index}, {"DigestArithmetic", "SHA256"}});
  };
  auto list = [&] { return Listed({{"CertStore", "MY"}, {"Keyspec", "2"}}).size() == 4; };
  std::string rawSignature;

  struct Step {
    const char* what;
    std::function<bool()> run;  // true when the operation succeeded
    bool succeeds;
    bool listAfter;
  };
  auto code = [](const Answer& answer) { return answer.count("errorCode") ? answer.at("errorCode") : "none"; };
  const Step steps[] = {
      {"listing", list, true, true},
      {"certificate by position", [&] { return present(); }, true, true},
      {"public key by position",
       [&] { return !AskOne("/PelGetCertPublicKeyInfoForIndex", {{"CertIndex", "0"}})["CertPublicKeyInfoData"].empty(); },
       true, true},
      {"detached verification", [&] {
         return code(AskOne("/PelDetachedVerify", {{"PortGrade", "2"}, {"PlainText", "x"}, {"signedMsg", "AAAA"}})) == "0";
       }, false, true},
      {"detached signing, no such position", [&] { return code(sign("/PelDetachedSign", "7")) == "0"; }, false, true},
      {"raw signing, unknown digest",
       [&] { return code(AskOne("/PelRawSign", {{"PlainText", text}, {"CertIndex", "0"}, {"DigestArithmetic", "1.2.3"}})) == "0"; },
       false, true},
      {"raw verification, no signature",
       [&] { return code(AskOne("/PelRawVerify", {{"PlainText", text}, {"DigestArithmetic", "SHA1"}})) == "0"; },
       false, true},
      {"detached signing", [&] { return code(sign("/PelDetachedSign", "0")) == "0"; }, true, false},
      {"detached signing, same position", [&] { return code(sign("/PelDetachedSign", "0")) == "0"; }, false, false},
      {"listing", list, true, true},
      {"attached signing", [&] { return code(sign("/PelAttachedSign", "0")) == "0"; }, true, false},
      {"listing", list, true, true},
      {"raw signing", [&] {
         const Answer a = AskOne("/PelRawSign", {{"PlainText", text}, {"CertIndex", "0"}, {"DigestArithmetic", "SHA1"}});
         rawSignature = a.count("signedData") ? a.at("signedData") : "";
         return code(a) == "0";
       }, true, false},
      {"listing", list, true, true},
      {"raw verification, wrong signature", [&] {
         return code(AskOne("/PelRawVerify", {{"PlainText", text + "!"}, {"CertIndex", "0"}, {"DigestArithmetic", "SHA1"},
                                              {"signedMsg", rawSignature}})) == "0";
       }, false, false},
      {"listing", list, true, true},
      {"list keeping with TRUE", [&] { return code(AskOne("/PelSetCertsListInfoCache", {{"IsStore", "TRUE"}})) == "0"; },
       false, true},
      {"list keeping on", [&] { return code(AskOne("/PelSetCertsListInfoCache", {{"IsStore", "true"}})) == "0"; },
       true, true},
      {"detached signing", [&] { return code(sign("/PelDetachedSign", "1")) == "0"; }, true, true},
      {"raw verification", [&] {
         return code(AskOne("/PelRawVerify", {{"PlainText", text}, {"CertIndex", "0"}, {"DigestArithmetic", "SHA1"},
                                              {"signedMsg", rawSignature}})) == "0";
       }, true, true},
      {"list keeping off", [&] { return code(AskOne("/PelSetCertsListInfoCache", {{"IsStore", "false"}})) == "0"; },
       true, true},
      {"raw verification", [&] {
         return code(AskOne("/PelRawVerify", {{"PlainText", text}, {"DigestArithmetic", "SHA1"},
                                              {"signedMsg", rawSignature}})) == "0";  // no CertIndex: the first
       }, true, false},
  };
  for (const Step& step : steps) {
    EXPECT_EQ(step.run(), step.succeeds) << step.what;
    EXPECT_EQ(present(), step.listAfter) << step.what;
  }
}

}  // namespace
