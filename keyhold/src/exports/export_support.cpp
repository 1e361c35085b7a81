#include "export_support.h"

#include "last_error.h"

namespace keyhold {

KH_LONG notAvailable(std::u16string_view operation) {
  recordEnrollError(0, u"Function is not available", operation, 0);
  return 1;
}

}  // namespace keyhold
