#include "pkcs7/pkcs7_input.h"

#include "toolkit/base64.h"
#include "toolkit/pkcs7_build.h"

namespace toolkit {

Bytes DecodeBase64Text(std::string_view text) { return base64_decode_buffer(text); }

Bytes DecodePackageText(std::string_view text) {
  Bytes package = base64_decode_buffer(text);
  gzip_uncompress_in_place(package);
  return package;
}

}  // namespace toolkit
