// Chain checks with revocation against stores of 200 CA certificates and a
// CRL folder of 200 CRLs, in a private temporary home: the first check (every
// file read and decoded), then later checks (files unchanged) beside
// `openssl verify -crl_check_all -policy_check -policy 2.5.29.32.0` on the
// same certificates and CRLs, in alternating rounds with medians. The CAs
// hold anyPolicy and require an explicit policy, which the leaf has, so that
// the path's policies are processed in full.
// Goal: at most 5 ms per chain once the files are known.
#include <openssl/conf.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/alternating_rounds.h"
#include "platform/capi/capi.h"
#include "platform/capi/capi_handles.h"
#include "platform/known_folders.h"
#include "platform/ossl_ptr.h"

namespace {

constexpr int kCas = 200;
constexpr int kChecks = 200;
constexpr int kRounds = 10;  // alternating rounds; each times kChecks / kRounds of ours
using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  // An empty configuration: certificatePolicies is read only with one.
  static const std::unique_ptr<CONF, ossl::Deleter<NCONF_free>> conf(NCONF_new(nullptr));
  X509V3_CTX ctx;
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509V3_set_nconf(&ctx, conf.get());
  ossl::X509ExtensionPtr extension(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
  X509_add_ext(cert, extension.get(), -1);
}

ossl::X509Ptr MakeCert(const std::string& cn, long serial, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey,
                       bool ca) {
  ossl::X509Ptr cert(X509_new());
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(cert.get()), "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
  X509_set_issuer_name(cert.get(), X509_get_subject_name(issuer ? issuer : cert.get()));
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400L * 365);
  X509_set_pubkey(cert.get(), key);
  X509* signer = issuer ? issuer : cert.get();
  AddExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
  AddExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
  AddExtension(cert.get(), signer, NID_basic_constraints, ca ? "critical,CA:TRUE" : "CA:FALSE");
  AddExtension(cert.get(), signer, NID_key_usage, ca ? "critical,keyCertSign,cRLSign" : "digitalSignature");
  AddExtension(cert.get(), signer, NID_certificate_policies, ca ? "2.5.29.32.0" : "1.3.6.1.4.1.55555.4.1");
  if (ca) AddExtension(cert.get(), signer, NID_policy_constraints, "requireExplicitPolicy:0");
  X509_sign(cert.get(), issuerKey, EVP_sha256());
  return cert;
}

ossl::X509CrlPtr MakeCrl(X509* issuer, EVP_PKEY* key, long firstRevoked) {
  ossl::X509CrlPtr crl(X509_CRL_new());
  X509_CRL_set_version(crl.get(), 1);
  X509_CRL_set_issuer_name(crl.get(), X509_get_subject_name(issuer));
  ossl::Asn1TimePtr now(X509_gmtime_adj(nullptr, -60)), next(X509_gmtime_adj(nullptr, 86400L * 30));
  X509_CRL_set1_lastUpdate(crl.get(), now.get());
  X509_CRL_set1_nextUpdate(crl.get(), next.get());
  for (long serial = firstRevoked; serial < firstRevoked + 10; ++serial) {
    X509_REVOKED* revoked = X509_REVOKED_new();
    ossl::Asn1IntegerPtr number(ASN1_INTEGER_new());
    ASN1_INTEGER_set(number.get(), serial);
    X509_REVOKED_set_serialNumber(revoked, number.get());
    X509_REVOKED_set_revocationDate(revoked, now.get());
    X509_CRL_add0_revoked(crl.get(), revoked);  // the CRL owns it from here
  }
  X509_CRL_sort(crl.get());
  X509_CRL_sign(crl.get(), key, EVP_sha256());
  return crl;
}

std::string Der(X509* cert) {
  unsigned char* der = nullptr;
  int length = i2d_X509(cert, &der);
  ossl::OpensslBytesPtr hold(der);
  return std::string(reinterpret_cast<char*>(der), static_cast<size_t>(length));
}

bool AddToStore(const char16_t* name, X509* cert) {
  const platform::StoreHandle store(CertOpenSystemStoreW(0, name));
  std::string der = Der(cert);
  return CertAddEncodedCertificateToStore(store.get(), X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                          static_cast<DWORD>(der.size()), CERT_STORE_ADD_ALWAYS, nullptr);
}

DWORD CheckChain(PCCERT_CONTEXT leaf) {
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  if (!CertGetCertificateChain(nullptr, leaf, nullptr, nullptr, nullptr, CERT_CHAIN_REVOCATION_CHECK_CHAIN, nullptr,
                               &chain))
    return 0xFFFFFFFF;
  DWORD status = chain->TrustStatus.dwErrorStatus;
  CertFreeCertificateChain(chain);
  return status;
}

}  // namespace

