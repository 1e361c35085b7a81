#include "csp_export_support.h"

#include "last_error.h"

namespace keyhold {

KH_LONG noHandle(std::u16string_view operation) {
  recordEnrollError(0, u"Param fail", operation, 0);
  return 1;
}

}  // namespace keyhold
