// The binding of sealhost to keyhold, the enrollment library, and keyhold's
// general exports. Every enrollment operation object holds one wrapper
// (this class or one of its three family subclasses) by value.
//
// Binding: keyhold is loaded from its absolute path <program folder>/x86/
// keyhold.so (dlopen RTLD_NOW | RTLD_LOCAL), never from the current
// directory, and one library handle is obtained from it.
// - Per request (g_connectPersistent 0): constructing the wrapper first
//   releases a process-wide binding left from a persistent time, then loads
//   its own keyhold and handle; destroying it releases both, so keyhold
//   really leaves memory and its state starts afresh with the next request.
// - Persistent (g_connectPersistent 1): one process-wide keyhold and handle
//   serve every request. A process-wide module without a handle is released
//   and loaded again by the next request; the process-wide binding is
//   released by the first request after the switch went off, and at exit.
// After binding, the error-box switch (g_showEnrollErrors) is handed over and
// keyhold's pending last-error text is read and discarded, so an answer never
// carries an earlier request's text.
//
// Calls: each export is looked up by name at every call and called with the
// library handle first. Texts go as BSTRs converted from the ANSI code page
// (or from UTF-8 where a method says so); texts and list items come back in
// the ANSI code page. A method fails (nullopt, false) when keyhold or the
// export is missing, when the export returns non-zero, when an output is not
// written, or when anything inside raises; it never throws. The import
// methods of the subclasses also read keyhold's last-error text to judge the
// call (and log a non-empty one), which leaves it empty for the handler.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "keyhold/keyhold_api.h"

namespace platform {
class Module;
}

class CCertEnrollCtrlBase {
 public:
  CCertEnrollCtrlBase();
  virtual ~CCertEnrollCtrlBase();
  CCertEnrollCtrlBase(const CCertEnrollCtrlBase&) = delete;
  CCertEnrollCtrlBase& operator=(const CCertEnrollCtrlBase&) = delete;

  // True when keyhold is loaded and a library handle was obtained.
  bool IsBound() const;

  // The absolute path keyhold is loaded from (empty when the program folder
  // is not an absolute path).
  static std::string EnrollLibraryPath();
  // Releases the process-wide binding, if any (done at exit too).
  static void ReleaseProcessWideBinding();

  static VARIANT_BOOL ToVariantBool(bool value) { return value ? VARIANT_TRUE : VARIANT_FALSE; }
  static bool IsVariantTrue(VARIANT_BOOL value) { return value == VARIANT_TRUE; }

  // ---- general exports
  void isShowErrorWindow(bool show);
  std::optional<std::string> get_Version();
  std::optional<std::string> get_rsaCertStore();
  std::optional<std::string> get_smCFCACertStore();
  // keyhold's last-error text; reading empties it inside keyhold. "" when
  // there is none or keyhold is not bound.
  std::string getEnrollError();
  std::optional<int> getDistinctNameKeyValuePairNumber(const std::string& dn);
  // [key, value].
  std::optional<std::vector<std::string>> getDistinctNameKeyValuePair(const std::string& dn, int index);
  // 1, 0, -1 as keyhold compares; 2 for a malformed time.
  std::optional<int> compareCertTime(const std::string& first, const std::string& second);
  std::optional<std::string> genSecureAuthCode(const std::string& referenceNumber, const std::string& authCode,
                                               const std::string& request);
  std::optional<std::vector<std::string>> getX509CertInfo(const std::string& certificate);
  std::optional<std::string> getX509FromP7Cert(const std::string& bundle);

 protected:
  // The export `name` of the bound keyhold, or nullptr.
  void* Export(const char* name) const;
  KH_HANDLE Handle() const { return handle_; }
  // The error-text judgement of an import: the export's result must be 0
  // and keyhold's last-error text empty; a non-empty text is logged.
  bool JudgeImport(std::optional<int> exportResult);

 private:
  std::unique_ptr<platform::Module> ownModule_;
  platform::Module* module_ = nullptr;
  KH_HANDLE handle_ = nullptr;
};
