// corvane-certmgr: brings certificates to the CryptoAPI stand-in's stores.
//
//   corvane-certmgr import [options] FILE   PKCS#12, a certificate (PEM/DER,
//                                           with its key in the same PEM file
//                                           or beside it), or a .p7b bundle
//       --key FILE            private key of the certificate (PEM or DER)
//       --password-file FILE  password of the PKCS#12 or key file (first line)
//       --password-env NAME   ... or from this environment variable; without
//                             either, asked on the terminal (no echo) when needed
//       --container NAME      key container named in the key-provider property
//       --provider NAME       provider named there (default by key type)
//       --key-spec signature|exchange
//       --trust-root          confirm adding self-signed certificates to ROOT
//       --exportable          the stored private key may be exported again
//   corvane-certmgr list                    the texts the service shows
//   corvane-certmgr export (--index N | --sha1 HEX) [--pem] [--out FILE]
//                                           (DER is not written to a terminal)
//   corvane-certmgr delete (--index N | --sha1 HEX) [--with-key]
//   corvane-certmgr --help | --version
// Common: --store NAME (default MY), --machine (LocalMachine stores, which
// take no private keys). Options may stand anywhere, as "--NAME VALUE" or
// "--NAME=VALUE"; a mistake in the command line exits with status 2.
#include <openssl/crypto.h>
#include <openssl/pem.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <strings.h>
#include <unistd.h>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "cert_texts.h"
#include "import.h"
#include "platform/atomic_file.h"
#include "platform/capi/capi.h"
#include "platform/capi/capi_handles.h"
#include "platform/code_page.h"
#include "platform/last_error.h"
#include "platform/leading_number.h"
#include "platform/ossl_ptr.h"
#include "platform/win_errors.h"
#include "tools/secret_prompt.h"

