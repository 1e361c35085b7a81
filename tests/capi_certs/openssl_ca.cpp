#include "openssl_ca.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/ossl_ptr.h"
#include "test_support.h"

using testsupport::ShellQuote;

namespace capitest {
namespace {

std::string Config(const std::string& folder) {
  return "[ ca ]\ndefault_ca = ca_section\n"
         "[ ca_section ]\n"
         "dir = " + folder + "\n"
         "database = $dir/index.txt\nnew_certs_dir = $dir/newcerts\nserial = $dir/serial\n"
         "crlnumber = $dir/crlnumber\ndefault_md = sha256\npolicy = policy_any\nunique_subject = no\n"
         "default_days = 365\ndefault_crl_days = 30\nx509_extensions = usr_cert\npreserve = yes\n"
         "[ policy_any ]\ncommonName = optional\norganizationName = optional\n"
         "organizationalUnitName = optional\ncountryName = optional\n"
         "[ req ]\ndistinguished_name = dn\n[ dn ]\n"
         "[ usr_cert ]\nbasicConstraints = CA:FALSE\nsubjectKeyIdentifier = hash\n"
         "authorityKeyIdentifier = keyid,issuer\nkeyUsage = digitalSignature, keyEncipherment\n"
         "[ v3_ca ]\nbasicConstraints = critical, CA:TRUE\nkeyUsage = critical, keyCertSign, cRLSign\n"
         "subjectKeyIdentifier = hash\nauthorityKeyIdentifier = keyid:always\n";
}

}  // namespace

std::string Openssl(const std::string& arguments) {
  auto result = testsupport::RunCommand("openssl " + arguments, {}, true);
  EXPECT_EQ(result.exitCode, 0) << "openssl " << arguments << "\n" << result.output;
  return result.exitCode == 0 ? result.output : std::string();
}

std::string ReadDer(const std::string& pemPath) {
  testsupport::TempDir scratch;
  Openssl("x509 -in " + ShellQuote(pemPath) + " -outform DER -out " + ShellQuote(scratch / "c.der"));
  return testsupport::ReadFile(scratch / "c.der");
}

std::string BigCertificateDer() {
  ossl::EvpPkeyPtr key(EVP_RSA_gen(1024));
  ossl::X509Ptr x509(X509_new());
  X509_set_version(x509.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x509.get()), 9);
  X509_NAME* name = X509_get_subject_name(x509.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("Big"), -1, -1, 0);
  X509_set_issuer_name(x509.get(), name);
  X509_gmtime_adj(X509_getm_notBefore(x509.get()), 0);
  X509_gmtime_adj(X509_getm_notAfter(x509.get()), 86400L);
  X509_set_pubkey(x509.get(), key.get());
  const std::string filler((1u << 20) + 16, 'x');
  ossl::Asn1OctetStringPtr value(ASN1_OCTET_STRING_new());
  ASN1_OCTET_STRING_set(value.get(), reinterpret_cast<const unsigned char*>(filler.data()),
                        static_cast<int>(filler.size()));
  ossl::Asn1ObjectPtr oid(OBJ_txt2obj("1.3.6.1.4.1.99999.1", 1));
  ossl::X509ExtensionPtr extension(X509_EXTENSION_create_by_OBJ(nullptr, oid.get(), 0, value.get()));
  X509_add_ext(x509.get(), extension.get(), -1);
  X509_sign(x509.get(), key.get(), EVP_sha256());
  unsigned char* der = nullptr;
  const int length = i2d_X509(x509.get(), &der);
  ossl::OpensslBytesPtr hold(der);
  return std::string(reinterpret_cast<char*>(der), static_cast<size_t>(length));
}

void MakeKey(const std::string& path, bool sm2) {
  Openssl(std::string("genpkey -algorithm ") + (sm2 ? "SM2" : "RSA -pkeyopt rsa_keygen_bits:1024") + " -out " +
          ShellQuote(path));
}

std::string SignOptions(bool sm2) { return sm2 ? " -sm3 -sigopt distid:1234567812345678" : " -sha256"; }

