#pragma once
// The driver's real COM objects on the controller stand-in, for the wrapper tests: a root object
// made as clients make it, initialised on the stand-in (or simulating), its repeated-capability
// objects found through its collections, and the way to call any member's wrapper by its row
// with arguments made from the member's parameter types.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "com/wrappers/driver_classes.h"
#include "platform/bstr.h"
#include "platform/com_ptr.h"
#include "platform/config_store.h"
#include "platform/registry.h"
#include "tests/com/framework/framework_fixture.h"
#include "tools/controller-sim/chassis_behaviour.h"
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
QUARN_REPCAP_CLASS(QuarnPlatformChassis)
QUARN_REPCAP_CLASS(QuarnPlatformBus)
QUARN_REPCAP_CLASS(QuarnPlatformLine)
QUARN_REPCAP_CLASS(QuarnPlatformFan)
QUARN_REPCAP_CLASS(QuarnPlatformPowerLine)
QUARN_REPCAP_CLASS(QuarnPlatformTemperature)
QUARN_REPCAP_CLASS(QuarnPlatformSlot)
QUARN_REPCAP_CLASS(QuarnPlatformRoute)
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
      return real_;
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
  // The value an input of its type takes instead of the default.
  void Set(DOUBLE real) { real_ = real; }
  void Set(std::u16string_view text) {
    text_.Attach(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
  }

  bool null_;
  DOUBLE real_ = 0.5;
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

// As CallRow, with `value` (a real, or a text as UTF-16 units) as the input at parameter position
// `at`.
template <ComMethod M, class Object, class Value>
HRESULT CallRowWithInput(Object* object, size_t at, const Value& value) {
  using Params = typename ComMethodArgs<M>::Type;
  return [&]<size_t... I>(std::index_sequence<I...>) {
    typename ArgumentsOf<Params>::Type arguments;
    ((I == at ? std::get<I>(arguments).Set(value) : void()), ...);
    return ComMethodWrapper<M, Object>::Call(object, std::get<I>(arguments).Get()...);
  }(std::make_index_sequence<std::tuple_size_v<Params>>{});
}

// The interfaces whose wrappers these tests walk: the IVI inherent and LxiSync interfaces and
// every interface of the driver's own library. The tree makes no arm-alarm or trigger-alarm
// objects, so their two IVI interfaces have no object to walk.
inline constexpr std::string_view kWalkedInterfaces[] = {
    "IIviDriver", "IIviDriverOperation", "IIviComponentIdentity", "IIviDriverIdentity",
    "IIviDriverUtility", "IIviLxiSync", "IIviLxiSyncArm", "IIviLxiSyncArmSources",
    "IIviLxiSyncArmAlarms", "IIviLxiSyncEventLog", "IIviLxiSyncEvents", "IIviLxiSyncTime",
    "IIviLxiSyncTrigger", "IIviLxiSyncTriggerSources", "IIviLxiSyncTriggerAlarms",
    "IIviLxiSyncArmSource",
    "IIviLxiSyncTriggerSource", "IIviLxiSyncEvent", "IQuarnPlatform", "IQuarnPlatformArm",
    "IQuarnPlatformArmSources", "IQuarnPlatformArmSource", "IQuarnPlatformTrigger",
    "IQuarnPlatformTriggerSources", "IQuarnPlatformTriggerSource", "IQuarnPlatformEvents",
    "IQuarnPlatformEvent", "IQuarnPlatformEventLog", "IQuarnPlatformTime", "IQuarnPlatformAlarm",
    "IQuarnPlatformChassiss", "IQuarnPlatformChassis", "IQuarnPlatformBuss", "IQuarnPlatformBus",
    "IQuarnPlatformLines", "IQuarnPlatformLine", "IQuarnPlatformSlots", "IQuarnPlatformSlot",
    "IQuarnPlatformFans", "IQuarnPlatformFan", "IQuarnPlatformPowerLines",
    "IQuarnPlatformPowerLine", "IQuarnPlatformTemperatures", "IQuarnPlatformTemperature",
    "IQuarnPlatformRoutes", "IQuarnPlatformRoute", "IQuarnPlatformTemperature2"};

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

// The first item of a collection, found as a client finds it: its first name, then Item.
template <class Item, class Collection>
ComPtr<Item> FirstItem(Collection* items) {
  ComPtr<Item> found;
  if (!items) return found;
  Bstr name;
  EXPECT_EQ(items->get_Name(1, name.Receive()), S_OK);
  EXPECT_EQ(items->get_Item(name.Get(), found.Receive()), S_OK);
  return found;
}

// One of an object's other interfaces.
template <class Interface>
ComPtr<Interface> InterfaceOf(IUnknown* object, REFIID iid) {
  ComPtr<Interface> result;
  if (object) {
    EXPECT_EQ(object->QueryInterface(iid, result.ReceiveVoid()), S_OK);
  }
  return result;
}

// A test on its own thread's apartment, with the stand-in controller (which serves a chassis)
// running and a root object.
class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv(kConfigStoreVariable);
    unsetenv(kRegistryDirVariable);
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    RegisterDriverClasses();
    sim.LoadDefaultTree();
    controller = std::make_unique<SimControllerBehaviour>(sim);
    chassisSim = std::make_unique<SimChassisBehaviour>(sim);
    sim.Start();
    baseline = LiveComObjects();
    ASSERT_EQ(CoCreateInstance(CLSID_QuarnPlatform, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IQuarnPlatform, driver.ReceiveVoid()),
              S_OK);
  }
  // Whatever a test did, nothing it made outlives the driver.
  void TearDown() override {
    if (driver) driver->Close();
    objects = {};
    driver.Reset();
    framework_test::TakePostedError();  // the thread's error object is an object too
    EXPECT_EQ(LiveComObjects(), baseline) << "an object outlived its driver";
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

  // The repeated-capability objects of the walk, found after Initialize through the
  // interfaces: the first of each class (none where the collection is empty).
  void FindChildren() {
    Keep<ClassId::QuarnPlatformArmSource>(FirstItem<IIviLxiSyncArmSource>(
        InterfaceOf<IIviLxiSyncArmSources>(driver.Get(), IID_IIviLxiSyncArmSources).Get()));
    Keep<ClassId::QuarnPlatformTriggerSource>(FirstItem<IIviLxiSyncTriggerSource>(
        InterfaceOf<IIviLxiSyncTriggerSources>(driver.Get(), IID_IIviLxiSyncTriggerSources).Get()));
    Keep<ClassId::QuarnPlatformEvent>(FirstItem<IIviLxiSyncEvent>(
        InterfaceOf<IIviLxiSyncEvents>(driver.Get(), IID_IIviLxiSyncEvents).Get()));
    ComPtr<IQuarnPlatformChassiss> chassiss;
    EXPECT_EQ(driver->get_Chassiss(chassiss.Receive()), S_OK);
    ComPtr<IQuarnPlatformChassis> chassis = FirstItem<IQuarnPlatformChassis>(chassiss.Get());
    Keep<ClassId::QuarnPlatformChassis>(chassis);
    if (!chassis) return;
    ComPtr<IQuarnPlatformBuss> buses;
    ComPtr<IQuarnPlatformFans> fans;
    ComPtr<IQuarnPlatformPowerLines> powerLines;
    ComPtr<IQuarnPlatformTemperatures> temperatures;
    ComPtr<IQuarnPlatformRoutes> routes;
    EXPECT_EQ(chassis->get_Buss(buses.Receive()), S_OK);
    EXPECT_EQ(chassis->get_Fans(fans.Receive()), S_OK);
    EXPECT_EQ(chassis->get_PowerLines(powerLines.Receive()), S_OK);
    EXPECT_EQ(chassis->get_Temperatures(temperatures.Receive()), S_OK);
    EXPECT_EQ(chassis->get_Routes(routes.Receive()), S_OK);
    ComPtr<IQuarnPlatformBus> bus = FirstItem<IQuarnPlatformBus>(buses.Get());
    Keep<ClassId::QuarnPlatformBus>(bus);
    ComPtr<IQuarnPlatformLines> lines;
    if (bus) {
      EXPECT_EQ(bus->get_Lines(lines.Receive()), S_OK);
    }
    Keep<ClassId::QuarnPlatformLine>(FirstItem<IQuarnPlatformLine>(lines.Get()));
    Keep<ClassId::QuarnPlatformFan>(FirstItem<IQuarnPlatformFan>(fans.Get()));
    Keep<ClassId::QuarnPlatformPowerLine>(FirstItem<IQuarnPlatformPowerLine>(powerLines.Get()));
    Keep<ClassId::QuarnPlatformTemperature>(
        FirstItem<IQuarnPlatformTemperature>(temperatures.Get()));
    LONG count = 0;
    EXPECT_EQ(routes->get_Count(&count), S_OK);
    if (count > 0) {
      Keep<ClassId::QuarnPlatformRoute>(FirstItem<IQuarnPlatformRoute>(routes.Get()));
    }
  }

  // The tree never makes a slot (the chassis lists none), so a slot is put below the chassis by
  // hand, as the tree would attach one; Close releases it with the chassis's other children.
  void AttachSlot() {
    CNode* chassis = objects[static_cast<size_t>(ClassId::QuarnPlatformChassis)].Get();
    ASSERT_NE(chassis, nullptr);
    CNode* slot = CreateRepCapObject<RepCapComObject<QuarnPlatformSlot>>();
    ASSERT_NE(slot, nullptr);
    slot->AddRef();  // the chassis's
    slot->SetRepCapIdentity("2", 0);
    {
      std::lock_guard lock(chassis->NodeLock());
      chassis->RepCapCollections()[std::string(QuarnPlatformSlot::ClassName())].push_back(slot);
    }
    ASSERT_EQ(slot->BuildRepCapTree(Root(), chassis), S_OK);
    objects[static_cast<size_t>(ClassId::QuarnPlatformSlot)] = ComPtr<CNode>(slot);
  }

  template <ClassId C, class Item>
  void Keep(const ComPtr<Item>& item) {
    using Object = typename ComClassOf<C>::Type;
    objects[static_cast<size_t>(C)] =
        item ? ComPtr<CNode>(static_cast<Object*>(item.Get())) : ComPtr<CNode>();
  }

  // The object that serves member M's interface in this test (null: none was found); M is a
  // walked member.
  template <ComMethod M>
  auto* ServerOf() {
    constexpr ClassId serving = ServingClass(M);
    using Object = typename ComClassOf<serving>::Type;
    if constexpr (serving == ClassId::QuarnPlatform) return Root();
    else return static_cast<Object*>(objects[static_cast<size_t>(serving)].Get());
  }

  ControllerSim sim;
  std::unique_ptr<SimControllerBehaviour> controller;
  std::unique_ptr<SimChassisBehaviour> chassisSim;
  int64_t baseline = 0;
  ComPtr<IQuarnPlatform> driver;
  // The objects of FindChildren and AttachSlot, by class.
  std::array<ComPtr<CNode>, std::size(kClasses)> objects;
};


}  // namespace driver_test