namespace {

constexpr int kUsage_ = 2;  // exit status of a usage error

const char kUsage[] =
    "usage: corvane-certmgr import [--store NAME] [--machine] [--key FILE]\n"
    "           [--password-file FILE | --password-env NAME] [--container NAME]\n"
    "           [--provider NAME] [--key-spec signature|exchange] [--trust-root]\n"
    "           [--exportable] FILE\n"
    "       corvane-certmgr list [--store NAME] [--machine]\n"
    "       corvane-certmgr export [--store NAME] [--machine] (--index N | --sha1 HEX)\n"
    "           [--pem] [--out FILE]\n"
    "       corvane-certmgr delete [--store NAME] [--machine] (--index N | --sha1 HEX)\n"
    "           [--with-key]\n"
    "       corvane-certmgr --help | --version\n";

const char kHelp[] =
    "\n"
    "Puts certificates into the certificate stores the signing service reads, and\n"
    "lists, exports and deletes them.\n"
    "\n"
    "import FILE    a PKCS#12 file (.p12/.pfx), a certificate (PEM or DER), a PEM\n"
    "               file with a certificate and its private key, or a certificate\n"
    "               bundle (.p7b, PEM or DER). The certificate of the key goes to\n"
    "               the store (--store, default MY) and its key into a key\n"
    "               container (--container, default corvane-<SHA-1 prefix>); other\n"
    "               certificates go to CA, and roots to ROOT with --trust-root.\n"
    "               Nothing is written unless all of it can be.\n"
    "  --key FILE             the private key, when it is in a file of its own\n"
    "  --password-file FILE   the password (first line of the file)\n"
    "  --password-env NAME    the password from an environment variable\n"
    "                         (without either, it is asked on the terminal)\n"
    "  --key-spec KIND        signature (default) or exchange\n"
    "  --provider NAME        the key's provider (default by key type)\n"
    "  --exportable           the stored private key may be exported again\n"
    "  --trust-root           add root certificates to the user's ROOT store\n"
    "list           the certificates of a store, with the texts pages see\n"
    "export         one certificate (DER, or PEM with --pem) to --out or standard\n"
    "               output\n"
    "delete         one certificate; --with-key deletes its key container too\n"
    "  --index N | --sha1 HEX   which certificate (list shows both)\n"
    "--store NAME   the store (MY, CA, ROOT, ...); --machine: the machine's stores\n";

int Usage(const std::string& problem) {
  if (!problem.empty()) std::cerr << "corvane-certmgr: " << problem << "\n";
  std::cerr << kUsage;
  return kUsage_;
}

int Fail(const std::string& message) {
  std::cerr << "corvane-certmgr: " << message << "\n";
  return 1;
}

std::u16string Wide(const std::string& text) {
  std::u16string out;
  platform::MultiByteToUtf16(CP_UTF8, text, out);
  return out;
}

struct Arguments {
  std::string command;
  std::map<std::string, std::string> values;
  std::vector<std::string> flags;
  std::vector<std::string> positional;
  bool Has(const std::string& flag) const {
    return std::find(flags.begin(), flags.end(), flag) != flags.end();
  }
  std::string Value(const std::string& name) const {
    auto found = values.find(name);
    return found == values.end() ? std::string() : found->second;
  }
};

// The options; each is "--NAME VALUE", "--NAME=VALUE" or a flag.
constexpr option kOptions[] = {
    {"store", required_argument, nullptr, 0},     {"key", required_argument, nullptr, 0},
    {"password-file", required_argument, nullptr, 0}, {"password-env", required_argument, nullptr, 0},
    {"container", required_argument, nullptr, 0}, {"provider", required_argument, nullptr, 0},
    {"key-spec", required_argument, nullptr, 0},  {"index", required_argument, nullptr, 0},
    {"sha1", required_argument, nullptr, 0},      {"out", required_argument, nullptr, 0},
    {"machine", no_argument, nullptr, 0},         {"trust-root", no_argument, nullptr, 0},
    {"pem", no_argument, nullptr, 0},             {"exportable", no_argument, nullptr, 0},
    {"with-key", no_argument, nullptr, 0},        {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},       {nullptr, 0, nullptr, 0}};

constexpr const char* kCommands[] = {"import", "list", "export", "delete", "help"};

// A list position: decimal digits only.
bool IndexNumber(const std::string& text, unsigned long& out) {
  const auto number = platform::ReadLeadingNumber(text, platform::NumberForm::kDigitsOnly);
  if (number.end == 0 || number.end != text.size() || text.size() > 9) return false;
  out = static_cast<unsigned long>(number.value);
  return true;
}

enum class Parsed { kRun, kShowHelp, kShowVersion, kBad };

// The command line, options anywhere; kBad with `problem` for a usage error.
Parsed Parse(int argc, char** argv, Arguments& out, std::string& problem) {
  opterr = 0;
  int choice = 0, index = 0;
  while ((choice = getopt_long(argc, argv, ":h", kOptions, &index)) != -1) {
    if (choice == 'h') return Parsed::kShowHelp;
    if (choice == 'V') return Parsed::kShowVersion;
    if (choice == ':') {
      problem = std::string(argv[optind - 1]) + " needs a value";
      return Parsed::kBad;
    }
    if (choice != 0) {
      problem = "unknown option " +
                (optopt ? std::string("-") + static_cast<char>(optopt) : std::string(argv[optind - 1]));
      return Parsed::kBad;
    }
    const std::string name = std::string("--") + kOptions[index].name;
    if (kOptions[index].has_arg == no_argument) {
      out.flags.push_back(name);
    } else {
      out.values[name] = optarg;
    }
  }
  unsigned long number = 0;
  if (out.values.count("--index") && !IndexNumber(out.values["--index"], number)) {
    problem = "--index needs a number";
    return Parsed::kBad;
  }
  const std::string spec = out.Value("--key-spec");
  if (!spec.empty() && spec != "signature" && spec != "exchange") {
    problem = "--key-spec is signature or exchange";
    return Parsed::kBad;
  }
  if (optind >= argc) {
    problem = "no command given";
    return Parsed::kBad;
  }
  out.command = argv[optind];
  out.positional.assign(argv + optind + 1, argv + argc);
  if (std::find_if(std::begin(kCommands), std::end(kCommands), [&](const char* c) { return out.command == c; }) ==
      std::end(kCommands)) {
    problem = "unknown command " + out.command;
    return Parsed::kBad;
  }
  return out.command == "help" ? Parsed::kShowHelp : Parsed::kRun;
}

DWORD Location(const Arguments& args) {
  return args.Has("--machine") ? CERT_SYSTEM_STORE_LOCAL_MACHINE : CERT_SYSTEM_STORE_CURRENT_USER;
}

std::u16string StoreName(const Arguments& args) {
  std::string name = args.Value("--store");
  return Wide(name.empty() ? "MY" : name);
}

HCERTSTORE OpenStore(const Arguments& args) {
  std::u16string name = StoreName(args);
  return CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, Location(args), name.c_str());
}

std::string StoreError(const Arguments& args) {
  const DWORD code = GetLastError();
  std::string name = args.Value("--store").empty() ? "MY" : args.Value("--store");
  if (code == ERROR_INVALID_NAME) return "\"" + name + "\" is not a valid store name";
  char text[96];
  std::snprintf(text, sizeof text, "cannot open the store %s (error 0x%08X)", name.c_str(), code);
  return text;
}

