#include "port_main.h"

#include <cstring>
#include <new>

#include "module_state.h"
#include "shared_memory_reader.h"

namespace pagebridge {
namespace {

constexpr DWORD kSupportedSafety = INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA;

char16_t LowerAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

bool EqualsNoCase(const OLECHAR* text, const char16_t* name) {
  if (!text) return false;
  size_t i = 0;
  for (; name[i]; ++i) {
    if (LowerAscii(text[i]) != LowerAscii(name[i])) return false;
  }
  return text[i] == 0;
}

}  // namespace

HRESULT KWPNComPortMain::Create(IUnknown* outer, REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (outer && !IsEqualGUID(riid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
  auto* created = new (std::nothrow) KWPNComPortMain(outer);
  if (!created) return E_OUTOFMEMORY;
  // Held while the interface is asked for, so a refusal frees the object.
  created->inner_.AddRef();
  HRESULT hr = created->inner_.QueryInterface(riid, object);
  created->inner_.Release();
  return hr;
}

KWPNComPortMain::KWPNComPortMain(IUnknown* outer)
    : inner_(this), controlling_(outer ? outer : &inner_) {
  LockModule();
}

KWPNComPortMain::~KWPNComPortMain() { UnlockModule(); }

HRESULT KWPNComPortMain::Inner::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  IUnknown* found = nullptr;
  if (IsEqualGUID(riid, IID_IUnknown)) {
    found = this;
  } else if (IsEqualGUID(riid, IID_IKWPNComPortMain) || IsEqualGUID(riid, IID_IDispatch)) {
    found = static_cast<IKWPNComPortMain*>(self_);
  } else if (IsEqualGUID(riid, IID_ISupportErrorInfo)) {
    found = static_cast<ISupportErrorInfo*>(self_);
  } else if (IsEqualGUID(riid, IID_IObjectSafety)) {
    found = static_cast<IObjectSafety*>(self_);
  } else {
    return E_NOINTERFACE;
  }
  found->AddRef();
  *object = found;
  return S_OK;
}

ULONG KWPNComPortMain::Inner::AddRef() { return self_->references_.fetch_add(1) + 1; }

ULONG KWPNComPortMain::Inner::Release() {
  ULONG left = self_->references_.fetch_sub(1) - 1;
  if (left == 0) delete self_;
  return left;
}

HRESULT KWPNComPortMain::QueryInterface(REFIID riid, void** object) {
  return controlling_->QueryInterface(riid, object);
}
ULONG KWPNComPortMain::AddRef() { return controlling_->AddRef(); }
ULONG KWPNComPortMain::Release() { return controlling_->Release(); }

HRESULT KWPNComPortMain::GetVersion(BSTR* pVersion) {
  if (!pVersion) return E_POINTER;
  *pVersion = SysAllocString(kVersionText);
  return S_OK;
}

HRESULT KWPNComPortMain::GetPort(ULONG* pPort) {
  if (!pPort) return E_POINTER;
  ULONG port = kNoPort;
  SharedMemoryReader reader(kPortBlockName, kPortBlockSize);
  if (const void* view = reader.Map()) {
    const auto* bytes = static_cast<const unsigned char*>(view);
    port = ULONG{bytes[0]} | (ULONG{bytes[1]} << 8) | (ULONG{bytes[2]} << 16) | (ULONG{bytes[3]} << 24);
    reader.Unmap();
  }
  *pPort = port;
  return S_OK;
}

HRESULT KWPNComPortMain::GetTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = 0;
  return S_OK;
}

HRESULT KWPNComPortMain::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  return DISP_E_BADINDEX;
}

HRESULT KWPNComPortMain::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  if (!IsEqualGUID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  if (count == 0) return S_OK;
  if (!names || !ids) return E_POINTER;
  HRESULT hr = S_OK;
  if (EqualsNoCase(names[0], u"GetVersion")) {
    ids[0] = DISPID_GetVersion;
  } else if (EqualsNoCase(names[0], u"GetPort")) {
    ids[0] = DISPID_GetPort;
  } else {
    ids[0] = DISPID_UNKNOWN;
    hr = DISP_E_UNKNOWNNAME;
  }
  // Neither method has a parameter a caller could name.
  for (UINT i = 1; i < count; ++i) {
    ids[i] = DISPID_UNKNOWN;
    hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

HRESULT KWPNComPortMain::Invoke(DISPID member, REFIID riid, LCID, WORD flags, DISPPARAMS* params,
                                VARIANT* result, EXCEPINFO*, UINT*) {
  if (!IsEqualGUID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  if (member != DISPID_GetVersion && member != DISPID_GetPort) return DISP_E_MEMBERNOTFOUND;
  if (!(flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET))) return DISP_E_MEMBERNOTFOUND;
  if (!params) return E_INVALIDARG;
  if (params->cNamedArgs != 0) return DISP_E_NONAMEDARGS;
  if (params->cArgs != 0) return DISP_E_BADPARAMCOUNT;
  VARIANT value;
  VariantInit(&value);
  if (member == DISPID_GetVersion) {
    value.vt = VT_BSTR;
    GetVersion(&value.bstrVal);
  } else {
    value.vt = VT_UI4;
    GetPort(&value.ulVal);
  }
  if (result) {
    // The caller hands an empty VARIANT, as for any IDispatch::Invoke.
    std::memcpy(result, &value, sizeof(VARIANT));
  } else {
    VariantClear(&value);
  }
  return S_OK;
}

HRESULT KWPNComPortMain::InterfaceSupportsErrorInfo(REFIID riid) {
  return IsEqualGUID(riid, IID_IKWPNComPortMain) ? S_OK : S_FALSE;
}

HRESULT KWPNComPortMain::GetInterfaceSafetyOptions(REFIID riid, DWORD* supported, DWORD* enabled) {
  if (!supported || !enabled) return E_POINTER;
  IUnknown* probe = nullptr;
  HRESULT hr = QueryInterface(riid, reinterpret_cast<void**>(&probe));
  if (FAILED(hr)) {
    *supported = 0;
    *enabled = 0;
    return hr;
  }
  probe->Release();
  *supported = kSupportedSafety;
  *enabled = safetyEnabled_;
  return S_OK;
}

HRESULT KWPNComPortMain::SetInterfaceSafetyOptions(REFIID riid, DWORD mask, DWORD enabled) {
  IUnknown* probe = nullptr;
  HRESULT hr = QueryInterface(riid, reinterpret_cast<void**>(&probe));
  if (FAILED(hr)) return hr;
  probe->Release();
  if (mask & ~kSupportedSafety) return E_FAIL;
  safetyEnabled_ = (safetyEnabled_ & ~mask) | (mask & enabled);
  return S_OK;
}

}  // namespace pagebridge
