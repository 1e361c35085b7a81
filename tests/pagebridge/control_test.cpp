// The control as a host meets it: the interfaces it answers, aggregation,
// its safety declaration, late binding through IDispatch, the version text,
// and when the module may be unloaded.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "com_host.h"
#include "platform/com/object_safety.h"
#include "test_support.h"

namespace {

using pagebridgetest::ComRef;
using pagebridgetest::CreateControl;
using pagebridgetest::PagebridgeModule;

// Published identifiers of control interfaces a Windows host would also ask for.
constexpr IID kIID_IOleObject = {0x00000112, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr IID kIID_IPersistStreamInit = {0x7FD52380, 0x4E07, 0x101B,
                                         {0xAE, 0x2D, 0x08, 0x00, 0x2B, 0x2E, 0xC7, 0x13}};
constexpr IID kIID_IViewObjectEx = {0x3AF24292, 0x0C96, 0x11CE,
                                    {0xA0, 0xCF, 0x00, 0xAA, 0x00, 0x60, 0x0A, 0xB8}};
constexpr IID kIID_IProvideClassInfo2 = {0xA6BC3AC0, 0xDBAA, 0x11CE,
                                         {0x9D, 0xE3, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51}};
constexpr IID kIID_IConnectionPointContainer = {0xB196B284, 0xBAB4, 0x101A,
                                                {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};

class Control : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(CreateControl(IID_IKWPNComPortMain, control_.out()), S_OK); }
  testsupport::ScopedHome home_;  // no sealhost runs for this home
  ComRef<IKWPNComPortMain> control_;
};

TEST_F(Control, AnswersItsInterfaceMapAndKeepsOneIdentity) {
  struct Row {
    const char* name;
    IID iid;
    HRESULT expected;
  } rows[] = {
      {"IUnknown", IID_IUnknown, S_OK},
      {"IKWPNComPortMain", IID_IKWPNComPortMain, S_OK},
      {"IDispatch", IID_IDispatch, S_OK},
      {"ISupportErrorInfo", IID_ISupportErrorInfo, S_OK},
      {"IObjectSafety", IID_IObjectSafety, S_OK},
      {"IClassFactory", IID_IClassFactory, E_NOINTERFACE},
      {"IOleObject", kIID_IOleObject, E_NOINTERFACE},
      {"IPersistStreamInit", kIID_IPersistStreamInit, E_NOINTERFACE},
      {"IViewObjectEx", kIID_IViewObjectEx, E_NOINTERFACE},
      {"IProvideClassInfo2", kIID_IProvideClassInfo2, E_NOINTERFACE},
      {"IConnectionPointContainer", kIID_IConnectionPointContainer, E_NOINTERFACE},
  };
  ComRef<IUnknown> identity;
  ASSERT_EQ(control_->QueryInterface(IID_IUnknown, identity.out()), S_OK);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ComRef<IUnknown> answered;
    EXPECT_EQ(control_->QueryInterface(row.iid, answered.out()), row.expected);
    if (row.expected != S_OK) {
      EXPECT_FALSE(answered);
      continue;
    }
    ASSERT_TRUE(answered);
    // Asked from the interface just answered, IUnknown is the same object.
    ComRef<IUnknown> again;
    ASSERT_EQ(answered->QueryInterface(IID_IUnknown, again.out()), S_OK);
    EXPECT_EQ(again.get(), identity.get());
  }
  EXPECT_EQ(control_->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
}

// An outer object that counts the references its inner object passes on.
class Outer final : public IUnknown {
 public:
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (IsEqualGUID(riid, IID_IUnknown)) {
      *object = this;
      AddRef();
      return S_OK;
    }
    return inner ? inner->QueryInterface(riid, object) : E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++references; }
  ULONG Release() override { return --references; }
  IUnknown* inner = nullptr;
  std::atomic<ULONG> references{1};
};

TEST(ControlAggregation, InterfacesDelegateToTheOuterObject) {
  testsupport::ScopedHome home;
  ComRef<IClassFactory> factory;
  ASSERT_EQ(PagebridgeModule::Get().getClassObject(CLSID_KWPNComPortMain, IID_IClassFactory, factory.out()),
            S_OK);
  Outer outer;
  void* refused = reinterpret_cast<void*>(1);
  EXPECT_EQ(factory->CreateInstance(&outer, IID_IDispatch, &refused), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(refused, nullptr);

  ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner)), S_OK);
  ComRef<IObjectSafety> safety;
  ASSERT_EQ(outer.inner->QueryInterface(IID_IObjectSafety, safety.out()), S_OK);
  EXPECT_EQ(outer.references, 2u);  // the inner object's interface counted on the outer
  // QueryInterface through an inner interface reaches the outer's identity.
  ComRef<IUnknown> identity;
  ASSERT_EQ(safety->QueryInterface(IID_IUnknown, identity.out()), S_OK);
  EXPECT_EQ(identity.get(), &outer);
  identity.Reset();
  safety.Reset();
  EXPECT_EQ(outer.references, 1u);
  EXPECT_EQ(outer.inner->Release(), 0u);
  outer.inner = nullptr;
  factory.Reset();
  EXPECT_EQ(PagebridgeModule::Get().canUnloadNow(), S_OK);
}

