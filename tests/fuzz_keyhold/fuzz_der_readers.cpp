// libFuzzer target for keyhold's readers of outside DER: the format reader
// with every format keyhold reads, the flat splitter, the SM2 signature,
// ciphertext and enveloped-key readers, the certificate field map, the PKCS#7
// certificate splitter and the RSA private-key blob builder. The first byte
// picks the reader.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "cert_field_map.h"
#include "der_codec.h"
#include "der_elements.h"
#include "p7_bundle.h"
#include "rsa_structures.h"
#include "sm2_structures.h"

namespace {

void ScanFormat(const uint8_t* data, size_t size, int format) {
  der::Cursor in(data, size);
  std::string hex[9];
  keyhold::Bytes octets[6];
  keyhold::Bytes bits[2];
  int bitCount[2] = {};
  std::vector<int> arcs;
  switch (format) {
    case 0:
      keyhold::derScanf(in, "{IIIIIIIII}", &hex[0], &hex[1], &hex[2], &hex[3], &hex[4], &hex[5], &hex[6],
                        &hex[7], &hex[8]);
      break;
    case 1:
      keyhold::derScanf(in, "{IIoo}", &hex[0], &hex[1], &octets[0], &octets[1]);
      break;
    case 2:
      keyhold::derScanf(in, "{{O}{IIoo}BB}", &arcs, &hex[0], &hex[1], &octets[0], &octets[1], &bits[0],
                        &bitCount[0], &bits[1], &bitCount[1]);
      break;
    default: {
      int tag = 0;
      uint8_t cls = 0;
      std::span<const uint8_t> whole;
      bool flag = false;
      int value = 0;
      std::string ascii;
      std::string time;
      keyhold::derScanf(in, "{{On}{IIoo}BB}", &arcs, &hex[0], &hex[1], &octets[0], &octets[1], &bits[0],
                        &bitCount[0], &bits[1], &bitCount[1]);
      der::Cursor again(data, size);
      keyhold::derScanf(again, "t$xbia8u", &tag, &cls, &whole, &flag, &value, &ascii, &octets[2], &time);
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  uint8_t selector = data[0];
  data += 1;
  size -= 1;
  switch (selector % 10) {
    case 0:
    case 1:
    case 2:
    case 3:
      ScanFormat(data, size, selector % 10);
      break;
    case 4: {
      std::vector<der::Element> elements;
      keyhold::splitDerElements({data, size}, elements);
      break;
    }
    case 5:
      keyhold::sm2SignatureFromDer(data, size);
      break;
    case 6:
      keyhold::sm2CipherFromDer(data, size);
      break;
    case 7:
      keyhold::sm2EnvelopedKeyFromDer(data, size);
      break;
    case 8:
      keyhold::locateCertFields({data, size});
      keyhold::splitP7Certificates(data, size);
      break;
    default:
      keyhold::rsaPrivateKeyToBlob(keyhold::Bytes(data, data + size));
      break;
  }
  return 0;
}
