// "/PelBigFileHash": the digest of a local file of any size, named by the
// page or picked in the open-file dialog, read in steps and never held whole.
// "DigestArithmetic" is a digest name (SM3, SHA1, MD5, SHA256, SHA384,
// SHA512; exact case). The answer's "hashData" is URL-safe Base64; a failure
// answers its code with an empty "hashData".
#include <string>

#include "operations_sign/web_operate_pellary.h"
#include "page_files.h"
#include "sign_conventions.h"
#include "toolkit/base64.h"
#include "toolkit/digest_functions.h"
#include "toolkit/page_file.h"

void CWebOperatePellary::BigFileHash() {
  bool hashed = false;
  RunHandler(*this, signops::kFailureLine, [this, &hashed] {
    std::string path = toolkit::AnsiPathOfPage(GetParam("FilePathName"));
    const std::string name = GetParam("DigestArithmetic");
    toolkit::PathSource source = toolkit::PathSource::kPage;
    if (path.empty()) {
      path = signops::AskForFileToOpen();
      source = toolkit::PathSource::kChosenByUser;
    }
    if (path.empty() || name.empty()) signops::Fail(signops::ErrorCode::kMissingInput, "no file or no digest name");
    const toolkit::Bytes digest = toolkit::digest_file(path, name, GoOn(), source);
    SetAnswer("hashData", toolkit::EncodeUrlSafeBase64(digest));
    hashed = true;
  });
  if (!hashed) SetAnswer("hashData", "");
}
