#include "pkcs7/pkcs7_definite_form.h"

#include <span>
#include <utility>

#include "pkcs7/pkcs7_signed_attributes.h"
#include "platform/der_cursor.h"
#include "platform/der_definite.h"

namespace toolkit {
namespace {

constexpr std::uint8_t kContext0 = 0xA0;
constexpr std::uint8_t kContext1 = 0xA1;

// Places, outermost first: 0 ContentInfo, 1 its [0], 2 SignedData, 3 a
// field of it (version, digestAlgorithms, contentInfo, then [0]
// certificates, [1] CRLs, signerInfos), 4 a member of that field, 5 a field
// of a SignerInfo.
bool InSignedData(std::span<const der::Place> place) {
  return place.size() > 3 && place[0].tag == der::kTagSequence && place[1].tag == kContext0 &&
         place[1].index == 1 && place[2].tag == der::kTagSequence && place[2].index == 0 && place[3].index >= 3;
}

der::Treatment Judge(const der::Element& element, std::span<const der::Place> place) {
  if (!InSignedData(place)) return der::Treatment::kWalk;
  const std::uint8_t field = place[3].tag;
  if (place.size() == 5 && (field == kContext0 || field == kContext1)) return der::Treatment::kKeep;
  if (place.size() == 6 && field == der::kTagSet && place[4].index == 0 && place[5].tag == kContext0) {
    return SignedAttributesAsSigned(element.whole) ? der::Treatment::kKeep : der::Treatment::kRefuse;
  }
  return der::Treatment::kWalk;
}

}  // namespace

bool Pkcs7DefiniteForm(Bytes& package) {
  Bytes written;
  switch (der::DefiniteForm(package, Judge, written)) {
    case der::Definite::kUnchanged:
      return true;
    case der::Definite::kWritten:
      package = std::move(written);
      return true;
    case der::Definite::kRefused:
      break;
  }
  return false;
}

}  // namespace toolkit
