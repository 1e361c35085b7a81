// Chains and subject checks against `openssl verify -crl_check_all` on the
// same certificates and CRLs: every fault is reported, several at once.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

#include "openssl_ca.h"
#include "platform/known_folders.h"
#include "platform/last_error.h"
#include "platform/registry.h"
#include "test_support.h"

using namespace capitest;
using testsupport::ShellQuote;
using testsupport::TempDir;

namespace {

constexpr DWORD kMainBits = CERT_TRUST_IS_NOT_TIME_VALID | CERT_TRUST_IS_REVOKED | CERT_TRUST_IS_NOT_SIGNATURE_VALID |
                            CERT_TRUST_IS_PARTIAL_CHAIN | CERT_TRUST_IS_UNTRUSTED_ROOT;

// The status bits of the errors `openssl verify` prints ("error N at D depth").
DWORD OpensslBits(const std::string& output) {
  DWORD bits = 0;
  std::regex pattern("error ([0-9]+) at");
  for (std::sregex_iterator it(output.begin(), output.end(), pattern), end; it != end; ++it) {
    switch (std::stoi((*it)[1])) {
      case 9: case 10: bits |= CERT_TRUST_IS_NOT_TIME_VALID; break;
      case 23: bits |= CERT_TRUST_IS_REVOKED; break;
      case 7: bits |= CERT_TRUST_IS_NOT_SIGNATURE_VALID; break;
      case 2: case 20: bits |= CERT_TRUST_IS_PARTIAL_CHAIN; break;
      case 18: case 19: bits |= CERT_TRUST_IS_UNTRUSTED_ROOT; break;
      default: break;
    }
  }
  return bits;
}

struct Pki {
  std::unique_ptr<TempDir> dir;
  std::unique_ptr<OpensslCa> root, inter, other, forger;
  std::map<std::string, std::string> leaves;  // case name -> PEM
  std::string rootCrl, interCrl;
  bool sm2 = false;
};

Pki* g_rsa = nullptr;
Pki* g_sm2 = nullptr;

Pki* BuildPki(bool sm2) {
  auto* pki = new Pki();
  pki->sm2 = sm2;
  pki->dir = std::make_unique<TempDir>();
  TempDir& dir = *pki->dir;
  pki->root = std::make_unique<OpensslCa>(dir / "root", "/CN=Test Root/O=Corvane Test", sm2);
  pki->inter = std::make_unique<OpensslCa>(dir / "inter", "/CN=Test Issuing CA/O=Corvane Test", sm2, pki->root.get());
  pki->other = std::make_unique<OpensslCa>(dir / "other", "/CN=Unknown CA", sm2);
  OpensslCa::Issue issue;
  issue.sm2 = sm2;
  issue.subject = "/CN=Good";
  pki->leaves["good"] = pki->inter->IssueCert("good", issue);
  issue.subject = "/CN=Expired";
  issue.startDate = "20200101000000Z";
  issue.endDate = "20210101000000Z";
  pki->leaves["expired"] = pki->inter->IssueCert("expired", issue);
  issue.subject = "/CN=Expired and revoked";
  pki->leaves["expired+revoked"] = pki->inter->IssueCert("expired-revoked", issue);
  issue.subject = "/CN=Not yet";
  issue.startDate = "20900101000000Z";
  issue.endDate = "20910101000000Z";
  pki->leaves["notyet"] = pki->inter->IssueCert("notyet", issue);
  issue.startDate.clear();
  issue.endDate.clear();
  issue.subject = "/CN=Revoked";
  pki->leaves["revoked"] = pki->inter->IssueCert("revoked", issue);
  issue.subject = "/CN=Stranger";
  pki->leaves["unknown"] = pki->other->IssueCert("stranger", issue);
  pki->inter->Revoke(pki->leaves["revoked"]);
  pki->inter->Revoke(pki->leaves["expired+revoked"]);
  pki->rootCrl = dir / "root.crl";
  pki->interCrl = dir / "inter.crl";
  pki->root->WriteCrl(pki->rootCrl);
  pki->inter->WriteCrl(pki->interCrl);
  // Someone else's key under the issuing CA's name, revoking the good certificate.
  pki->forger = std::make_unique<OpensslCa>(dir / "forger", "/CN=Test Issuing CA/O=Corvane Test", sm2);
  pki->forger->Revoke(pki->leaves["good"]);
  pki->forger->WriteCrl(dir / "forged.crl");

  MakeKey(dir / "self.key", sm2);
  pki->leaves["selfsigned"] = dir / "self.pem";
  Openssl("req -new -x509 -config /dev/null -key " + ShellQuote(dir / "self.key") + SignOptions(sm2) +
          " -days 30 -subj /CN=Self -out " + ShellQuote(dir / "self.pem"));

  // A good certificate whose signature no longer matches.
  std::string der = ReadDer(pki->leaves["good"]);
  der[der.size() - 10] = static_cast<char>(der[der.size() - 10] ^ 0x5A);
  testsupport::WriteFile(dir / "badsig.der", der);
  Openssl("x509 -inform DER -in " + ShellQuote(dir / "badsig.der") + " -out " + ShellQuote(dir / "badsig.pem"));
  pki->leaves["badsig"] = dir / "badsig.pem";
  return pki;
}

class ChainTest : public ::testing::Test {
 protected:
  // Each test runs in its own process: build only the PKI it uses.
  static const Pki& Rsa() {
    if (!g_rsa) g_rsa = BuildPki(false);
    return *g_rsa;
  }
  static const Pki& Sm2() {
    if (!g_sm2) g_sm2 = BuildPki(true);
    return *g_sm2;
  }
  static void TearDownTestSuite() {
    delete g_rsa;
    delete g_sm2;
    g_rsa = g_sm2 = nullptr;
  }