TEST_F(Control, SafetyOptionsFollowTheirTable) {
  ComRef<IObjectSafety> safety;
  ASSERT_EQ(control_->QueryInterface(IID_IObjectSafety, safety.out()), S_OK);
  constexpr IID kUnknownIid = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
  struct Step {
    const char* what;
    IID iid;
    DWORD mask;
    DWORD enabled;
    HRESULT setResult;
    DWORD expectEnabled;  // read back through IDispatch afterwards
  } steps[] = {
      {"a mask bit beyond the two is refused", IID_IDispatch, 4, 4, E_FAIL, 0},
      {"mask 3, enabled 3 on IDispatch", IID_IDispatch, 3, 3, S_OK, 3},
      {"a refused mask changes nothing", IID_IDispatch, 7, 0, E_FAIL, 3},
      {"clearing one option", IID_IKWPNComPortMain, 1, 0, S_OK, 2},
      {"bits outside the mask stay", IID_IObjectSafety, 1, 3, S_OK, 3},
      {"an interface the object lacks", kUnknownIid, 3, 0, E_NOINTERFACE, 3},
  };
  DWORD supported = 99, enabled = 99;
  ASSERT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled), S_OK);
  EXPECT_EQ(supported, 3u);
  EXPECT_EQ(enabled, 0u);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    EXPECT_EQ(safety->SetInterfaceSafetyOptions(step.iid, step.mask, step.enabled), step.setResult);
    ASSERT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled), S_OK);
    EXPECT_EQ(supported, 3u);
    EXPECT_EQ(enabled, step.expectEnabled);
  }
  supported = enabled = 99;
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(kUnknownIid, &supported, &enabled), E_NOINTERFACE);
  EXPECT_EQ(supported, 0u);
  EXPECT_EQ(enabled, 0u);
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, nullptr, &enabled), E_POINTER);
}

TEST_F(Control, VersionTextIsExactAndNullOutPointersAreRefused) {
  BSTR version = nullptr;
  ASSERT_EQ(control_->GetVersion(&version), S_OK);
  const std::u16string expected = u"Version : pagebridge 1.0.2.1 Build 20220117";
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(SysStringLen(version), expected.size());
  EXPECT_EQ(std::u16string(version, SysStringLen(version)), expected);
  SysFreeString(version);
  EXPECT_EQ(control_->GetVersion(nullptr), E_POINTER);
  EXPECT_EQ(control_->GetPort(nullptr), E_POINTER);

  ComRef<ISupportErrorInfo> errorInfo;
  ASSERT_EQ(control_->QueryInterface(IID_ISupportErrorInfo, errorInfo.out()), S_OK);
  EXPECT_EQ(errorInfo->InterfaceSupportsErrorInfo(IID_IKWPNComPortMain), S_OK);
  EXPECT_EQ(errorInfo->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
}

TEST_F(Control, ScriptsCallBothMethodsByName) {
  ComRef<IDispatch> dispatch;
  ASSERT_EQ(control_->QueryInterface(IID_IDispatch, dispatch.out()), S_OK);
  UINT typeInfos = 7;
  EXPECT_EQ(dispatch->GetTypeInfoCount(&typeInfos), S_OK);
  EXPECT_EQ(typeInfos, 0u);

  struct Name {
    std::u16string name;
    HRESULT result;
    DISPID id;
  } names[] = {{u"GetVersion", S_OK, 1}, {u"getport", S_OK, 2}, {u"GETPORT", S_OK, 2},
               {u"GetPorts", DISP_E_UNKNOWNNAME, DISPID_UNKNOWN}, {u"", DISP_E_UNKNOWNNAME, DISPID_UNKNOWN}};
  for (Name& n : names) {
    SCOPED_TRACE(std::string(n.name.begin(), n.name.end()));
    LPOLESTR text = n.name.data();
    DISPID id = 99;
    EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, &text, 1, 0, &id), n.result);
    EXPECT_EQ(id, n.id);
  }

  DISPPARAMS none{nullptr, nullptr, 0, 0};
  VARIANT result;
  VariantInit(&result);
  ASSERT_EQ(dispatch->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr), S_OK);
  ASSERT_EQ(result.vt, VT_BSTR);
  EXPECT_EQ(std::u16string(result.bstrVal), u"Version : pagebridge 1.0.2.1 Build 20220117");
  VariantClear(&result);
  ASSERT_EQ(dispatch->Invoke(2, IID_NULL, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &none, &result,
                             nullptr, nullptr),
            S_OK);
  ASSERT_EQ(result.vt, VT_UI4);
  EXPECT_EQ(result.ulVal, 4294967295u);  // no sealhost in this home
  EXPECT_EQ(dispatch->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr), S_OK);

  VARIANT argument;
  VariantInit(&argument);
  DISPPARAMS one{&argument, nullptr, 1, 0};
  struct Refusal {
    const char* what;
    DISPID member;
    IID iid;
    WORD flags;
    DISPPARAMS* params;
    HRESULT expected;
  } refusals[] = {
      {"unknown member", 3, IID_NULL, DISPATCH_METHOD, &none, DISP_E_MEMBERNOTFOUND},
      {"an argument", 2, IID_NULL, DISPATCH_METHOD, &one, DISP_E_BADPARAMCOUNT},
      {"a property put", 2, IID_NULL, DISPATCH_PROPERTYPUT, &none, DISP_E_MEMBERNOTFOUND},
      {"a non-null interface", 2, IID_IDispatch, DISPATCH_METHOD, &none, DISP_E_UNKNOWNINTERFACE},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.what);
    VariantInit(&result);
    EXPECT_EQ(dispatch->Invoke(r.member, r.iid, 0, r.flags, r.params, &result, nullptr, nullptr), r.expected);
    EXPECT_EQ(result.vt, VT_EMPTY);
  }
}