OpensslCa::OpensslCa(const std::string& folder, const std::string& subject, bool sm2, OpensslCa* parent)
    : folder_(folder), sm2_(sm2) {
  mkdir(folder.c_str(), 0700);
  mkdir((folder + "/newcerts").c_str(), 0700);
  testsupport::WriteFile(folder + "/index.txt", "");
  testsupport::WriteFile(folder + "/serial", "1000\n");
  testsupport::WriteFile(folder + "/crlnumber", "01\n");
  testsupport::WriteFile(folder + "/ca.cnf", Config(folder));
  key_ = folder + "/ca.key";
  cert_ = folder + "/ca.pem";
  MakeKey(key_, sm2);
  if (parent == nullptr) {
    Openssl("req -new -x509 -config " + ShellQuote(folder + "/ca.cnf") + " -extensions v3_ca -key " +
            ShellQuote(key_) + SignOptions(sm2) + " -days 3650 -subj " + ShellQuote(subject) + " -out " +
            ShellQuote(cert_));
  } else {
    Issue issue;
    issue.subject = subject;
    issue.ca = true;
    issue.sm2 = sm2;
    std::string issued = parent->IssueCert("sub-" + std::to_string(reinterpret_cast<uintptr_t>(this)), issue);
    testsupport::WriteFile(cert_, testsupport::ReadFile(issued));
    testsupport::WriteFile(key_, testsupport::ReadFile(issued.substr(0, issued.size() - 4) + ".key"));
  }
}

std::string OpensslCa::IssueCert(const std::string& name, const Issue& issue) {
  std::string base = folder_ + "/" + name;
  MakeKey(base + ".key", issue.sm2);
  Openssl("req -new -config " + ShellQuote(folder_ + "/ca.cnf") + " -key " + ShellQuote(base + ".key") +
          SignOptions(issue.sm2) + " -subj " + ShellQuote(issue.subject) + " -out " + ShellQuote(base + ".csr"));
  std::string dates;
  if (!issue.startDate.empty()) dates += " -startdate " + issue.startDate;
  if (!issue.endDate.empty()) dates += " -enddate " + issue.endDate;
  Openssl("ca -batch -notext -config " + ShellQuote(folder_ + "/ca.cnf") + " -cert " + ShellQuote(cert_) +
          " -keyfile " + ShellQuote(key_) + (sm2_ ? " -md sm3 -sigopt distid:1234567812345678" : "") +
          (issue.sm2 ? " -vfyopt distid:1234567812345678" : "") + (issue.ca ? " -extensions v3_ca" : "") + dates +
          " -in " + ShellQuote(base + ".csr") + " -out " + ShellQuote(base + ".pem"));
  return base + ".pem";
}

void OpensslCa::Revoke(const std::string& certPem) {
  Openssl("ca -config " + ShellQuote(folder_ + "/ca.cnf") + " -cert " + ShellQuote(cert_) + " -keyfile " +
          ShellQuote(key_) + " -revoke " + ShellQuote(certPem));
}

void OpensslCa::WriteCrl(const std::string& path) {
  Openssl("ca -gencrl -config " + ShellQuote(folder_ + "/ca.cnf") + " -cert " + ShellQuote(cert_) + " -keyfile " +
          ShellQuote(key_) + (sm2_ ? " -md sm3 -sigopt distid:1234567812345678" : "") + " -out " +
          ShellQuote(path));
}

}  // namespace capitest

#include "platform/code_page.h"

namespace capitest {

CertPtr LoadCert(const std::string& pemPath) {
  std::string der = ReadDer(pemPath);
  return CertPtr(CertCreateCertificateContext(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING,
                                              reinterpret_cast<const BYTE*>(der.data()),
                                              static_cast<DWORD>(der.size())));
}

std::string Utf8(const std::u16string& text) {
  std::string out;
  platform::Utf16ToMultiByte(CP_UTF8, text, out);
  return out;
}

std::string NameText(const CERT_NAME_BLOB& name, DWORD strType) {
  DWORD size = CertNameToStrW(X509_ASN_ENCODING, &name, strType, nullptr, 0);
  std::u16string text(size, u'\0');
  DWORD written = CertNameToStrW(X509_ASN_ENCODING, &name, strType, text.data(), size);
  EXPECT_EQ(written, size);
  text.resize(size ? size - 1 : 0);
  return Utf8(text);
}

}  // namespace capitest