  // Root in the user's ROOT store, the issuing CA in CA, both CRLs in the folder.
  void Install(const Pki& pki) {
    ASSERT_TRUE(platform::Registry::SetDword(platform::RegistryHive::CurrentUser, "Software\\Corvane\\CertStore",
                                             "AllowRootStoreAdd", 1));
    for (auto [storeName, pem] : {std::pair{u"ROOT", pki.root->cert()}, std::pair{u"CA", pki.inter->cert()}}) {
      HCERTSTORE store = CertOpenSystemStoreW(0, storeName);
      ASSERT_TRUE(store);
      std::string der = ReadDer(pem);
      ASSERT_TRUE(CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING,
                                                   reinterpret_cast<const BYTE*>(der.data()),
                                                   static_cast<DWORD>(der.size()), CERT_STORE_ADD_USE_EXISTING,
                                                   nullptr))
          << std::hex << GetLastError();
      CertCloseStore(store, 0);
    }
    std::string crlDir = platform::LocalAppDataDir() + "/capi/crl";
    ASSERT_TRUE(platform::EnsurePrivateDir(crlDir));
    testsupport::WriteFile(crlDir + "/root.crl", testsupport::ReadFile(pki.rootCrl));
    testsupport::WriteFile(crlDir + "/inter.crl", testsupport::ReadFile(pki.interCrl));
  }

  DWORD ChainBits(const std::string& pem, DWORD flags = CERT_CHAIN_REVOCATION_CHECK_CHAIN) {
    CertPtr cert = LoadCert(pem);
    EXPECT_TRUE(cert);
    if (!cert) return 0xFFFFFFFF;
    CERT_CHAIN_PARA para{};
    para.cbSize = sizeof para;
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    EXPECT_TRUE(CertGetCertificateChain(nullptr, cert.get(), nullptr, nullptr, &para, flags, nullptr, &chain));
    if (!chain) return 0xFFFFFFFF;
    DWORD bits = chain->TrustStatus.dwErrorStatus;
    EXPECT_EQ(chain->cChain, 1u);
    EXPECT_EQ(chain->rgpChain[0]->TrustStatus.dwErrorStatus, bits);
    EXPECT_EQ(chain->rgpChain[0]->rgpElement[0]->pCertContext, cert.get());
    CertFreeCertificateChain(chain);
    return bits;
  }

