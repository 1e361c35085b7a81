// The shapes of the CSP exports: BSTR arguments to optional texts (nullopt
// for null), and the outputs written back only where the operation set them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "bstr_text.h"
#include "keyhold/keyhold_api.h"
#include "library_handle.h"
#include "operators/csp_operator.h"
#include "text_list.h"

namespace keyhold {

inline OptText Arg(BSTR text) {
  if (!text) return std::nullopt;
  return FromBstr(text);
}

// Stores a new BSTR of `value` in `out` when both are there.
inline void PutText(BSTR* out, const OptText& value) {
  if (out && value) *out = NewBstr(*value);
}

// Stores the list in `out` when the operation delivered one; 0 or the
// list builder's failure.
inline KH_LONG PutList(VARIANT* out, const std::vector<std::u16string>& texts, KH_LONG result) {
  if (result != 0 || !out) return result;
  return makeTextList(out, texts) == 0 ? 0 : 1;
}

inline CSPOperator* RsaOperator(KH_HANDLE handle) { return handle ? handle->rsa.get() : nullptr; }
inline CSPOperator* CfcaOperator(KH_HANDLE handle) { return handle ? handle->cfca.get() : nullptr; }

// The failure of an export called without a library handle.
KH_LONG noHandle(std::u16string_view operation);

}  // namespace keyhold
