#include "class_factory.h"

#include "module_state.h"
#include "port_main.h"

namespace pagebridge {

ClassFactory& TheClassFactory() {
  static ClassFactory factory;
  return factory;
}

HRESULT ClassFactory::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (!IsEqualGUID(riid, IID_IUnknown) && !IsEqualGUID(riid, IID_IClassFactory)) return E_NOINTERFACE;
  AddRef();
  *object = static_cast<IClassFactory*>(this);
  return S_OK;
}

namespace {

// Takes one from `counter` unless it is 0, so that a host releasing more
// than it holds cannot unlock what other references hold.
bool TakeOne(std::atomic<ULONG>& counter) {
  ULONG value = counter.load();
  while (value > 0) {
    if (counter.compare_exchange_weak(value, value - 1)) return true;
  }
  return false;
}

}  // namespace

// The factory itself never goes away; its references only keep the module.
ULONG ClassFactory::AddRef() {
  LockModule();
  return references_.fetch_add(1) + 2;
}

ULONG ClassFactory::Release() {
  if (TakeOne(references_)) UnlockModule();
  return references_.load() + 1;
}

HRESULT ClassFactory::CreateInstance(IUnknown* outer, REFIID riid, void** object) {
  return KWPNComPortMain::Create(outer, riid, object);
}

HRESULT ClassFactory::LockServer(BOOL lock) {
  if (lock) {
    serverLocks_.fetch_add(1);
    LockModule();
  } else if (TakeOne(serverLocks_)) {
    UnlockModule();
  }
  return S_OK;
}

}  // namespace pagebridge
