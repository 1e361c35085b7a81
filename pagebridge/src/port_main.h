// The control object (class KWPNComPortMain): IKWPNComPortMain with its
// IDispatch, ISupportErrorInfo and IObjectSafety. It can be aggregated: its
// interfaces then delegate to the outer object, and the outer object holds
// the inner IUnknown that CreateInstance hands out. Every live object holds
// one module lock.
//
// QueryInterface answers IUnknown, IKWPNComPortMain, IDispatch,
// ISupportErrorInfo and IObjectSafety; the interfaces of in-place activation,
// drawing and persistence are not offered, as there is no ActiveX host to use
// them here.
#pragma once

#include <atomic>

#include "pagebridge/kwpn_com_port_main.h"
#include "platform/com/object_safety.h"

namespace pagebridge {

// The text GetVersion answers.
inline constexpr char16_t kVersionText[] = u"Version : pagebridge 1.0.2.1 Build 20220117";
// The port block sealhost publishes: its name and size; the port is the
// little-endian 32-bit integer at offset 0.
inline constexpr char kPortBlockName[] = "Corvane-Sign-8A6AFD06-4BC3-4178-973B-C01E5FEDC78D";
inline constexpr size_t kPortBlockSize = 128;
inline constexpr ULONG kNoPort = 0xFFFFFFFFu;

class KWPNComPortMain final : public IKWPNComPortMain,
                              public ISupportErrorInfo,
                              public IObjectSafety {
 public:
  // Creates an object for `outer` (nullptr: not aggregated) and answers the
  // interface `riid` of it; with an outer object only IUnknown may be asked.
  static HRESULT Create(IUnknown* outer, REFIID riid, void** object);

  // IUnknown (delegating to the controlling object)
  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;

  // IDispatch
  HRESULT GetTypeInfoCount(UINT* count) override;
  HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID locale,
                        DISPID* ids) override;
  HRESULT Invoke(DISPID member, REFIID riid, LCID locale, WORD flags, DISPPARAMS* params,
                 VARIANT* result, EXCEPINFO* exception, UINT* argumentError) override;

  // IKWPNComPortMain
  HRESULT GetVersion(BSTR* pVersion) override;
  HRESULT GetPort(ULONG* pPort) override;

  // ISupportErrorInfo
  HRESULT InterfaceSupportsErrorInfo(REFIID riid) override;

  // IObjectSafety
  HRESULT GetInterfaceSafetyOptions(REFIID riid, DWORD* supported, DWORD* enabled) override;
  HRESULT SetInterfaceSafetyOptions(REFIID riid, DWORD mask, DWORD enabled) override;

 private:
  // The object's own IUnknown, which counts references and answers the
  // interface map; the outer object of an aggregate holds this one.
  class Inner final : public IUnknown {
   public:
    explicit Inner(KWPNComPortMain* self) : self_(self) {}
    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;

   private:
    KWPNComPortMain* self_;
  };

  explicit KWPNComPortMain(IUnknown* outer);
  ~KWPNComPortMain();

  Inner inner_;
  IUnknown* controlling_;
  std::atomic<ULONG> references_{0};
  DWORD safetyEnabled_ = 0;
};

}  // namespace pagebridge