TEST(ControlModule, UnloadsOnlyAfterTheLastReference) {
  testsupport::ScopedHome home;
  const PagebridgeModule& module = PagebridgeModule::Get();
  EXPECT_EQ(module.canUnloadNow(), S_OK);

  constexpr CLSID kOtherClass = {0x11111111, 0x2222, 0x3333, {4, 5, 6, 7, 8, 9, 10, 11}};
  void* nothing = reinterpret_cast<void*>(1);
  EXPECT_EQ(module.getClassObject(kOtherClass, IID_IClassFactory, &nothing), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(nothing, nullptr);
  EXPECT_EQ(module.getClassObject(CLSID_KWPNComPortMain, IID_IDispatch, &nothing), E_NOINTERFACE);
  EXPECT_EQ(module.canUnloadNow(), S_OK);

  ComRef<IClassFactory> factory;
  ASSERT_EQ(module.getClassObject(CLSID_KWPNComPortMain, IID_IClassFactory, factory.out()), S_OK);
  EXPECT_EQ(module.canUnloadNow(), S_FALSE);
  ComRef<IKWPNComPortMain> first, second;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IKWPNComPortMain, first.out()), S_OK);
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, second.out()), S_OK);
  factory.Reset();
  EXPECT_EQ(module.canUnloadNow(), S_FALSE);
  first.Reset();
  EXPECT_EQ(module.canUnloadNow(), S_FALSE);
  second.Reset();
  EXPECT_EQ(module.canUnloadNow(), S_OK);

  ASSERT_EQ(module.getClassObject(CLSID_KWPNComPortMain, IID_IUnknown, factory.out()), S_OK);
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  factory.Reset();
  EXPECT_EQ(module.canUnloadNow(), S_FALSE);
  ASSERT_EQ(module.getClassObject(CLSID_KWPNComPortMain, IID_IClassFactory, factory.out()), S_OK);
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  // Unlocking or releasing more than was taken neither unlocks the module
  // early nor leaves it locked for good.
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  factory->Release();  // the host's own reference, given back early
  EXPECT_EQ(module.canUnloadNow(), S_OK);
  factory.Reset();  // ... and once more
  EXPECT_EQ(module.canUnloadNow(), S_OK);
  ASSERT_EQ(module.getClassObject(CLSID_KWPNComPortMain, IID_IClassFactory, factory.out()), S_OK);
  EXPECT_EQ(module.canUnloadNow(), S_FALSE);
  factory.Reset();
  EXPECT_EQ(module.canUnloadNow(), S_OK);
}

TEST(ControlModule, ExportsExactlyTheFiveEntryPoints) {
  auto symbols = testsupport::RunCommand("nm -D --defined-only " +
                                         testsupport::ShellQuote(PagebridgeModule::Path()) +
                                         " | awk '{print $3}' | sort");
  ASSERT_EQ(symbols.exitCode, 0);
  EXPECT_EQ(symbols.output,
            "DllCanUnloadNow\nDllGetClassObject\nDllInstall\nDllRegisterServer\nDllUnregisterServer\n");
}

}  // namespace
