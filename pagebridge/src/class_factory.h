// The class factory of KWPNComPortMain: one object for the life of the
// module, handed out by DllGetClassObject. Every reference a host holds on
// it, and every LockServer(TRUE), holds one module lock; releases and
// unlocks beyond what was taken are ignored.
#pragma once

#include <atomic>

#include "platform/com/unknown.h"

namespace pagebridge {

class ClassFactory final : public IClassFactory {
 public:
  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override;
  HRESULT LockServer(BOOL lock) override;

 private:
  std::atomic<ULONG> references_{0};
  std::atomic<ULONG> serverLocks_{0};
};

ClassFactory& TheClassFactory();

}  // namespace pagebridge
