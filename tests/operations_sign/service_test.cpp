// The version, Base64 and digest operations through the running sealhost,
// asked with curl as a page asks (values percent-encoded twice): exact
// answers and failure codes as one table, Base64 against `openssl base64`,
// digests against `openssl dgst`, decoded values read back by node's
// decodeURIComponent twice and by python's unquote_to_bytes twice.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "digest_cases.h"
#include "page_request.h"
#include "sealhost_fixture.h"
#include "test_support.h"

namespace {

using testsupport::ReadFile;
using testsupport::RunCommand;
using testsupport::ShellQuote;
using testsupport::WriteFile;

using Params = testsupport::FormParams;

using testsupport::FormBody;

std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(generator() & 0xFF);
  return bytes;
}

class SignService : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home_ = new testsupport::ScopedHome;
    service_ = new testsupport::SealhostProcess;
    started_ = service_->Start();
  }
  static void TearDownTestSuite() {
    delete service_;
    delete home_;
  }
  void SetUp() override { ASSERT_TRUE(started_) << service_->Error(); }

  // The answer body of `path` with `params`, by POST (form body) or GET
  // (query).
  std::string Ask(const std::string& path, const Params& params, bool post = true) {
    std::string curlOutput;
    std::string body = testsupport::AskService(*service_, path, params, post, scratch_.path(), &curlOutput);
    EXPECT_EQ(curlOutput, "") << path;
    return body;
  }

  // The Base64 of what `command` writes, by the openssl command line,
  // turned to the URL-safe alphabet.
  std::string OpensslUrlSafe(const std::string& command) {
    return RunCommand(command + " | openssl base64 -A | tr '+/' '-_'").output;
  }

  static testsupport::ScopedHome* home_;
  static testsupport::SealhostProcess* service_;
  static bool started_;
  testsupport::TempDir scratch_;
};

testsupport::ScopedHome* SignService::home_ = nullptr;
testsupport::SealhostProcess* SignService::service_ = nullptr;
bool SignService::started_ = false;

std::string TextAnswer(const std::string& textData) {
  return "[{\"TextData\":\"" + textData + "\",\"errorCode\":\"0\"}]";
}
std::string CodeAnswer(const std::string& code) { return "[{\"errorCode\":\"" + code + "\"}]"; }

TEST_F(SignService, OperationsParametersAndFailureCodes) {
  struct Case {
    std::string path;
    Params params;
    std::string body;
  };
  const std::string sha256Abc = "ungWv48Bz-pBQUDeXa4iI7ADYaOWF3qctBD_YfIAFa0=";
  const Case cases[] = {
      {"/Exit", {}, CodeAnswer("0")},  // the service goes on serving the rows below
      {"/PortRight", {{"PlainText", "x"}}, CodeAnswer("0")},
      {"/GetVersion", {}, "[{\"Version\":\"sealhost  2.0.3.0\"}]"},
      {"/GetVersion", {{"callback", "cb"}}, "cb([{\"Version\":\"sealhost  2.0.3.0\"}])"},
      {"/PelKWPNKEYDeleteCertByDN", {{"DN", "CN=x"}}, "[{}]"},

      {"/PelBase64Encode", {{"PlainText", "abc"}}, TextAnswer("YWJj")},
      {"/PelBase64Encode", {{"PlainText", "\xfb\xff"}}, TextAnswer("-_8=")},
      {"/PelBase64Encode", {{"PlainText", std::string("a\0b", 3)}}, TextAnswer("YQBi")},
      {"/PelBase64Encode", {{"PlainText", ""}}, CodeAnswer("-20001")},
      {"/PelBase64Encode", {{"plaintext", "abc"}}, CodeAnswer("-20001")},
      {"/PelBase64Encode", {{"PlainText", "abc"}, {"callback", "jQuery1_2"}},
       "jQuery1_2(" + TextAnswer("YWJj") + ")"},

      {"/PelBase64Decode", {{"PlainText", "YW-_"}}, TextAnswer("ao%25BF")},
      {"/PelBase64Decode", {{"PlainText", "YW+/"}}, TextAnswer("ao%25BF")},
      {"/PelBase64Decode", {{"PlainText", "YQ==YmM="}}, TextAnswer("a")},
      {"/PelBase64Decode", {{"PlainText", "YW\nJj"}}, TextAnswer("abc")},
      {"/PelBase64Decode", {{"PlainText", "YQBi"}}, TextAnswer("a%2500b")},
      {"/PelBase64Decode", {{"PlainText", "5Lit"}}, TextAnswer("%25E4%25B8%25AD")},
      {"/PelBase64Decode", {{"PlainText", "!!!!"}}, TextAnswer("")},
      {"/PelBase64Decode", {{"PlainText", "YW"}}, CodeAnswer("-20002")},
      {"/PelBase64Decode", {{"PlainText", "Y==="}}, CodeAnswer("-20002")},
      {"/PelBase64Decode", {{"PlainText", ""}}, CodeAnswer("-20001")},

      {"/PelHashAndBase64Encode", {{"PlainText", "abc"}, {"DigestArithmetic", "SHA256"}}, TextAnswer(sha256Abc)},
      {"/PelHashAndBase64Encode", {{"PlainText", "abc"}, {"DigestArithmetic", "2.16.840.1.101.3.4.2.1"}},
       TextAnswer(sha256Abc)},
      {"/PelHashAndBase64Encode", {{"PlainText", "abc"}, {"DigestArithmetic", "SM3"}},
       TextAnswer("Zsfw9GLu7dnR8tRr3BDk4kFnxIdc8veiKX2gK49LqOA=")},
      {"/PelHashAndBase64Encode", {{"PlainText", "abc"}, {"DigestArithmetic", "sha256"}}, CodeAnswer("-20211")},
      {"/PelHashAndBase64Encode", {{"PlainText", "abc"}, {"DigestArithmetic", "SM2"}}, CodeAnswer("-20211")},
      {"/PelHashAndBase64Encode", {{"PlainText", "abc"}, {"DigestArithmetic", "1.2.840.113549.1.1.11"}},
       CodeAnswer("-20211")},
      {"/PelHashAndBase64Encode", {{"PlainText", "abc"}}, CodeAnswer("-20001")},
      {"/PelHashAndBase64Encode", {{"DigestArithmetic", "SHA1"}}, CodeAnswer("-20001")},
      {"/PelHashAndBase64Encode", {{"PlainText", ""}, {"DigestArithmetic", "nonsense"}}, CodeAnswer("-20001")},
  };
  for (const Case& c : cases) {
    for (bool post : {true, false}) {
      EXPECT_EQ(Ask(c.path, c.params, post), c.body) << c.path << " " << FormBody(c.params) << (post ? " POST" : " GET");
    }
  }
}