// Asks for a password on the terminal (without echo); false when standard
// input is no terminal or nothing was typed.
bool AskPassword(std::string& out) {
  return secretprompt::InputIsTerminal() && secretprompt::ReadSecret("Password", out) && !out.empty();
}

// RC2 and the other ciphers of older PKCS#12 files live in OpenSSL's legacy
// provider; loading one by name turns off the implicit default, so both.
void LoadProviders() {
  static ossl::OsslProviderPtr defaultProvider(OSSL_PROVIDER_load(nullptr, "default"));
  static ossl::OsslProviderPtr legacyProvider(OSSL_PROVIDER_load(nullptr, "legacy"));
}

// The certificate chosen by --index or --sha1 (a new reference), or null.
PCCERT_CONTEXT Select(HCERTSTORE store, const Arguments& args, std::string& problem) {
  std::string index = args.Value("--index"), sha1 = args.Value("--sha1");
  if (index.empty() == sha1.empty()) {
    problem = "give either --index or --sha1";
    return nullptr;
  }
  unsigned long wanted = 0;
  if (!index.empty()) IndexNumber(index, wanted);  // checked with the command line
  unsigned long position = 0;
  PCCERT_CONTEXT cert = nullptr;
  while ((cert = CertEnumCertificatesInStore(store, cert)) != nullptr) {
    bool match = index.empty() ? strcasecmp(certmgr::Sha1Hex(cert).c_str(), sha1.c_str()) == 0 : position == wanted;
    if (match) return cert;
    ++position;
  }
  problem = "no such certificate in the store";
  return nullptr;
}

std::string ReadPassword(const Arguments& args, bool& ok) {
  ok = true;
  std::string file = args.Value("--password-file"), env = args.Value("--password-env");
  if (!file.empty()) {
    std::string text;
    ok = platform::ReadWholeFile(file, text, 4096);
    size_t end = text.find_first_of("\r\n");
    if (end != std::string::npos) {
      OPENSSL_cleanse(text.data() + end, text.size() - end);
      text.resize(end);
    }
    return text;
  }
  if (!env.empty()) {
    const char* value = std::getenv(env.c_str());
    ok = value != nullptr;
    return value ? value : "";
  }
  return "";
}

int RunImport(const Arguments& args) {
  if (args.positional.size() != 1) return Usage("import needs one file");
  certmgr::ImportOptions options;
  options.location = Location(args);
  options.store = StoreName(args);
  options.file = args.positional[0];
  options.keyFile = args.Value("--key");
  options.container = Wide(args.Value("--container"));
  options.provider = Wide(args.Value("--provider"));
  options.trustRoot = args.Has("--trust-root");
  options.exportable = args.Has("--exportable");
  if (args.Value("--key-spec") == "exchange") options.keySpec = AT_KEYEXCHANGE;
  bool ok = true;
  options.password = ReadPassword(args, ok);
  if (!ok) return Fail("cannot read the password");
  if (args.Value("--password-file").empty() && args.Value("--password-env").empty())
    options.askPassword = AskPassword;
  std::string error;
  int result = certmgr::Import(options, error, std::cout);
  OPENSSL_cleanse(options.password.data(), options.password.size());
  return result == 0 ? 0 : Fail(error);
}

int RunList(const Arguments& args) {
  platform::StoreHandle store(OpenStore(args));
  if (!store) return Fail(StoreError(args));
  int index = 0;
  PCCERT_CONTEXT cert = nullptr;
  while ((cert = CertEnumCertificatesInStore(store.get(), cert)) != nullptr) {
    const CERT_INFO& info = *cert->pCertInfo;
    std::cout << "[" << index++ << "]\n"
              << "  certDN:     " << certmgr::SubjectText(cert) << "\n"
              << "  issuerDN:   " << certmgr::IssuerText(cert) << "\n"
              << "  validBegin: " << certmgr::TimeText(info.NotBefore) << "\n"
              << "  validEnd:   " << certmgr::TimeText(info.NotAfter) << "\n"
              << "  certSN:     " << certmgr::SerialText(info.SerialNumber) << "\n"
              << "  KeyUsage:   " << certmgr::KeyUsageText(cert) << "\n"
              << "  CertType:   " << certmgr::CertTypeText(cert) << "\n"
              << "  SHA1:       " << certmgr::Sha1Hex(cert) << "\n";
    std::string provider = certmgr::KeyProviderText(cert);
    if (!provider.empty()) std::cout << "  container:  " << provider << "\n";
  }
  store.reset();
  if (index == 0) {
    std::cout << "the store " << (args.Value("--store").empty() ? "MY" : args.Value("--store")) << " is empty\n";
  }
  return 0;
}