  // What openssl reports: `openssl verify` once without CRLs (it stops at a
  // revocation), once with them for RSA; OpenSSL 3.0 checks SM2 CRLs with an
  // empty signer id, so for SM2 the revoked serials come from `openssl crl`.
  static DWORD ReferenceBits(const Pki& pki, const std::string& pem) {
    // openssl verify gives the SM2 signer id to the leaf only, so SM2 leaves are
    // checked against the issuing CA as anchor (the CA itself once, below).
    std::string verify = pki.sm2 ? "openssl verify -vfyopt distid:1234567812345678 -partial_chain -CAfile " +
                                       ShellQuote(pki.inter->cert()) + " "
                                 : "openssl verify -CAfile " + ShellQuote(pki.root->cert()) + " -untrusted " +
                                       ShellQuote(pki.inter->cert()) + " ";
    auto plain = testsupport::RunCommand(verify + ShellQuote(pem), {}, true);
    DWORD bits = OpensslBits(plain.output);
    if (!pki.sm2) {
      auto withCrl = testsupport::RunCommand(verify + "-crl_check_all -CRLfile " + ShellQuote(pki.rootCrl) +
                                                 " -CRLfile " + ShellQuote(pki.interCrl) + " " + ShellQuote(pem),
                                             {}, true);
      bits |= OpensslBits(withCrl.output);
      EXPECT_EQ(withCrl.exitCode == 0, bits == 0) << withCrl.output;
    } else {
      std::string serial = Openssl("x509 -noout -serial -in " + ShellQuote(pem));
      serial = serial.substr(serial.find('=') + 1);
      serial.erase(serial.find_last_not_of("\n") + 1);
      std::string crl = Openssl("crl -noout -text -in " + ShellQuote(pki.interCrl));
      if (crl.find("Serial Number: " + serial) != std::string::npos) bits |= CERT_TRUST_IS_REVOKED;
    }
    return bits;
  }

  void CheckAllCases(const Pki& pki) {
    if (pki.sm2) {
      auto ca = testsupport::RunCommand("openssl verify -vfyopt distid:1234567812345678 -CAfile " +
                                            ShellQuote(pki.root->cert()) + " " + ShellQuote(pki.inter->cert()),
                                        {}, true);
      EXPECT_EQ(ca.exitCode, 0) << ca.output;
    }
    testsupport::ScopedHome home;
    Install(pki);
    const struct {
      const char* name;
      DWORD expected;
    } cases[] = {
        {"good", 0},
        {"expired", CERT_TRUST_IS_NOT_TIME_VALID},
        {"notyet", CERT_TRUST_IS_NOT_TIME_VALID},
        {"revoked", CERT_TRUST_IS_REVOKED},
        {"unknown", CERT_TRUST_IS_PARTIAL_CHAIN},
        {"selfsigned", CERT_TRUST_IS_UNTRUSTED_ROOT},
        {"badsig", CERT_TRUST_IS_NOT_SIGNATURE_VALID},
        {"expired+revoked", CERT_TRUST_IS_NOT_TIME_VALID | CERT_TRUST_IS_REVOKED},
    };
    for (const auto& c : cases) {
      const std::string& pem = pki.leaves.at(c.name);
      DWORD reference = ReferenceBits(pki, pem);
      EXPECT_EQ(reference, c.expected) << c.name;
      DWORD ours = ChainBits(pem);
      EXPECT_EQ(ours & kMainBits, c.expected) << c.name << std::hex << " status " << ours;
      if (std::string(c.name) == "good") {
        EXPECT_EQ(ours, 0u);
      }
    }
  }
};

TEST_F(ChainTest, RsaStatusesMatchOpensslVerify) { CheckAllCases(Rsa()); }
TEST_F(ChainTest, Sm2StatusesMatchOpensslVerify) { CheckAllCases(Sm2()); }

