#include "pkcs7/pkcs7_input.h"

#include "toolkit/base64.h"
#include "toolkit/pkcs7_build.h"

namespace toolkit {

Bytes DecodeBase64Text(std::string_view text) { return DecodeBase64(text); }

Bytes DecodePackageText(std::string_view text) {
  Bytes package = DecodeBase64(text);
  gzip_uncompress_in_place(package);
  return package;
}

}  // namespace toolkit
