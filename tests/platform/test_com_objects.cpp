/*
 * Tests the C++ object framework. The cases cover ComObject creation and QueryInterface through
 * each class's interface map, and C callers reaching a secondary vtable. They also cover
 * last-release cleanup, module lock counts, aggregation, the per-object lock, and ComModule's
 * class factories and runtime registration. The ComObjects fixture records LiveComObjects before
 * each test and fails if the count differs afterwards, so every object a test makes must be gone
 * by its end. It also resets Widget's shared statics.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/com_ptr.h"
#include "tests/platform/com_test_objects.h"

extern "C" long CallObjectFromC(IUnknown* object);
extern "C" long CreateThroughFactoryFromC(REFCLSID clsid, REFIID riid);

namespace {
QUARN_DEFINE_GUID(IID_ICVtableProbe, 0x6D1C44A0, 0x1B2C, 0x4D3E, 0x8F, 0x90, 0xA1, 0xB2, 0xC3,
                  0xD4, 0xE5, 0xF6);

// The probe interface sits second in the map, so C reaches it through a secondary vtable.
class CProbe : public ComObjectRoot<CProbe>, public IWidget, public IGadget {
 public:
  // IID_ICVtableProbe maps to the IGadget base. The pointer handed to C therefore uses IGadget's
  // vtable, not the first base's, and the IUnknown calls through it must still reach the same
  // object.
  static std::span<const InterfaceEntry<CProbe>> InterfaceMap() {
    static constexpr InterfaceEntry<CProbe> map[] = {{&IID_IWidget, CastTo<CProbe, IWidget>},
                                                     {&IID_ICVtableProbe, CastTo<CProbe, IGadget>}};
    return map;
  }
  LONG Value() override { return 0; }
  LONG Twice(LONG value) override { return value; }
};

class ComObjects : public ::testing::Test {
 protected:
  void SetUp() override {
    Widget::nextConstructResult = S_OK;
    Widget::finalReleases = 0;
    live = LiveComObjects();
  }
  void TearDown() override { EXPECT_EQ(LiveComObjects(), live) << "an object was not freed"; }
  int64_t live = 0;
};

TEST_F(ComObjects, QueryInterfaceFollowsTheMapAndIUnknownIsTheFirstEntry) {
  ComObject<Widget>* widget = nullptr;
  ASSERT_EQ(ComObject<Widget>::Create(&widget), S_OK);
  ComPtr<IWidget> held(widget);
  ComPtr<IGadget> gadget;
  ASSERT_EQ(held->QueryInterface(IID_IGadget, gadget.ReceiveVoid()), S_OK);
  EXPECT_EQ(gadget->Twice(21), 42);
  ComPtr<IUnknown> fromWidget, fromGadget;
  ASSERT_EQ(held->QueryInterface(IID_IUnknown, fromWidget.ReceiveVoid()), S_OK);
  ASSERT_EQ(gadget->QueryInterface(IID_IUnknown, fromGadget.ReceiveVoid()), S_OK);
  // IUnknown asked through either interface must give one and the same pointer, the IWidget-side
  // one.
  EXPECT_EQ(fromWidget.Get(), fromGadget.Get());
  EXPECT_EQ(fromWidget.Get(), static_cast<IUnknown*>(static_cast<IWidget*>(widget)));
  // none starts non-null so the test can see QueryInterface clear the out pointer on failure. A
  // null out pointer itself gives E_POINTER.
  void* none = &none;
  EXPECT_EQ(held->QueryInterface(IID_IDispatch, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(held->QueryInterface(IID_IGadget, nullptr), E_POINTER);
}

TEST_F(ComObjects, ACCallerReachesASecondaryInterfaceThroughItsVtable) {
  ComObject<CProbe>* probe = nullptr;
  ASSERT_EQ(ComObject<CProbe>::Create(&probe), S_OK);
  // Create leaves the count at 0, so this AddRef gives 1. CallObjectFromC takes two more and
  // releases both, reporting 1, and the Release below brings the count to 0 and frees the object.
  probe->AddRef();
  EXPECT_EQ(CallObjectFromC(static_cast<IWidget*>(probe)), 1);
  probe->Release();
}

TEST_F(ComObjects, LastReleaseRunsFinalReleaseAndFreesTheModuleLock) {
  ComModule module;
  ComObject<Widget>* widget = nullptr;
  ASSERT_EQ(ComObject<Widget>::Create(&widget), S_OK);
  // The first AddRef returns 1 and the module lock is 1, so this one live object alone keeps
  // CanUnloadNow at S_FALSE.
  EXPECT_EQ(static_cast<IWidget*>(widget)->AddRef(), 1u);
  EXPECT_EQ(module.GetLockCount(), 1);
  EXPECT_EQ(module.CanUnloadNow(), S_FALSE);
  EXPECT_EQ(LiveComObjects(), live + 1);
  EXPECT_EQ(static_cast<IWidget*>(widget)->Release(), 0u);
  EXPECT_EQ(Widget::finalReleases, 1);
  EXPECT_EQ(module.GetLockCount(), 0);
  EXPECT_EQ(module.CanUnloadNow(), S_OK);
}

TEST_F(ComObjects, AFailingFinalConstructLeavesNoObject) {
  Widget::nextConstructResult = E_OUTOFMEMORY;
  // object points at itself so the test sees creation set it to null when FinalConstruct fails.
  void* object = &object;
  EXPECT_EQ(CreateComInstance<Widget>(nullptr, IID_IWidget, &object), E_OUTOFMEMORY);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(LiveComObjects(), live);
}

TEST_F(ComObjects, CreationAskingForAnUnknownInterfaceDestroysTheObject) {
  void* object = nullptr;
  // The object is built, then dropped when the requested interface is missing, so its FinalRelease
  // runs once.
  EXPECT_EQ(CreateComInstance<Widget>(nullptr, IID_IDispatch, &object), E_NOINTERFACE);
  EXPECT_EQ(Widget::finalReleases, 1);
}

// An outer object that aggregates a Widget and answers IWidget through it.
class Outer final : public IUnknown {
 public:
  // Creates the inner Widget with this as its outer object; an aggregated object must be asked for
  // IUnknown.
  Outer() { EXPECT_EQ(CreateComInstance<Widget>(this, IID_IUnknown, inner.ReceiveVoid()), S_OK); }
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (riid == IID_IUnknown) {
      *object = this;
      AddRef();
      return S_OK;
    }
    // Any other interface comes from the inner object and adds to Outer's count, as the test
    // checks.
    return inner->QueryInterface(riid, object);
  }
  ULONG AddRef() override { return ++count; }
  // Like Probe, Outer lives on the stack and Release does not delete.
  ULONG Release() override { return --count; }
  ULONG count = 1;
  ComPtr<IUnknown> inner;
};

TEST_F(ComObjects, AnAggregatedObjectDelegatesItsIdentityAndCountToTheOuterObject) {
  Outer outer;
  EXPECT_EQ(LiveComObjects(), live + 1);
  ComPtr<IWidget> widget;
  ASSERT_EQ(outer.QueryInterface(IID_IWidget, widget.ReceiveVoid()), S_OK);
  // The IWidget obtained from the inner object raised Outer's count to 2.
  EXPECT_EQ(outer.count, 2u);
  ComPtr<IUnknown> identity;
  ASSERT_EQ(widget->QueryInterface(IID_IUnknown, identity.ReceiveVoid()), S_OK);
  // IUnknown asked through the inner object's IWidget gives the outer object.
  EXPECT_EQ(identity.Get(), &outer);
  identity.Reset();
  widget.Reset();
  EXPECT_EQ(outer.count, 1u);
  // Dropping the only reference to the inner object's own IUnknown runs its FinalRelease.
  outer.inner.Reset();
  EXPECT_EQ(Widget::finalReleases, 1);

  void* object = nullptr;
  // A non-null outer asking for anything other than IUnknown is refused.
  EXPECT_EQ(CreateComInstance<Widget>(&outer, IID_IWidget, &object), CLASS_E_NOAGGREGATION);
}

TEST_F(ComObjects, TheObjectLockIsRecursiveAndExcludesOtherThreads) {
  ComObject<Widget>* widget = nullptr;
  ASSERT_EQ(ComObject<Widget>::Create(&widget), S_OK);
  ComPtr<IWidget> held(widget);
  // Two nested locks on one thread succeed, so the lock is recursive. While both are held,
  // try_lock from another thread fails.
  std::lock_guard outerLock(widget->ObjectLock());
  std::lock_guard innerLock(widget->ObjectLock());
  bool otherGotIt = true;
  std::thread([&] { otherGotIt = widget->ObjectLock().try_lock(); }).join();
  EXPECT_FALSE(otherGotIt);
}

// The second entry has no creation function, so the module must not give out a factory for it.
const ObjectMapEntry kObjectMap[] = {
    {&CLSID_Widget, "Test.Widget.1", nullptr, CreateComInstance<Widget>},
    {&IID_IGadget, "Test.NotCreatable.1", nullptr, nullptr},
};

TEST_F(ComObjects, TheModuleServesOneFactoryPerCreatableClass) {
  ComModule module(kObjectMap);
  ComPtr<IClassFactory> first, second;
  // Repeated requests for the same class return the same factory.
  ASSERT_EQ(module.GetClassObject(CLSID_Widget, IID_IClassFactory, first.ReceiveVoid()), S_OK);
  ASSERT_EQ(module.GetClassObject(CLSID_Widget, IID_IClassFactory, second.ReceiveVoid()), S_OK);
  EXPECT_EQ(first.Get(), second.Get());
  void* object = &object;
  EXPECT_EQ(module.GetClassObject(IID_IGadget, IID_IClassFactory, &object),
            CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(module.GetClassObject(CLSID_Widget, IID_IClassFactory, nullptr), E_POINTER);

  ComPtr<IWidget> widget;
  ASSERT_EQ(first->CreateInstance(nullptr, IID_IWidget, widget.ReceiveVoid()), S_OK);
  EXPECT_EQ(widget->Value(), 42);
  // A live instance keeps CanUnloadNow at S_FALSE. Once it is gone, LockServer(TRUE) does the same
  // until LockServer(FALSE).
  EXPECT_EQ(module.CanUnloadNow(), S_FALSE);
  widget.Reset();
  ASSERT_EQ(first->LockServer(TRUE), S_OK);
  EXPECT_EQ(module.CanUnloadNow(), S_FALSE);
  ASSERT_EQ(first->LockServer(FALSE), S_OK);
  EXPECT_EQ(module.CanUnloadNow(), S_OK);
}

TEST_F(ComObjects, RegisteredClassObjectsAreWhatCoCreateInstanceFinds) {
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  {
    ComModule module(kObjectMap);
    ComPtr<IWidget> widget;
    EXPECT_EQ(CoCreateInstance(CLSID_Widget, nullptr, CLSCTX_ALL, IID_IWidget,
                               widget.ReceiveVoid()),
              REGDB_E_CLASSNOTREG);
    // Before RegisterClassObjects, CoCreateInstance reports the class as unregistered. Afterwards
    // it finds the class through the module's factory, and after RevokeClassObjects it no longer
    // does.
    ASSERT_EQ(module.RegisterClassObjects(), S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_Widget, nullptr, 0x17, IID_IWidget, widget.ReceiveVoid()),
              S_OK);
    EXPECT_EQ(widget->Value(), 42);
    widget.Reset();
    // The C helper creates an object, locks and unlocks through the factory, and reports 0 from
    // the object's last Release.
    EXPECT_EQ(CreateThroughFactoryFromC(CLSID_Widget, IID_IWidget), 0);
    EXPECT_EQ(module.CanUnloadNow(), S_OK);
    module.RevokeClassObjects();
    EXPECT_EQ(CoCreateInstance(CLSID_Widget, nullptr, CLSCTX_ALL, IID_IWidget,
                               widget.ReceiveVoid()),
              REGDB_E_CLASSNOTREG);
  }
  CoUninitialize();
}
}  // namespace