// Faults of the path's structure have bits of their own, for the faults
// `openssl verify` names: a proxy certificate (named as proxies are, so that
// nothing else is wrong) tells that its end-entity issuer may not issue, a
// critical extension nobody knows tells just that. Each has no other bit but
// the revocation status its issuer's missing CRL leaves unknown.
TEST_F(ChainTest, StructuralFaultsHaveTheirOwnBits) {
  const Pki& pki = Rsa();
  testsupport::ScopedHome home;
  Install(pki);
  const std::string good = pki.leaves.at("good");
  const std::string goodKey = good.substr(0, good.size() - 4) + ".key";
  {
    HCERTSTORE ca = CertOpenSystemStoreW(0, u"CA");
    const std::string der = ReadDer(good);
    ASSERT_TRUE(CertAddEncodedCertificateToStore(ca, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                                 static_cast<DWORD>(der.size()), CERT_STORE_ADD_ALWAYS, nullptr));
    CertCloseStore(ca, 0);
  }
  TempDir scratch;
  MakeKey(scratch / "leaf.key", false);
  // A certificate of the key above issued by `issuer` with these extensions.
  auto issued = [&](const std::string& name, const std::string& subject, const std::string& issuer,
                    const std::string& issuerKey, const std::string& extensions) {
    Openssl("req -new -x509 -config /dev/null -key " + ShellQuote(scratch / "leaf.key") + " -subj " +
            ShellQuote(subject) + " -days 30 -CA " + ShellQuote(issuer) + " -CAkey " + ShellQuote(issuerKey) +
            extensions + " -out " + ShellQuote(scratch / name));
    return scratch / name;
  };
  const struct {
    std::string what, pem;
    int opensslError;
    DWORD bits;
  } cases[] = {
      {"a proxy certificate issued by an end entity",
       issued("proxy.pem", "/CN=Good/CN=Proxy", good, goodKey,
              " -addext proxyCertInfo=critical,language:id-ppl-anyLanguage,pathlen:1"
              " -addext keyUsage=critical,digitalSignature"),
       40, CERT_TRUST_INVALID_BASIC_CONSTRAINTS},
      {"a critical extension nobody knows",
       issued("critical.pem", "/CN=Critical", pki.inter->cert(), pki.inter->folder() + "/ca.key",
              " -addext basicConstraints=CA:FALSE -addext 1.3.6.1.4.1.55555.7=critical,ASN1:NULL"),
       34, CERT_TRUST_HAS_NOT_SUPPORTED_CRITICAL_EXT},
  };
  constexpr DWORD kUnknownRevocation = CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION;
  for (const auto& c : cases) {
    const auto peer = testsupport::RunCommand("openssl verify -CAfile " + ShellQuote(pki.root->cert()) +
                                                  " -untrusted " + ShellQuote(pki.inter->cert()) + " -untrusted " +
                                                  ShellQuote(good) + " " + ShellQuote(c.pem),
                                              {}, true);
    EXPECT_NE(peer.exitCode, 0) << c.what;
    EXPECT_NE(peer.output.find("error " + std::to_string(c.opensslError) + " at 0 depth"), std::string::npos)
        << c.what << ": " << peer.output;
    const DWORD ours = ChainBits(c.pem);
    EXPECT_EQ(ours & ~kUnknownRevocation, c.bits) << c.what << std::hex << " status 0x" << ours;
  }
}

