// The text list in which exports return several texts: a VARIANT of type
// VT_ARRAY | VT_VARIANT holding a one-dimensional SAFEARRAY, lower bound 0,
// one VT_BSTR element per text. makeTextList returns 0 or the failing call's
// HRESULT; on failure the VARIANT is left empty (nothing half-built stays).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/com/oleauto.h"

namespace keyhold {

HRESULT makeTextList(VARIANT* out, const std::vector<std::u16string>& texts);
// Entries without a value become null BSTR elements.
HRESULT makeTextListFromBuffers(VARIANT* out,
                                const std::vector<std::optional<std::u16string>>& texts);
// Appends the text of every element, lowest index first; a null or non-text
// element gives nullopt. 0 or the HRESULT of the failed read.
HRESULT readTextList(const VARIANT& list, std::vector<std::optional<std::u16string>>& texts);

}  // namespace keyhold
