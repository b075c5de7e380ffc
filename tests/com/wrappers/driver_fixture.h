#pragma once
// The driver's real COM objects on the controller stand-in, for the wrapper tests: a root object
// made as clients make it, initialised on the stand-in (or simulating), its repeated-capability
// objects found through its collections, and the way to call any member's wrapper by its row
// with arguments made from the member's parameter types.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "com/wrappers/driver_classes.h"
#include "platform/bstr.h"
#include "platform/com_ptr.h"
#include "platform/config_store.h"
#include "platform/registry.h"
#include "tests/com/framework/framework_fixture.h"
#include "tools/controller-sim/controller_behaviour.h"
#include "tools/controller-sim/controller_sim.h"

namespace driver_test {

// The class whose objects serve member M's interface.
constexpr ClassId ServingClass(ComMethod method) {
  const uint16_t interface = Member(method).interfaceIndex;
  for (size_t c = 0; c < std::size(kClasses); ++c)
    for (uint16_t carried : kClasses[c].interfaces)
      if (carried == interface) return static_cast<ClassId>(c);
  return ClassId::QuarnPlatform;
}

template <ClassId C>
struct ComClassOf;
template <>
struct ComClassOf<ClassId::QuarnPlatform> {
  using Type = QuarnPlatformComObject;
};
#define QUARN_REPCAP_CLASS(name)          \
  template <>                             \
  struct ComClassOf<ClassId::name> {      \
    using Type = RepCapComObject<name>;   \
  };
QUARN_REPCAP_CLASS(QuarnPlatformArmSource)
QUARN_REPCAP_CLASS(QuarnPlatformTriggerSource)
QUARN_REPCAP_CLASS(QuarnPlatformEvent)
#undef QUARN_REPCAP_CLASS

// One argument of a walked call: an input made from its type, or an output with storage of its
// own (freed or released afterwards), or a null output.
template <class T>
struct Argument {
  explicit Argument(bool null = false) : null_(null) {}
  T Get() {
    if constexpr (std::is_same_v<T, VARIANT_BOOL>) {
      return VARIANT_TRUE;
    } else if constexpr (std::is_same_v<T, LONG> || std::is_enum_v<T>) {
      return static_cast<T>(1);
    } else if constexpr (std::is_same_v<T, DOUBLE>) {
      return 0.5;
    } else if constexpr (std::is_same_v<T, BSTR>) {
      return text_.Get();
    } else {
      return null_ ? nullptr : &out_;
    }
  }
  ~Argument() {
    if constexpr (std::is_pointer_v<T> && !std::is_same_v<T, BSTR>) {
      using Out = std::remove_pointer_t<T>;
      if constexpr (std::is_same_v<Out, BSTR>) {
        SysFreeString(out_);
      } else if constexpr (std::is_pointer_v<Out>) {
        if (out_) out_->Release();
      }
    }
  }
  Argument(const Argument&) = delete;
  Argument& operator=(const Argument&) = delete;

