// Certificate texts against `openssl x509` as one table, the key tests, and
// the chain check against certificates whose faults openssl made.
#include <cstdlib>
#include <vector>

#include "certs_fixture.h"
#include "platform/code_page.h"
#include "toolkit/cert_info.h"

using namespace certtest;
using toolkit::CertItem;
using testsupport::ShellQuote;

namespace {

struct Expected {
  std::string subject, issuer, notBefore, notAfter, serial;
};

std::string Field(const std::string& output, const std::string& name) {
  const size_t at = output.find(name + "=");
  if (at == std::string::npos) return "";
  const size_t end = output.find('\n', at);
  return output.substr(at + name.size() + 1, end - at - name.size() - 1);
}

// What openssl prints, turned into the forms of the item texts.
Expected FromOpenssl(const std::string& pem) {
  const std::string out = capitest::Openssl("x509 -noout -subject -issuer -serial -startdate -enddate "
                                            "-nameopt sep_comma_plus_space,sname,utf8 -dateopt iso_8601 -in " +
                                            ShellQuote(pem));
  Expected e{Field(out, "subject"), Field(out, "issuer"), Field(out, "notBefore"), Field(out, "notAfter"), ""};
  for (std::string* t : {&e.notBefore, &e.notAfter}) t->replace(t->size() - 1, 1, "GMT");
  std::string hex = Field(out, "serial");
  if (hex.size() % 2 == 1) hex.insert(0, "0");
  if (hex[0] >= '8') hex.insert(0, "00");  // the sign byte certificates carry
  for (size_t i = 0; i < hex.size(); ++i) {
    if (i > 0 && i % 4 == 0) e.serial.push_back(' ');
    e.serial.push_back(hex[i]);
  }
  return e;
}

std::string Narrow(PCCERT_CONTEXT cert, CertItem item) { return toolkit::cert_get_item_text(cert, item); }

std::u16string Wide(PCCERT_CONTEXT cert, CertItem item) {
  const std::u16string text = toolkit::cert_get_item_text_wide(cert, item);
  EXPECT_EQ(text.find(u'\0'), std::u16string::npos) << "texts carry no terminator";
  return text;
}

std::u16string U16(const std::string& utf8) {
  std::u16string out(utf8.size() + 1, u'\0');
  const int n = MultiByteToWideChar(65001, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(),
                                    static_cast<int>(out.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

struct TextCase {
  std::string name;
  std::string pem;
  int keyAlgorithm;
};

std::vector<TextCase> TextCases(const testsupport::TempDir& dir) {
  std::vector<TextCase> cases = {{"rsa leaf", RsaPki().leaves.at("good"), 1},
                                 {"sm2 leaf", Sm2Pki().leaves.at("good"), 2},
                                 {"sm2 expired", Sm2Pki().leaves.at("expired"), 2}};
  // P-256 with a serial whose first byte has its top bit set, and a
  // one-byte serial with a Chinese subject.
  capitest::Openssl("req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " +
                    ShellQuote(dir / "p256.key") + " -subj '/C=CN/O=Corvane Test/CN=P256 Signer' -set_serial "
                    "0x8A0102030405 -days 3 -out " + ShellQuote(dir / "p256.pem"));
  capitest::Openssl("req -x509 -newkey rsa:1024 -nodes -utf8 -keyout " + ShellQuote(dir / "one.key") +
                    " -subj '/CN=签名证书/OU=单位' -set_serial 10 -days 3 -out " + ShellQuote(dir / "one.pem"));
  cases.push_back({"p256 long serial", dir / "p256.pem", 1});
  cases.push_back({"one-byte serial", dir / "one.pem", 1});
  return cases;
}

TEST(CertInfoText, ItemsMatchOpensslForEveryCertificate) {
  testsupport::TempDir dir;
  for (const TextCase& c : TextCases(dir)) {
    SCOPED_TRACE(c.name);
    const Expected e = FromOpenssl(c.pem);
    auto cert = capitest::LoadCert(c.pem);
    ASSERT_TRUE(cert);
    EXPECT_EQ(Narrow(cert.get(), CertItem::kSubject), e.subject);
    EXPECT_EQ(Narrow(cert.get(), CertItem::kIssuer), e.issuer);
    EXPECT_EQ(Narrow(cert.get(), CertItem::kNotBefore), e.notBefore);
    EXPECT_EQ(Narrow(cert.get(), CertItem::kNotAfter), e.notAfter);
    EXPECT_EQ(Narrow(cert.get(), CertItem::kNotBefore).size(), 22u);
    EXPECT_EQ(Narrow(cert.get(), CertItem::kSerial), e.serial);
    EXPECT_EQ(Wide(cert.get(), CertItem::kSubject), U16(e.subject));
    EXPECT_EQ(Wide(cert.get(), CertItem::kIssuer), U16(e.issuer));
    EXPECT_EQ(Wide(cert.get(), CertItem::kNotBefore), U16(e.notBefore));
    EXPECT_EQ(Wide(cert.get(), CertItem::kNotAfter), U16(e.notAfter));
    EXPECT_EQ(Wide(cert.get(), CertItem::kSerial), U16(e.serial));
    EXPECT_EQ(toolkit::cert_key_algorithm(cert.get()), c.keyAlgorithm);

    // Public key: "%02X " per byte of the BIT STRING, which ends the SPKI.
    const std::string spki = capitest::Openssl("x509 -noout -pubkey -in " + ShellQuote(c.pem) +
                                               " | openssl pkey -pubin -outform DER | xxd -p | tr -d '\\n'");
    const std::string keyText = Narrow(cert.get(), CertItem::kPublicKey);
    ASSERT_EQ(keyText.size() % 3, 0u);
    std::string hex;
    for (size_t i = 0; i < keyText.size(); i += 3) {
      EXPECT_EQ(keyText[i + 2], ' ');
      hex += static_cast<char>(std::tolower(keyText[i]));
      hex += static_cast<char>(std::tolower(keyText[i + 1]));
    }
    ASSERT_LE(hex.size(), spki.size());
    EXPECT_EQ(spki.substr(spki.size() - hex.size()), hex);
    if (c.keyAlgorithm == 2) {
      EXPECT_EQ(keyText.size(), 195u);
    }

    const toolkit::CertInfoText info = toolkit::cert_info_fill(cert.get());
    EXPECT_EQ(info.subject, e.subject);
    EXPECT_EQ(info.subjectWide, U16(e.subject));
    EXPECT_EQ(info.issuer, e.issuer);
    EXPECT_EQ(info.notBefore, e.notBefore);
    EXPECT_EQ(info.notAfter, e.notAfter);
    EXPECT_EQ(info.serial, e.serial);

    const toolkit::CertInfoTextW wide = toolkit::cert_info_fill_wide(cert.get());
    EXPECT_EQ(wide.issuer, U16(e.issuer));
    EXPECT_EQ(wide.serial, U16(e.serial));
  }
}

TEST(CertInfoText, TimeTextIsUtcWhateverTheZone) {
  // 2024-05-01 08:30:00 UTC as FILETIME (100 ns since 1601).
  const unsigned long long ticks = (1714552200ull + 11644473600ull) * 10000000ull;
  const FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  for (const char* zone : {"UTC", "Asia/Shanghai", "America/Los_Angeles"}) {
    setenv("TZ", zone, 1);
    EXPECT_EQ(toolkit::cert_time_text(time), "2024-05-01 08:30:00GMT") << zone;
  }
  unsetenv("TZ");
}

TEST(CertInfoText, MissingInputsAndUnknownItems) {
  auto cert = capitest::LoadCert(RsaPki().leaves.at("good"));
  EXPECT_EQ(toolkit::cert_get_item_text(cert.get(), static_cast<CertItem>(7)), "");
  EXPECT_EQ(toolkit::cert_get_item_text_wide(cert.get(), CertItem::kPublicKey), u"");
  EXPECT_EQ(CodeOf([&] { toolkit::cert_get_item_text(nullptr, CertItem::kSubject); }), -20001);
  EXPECT_EQ(CodeOf([&] { toolkit::cert_info_fill(nullptr); }), -20001);
  EXPECT_EQ(CodeOf([&] { toolkit::cert_key_algorithm(nullptr); }), -20001);
}

TEST(CertInfoKeys, KeyProviderInformationAndKeySpec) {
  testsupport::ScopedHome home;
  auto cert = capitest::LoadCert(RsaPki().leaves.at("good"));
  EXPECT_FALSE(toolkit::cert_has_key_prov_info(cert.get()));
  EXPECT_EQ(toolkit::cert_get_key_spec(cert.get()), std::nullopt) << "no key-provider information, no key spec";
  CRYPT_KEY_PROV_INFO info{};
  info.pwszContainerName = const_cast<char16_t*>(u"container");
  info.pwszProvName = const_cast<char16_t*>(u"Microsoft Enhanced Cryptographic Provider v1.0");
  info.dwProvType = PROV_RSA_FULL;
  info.dwKeySpec = AT_SIGNATURE;
  ASSERT_TRUE(CertSetCertificateContextProperty(cert.get(), CERT_KEY_PROV_INFO_PROP_ID, 0, &info));
  EXPECT_TRUE(toolkit::cert_has_key_prov_info(cert.get()));
  EXPECT_EQ(toolkit::cert_get_key_spec(cert.get()), std::optional<int>(2));
}

TEST(CertInfoSearch, FindsByIssuerAndSerialAcrossStores) {
  testsupport::ScopedHome home;
  HCERTSTORE stores[2] = {CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr),
                          CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr)};
  const std::string good = RsaPki().Der("good");
  const std::string revoked = RsaPki().Der("revoked");
  ASSERT_TRUE(CertAddEncodedCertificateToStore(stores[0], X509_ASN_ENCODING, Bytes(good),
                                               static_cast<DWORD>(good.size()), CERT_STORE_ADD_ALWAYS, nullptr));
  ASSERT_TRUE(CertAddEncodedCertificateToStore(stores[1], X509_ASN_ENCODING, Bytes(revoked),
                                               static_cast<DWORD>(revoked.size()), CERT_STORE_ADD_ALWAYS, nullptr));
  auto target = Context(revoked);
  const std::u16string serial = Wide(target.get(), CertItem::kSerial);
  const CERT_NAME_BLOB& issuer = target->pCertInfo->Issuer;
  const toolkit::ByteView issuerBytes(issuer.pbData, issuer.cbData);
  const toolkit::CertContextPtr found = toolkit::find_cert_by_issuer(stores, issuerBytes, serial);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(Str(found->pbCertEncoded, static_cast<int>(found->cbCertEncoded)), revoked);
  EXPECT_EQ(toolkit::find_cert_by_issuer(stores, issuerBytes, u"01 02"), nullptr);
  for (HCERTSTORE s : stores) CertCloseStore(s, 0);
}

TEST(CertChainCheck, CodesFollowTheMaskInItsOrder) {
  testsupport::ScopedHome home;
  const Pki& pki = RsaPki();
  Install(pki);
  // A copy of the good certificate whose signature no longer matches.
  std::string badsig = pki.Der("good");
  badsig[badsig.size() - 10] = static_cast<char>(badsig[badsig.size() - 10] ^ 0x5A);
  // A certificate signed with the good end-entity certificate's key, which may not sign certificates.
  testsupport::TempDir scratch;
  capitest::MakeKey(scratch / "sub.key", false);
  capitest::Openssl("req -new -x509 -key " + ShellQuote(scratch / "sub.key") + " -subj /CN=Sub -days 30 -CA " +
                    ShellQuote(pki.leaves.at("good")) + " -CAkey " + ShellQuote(pki.Key("good")) + " -out " +
                    ShellQuote(scratch / "sub.pem"));
  auto peer = testsupport::RunCommand("openssl verify -CAfile " + ShellQuote(pki.root->cert()) + " -untrusted " +
                                          ShellQuote(pki.leaves.at("good")) + " " + ShellQuote(scratch / "sub.pem"),
                                      {}, true);
  EXPECT_NE(peer.exitCode, 0) << peer.output;
  const std::string issuedByLeaf = capitest::ReadDer(scratch / "sub.pem");
  // A proxy certificate issued by the good certificate.
  capitest::Openssl("req -new -x509 -config /dev/null -key " + ShellQuote(scratch / "sub.key") +
                    " -subj /CN=Proxy -days 30 -CA " + ShellQuote(pki.leaves.at("good")) + " -CAkey " +
                    ShellQuote(pki.Key("good")) +
                    " -addext proxyCertInfo=critical,language:id-ppl-anyLanguage,pathlen:1 -addext "
                    "keyUsage=critical,digitalSignature -out " +
                    ShellQuote(scratch / "proxy.pem"));
  peer = testsupport::RunCommand("openssl verify -CAfile " + ShellQuote(pki.root->cert()) + " -untrusted " +
                                     ShellQuote(pki.leaves.at("good")) + " " + ShellQuote(scratch / "proxy.pem"),
                                 {}, true);
  EXPECT_NE(peer.output.find("proxy certificates not allowed"), std::string::npos) << peer.output;
  const std::string proxy = capitest::ReadDer(scratch / "proxy.pem");
  // A self-signed certificate that no ROOT store holds.
  capitest::Openssl("req -new -x509 -key " + ShellQuote(scratch / "sub.key") + " -subj /CN=Self -days 30 -out " +
                    ShellQuote(scratch / "self.pem"));
  const std::string selfSigned = capitest::ReadDer(scratch / "self.pem");
  {
    HCERTSTORE ca = CertOpenSystemStoreW(0, u"CA");
    const std::string leafDer = pki.Der("good");
    ASSERT_TRUE(CertAddEncodedCertificateToStore(ca, X509_ASN_ENCODING, Bytes(leafDer),
                                                 static_cast<DWORD>(leafDer.size()), CERT_STORE_ADD_ALWAYS, nullptr));
    CertCloseStore(ca, 0);
  }
  struct Case {
    const char* name;
    std::string der;
    unsigned mask;
    int code;
  } cases[] = {
      {"good", pki.Der("good"), 15, 0},
      {"expired", pki.Der("expired"), 15, -20011},
      {"revoked", pki.Der("revoked"), 15, -20012},
      {"revoked, revocation not asked", pki.Der("revoked"), 14, 0},
      {"unknown issuer", pki.Der("unknown"), 15, -20061},
      {"self-signed, in no ROOT store", selfSigned, 15, -20061},
      {"self-signed, chains not tested", selfSigned, 7, 0},
      {"the root of a ROOT store itself", capitest::ReadDer(pki.root->cert()), 15, 0},
      {"bad signature", badsig, 15, -20017},
      {"bad signature, mask 0", badsig, 0, 0},
      {"expired, mask 0", pki.Der("expired"), 0, 0},
      {"issued by an end entity", issuedByLeaf, 15, -20013},
      {"issued by an end entity, revocation only", issuedByLeaf, 1, -20013},
      {"issued by an end entity, mask 0", issuedByLeaf, 0, 0},
      {"a proxy certificate", proxy, 15, -20013},
      {"a proxy certificate, revocation only", proxy, 1, -20013},
      {"a proxy certificate, mask 0", proxy, 0, 0},
  };
  for (const Case& c : cases) {
    auto cert = Context(c.der);
    ASSERT_TRUE(cert) << c.name;
    EXPECT_EQ(CodeOf([&] { toolkit::check_cert_chain(cert.get(), c.mask); }), c.code) << c.name;
  }
}

// The check's chain goes with the check, whether it passes or fails: the
// store's certificate it was built from is held by nothing afterwards.
TEST(CertChainCheck, TheCheckedChainHoldsNothingAfterwards) {
  testsupport::ScopedHome home;
  const Pki& pki = RsaPki();
  Install(pki);
  for (const auto& [leaf, code] : {std::pair{"good", 0}, std::pair{"expired", -20011}}) {
    SCOPED_TRACE(leaf);
    const std::string der = pki.Der(leaf);
    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr);
    PCCERT_CONTEXT cert = nullptr;
    ASSERT_TRUE(CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, Bytes(der), static_cast<DWORD>(der.size()),
                                                 CERT_STORE_ADD_NEW, &cert));
    EXPECT_EQ(CodeOf([&] { toolkit::check_cert_chain(cert, 15); }), code);
    EXPECT_TRUE(CertFreeCertificateContext(cert));
    EXPECT_TRUE(CertCloseStore(store, CERT_CLOSE_STORE_CHECK_FLAG)) << "the chain of the check is still held";
  }
}

}  // namespace
