// Loading of a library whose path a page sends (an SKF vendor library, a
// PKCS#11 module): only an absolute path, resolved, naming a regular file
// that lies outside the service's cache folder (where pages can make files
// appear). Symbols are then taken only from the library itself
// (platform::Module checks them with dladdr).
#pragma once

#include <memory>
#include <string>

#include "platform/module.h"

namespace toolkit {

// The folder whose files a page can plant: <roaming application data>/cache.
std::string ServiceCacheDir();

// nullptr (with a reason in `error` when given) unless `path` passes the
// rules above and loads.
std::unique_ptr<platform::Module> LoadPageNamedModule(const std::string& path,
                                                      std::string* error = nullptr);

}  // namespace toolkit