int RunExport(const Arguments& args) {
  platform::StoreHandle store(OpenStore(args));
  if (!store) return Fail(StoreError(args));
  std::string problem;
  platform::CertContextPtr cert(Select(store.get(), args, problem));
  std::string bytes;
  if (cert) bytes.assign(reinterpret_cast<const char*>(cert->pbCertEncoded), cert->cbCertEncoded);
  cert.reset();
  store.reset();
  if (bytes.empty()) return Fail(problem);
  if (args.Has("--pem")) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    ossl::X509Ptr x509(d2i_X509(nullptr, &p, static_cast<long>(bytes.size())));
    ossl::BioPtr bio(BIO_new(BIO_s_mem()));
    if (!x509 || !bio || PEM_write_bio_X509(bio.get(), x509.get()) != 1) return Fail("cannot write PEM");
    char* data = nullptr;
    long length = BIO_get_mem_data(bio.get(), &data);
    bytes.assign(data, static_cast<size_t>(length));
  }
  std::string out = args.Value("--out");
  if (out.empty() && !args.Has("--pem") && isatty(STDOUT_FILENO))
    return Fail("DER is not written to a terminal: add --pem or --out FILE");
  if (out.empty()) {
    std::cout.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return std::cout.good() ? 0 : 1;
  }
  return platform::WriteFileAtomically(out, bytes, 0644) ? 0 : Fail("cannot write " + out);
}

// The container and provider named by a certificate's key-provider property.
bool KeyContainerOf(PCCERT_CONTEXT cert, std::u16string& container, std::u16string& provider) {
  DWORD size = 0;
  if (!CertGetCertificateContextProperty(cert, CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size)) return false;
  std::vector<uint64_t> buffer((size + 7) / 8);
  if (!CertGetCertificateContextProperty(cert, CERT_KEY_PROV_INFO_PROP_ID, buffer.data(), &size)) return false;
  const auto* info = reinterpret_cast<const CRYPT_KEY_PROV_INFO*>(buffer.data());
  if (info->pwszContainerName == nullptr || info->pwszProvName == nullptr) return false;
  container = info->pwszContainerName;
  provider = info->pwszProvName;
  return true;
}

int RunDelete(const Arguments& args) {
  platform::StoreHandle store(OpenStore(args));
  if (!store) return Fail(StoreError(args));
  std::string problem;
  platform::CertContextPtr cert(Select(store.get(), args, problem));
  std::u16string container, provider;
  const bool withKey = args.Has("--with-key");
  if (cert && withKey && !KeyContainerOf(cert.get(), container, provider)) {
    cert.reset();
    store.reset();
    return Fail("the certificate names no key container (leave out --with-key)");
  }
  const bool held = static_cast<bool>(cert);
  // The deletion frees the context, whatever its outcome.
  bool ok = held && CertDeleteCertificateFromStore(cert.release());
  if (held && !ok) problem = "cannot delete the certificate";
  store.reset();
  if (!ok) return Fail(problem);
  std::cout << "deleted the certificate\n";
  if (withKey) {
    HCRYPTPROV prov = 0;
    if (!CryptAcquireContextW(&prov, container.c_str(), provider.c_str(), PROV_RSA_FULL, CRYPT_DELETEKEYSET)) {
      char code[16];
      std::snprintf(code, sizeof code, "%08X", GetLastError());
      std::string name;
      platform::Utf16ToMultiByte(CP_UTF8, container, name);
      return Fail("cannot delete the key container " + name + " (error 0x" + code + ")");
    }
    std::cout << "deleted its key container\n";
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Arguments args;
  std::string problem;
  switch (Parse(argc, argv, args, problem)) {
    case Parsed::kShowHelp:
      std::cout << kUsage << kHelp;
      return 0;
    case Parsed::kShowVersion:
      std::cout << "corvane-certmgr " << CORVANE_TOOLS_VERSION << "\n";
      return 0;
    case Parsed::kBad: return Usage(problem);
    case Parsed::kRun: break;
  }
  LoadProviders();
  if (args.command == "import") return RunImport(args);
  if (!args.positional.empty()) return Usage("unexpected argument " + args.positional[0]);
  if (args.command == "list") return RunList(args);
  if (args.command == "export") return RunExport(args);
  return RunDelete(args);
}