// The path's policies are processed with anyPolicy as the initial set, as
// `openssl verify -policy_check -policy 2.5.29.32.0` processes them: a leaf
// without a policy under a CA that requires an explicit one, and a CA that
// maps its policy to anyPolicy, break the policy constraints; a policy tree
// that mappings grow past OpenSSL's bound leaves the check unfinished, which
// proves nothing. The leaf that has the required policy verifies.
TEST_F(ChainTest, PolicyFaultsHaveTheirOwnBits) {
  const Pki& pki = Rsa();
  testsupport::ScopedHome home;
  Install(pki);
  TempDir scratch;
  HCERTSTORE caStore = CertOpenSystemStoreW(0, u"CA");
  ASSERT_TRUE(caStore);
  testsupport::WriteFile(scratch / "cas.pem", "");
  // A certificate of a new key `name`.key issued by `issuer` (a .pem and .key
  // pair in the scratch folder, or the root) with these extensions; a CA goes
  // into the CA store and the peer's intermediates.
  auto issued = [&](const std::string& name, const std::string& issuer, const std::string& extensions, bool ca) {
    const std::string issuerCert = issuer.empty() ? pki.root->cert() : scratch / (issuer + ".pem");
    const std::string issuerKey = issuer.empty() ? pki.root->folder() + "/ca.key" : scratch / (issuer + ".key");
    MakeKey(scratch / (name + ".key"), false);
    Openssl("req -new -x509 -config /dev/null -key " + ShellQuote(scratch / (name + ".key")) + " -subj " +
            ShellQuote("/CN=" + name) + " -days 30 -CA " + ShellQuote(issuerCert) + " -CAkey " + ShellQuote(issuerKey) +
            (ca ? " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign"
                : " -addext basicConstraints=CA:FALSE") +
            extensions + " -out " + ShellQuote(scratch / (name + ".pem")));
    if (ca) {
      const std::string der = ReadDer(scratch / (name + ".pem"));
      EXPECT_TRUE(CertAddEncodedCertificateToStore(caStore, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                                   static_cast<DWORD>(der.size()), CERT_STORE_ADD_ALWAYS, nullptr));
      testsupport::WriteFile(scratch / "cas.pem", testsupport::ReadFile(scratch / "cas.pem") +
                                                      testsupport::ReadFile(scratch / (name + ".pem")));
    }
    return scratch / (name + ".pem");
  };
  const std::string policy = "1.3.6.1.4.1.55555.2.1";
  issued("Explicit", "", " -addext certificatePolicies=" + policy + " -addext policyConstraints=requireExplicitPolicy:0",
         true);
  issued("ToAny", "", " -addext certificatePolicies=" + policy + " -addext policyMappings=" + policy + ":2.5.29.32.0",
         true);
  // Ten policies, each mapped to all ten, in four CAs one under the other.
  std::string policies, mappings;
  for (int i = 1; i <= 10; ++i) {
    policies += (i > 1 ? "," : "") + policy + std::to_string(i);
    for (int j = 1; j <= 10; ++j) mappings += (mappings.empty() ? "" : ",") + policy + std::to_string(i) + ":" + policy + std::to_string(j);
  }
  std::string parent;
  for (const std::string level : {"Grown1", "Grown2", "Grown3", "Grown4"}) {
    issued(level, parent, " -addext certificatePolicies=" + policies + " -addext policyMappings=" + mappings, true);
    parent = level;
  }
  CertCloseStore(caStore, 0);
  const std::string inPolicy = " -addext certificatePolicies=" + policy;
  const struct {
    std::string what, pem, peerSays;
    DWORD bits;
  } cases[] = {
      {"a leaf with the policy its CA requires", issued("WithPolicy", "Explicit", inPolicy, false), "", 0},
      {"a leaf without a policy under a CA that requires one", issued("WithoutPolicy", "Explicit", "", false),
       "error 43 at", CERT_TRUST_INVALID_POLICY_CONSTRAINTS},
      {"a leaf under a CA that maps its policy to anyPolicy", issued("UnderToAny", "ToAny", inPolicy, false),
       "error 42 at", CERT_TRUST_INVALID_POLICY_CONSTRAINTS},
      {"a policy tree grown past OpenSSL's bound", issued("UnderGrown", "Grown4", " -addext certificatePolicies=" + policy + "1", false),
       "check_policy", CERT_TRUST_INVALID_EXTENSION},
  };
  for (const auto& c : cases) {
    const auto peer = testsupport::RunCommand("openssl verify -policy_check -policy 2.5.29.32.0 -CAfile " +
                                                  ShellQuote(pki.root->cert()) + " -untrusted " +
                                                  ShellQuote(scratch / "cas.pem") + " " + ShellQuote(c.pem),
                                              {}, true);
    EXPECT_EQ(peer.exitCode == 0, c.bits == 0) << c.what << ": " << peer.output;
    if (!c.peerSays.empty()) {
      EXPECT_NE(peer.output.find(c.peerSays), std::string::npos) << c.what << ": " << peer.output;
    }
    const DWORD ours = ChainBits(c.pem, 0);
    EXPECT_EQ(ours, c.bits) << c.what << std::hex << " status 0x" << ours;
  }
}