TEST_F(SignService, Base64AgreesWithOpenssl) {
  const std::string inputs[] = {
      "abc",
      "\xe7\xad\xbe\xe5\x90\x8d 1+1=2 & 100% / ?",
      RandomBytes(1, 1),
      RandomBytes(2, 2),
      RandomBytes(4099, 3),  // NUL bytes and every byte value, "+" and "/" in its Base64
  };
  for (const std::string& input : inputs) {
    const std::string file = scratch_ / "input";
    WriteFile(file, input);
    const std::string urlSafe = OpensslUrlSafe("cat " + ShellQuote(file));
    ASSERT_FALSE(urlSafe.empty());
    const std::string wrapped = RunCommand("openssl base64 -in " + ShellQuote(file)).output;  // 64-column lines

    EXPECT_TRUE(Ask("/PelBase64Encode", {{"PlainText", input}}) == TextAnswer(urlSafe)) << input.size() << " bytes";

    // Decoding accepts openssl's wrapped standard text and the URL-safe
    // text alike; python undoes the double percent-encoding.
    for (const std::string& text : {wrapped, urlSafe}) {
      WriteFile(scratch_ / "answer.json", Ask("/PelBase64Decode", {{"PlainText", text}}));
      std::string decoded =
          RunCommand("python3 -c " +
                     ShellQuote("import json, sys, urllib.parse as u\n"
                                "a = json.load(open(sys.argv[1]))[0]\n"
                                "assert a['errorCode'] == '0', a\n"
                                "sys.stdout.buffer.write(u.unquote_to_bytes(u.unquote_to_bytes(a['TextData'])))") +
                     " " + ShellQuote(scratch_ / "answer.json"))
              .output;
      EXPECT_TRUE(decoded == input) << input.size() << " bytes from " << text.size() << " characters";
    }
  }
}

TEST_F(SignService, LargeAnswersEncodedPieceByPieceAgreeWithPython) {
  // Answers of these sizes are encoded while they are written, 3 * 65536
  // bytes at a time: sizes around one and two pieces, of random bytes (most
  // become "%25XY") and of zero bytes, read back by python's base64 module
  // and unquote_to_bytes twice; one of them as JSONP.
  constexpr size_t kPiece = 3 * 65536;
  struct Input {
    std::string bytes;
    std::string callback;
  };
  const Input inputs[] = {
      {RandomBytes(kPiece - 1, 7), ""},     {RandomBytes(kPiece, 8), ""},
      {RandomBytes(kPiece + 1, 9), "cb.x"}, {RandomBytes(2 * kPiece + 2, 10), ""},
      {std::string(kPiece + 2, '\0'), ""},  {std::string(70000, 'q'), ""},
  };
  const std::string check =
      "import base64, json, sys, urllib.parse as u\n"
      "data = open(sys.argv[1], 'rb').read()\n"
      "callback = sys.argv[4]\n"
      "def answer(path):\n"
      "    text = open(path, 'rb').read().decode('ascii')\n"
      "    if callback:\n"
      "        assert text.startswith(callback + '(') and text.endswith(')'), text[:40]\n"
      "        text = text[len(callback) + 1:-1]\n"
      "    a = json.loads(text)[0]\n"
      "    assert a['errorCode'] == '0', a\n"
      "    return a['TextData']\n"
      "assert answer(sys.argv[2]) == base64.urlsafe_b64encode(data).decode(), 'Base64'\n"
      "assert u.unquote_to_bytes(u.unquote_to_bytes(answer(sys.argv[3]))) == data, 'decoded'\n"
      "print('same')\n";
  for (const Input& input : inputs) {
    Params extra;
    if (!input.callback.empty()) extra.push_back({"callback", input.callback});
    Params encode = {{"PlainText", input.bytes}};
    encode.insert(encode.end(), extra.begin(), extra.end());
    const std::string encoded = Ask("/PelBase64Encode", encode);
    WriteFile(scratch_ / "encoded.json", encoded);
    const size_t from = encoded.find("TextData\":\"") + 11;
    Params decode = {{"PlainText", encoded.substr(from, encoded.find('"', from) - from)}};
    decode.insert(decode.end(), extra.begin(), extra.end());
    WriteFile(scratch_ / "decoded.json", Ask("/PelBase64Decode", decode));
    WriteFile(scratch_ / "input", input.bytes);
    const auto python = RunCommand("python3 -c " + ShellQuote(check) + " " + ShellQuote(scratch_ / "input") + " " +
                                       ShellQuote(scratch_ / "encoded.json") + " " +
                                       ShellQuote(scratch_ / "decoded.json") + " " + ShellQuote(input.callback),
                                   {}, true);
    EXPECT_EQ(python.output, "same\n") << input.bytes.size() << " bytes";
  }
}

