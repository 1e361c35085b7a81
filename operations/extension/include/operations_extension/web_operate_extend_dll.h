// CWebOperateExtendDLL, the operation class of route table 6: a web page
// loads one extension library (only from the install folder, see
// extension_folder.h), calls its exported functions with text arguments and
// output buffers, releases it, and hands JSON call commands to RunTXT.
//
// The library stays loaded between requests until a page loads another one
// or frees it. Every answer has "errorCode" ("0", a code of the service, or
// the called function's own result); the forms with an output buffer also
// answer "Data" (the buffer up to its first NUL byte, empty on failure).
// A fault inside a called function answers kExtensionCallFailed and the
// service goes on; an exception it lets escape answers a failure too
// (kNoMemory for std::bad_alloc, else kNotAvailable), never "0".
// Requests run one at a time on the connection thread, so the loaded library
// needs no lock.
#pragma once

#include <string>

#include "service/web_server_base.h"

class CWebOperateExtendDLL : public CWebServerBase {
 public:
  HttpAnswer RunOperation() override;

  // Runs the handler of FunctionType() (0 to 12); other types run nothing.
  void DispatchExtendOperation();

  // Releases the process-wide extension library, if one is loaded.
  static void ReleaseExtendLibrary();

 private:
  void LoadExtendDLL();
  void FreeExtendDLL();
  // The ten calling forms share one shape per argument list.
  void CallParameterZero();
  void CallParameterOutCPtrOne();
  void CallTwoParameter();
  void CallTwoParameterOutCPtrOne();
  void CallFourParameterOutCPtrOne();
  void CallDLLFunction();
};