// A CRL whose signature does not verify says nothing: beside the genuine one
// it changes nothing, alone it leaves the revocation unknown.
TEST_F(ChainTest, ForgedCrlIsIgnored) {
  for (const Pki* pki : {&Rsa(), &Sm2()}) {
    testsupport::ScopedHome home;
    Install(*pki);
    std::string crlDir = platform::LocalAppDataDir() + "/capi/crl";
    testsupport::WriteFile(crlDir + "/forged.crl", testsupport::ReadFile(*pki->dir / "forged.crl"));
    EXPECT_EQ(ChainBits(pki->leaves.at("good")), 0u) << (pki->sm2 ? "SM2" : "RSA");
    EXPECT_EQ(ChainBits(pki->leaves.at("revoked")) & kMainBits, CERT_TRUST_IS_REVOKED);
    std::remove((crlDir + "/inter.crl").c_str());
    DWORD bits = ChainBits(pki->leaves.at("good"));
    EXPECT_EQ(bits & kMainBits, 0u) << std::hex << bits;
    EXPECT_TRUE(bits & CERT_TRUST_REVOCATION_STATUS_UNKNOWN) << std::hex << bits;
    if (!pki->sm2) {
      auto peer = testsupport::RunCommand("openssl verify -crl_check -CAfile " + ShellQuote(pki->root->cert()) +
                                              " -untrusted " + ShellQuote(pki->inter->cert()) + " -CRLfile " +
                                              ShellQuote(*pki->dir / "forged.crl") + " " +
                                              ShellQuote(pki->leaves.at("good")),
                                          {}, true);
      EXPECT_NE(peer.output.find("CRL signature failure"), std::string::npos) << peer.output;
    }
  }
}

// Store certificates and CRLs are kept decoded between chain checks. A file
// written in place (same inode, same size) long after it was read has only
// its own times to tell: the issuing CA's store file damaged that way hides
// the CA, a damaged CRL says nothing any more, and repairs are seen as well.
TEST_F(ChainTest, StoreAndCrlFilesRewrittenInPlaceLongAfterAreSeen) {
  const Pki& pki = Rsa();
  testsupport::ScopedHome home;
  Install(pki);
  const std::string caFolder = platform::LocalAppDataDir() + "/capi/stores/CA";
  const std::string listing = testsupport::RunCommand("ls " + ShellQuote(caFolder) + " | grep '[.]cer$'").output;
  ASSERT_FALSE(listing.empty());
  const std::string caFile = caFolder + "/" + listing.substr(0, listing.find('\n'));
  const std::string crlFile = platform::LocalAppDataDir() + "/capi/crl/inter.crl";
  const std::string caBytes = testsupport::ReadFile(caFile);
  const std::string crlBytes = testsupport::ReadFile(crlFile);
  // The signature's last byte (DER), or a Base64 character of it (PEM).
  auto damaged = [](std::string bytes) {
    const size_t end = bytes.find("-----END");
    char& last = end == std::string::npos ? bytes.back() : bytes[end - 4];
    last = static_cast<char>(last ^ 0x01);
    return bytes;
  };
  // Past the margin within which files are read again whatever their times say.
  auto settle = [&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(2300));
    EXPECT_EQ(ChainBits(pki.leaves.at("good")), 0u);
    EXPECT_EQ(ChainBits(pki.leaves.at("revoked")) & kMainBits, CERT_TRUST_IS_REVOKED);
  };

  settle();
  testsupport::WriteFile(caFile, damaged(caBytes));
  EXPECT_TRUE(ChainBits(pki.leaves.at("good")) & CERT_TRUST_IS_PARTIAL_CHAIN);
  testsupport::WriteFile(caFile, caBytes);
  EXPECT_EQ(ChainBits(pki.leaves.at("good")), 0u);

  settle();
  testsupport::WriteFile(crlFile, damaged(crlBytes));
  EXPECT_EQ(ChainBits(pki.leaves.at("revoked")) & kMainBits, 0u);
  testsupport::WriteFile(crlFile, crlBytes);
  EXPECT_EQ(ChainBits(pki.leaves.at("revoked")) & kMainBits, CERT_TRUST_IS_REVOKED);
}