int main() {
  char pattern[] = "/tmp/chain-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::string home = pattern;
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
  setenv("CORVANE_MACHINE_DIR", (home + "/machine").c_str(), 1);
  capi::GrantRootStoreConsentForProcess();

  ossl::EvpPkeyPtr key(EVP_RSA_gen(2048));
  ossl::X509Ptr root = MakeCert("Bench Root", 1, key.get(), nullptr, key.get(), true);
  std::vector<ossl::X509Ptr> cas;
  for (int i = 0; i < kCas; ++i)
    cas.push_back(MakeCert("Bench CA " + std::to_string(i), 100 + i, key.get(), root.get(), key.get(), true));
  ossl::X509Ptr leaf = MakeCert("Bench Leaf", 5000, key.get(), cas[kCas / 2].get(), key.get(), false);

  const std::string crlDir = platform::LocalAppDataDir() + "/capi/crl";
  platform::EnsurePrivateDir(crlDir);
  ossl::BioPtr caPem(BIO_new_file((home + "/cas.pem").c_str(), "w"));
  ossl::BioPtr crlPem(BIO_new_file((home + "/crls.pem").c_str(), "w"));
  ossl::BioPtr rootPem(BIO_new_file((home + "/root.pem").c_str(), "w"));
  ossl::BioPtr leafPem(BIO_new_file((home + "/leaf.pem").c_str(), "w"));
  PEM_write_bio_X509(rootPem.get(), root.get());
  PEM_write_bio_X509(leafPem.get(), leaf.get());
  if (!AddToStore(u"ROOT", root.get())) return 1;
  for (int i = 0; i < kCas; ++i) {
    if (!AddToStore(u"CA", cas[i].get())) return 1;
    PEM_write_bio_X509(caPem.get(), cas[i].get());
    ossl::X509CrlPtr crl = i == 0 ? MakeCrl(root.get(), key.get(), 9000) : MakeCrl(cas[i].get(), key.get(), 9000);
    PEM_write_bio_X509_CRL(crlPem.get(), crl.get());
    ossl::BioPtr file(BIO_new_file((crlDir + "/ca" + std::to_string(i) + ".crl").c_str(), "w"));
    i2d_X509_CRL_bio(file.get(), crl.get());
  }
  caPem.reset();
  crlPem.reset();
  rootPem.reset();
  leafPem.reset();

  // Folders changed within the last two seconds are checked file by file (a
  // change in the same clock tick could hide): let them settle first.
  sleep(3);
  std::string leafDer = Der(leaf.get());
  platform::CertContextPtr context(CertCreateCertificateContext(
      X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(leafDer.data()), static_cast<DWORD>(leafDer.size())));
  auto start = Clock::now();
  DWORD status = CheckChain(context.get());
  const double first = MsSince(start);
  const std::string verify = "openssl verify -crl_check_all -policy_check -policy 2.5.29.32.0 -CAfile " + home +
                             "/root.pem -untrusted " + home +
                             "/cas.pem -CRLfile " + home + "/crls.pem " + home + "/leaf.pem >/dev/null";
  int peerFailures = 0;
  // Alternating rounds, which side goes first alternating too: each round
  // times kChecks / kRounds of our checks and one openssl run; medians.
  std::vector<double> oursTimes, peerTimes;
  for (int round = 0; round < kRounds; ++round) {
    double mine = 0, theirs = 0;
    auto timeOurs = [&] {
      const auto begin = Clock::now();
      for (int i = 0; i < kChecks / kRounds; ++i) status |= CheckChain(context.get());
      mine = MsSince(begin) / (kChecks / kRounds);
    };
    auto timePeer = [&] {
      const auto begin = Clock::now();
      peerFailures += std::system(verify.c_str()) != 0;
      theirs = MsSince(begin);
    };
    if (round % 2 == 0) {
      timeOurs();
      timePeer();
    } else {
      timePeer();
      timeOurs();
    }
    oursTimes.push_back(mine);
    peerTimes.push_back(theirs);
  }
  context.reset();
  const double ours = bench::Median(oursTimes);
  const double peer = bench::Median(peerTimes);

  std::filesystem::remove_all(home);
  std::printf("chain check, %d CA certificates and %d CRLs, %d alternating rounds, medians (status 0x%X, "
              "openssl failures %d)\n", kCas, kCas, kRounds, status, peerFailures);
  std::printf("  first check (reads every file):  %8.2f ms\n", first);
  std::printf("  later checks (files unchanged):  %8.2f ms per chain (goal <= 5 ms)\n", ours);
  std::printf("  openssl verify (same checks):    %8.2f ms per run\n", peer);
  std::printf("  ratio ours / openssl:            %8.3f\n", ours / peer);
  return status == 0 && peerFailures == 0 ? 0 : 1;
}