  bool null_;
  Bstr text_{"LAN0"};
  std::conditional_t<std::is_pointer_v<T> && !std::is_same_v<T, BSTR>, std::remove_pointer_t<T>,
                     char>
      out_{};
};

template <class Tuple>
struct ArgumentsOf;
template <class... P>
struct ArgumentsOf<std::tuple<P...>> {
  using Type = std::tuple<Argument<P>...>;
};

// Member M's wrapper on `object`, with arguments made from its parameter types; the output at
// parameter position `nullAt` (if any) is a null pointer.
template <ComMethod M, class Object>
HRESULT CallRow(Object* object, int nullAt = -1) {
  using Params = typename ComMethodArgs<M>::Type;
  return [&]<size_t... I>(std::index_sequence<I...>) {
    typename ArgumentsOf<Params>::Type arguments;
    ((std::get<I>(arguments).null_ = static_cast<int>(I) == nullAt), ...);
    return ComMethodWrapper<M, Object>::Call(object, std::get<I>(arguments).Get()...);
  }(std::make_index_sequence<std::tuple_size_v<Params>>{});
}

// The interfaces whose wrappers these tests walk: the IVI inherent and LxiSync interfaces and
// the driver's root, arm, trigger, event, event-log, time and alarm interfaces. The tree makes no
// arm-alarm or trigger-alarm objects, so their two IVI interfaces have no object to walk.
inline constexpr std::string_view kWalkedInterfaces[] = {
    "IIviDriver", "IIviDriverOperation", "IIviComponentIdentity", "IIviDriverIdentity",
    "IIviDriverUtility", "IIviLxiSync", "IIviLxiSyncArm", "IIviLxiSyncArmSources",
    "IIviLxiSyncArmAlarms", "IIviLxiSyncEventLog", "IIviLxiSyncEvents", "IIviLxiSyncTime",
    "IIviLxiSyncTrigger", "IIviLxiSyncTriggerSources", "IIviLxiSyncTriggerAlarms",
    "IIviLxiSyncArmSource",
    "IIviLxiSyncTriggerSource", "IIviLxiSyncEvent", "IQuarnPlatform", "IQuarnPlatformArm",
    "IQuarnPlatformArmSources", "IQuarnPlatformArmSource", "IQuarnPlatformTrigger",
    "IQuarnPlatformTriggerSources", "IQuarnPlatformTriggerSource", "IQuarnPlatformEvents",
    "IQuarnPlatformEvent", "IQuarnPlatformEventLog", "IQuarnPlatformTime", "IQuarnPlatformAlarm"};

constexpr bool IsWalked(ComMethod method) {
  for (std::string_view walked : kWalkedInterfaces)
    if (walked == kInterfaces[Member(method).interfaceIndex].name) return true;
  return false;
}

// How many walked members a condition holds for.
template <class Condition>
constexpr size_t CountWalked(Condition condition) {
  size_t count = 0;
  for (size_t m = 0; m < std::size(kMembers); ++m)
    if (IsWalked(static_cast<ComMethod>(m)) && condition(static_cast<ComMethod>(m))) ++count;
  return count;
}

template <size_t First, class Visit, size_t... I>
void VisitWalkedBlock(Visit& visit, std::index_sequence<I...>) {
  auto one = [&]<ComMethod M>() {
    if constexpr (IsWalked(M)) visit.template operator()<M>();
  };
  (one.template operator()<static_cast<ComMethod>(First + I)>(), ...);
}

// Runs visit.template operator()<M>() for every member of the walked interfaces, in blocks that
// keep each fold within the compilers' nesting limits.
template <class Visit>
void ForEachWalkedMember(Visit&& visit) {
  constexpr size_t kBlock = 64;
  constexpr size_t kCount = std::size(kMembers);
  [&]<size_t... B>(std::index_sequence<B...>) {
    (VisitWalkedBlock<B * kBlock>(
         visit, std::make_index_sequence<std::min(kBlock, kCount - B * kBlock)>{}),
     ...);
  }(std::make_index_sequence<(kCount + kBlock - 1) / kBlock>{});
}

// A test on its own thread's apartment, with the stand-in controller running and a root object.
class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv(kConfigStoreVariable);
    unsetenv(kRegistryDirVariable);
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    RegisterDriverClasses();
    sim.LoadDefaultTree();
    controller = std::make_unique<SimControllerBehaviour>(sim);
    sim.Start();
    ASSERT_EQ(CoCreateInstance(CLSID_QuarnPlatform, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IQuarnPlatform, driver.ReceiveVoid()),
              S_OK);
  }
  void TearDown() override {
    if (driver) driver->Close();
    driver.Reset();
    framework_test::TakePostedError();
    sim.Stop();
    CoUninitialize();
  }

  // The object behind the root's interface.
  QuarnPlatformComObject* Root() {
    return &static_cast<QuarnPlatformComObject&>(*driver.Get());
  }
  HRESULT Initialize(const std::string& options = "", const std::string& resource = "") {
    Bstr name(resource.empty() ? sim.BaseUrl() : resource), optionString(options);
    return driver->Initialize(name.Get(), VARIANT_FALSE, VARIANT_FALSE, optionString.Get());
  }
  HRESULT Simulate(bool on) {
    ComPtr<IIviDriverOperation> operation;
    EXPECT_EQ(driver->QueryInterface(IID_IIviDriverOperation, operation.ReceiveVoid()), S_OK);
    return operation->put_Simulate(on ? VARIANT_TRUE : VARIANT_FALSE);
  }

  // The first object of a repeated capability, through its IVI collection on the root.
  template <class Collection, class Item, class Object>
  ComPtr<Object> FirstOf(REFIID collection, REFIID item) {
    ComPtr<Collection> items;
    EXPECT_EQ(driver->QueryInterface(collection, items.ReceiveVoid()), S_OK);
    Bstr name;
    EXPECT_EQ(items->get_Name(1, name.Receive()), S_OK);
    ComPtr<Item> found;
    EXPECT_EQ(items->get_Item(name.Get(), found.Receive()), S_OK);
    if (!found) return {};
    ComPtr<IUnknown> unknown;
    EXPECT_EQ(found->QueryInterface(item, unknown.ReceiveVoid()), S_OK);
    return ComPtr<Object>(&static_cast<Object&>(*found.Get()));
  }

  // The repeated-capability objects of the walk, found after Initialize.
  void FindChildren() {
    armSource = FirstOf<IIviLxiSyncArmSources, IIviLxiSyncArmSource,
                        RepCapComObject<QuarnPlatformArmSource>>(IID_IIviLxiSyncArmSources,
                                                                 IID_IIviLxiSyncArmSource);
    triggerSource = FirstOf<IIviLxiSyncTriggerSources, IIviLxiSyncTriggerSource,
                            RepCapComObject<QuarnPlatformTriggerSource>>(
        IID_IIviLxiSyncTriggerSources, IID_IIviLxiSyncTriggerSource);
    event = FirstOf<IIviLxiSyncEvents, IIviLxiSyncEvent, RepCapComObject<QuarnPlatformEvent>>(
        IID_IIviLxiSyncEvents, IID_IIviLxiSyncEvent);
  }

  // The object that serves member M's interface in this test (null: none was found); M is a
  // walked member.
  template <ComMethod M>
  auto* ServerOf() {
    constexpr ClassId serving = ServingClass(M);
    if constexpr (serving == ClassId::QuarnPlatform) return Root();
    else if constexpr (serving == ClassId::QuarnPlatformArmSource) return armSource.Get();
    else if constexpr (serving == ClassId::QuarnPlatformTriggerSource) return triggerSource.Get();
    else return event.Get();
  }

  ControllerSim sim;
  std::unique_ptr<SimControllerBehaviour> controller;
  ComPtr<IQuarnPlatform> driver;
  ComPtr<RepCapComObject<QuarnPlatformArmSource>> armSource;
  ComPtr<RepCapComObject<QuarnPlatformTriggerSource>> triggerSource;
  ComPtr<RepCapComObject<QuarnPlatformEvent>> event;
};


}  // namespace driver_test