TEST_F(ChainTest, ElementsRevocationAndTime) {
  testsupport::ScopedHome home;
  Install(Rsa());
  CertPtr cert = LoadCert(Rsa().leaves.at("revoked"));
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  ASSERT_TRUE(CertGetCertificateChain(nullptr, cert.get(), nullptr, nullptr, nullptr,
                                      CERT_CHAIN_REVOCATION_CHECK_CHAIN, nullptr, &chain));
  const CERT_SIMPLE_CHAIN& simple = *chain->rgpChain[0];
  ASSERT_EQ(simple.cElement, 3u);
  EXPECT_EQ(simple.rgpElement[0]->TrustStatus.dwErrorStatus, CERT_TRUST_IS_REVOKED);
  EXPECT_EQ(simple.rgpElement[1]->TrustStatus.dwErrorStatus, 0u);
  EXPECT_TRUE(simple.rgpElement[2]->TrustStatus.dwInfoStatus & CERT_TRUST_IS_SELF_SIGNED);
  CertFreeCertificateChain(chain);

  // Without a revocation flag no CRL is consulted.
  EXPECT_EQ(ChainBits(Rsa().leaves.at("revoked"), 0), 0u);
  // Without CRLs the status is unknown and offline, never revoked.
  std::string crlDir = platform::LocalAppDataDir() + "/capi/crl";
  std::remove((crlDir + "/inter.crl").c_str());
  DWORD bits = ChainBits(Rsa().leaves.at("revoked"));
  EXPECT_EQ(bits & kMainBits, 0u);
  EXPECT_TRUE(bits & CERT_TRUST_REVOCATION_STATUS_UNKNOWN);
  EXPECT_TRUE(bits & CERT_TRUST_IS_OFFLINE_REVOCATION);

  // A time given by the caller: in 2095 the good certificate and its CAs have expired.
  CertPtr good = LoadCert(Rsa().leaves.at("good"));
  SYSTEMTIME later{2095, 6, 0, 1, 0, 0, 0, 0};
  FILETIME when{};
  ASSERT_TRUE(SystemTimeToFileTime(&later, &when));
  ASSERT_TRUE(CertGetCertificateChain(nullptr, good.get(), &when, nullptr, nullptr, 0, nullptr, &chain));
  EXPECT_EQ(chain->TrustStatus.dwErrorStatus, CERT_TRUST_IS_NOT_TIME_VALID);
  for (DWORD i = 0; i < chain->rgpChain[0]->cElement; ++i)
    EXPECT_EQ(chain->rgpChain[0]->rgpElement[i]->TrustStatus.dwErrorStatus, CERT_TRUST_IS_NOT_TIME_VALID);
  CertFreeCertificateChain(chain);
  ASSERT_TRUE(CertGetCertificateChain(nullptr, good.get(), nullptr, nullptr, nullptr, 0, nullptr, &chain));
  EXPECT_EQ(chain->TrustStatus.dwErrorStatus, 0u);
  CertFreeCertificateChain(chain);
}

