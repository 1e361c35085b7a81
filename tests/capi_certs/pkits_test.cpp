// The NIST PKITS paths of signature verification, validity periods, name
// chaining, basic revocation, self-issued certificates, basic constraints,
// key usage, certificate policies, policy constraints, policy mappings,
// inhibitPolicyMapping, inhibitAnyPolicy and CRL distribution points
// (sections 4.1 to 4.12 and 4.14), from Debian's python3-cryptography-vectors:
// the chain engine against the PKITS verdict and against `openssl verify
// -extended_crl -policy_check -policy anyPolicy` on the same data. As in the
// PKITS directory, every CA certificate and every CRL is at hand; the trust
// anchor is the only root.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

#include "openssl_ca.h"
#include <openssl/pem.h>

#include "platform/known_folders.h"
#include "platform/ossl_ptr.h"
#include "platform/last_error.h"
#include "platform/registry.h"
#include "test_support.h"

using namespace capitest;
using testsupport::ShellQuote;

namespace {

const std::string kPkits = "/usr/lib/python3/dist-packages/cryptography_vectors/x509/PKITS_data";
constexpr const char* kTrustAnchor = "TrustAnchorRootCertificate";

// Section and end-entity certificate of each path; PKITS names a path that
// must validate "Valid..." and one that must not "Invalid...".
const std::pair<const char*, const char*> kPaths[] = {
    {"4.1.1", "ValidCertificatePathTest1EE"},
    {"4.1.2", "InvalidCASignatureTest2EE"},
    {"4.1.3", "InvalidEESignatureTest3EE"},
    {"4.1.4", "ValidDSASignaturesTest4EE"},
    {"4.1.5", "ValidDSAParameterInheritanceTest5EE"},
    {"4.1.6", "InvalidDSASignatureTest6EE"},
    {"4.2.1", "InvalidCAnotBeforeDateTest1EE"},
    {"4.2.2", "InvalidEEnotBeforeDateTest2EE"},
    {"4.2.3", "Validpre2000UTCnotBeforeDateTest3EE"},
    {"4.2.4", "ValidGeneralizedTimenotBeforeDateTest4EE"},
    {"4.2.5", "InvalidCAnotAfterDateTest5EE"},
    {"4.2.6", "InvalidEEnotAfterDateTest6EE"},
    {"4.2.7", "Invalidpre2000UTCEEnotAfterDateTest7EE"},
    {"4.2.8", "ValidGeneralizedTimenotAfterDateTest8EE"},
    {"4.3.1", "InvalidNameChainingTest1EE"},
    {"4.3.2", "InvalidNameChainingOrderTest2EE"},
    {"4.3.3", "ValidNameChainingWhitespaceTest3EE"},
    {"4.3.4", "ValidNameChainingWhitespaceTest4EE"},
    {"4.3.5", "ValidNameChainingCapitalizationTest5EE"},
    {"4.3.6", "ValidNameUIDsTest6EE"},
    {"4.3.7", "ValidRFC3280MandatoryAttributeTypesTest7EE"},
    {"4.3.8", "ValidRFC3280OptionalAttributeTypesTest8EE"},
    {"4.3.9", "ValidUTF8StringEncodedNamesTest9EE"},
    {"4.3.10", "ValidRolloverfromPrintableStringtoUTF8StringTest10EE"},
    {"4.3.11", "ValidUTF8StringCaseInsensitiveMatchTest11EE"},
    {"4.4.1", "InvalidMissingCRLTest1EE"},
    {"4.4.2", "InvalidRevokedCATest2EE"},
    {"4.4.3", "InvalidRevokedEETest3EE"},
    {"4.4.4", "InvalidBadCRLSignatureTest4EE"},
    {"4.4.5", "InvalidBadCRLIssuerNameTest5EE"},
    {"4.4.6", "InvalidWrongCRLTest6EE"},
    {"4.4.7", "ValidTwoCRLsTest7EE"},
    {"4.4.8", "InvalidUnknownCRLEntryExtensionTest8EE"},
    {"4.4.9", "InvalidUnknownCRLExtensionTest9EE"},
    {"4.4.10", "InvalidUnknownCRLExtensionTest10EE"},
    {"4.4.11", "InvalidOldCRLnextUpdateTest11EE"},
    {"4.4.12", "Invalidpre2000CRLnextUpdateTest12EE"},
    {"4.4.13", "ValidGeneralizedTimeCRLnextUpdateTest13EE"},
    {"4.4.14", "ValidNegativeSerialNumberTest14EE"},
    {"4.4.15", "InvalidNegativeSerialNumberTest15EE"},
    {"4.4.16", "ValidLongSerialNumberTest16EE"},
    {"4.4.17", "ValidLongSerialNumberTest17EE"},
    {"4.4.18", "InvalidLongSerialNumberTest18EE"},
    {"4.4.19", "ValidSeparateCertificateandCRLKeysTest19EE"},
    {"4.4.20", "InvalidSeparateCertificateandCRLKeysTest20EE"},
    {"4.4.21", "InvalidSeparateCertificateandCRLKeysTest21EE"},
    {"4.5.1", "ValidBasicSelfIssuedOldWithNewTest1EE"},
    {"4.5.2", "InvalidBasicSelfIssuedOldWithNewTest2EE"},
    {"4.5.3", "ValidBasicSelfIssuedNewWithOldTest3EE"},
    {"4.5.4", "ValidBasicSelfIssuedNewWithOldTest4EE"},
    {"4.5.5", "InvalidBasicSelfIssuedNewWithOldTest5EE"},
    {"4.5.6", "ValidBasicSelfIssuedCRLSigningKeyTest6EE"},
    {"4.5.7", "InvalidBasicSelfIssuedCRLSigningKeyTest7EE"},
    {"4.5.8", "InvalidBasicSelfIssuedCRLSigningKeyTest8EE"},
    {"4.6.1", "InvalidMissingbasicConstraintsTest1EE"},
    {"4.6.2", "InvalidcAFalseTest2EE"},
    {"4.6.3", "InvalidcAFalseTest3EE"},
    {"4.6.4", "ValidbasicConstraintsNotCriticalTest4EE"},
    {"4.6.5", "InvalidpathLenConstraintTest5EE"},
    {"4.6.6", "InvalidpathLenConstraintTest6EE"},
    {"4.6.7", "ValidpathLenConstraintTest7EE"},
    {"4.6.8", "ValidpathLenConstraintTest8EE"},
    {"4.6.9", "InvalidpathLenConstraintTest9EE"},
    {"4.6.10", "InvalidpathLenConstraintTest10EE"},
    {"4.6.11", "InvalidpathLenConstraintTest11EE"},
    {"4.6.12", "InvalidpathLenConstraintTest12EE"},
    {"4.6.13", "ValidpathLenConstraintTest13EE"},
    {"4.6.14", "ValidpathLenConstraintTest14EE"},
    {"4.6.15", "ValidSelfIssuedpathLenConstraintTest15EE"},
    {"4.6.16", "InvalidSelfIssuedpathLenConstraintTest16EE"},
    {"4.6.17", "ValidSelfIssuedpathLenConstraintTest17EE"},
    {"4.7.1", "InvalidkeyUsageCriticalkeyCertSignFalseTest1EE"},
    {"4.7.2", "InvalidkeyUsageNotCriticalkeyCertSignFalseTest2EE"},
    {"4.7.3", "ValidkeyUsageNotCriticalTest3EE"},
    {"4.7.4", "InvalidkeyUsageCriticalcRLSignFalseTest4EE"},
    {"4.7.5", "InvalidkeyUsageNotCriticalcRLSignFalseTest5EE"},
    // 4.8.1 is the path of 4.1.1.
    {"4.8.2", "AllCertificatesNoPoliciesTest2EE"},
    {"4.8.3", "DifferentPoliciesTest3EE"},
    {"4.8.4", "DifferentPoliciesTest4EE"},
    {"4.8.5", "DifferentPoliciesTest5EE"},
    {"4.8.6", "OverlappingPoliciesTest6EE"},
    {"4.8.7", "DifferentPoliciesTest7EE"},
    {"4.8.8", "DifferentPoliciesTest8EE"},
    {"4.8.9", "DifferentPoliciesTest9EE"},
    {"4.8.10", "AllCertificatesSamePoliciesTest10EE"},
    {"4.8.11", "AllCertificatesanyPolicyTest11EE"},
    {"4.8.12", "DifferentPoliciesTest12EE"},
    {"4.8.13", "AllCertificatesSamePoliciesTest13EE"},
    {"4.8.14", "AnyPolicyTest14EE"},
    {"4.8.15", "UserNoticeQualifierTest15EE"},
    {"4.8.16", "UserNoticeQualifierTest16EE"},
    {"4.8.17", "UserNoticeQualifierTest17EE"},
    {"4.8.18", "UserNoticeQualifierTest18EE"},
    {"4.8.19", "UserNoticeQualifierTest19EE"},
    {"4.8.20", "CPSPointerQualifierTest20EE"},
    {"4.9.1", "ValidrequireExplicitPolicyTest1EE"},
    {"4.9.2", "ValidrequireExplicitPolicyTest2EE"},
    {"4.9.3", "InvalidrequireExplicitPolicyTest3EE"},
    {"4.9.4", "ValidrequireExplicitPolicyTest4EE"},
    {"4.9.5", "InvalidrequireExplicitPolicyTest5EE"},
    {"4.9.6", "ValidSelfIssuedrequireExplicitPolicyTest6EE"},
    {"4.9.7", "InvalidSelfIssuedrequireExplicitPolicyTest7EE"},
    {"4.9.8", "InvalidSelfIssuedrequireExplicitPolicyTest8EE"},
    {"4.10.1", "ValidPolicyMappingTest1EE"},
    {"4.10.2", "InvalidPolicyMappingTest2EE"},
    {"4.10.3", "ValidPolicyMappingTest3EE"},
    {"4.10.4", "InvalidPolicyMappingTest4EE"},
    {"4.10.5", "ValidPolicyMappingTest5EE"},
    {"4.10.6", "ValidPolicyMappingTest6EE"},
    {"4.10.7", "InvalidMappingFromanyPolicyTest7EE"},
    {"4.10.8", "InvalidMappingToanyPolicyTest8EE"},
    {"4.10.9", "ValidPolicyMappingTest9EE"},
    {"4.10.10", "InvalidPolicyMappingTest10EE"},
    {"4.10.11", "ValidPolicyMappingTest11EE"},
    {"4.10.12", "ValidPolicyMappingTest12EE"},
    {"4.10.13", "ValidPolicyMappingTest13EE"},
    {"4.10.14", "ValidPolicyMappingTest14EE"},
    {"4.11.1", "InvalidinhibitPolicyMappingTest1EE"},
    {"4.11.2", "ValidinhibitPolicyMappingTest2EE"},
    {"4.11.3", "InvalidinhibitPolicyMappingTest3EE"},
    {"4.11.4", "ValidinhibitPolicyMappingTest4EE"},
    {"4.11.5", "InvalidinhibitPolicyMappingTest5EE"},
    {"4.11.6", "InvalidinhibitPolicyMappingTest6EE"},
    {"4.11.7", "ValidSelfIssuedinhibitPolicyMappingTest7EE"},
    {"4.11.8", "InvalidSelfIssuedinhibitPolicyMappingTest8EE"},
    {"4.11.9", "InvalidSelfIssuedinhibitPolicyMappingTest9EE"},
    {"4.11.10", "InvalidSelfIssuedinhibitPolicyMappingTest10EE"},
    {"4.11.11", "InvalidSelfIssuedinhibitPolicyMappingTest11EE"},
    {"4.12.1", "InvalidinhibitAnyPolicyTest1EE"},
    {"4.12.2", "ValidinhibitAnyPolicyTest2EE"},
    {"4.12.3", "inhibitAnyPolicyTest3EE"},
    {"4.12.4", "InvalidinhibitAnyPolicyTest4EE"},
    {"4.12.5", "InvalidinhibitAnyPolicyTest5EE"},
    {"4.12.6", "InvalidinhibitAnyPolicyTest6EE"},
    {"4.12.7", "ValidSelfIssuedinhibitAnyPolicyTest7EE"},
    {"4.12.8", "InvalidSelfIssuedinhibitAnyPolicyTest8EE"},
    {"4.12.9", "ValidSelfIssuedinhibitAnyPolicyTest9EE"},
    {"4.12.10", "InvalidSelfIssuedinhibitAnyPolicyTest10EE"},
    {"4.14.1", "ValiddistributionPointTest1EE"},
    {"4.14.2", "InvaliddistributionPointTest2EE"},
    {"4.14.3", "InvaliddistributionPointTest3EE"},
    {"4.14.4", "ValiddistributionPointTest4EE"},
    {"4.14.5", "ValiddistributionPointTest5EE"},
    {"4.14.6", "InvaliddistributionPointTest6EE"},
    {"4.14.7", "ValiddistributionPointTest7EE"},
    {"4.14.8", "InvaliddistributionPointTest8EE"},
    {"4.14.9", "InvaliddistributionPointTest9EE"},
    {"4.14.10", "ValidNoissuingDistributionPointTest10EE"},
    {"4.14.11", "InvalidonlyContainsUserCertsTest11EE"},
    {"4.14.12", "InvalidonlyContainsCACertsTest12EE"},
    {"4.14.13", "ValidonlyContainsCACertsTest13EE"},
    {"4.14.14", "InvalidonlyContainsAttributeCertsTest14EE"},
    {"4.14.15", "InvalidonlySomeReasonsTest15EE"},
    {"4.14.16", "InvalidonlySomeReasonsTest16EE"},
    {"4.14.17", "InvalidonlySomeReasonsTest17EE"},
    {"4.14.18", "ValidonlySomeReasonsTest18EE"},
    {"4.14.19", "ValidonlySomeReasonsTest19EE"},
    {"4.14.20", "InvalidonlySomeReasonsTest20EE"},
    {"4.14.21", "InvalidonlySomeReasonsTest21EE"},
    {"4.14.22", "ValidIDPwithindirectCRLTest22EE"},
    {"4.14.23", "InvalidIDPwithindirectCRLTest23EE"},
    {"4.14.24", "ValidIDPwithindirectCRLTest24EE"},
    {"4.14.25", "ValidIDPwithindirectCRLTest25EE"},
    {"4.14.26", "InvalidIDPwithindirectCRLTest26EE"},
    {"4.14.27", "InvalidcRLIssuerTest27EE"},
    {"4.14.28", "ValidcRLIssuerTest28EE"},
    {"4.14.29", "ValidcRLIssuerTest29EE"},
    {"4.14.30", "ValidcRLIssuerTest30EE"},
    {"4.14.31", "InvalidcRLIssuerTest31EE"},
    {"4.14.32", "InvalidcRLIssuerTest32EE"},
    {"4.14.33", "ValidcRLIssuerTest33EE"},
    {"4.14.34", "InvalidcRLIssuerTest34EE"},
    {"4.14.35", "InvalidcRLIssuerTest35EE"},
};

// Where OpenSSL, and so this engine, differs from PKITS: DSA keys that take
// their parameters from the issuer, and a CRL issuer whose own revocation is
// checked against a CRL it signs itself.
const std::set<std::string> kOpensslDiffers = {"4.1.5", "4.14.30"};

// PKITS's verdict under its default settings, which are this engine's: the
// initial policy set anyPolicy, no explicit policy asked for, neither policy
// mapping nor anyPolicy inhibited. A path named "Valid..." or "Invalid..."
// says it; the policy paths whose verdict depends on the settings are named
// without, and of those only these fail under the defaults.
bool PkitsValid(const std::string& section, const std::string& ee) {
  static const std::set<std::string> kInvalidByDefault = {"4.8.4", "4.8.5", "4.8.7", "4.8.8", "4.8.9", "4.8.12"};
  if (ee.rfind("Valid", 0) == 0) return true;
  if (ee.rfind("Invalid", 0) == 0) return false;
  return kInvalidByDefault.count(section) == 0;
}

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* item = readdir(dir)) {
      if (item->d_name[0] != '.') names.emplace_back(item->d_name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool IsEndEntity(const std::string& file) { return file.size() > 6 && file.compare(file.size() - 6, 6, "EE.crt") == 0; }

TEST(Pkits, PathsAgreeWithPkitsAndOpenssl) {
  ASSERT_TRUE(testsupport::FileExists(kPkits + "/certs/" + kTrustAnchor + ".crt"))
      << "install python3-cryptography-vectors (scripts/install-deps)";
  testsupport::ScopedHome home;
  testsupport::TempDir scratch;
  ASSERT_TRUE(platform::Registry::SetDword(platform::RegistryHive::CurrentUser, "Software\\Corvane\\CertStore",
                                           "AllowRootStoreAdd", 1));
  // The stores and the CRL folder, and the same as PEM files for openssl.
  ossl::BioPtr caPem(BIO_new_file((scratch / "ca.pem").c_str(), "w"));
  ossl::BioPtr crlPem(BIO_new_file((scratch / "crl.pem").c_str(), "w"));
  ossl::BioPtr anchorPem(BIO_new_file((scratch / "anchor.pem").c_str(), "w"));
  ASSERT_TRUE(caPem && crlPem && anchorPem);
  HCERTSTORE root = CertOpenSystemStoreW(0, u"ROOT");
  HCERTSTORE ca = CertOpenSystemStoreW(0, u"CA");
  ASSERT_TRUE(root && ca);
  for (const std::string& file : FilesIn(kPkits + "/certs")) {
    if (IsEndEntity(file)) continue;
    const std::string der = testsupport::ReadFile(kPkits + "/certs/" + file);
    const bool anchor = file == std::string(kTrustAnchor) + ".crt";
    ASSERT_TRUE(CertAddEncodedCertificateToStore(anchor ? root : ca, X509_ASN_ENCODING,
                                                 reinterpret_cast<const BYTE*>(der.data()),
                                                 static_cast<DWORD>(der.size()), CERT_STORE_ADD_ALWAYS, nullptr))
        << file << std::hex << " 0x" << GetLastError();
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    ossl::X509Ptr x509(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    ASSERT_TRUE(x509 && PEM_write_bio_X509(anchor ? anchorPem.get() : caPem.get(), x509.get()) == 1) << file;
  }
  CertCloseStore(root, 0);
  CertCloseStore(ca, 0);
  const std::string crlDir = platform::LocalAppDataDir() + "/capi/crl";
  ASSERT_TRUE(platform::EnsurePrivateDir(crlDir));
  for (const std::string& file : FilesIn(kPkits + "/crls")) {
    const std::string der = testsupport::ReadFile(kPkits + "/crls/" + file);
    testsupport::WriteFile(crlDir + "/" + file, der);
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    ossl::X509CrlPtr crl(d2i_X509_CRL(nullptr, &p, static_cast<long>(der.size())));
    ASSERT_TRUE(crl && PEM_write_bio_X509_CRL(crlPem.get(), crl.get()) == 1) << file;
  }
  caPem.reset();
  crlPem.reset();
  anchorPem.reset();

  // The data is valid from 2010 to 2030: both judge at 2020-06-01 00:00 UTC.
  constexpr long kWhen = 1590969600;
  SYSTEMTIME at{2020, 6, 0, 1, 0, 0, 0, 0};
  FILETIME when{};
  ASSERT_TRUE(SystemTimeToFileTime(&at, &when));

  // openssl's verdicts, four at a time: "<EE> <exit status>" a line.
  std::string names;
  for (const auto& [section, ee] : kPaths) names += std::string(ee) + "\n";
  testsupport::WriteFile(scratch / "names", names);
  const std::string verify = "openssl verify -extended_crl -use_deltas -crl_check_all -policy_check -policy "
                             "2.5.29.32.0 -attime " +
                             std::to_string(kWhen) + " -CAfile " + ShellQuote(scratch / "anchor.pem") +
                             " -untrusted " + ShellQuote(scratch / "ca.pem") + " -CRLfile " +
                             ShellQuote(scratch / "crl.pem");
  const std::string script = "xargs -P 4 -I NAME sh -c '" + verify + " " +
                             ShellQuote(kPkits + "/certs/") + "NAME.crt >/dev/null 2>&1; echo NAME $?' < " +
                             ShellQuote(scratch / "names");
  std::map<std::string, bool> opensslValid;
  std::istringstream lines(testsupport::RunCommand(script).output);
  for (std::string name, status; lines >> name >> status;) opensslValid[name] = status == "0";

  int agreeWithPkits = 0;
  for (const auto& [section, ee] : kPaths) {
    const bool pkitsValid = PkitsValid(section, ee);
    const std::string der = testsupport::ReadFile(kPkits + "/certs/" + ee + ".crt");
    CertPtr cert(CertCreateCertificateContext(X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                              static_cast<DWORD>(der.size())));
    ASSERT_TRUE(cert) << section;
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    ASSERT_TRUE(CertGetCertificateChain(nullptr, cert.get(), &when, nullptr, nullptr,
                                        CERT_CHAIN_REVOCATION_CHECK_CHAIN, nullptr, &chain))
        << section;
    const DWORD status = chain->TrustStatus.dwErrorStatus;
    CertFreeCertificateChain(chain);
    const bool ours = status == 0;
    ASSERT_TRUE(opensslValid.count(ee)) << section;
    EXPECT_EQ(ours, opensslValid[ee]) << section << " " << ee << std::hex << " status 0x" << status;
    if (kOpensslDiffers.count(section)) {
      EXPECT_NE(ours, pkitsValid) << section << " now agrees with PKITS: take it off the list";
    } else {
      EXPECT_EQ(ours, pkitsValid) << section << " " << ee << std::hex << " status 0x" << status;
    }
    agreeWithPkits += ours == pkitsValid;
  }
  EXPECT_EQ(agreeWithPkits, 171);
}

}  // namespace