TEST_F(SignService, DigestsAgreeWithOpensslDgst) {
  // Lengths around the 1000-byte pieces the digests are fed in.
  const std::string inputs[] = {"abc", RandomBytes(1000, 4), RandomBytes(1001, 5), RandomBytes(2000, 6),
                                "\xe7\xad\xbe\xe5\x90\x8d\n"};
  for (const std::string& input : inputs) {
    const std::string file = scratch_ / "input";
    WriteFile(file, input);
    for (const testsupport::DigestCase& digest : testsupport::kDigestCases) {
      const std::string expected = OpensslUrlSafe("openssl dgst -" + digest.openssl + " -binary " + ShellQuote(file));
      ASSERT_FALSE(expected.empty()) << digest.openssl;
      for (const std::string& given : {digest.name, digest.oid}) {
        EXPECT_EQ(Ask("/PelHashAndBase64Encode", {{"PlainText", input}, {"DigestArithmetic", given}}),
                  TextAnswer(expected))
            << given << " of " << input.size() << " bytes";
      }
    }
  }
}

TEST_F(SignService, PagesReadDecodedTextWithDecodeUriComponentTwice) {
  // node builds the request as a page does and reads the answer back.
  const std::string text = "\xe7\xad\xbe\xe5\x90\x8d CN=\xe5\xbc\xa0\xe4\xb8\x89, O=a&b; 100% \"q\" +/?#";
  WriteFile(scratch_ / "text", text);
  const std::string node =
      "const fs = require('fs'); const [textFile, encodeAnswer, decodeAnswer] = process.argv.slice(2);\n"
      "const text = fs.readFileSync(textFile, 'utf8');\n"
      "if (!encodeAnswer) { process.stdout.write('PlainText=' + encodeURIComponent(encodeURIComponent(text))); "
      "process.exit(0); }\n"
      "const encoded = JSON.parse(fs.readFileSync(encodeAnswer, 'utf8'))[0];\n"
      "const standard = encoded.TextData.replace(/-/g, '+').replace(/_/g, '/');\n"
      "const encodedOk = Buffer.from(standard, 'base64').toString('utf8') === text && standard.length % 4 === 0;\n"
      "const decoded = JSON.parse(fs.readFileSync(decodeAnswer, 'utf8'))[0];\n"
      "const back = decodeURIComponent(decodeURIComponent(decoded.TextData));\n"
      "process.exit(encodedOk && back === text && encoded.errorCode === '0' && decoded.errorCode === '0' ? 0 : 1);\n";
  WriteFile(scratch_ / "page.js", node);
  const std::string form = RunCommand("node " + ShellQuote(scratch_ / "page.js") + " " + ShellQuote(scratch_ / "text")).output;
  ASSERT_EQ(form.rfind("PlainText=", 0), 0u) << form;
  const std::string curl = "curl -sS --max-time 60 --cacert " + ShellQuote(service_->RootCertPath()) + " ";
  RunCommand(curl + "--data-binary " + ShellQuote(form) + " -o " + ShellQuote(scratch_ / "encoded.json") + " " +
             ShellQuote(service_->BaseUrl() + "/PelBase64Encode"));
  std::string encoded = ReadFile(scratch_ / "encoded.json");
  std::string base64 = encoded.substr(14, encoded.find('"', 14) - 14);
  Ask("/PelBase64Decode", {{"PlainText", base64}});
  std::rename((scratch_ / "body").c_str(), (scratch_ / "decoded.json").c_str());
  EXPECT_EQ(RunCommand("node " + ShellQuote(scratch_ / "page.js") + " " + ShellQuote(scratch_ / "text") + " " +
                       ShellQuote(scratch_ / "encoded.json") + " " + ShellQuote(scratch_ / "decoded.json"),
                       {}, true)
                .exitCode,
            0)
      << encoded << ReadFile(scratch_ / "decoded.json");
}

}  // namespace