TEST_F(ChainTest, VerifySubjectAgainstIssuer) {
  testsupport::ScopedHome home;
  Install(Rsa());
  CertPtr issuer = LoadCert(Rsa().inter->cert());
  struct {
    const char* leaf;
    DWORD in, out;
  } const cases[] = {
      {"good", CERT_STORE_SIGNATURE_FLAG | CERT_STORE_TIME_VALIDITY_FLAG | CERT_STORE_REVOCATION_FLAG, 0},
      {"expired", CERT_STORE_SIGNATURE_FLAG | CERT_STORE_TIME_VALIDITY_FLAG, CERT_STORE_TIME_VALIDITY_FLAG},
      {"notyet", CERT_STORE_TIME_VALIDITY_FLAG, CERT_STORE_TIME_VALIDITY_FLAG},
      {"revoked", CERT_STORE_REVOCATION_FLAG | CERT_STORE_SIGNATURE_FLAG, CERT_STORE_REVOCATION_FLAG},
      {"badsig", CERT_STORE_SIGNATURE_FLAG, CERT_STORE_SIGNATURE_FLAG},
      {"unknown", CERT_STORE_SIGNATURE_FLAG | CERT_STORE_REVOCATION_FLAG, CERT_STORE_SIGNATURE_FLAG},
  };
  for (const auto& c : cases) {
    CertPtr subject = LoadCert(Rsa().leaves.at(c.leaf));
    DWORD flags = c.in;
    ASSERT_TRUE(CertVerifySubjectCertificateContext(subject.get(), issuer.get(), &flags)) << c.leaf;
    EXPECT_EQ(flags, c.out) << c.leaf;
  }
  CertPtr good = LoadCert(Rsa().leaves.at("good"));
  DWORD flags = CERT_STORE_TIME_VALIDITY_FLAG;
  EXPECT_TRUE(CertVerifySubjectCertificateContext(good.get(), nullptr, &flags));
  EXPECT_EQ(flags, 0u);
  flags = CERT_STORE_SIGNATURE_FLAG;
  EXPECT_FALSE(CertVerifySubjectCertificateContext(good.get(), nullptr, &flags));
  flags = 0x100;
  EXPECT_FALSE(CertVerifySubjectCertificateContext(good.get(), issuer.get(), &flags));
  // No CRL of that issuer: the revocation flag stays, with the no-CRL flag.
  std::remove((platform::LocalAppDataDir() + "/capi/crl/inter.crl").c_str());
  flags = CERT_STORE_REVOCATION_FLAG;
  ASSERT_TRUE(CertVerifySubjectCertificateContext(good.get(), issuer.get(), &flags));
  EXPECT_EQ(flags, CERT_STORE_REVOCATION_FLAG | CERT_STORE_NO_CRL_FLAG);
}

// A chain holds the contexts of its elements, the leaf's store certificate
// among them, until its last reference goes: a duplicate keeps them after
// the first free, and the last free lets the store's certificate go.
TEST_F(ChainTest, AChainHoldsItsCertificatesUntilItsLastFree) {
  testsupport::ScopedHome home;
  Install(Rsa());
  const std::string der = ReadDer(Rsa().leaves.at("good"));
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr);
  PCCERT_CONTEXT leaf = nullptr;
  ASSERT_TRUE(CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                               static_cast<DWORD>(der.size()), CERT_STORE_ADD_NEW, &leaf));
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  ASSERT_TRUE(CertGetCertificateChain(nullptr, leaf, nullptr, nullptr, nullptr, 0, nullptr, &chain));
  EXPECT_TRUE(CertFreeCertificateContext(leaf));
  PCCERT_CHAIN_CONTEXT duplicate = CertDuplicateCertificateChain(chain);
  ASSERT_EQ(duplicate, chain);
  CertFreeCertificateChain(chain);
  const CERT_SIMPLE_CHAIN& simple = *duplicate->rgpChain[0];
  ASSERT_EQ(simple.cElement, 3u);
  for (DWORD i = 0; i < simple.cElement; ++i) {
    PCCERT_CONTEXT element = simple.rgpElement[i]->pCertContext;
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(std::string(element->pbCertEncoded, element->pbCertEncoded + element->cbCertEncoded),
              i == 0 ? der : ReadDer(i == 1 ? Rsa().inter->cert() : Rsa().root->cert()));
  }
  EXPECT_EQ(simple.rgpElement[0]->pCertContext->hCertStore, store);
  CertFreeCertificateChain(duplicate);
  EXPECT_TRUE(CertCloseStore(store, CERT_CLOSE_STORE_CHECK_FLAG)) << "the freed chain kept the leaf";
}

}  // namespace
