#pragma once
// The repeated-capability tree for tests: the root object (its bodies called directly) and
// repeated-capability objects with every interface position of the type library, whose entries
// reach a small stand-in wrapper. The stand-in takes the object lock, records the member,
// refuses a detached object with message 12 as the wrapper layer will, answers a property
// without its body while simulating, can be told to fail one member, and passes the driver-specific members that the IVI bodies call on their own object to
// their bodies; every other member answers E_NOTIMPL.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "com/framework/quarn_platform.h"
#include "com/repcap/chassis_rep_caps.h"
#include "com/repcap/lxisync_rep_caps.h"
#include "com/repcap/rep_cap_object.h"
#include "com/repcap/rep_cap_tree.h"
#include "platform/bstr.h"
#include "platform/com.h"
#include "platform/config_store.h"
#include "tools/controller-sim/chassis_behaviour.h"
#include "tools/controller-sim/controller_behaviour.h"
#include "tools/controller-sim/controller_sim.h"
#include "platform/com_ptr.h"

namespace repcap_test {

// What reached the stand-in wrapper, and the one member it is told to fail.
struct WrapperLog {
  std::mutex mutex;
  std::vector<std::string> calls;
  ComMethod failing = ComMethod{};
  HRESULT failure = S_OK;

  void Reset() {
    std::lock_guard lock(mutex);
    calls.clear();
    failure = S_OK;
  }
  std::vector<std::string> Calls() {
    std::lock_guard lock(mutex);
    return calls;
  }
};

inline WrapperLog& Log() {
  static WrapperLog log;
  return log;
}

template <class Class>
using TestObject = RepCapObject<Class, Class::template Interfaces>;

}  // namespace repcap_test

// The driver-specific members that bodies call through their own object's interfaces.
#define QUARN_TEST_OWN_MEMBERS(X)                                                           \
  X(IQuarnPlatformArmSource_Configure) X(IQuarnPlatformArmSource_get_Detection)             \
  X(IQuarnPlatformArmSource_put_Detection) X(IQuarnPlatformArmSource_get_Enabled)           \
  X(IQuarnPlatformArmSource_put_Enabled) X(IQuarnPlatformArmSource_get_EventId)             \
  X(IQuarnPlatformArmSource_put_EventId) X(IQuarnPlatformArmSource_get_Filter)              \
  X(IQuarnPlatformArmSource_put_Filter) X(IQuarnPlatformTriggerSource_Configure)            \
  X(IQuarnPlatformTriggerSource_get_Delay) X(IQuarnPlatformTriggerSource_put_Delay)         \
  X(IQuarnPlatformTriggerSource_get_Detection) X(IQuarnPlatformTriggerSource_put_Detection) \
  X(IQuarnPlatformTriggerSource_get_EventId) X(IQuarnPlatformTriggerSource_put_EventId)     \
  X(IQuarnPlatformTriggerSource_get_Filter) X(IQuarnPlatformTriggerSource_put_Filter)       \
  X(IQuarnPlatformEvent_Configure) X(IQuarnPlatformEvent_get_DestinationPath)               \
  X(IQuarnPlatformEvent_put_DestinationPath) X(IQuarnPlatformEvent_get_DriveMode)           \
  X(IQuarnPlatformEvent_put_DriveMode) X(IQuarnPlatformEvent_get_Slope)                     \
  X(IQuarnPlatformEvent_put_Slope) X(IQuarnPlatformEvent_get_Source)                        \
  X(IQuarnPlatformEvent_put_Source)

template <ComMethod M, class Class, template <class> class Positions>
struct ComMethodWrapper<M, RepCapObject<Class, Positions>> {
  template <class... Args>
  static HRESULT Call(RepCapObject<Class, Positions>* object, Args... args) {
    std::lock_guard lock(object->ObjectLock());
    repcap_test::WrapperLog& log = repcap_test::Log();
    {
      std::string record = std::string(Interface(static_cast<InterfaceId>(
                                           Member(M).interfaceIndex)).name) +
                           "." + std::string(Member(M).name);
      if constexpr (sizeof...(Args) == 1 && ((std::is_arithmetic_v<Args> || std::is_enum_v<Args>) && ...))
        ((record += "(" + std::to_string(static_cast<double>(args)) + ")"), ...);
      std::lock_guard logLock(log.mutex);
      log.calls.push_back(record);
      if (FAILED(log.failure) && log.failing == M) return log.failure;
    }
    if (!object->IsInitialized()) return object->ReportError(MessageId::NotInitialized);
    // The simulation branch of a property's wrapper answers without the body.
    if (object->IsSimulating() && Member(M).kind != MemberKind::Method) return S_OK;
#define QUARN_TEST_DISPATCH(name) \
  if constexpr (M == ComMethod::name) return object->name(args...); else
    QUARN_TEST_OWN_MEMBERS(QUARN_TEST_DISPATCH)
#undef QUARN_TEST_DISPATCH
    return E_NOTIMPL;
  }
};

namespace repcap_test {

// The root with access to the driver's name maps.
class TestRoot : public QuarnPlatformObject<QuarnPlatformBasePositions> {
 public:
  TextMap& VirtualNames() { return virtualToPhysical_; }
  TextMap& QualifiedNames() { return physicalNames_; }
};

template <class Class>
CNode* CreateTestObject() {
  return CreateRepCapObject<TestObject<Class>>();
}

// The tree's classes made with their interfaces, and the root's child table handed in.
inline void InstallTestClasses() {
  SetRepCapClassCreator(ClassId::QuarnPlatformArmAlarm, &CreateTestObject<QuarnPlatformArmAlarm>);
  SetRepCapClassCreator(ClassId::QuarnPlatformArmSource,
                        &CreateTestObject<QuarnPlatformArmSource>);
  SetRepCapClassCreator(ClassId::QuarnPlatformTriggerAlarm,
                        &CreateTestObject<QuarnPlatformTriggerAlarm>);
  SetRepCapClassCreator(ClassId::QuarnPlatformTriggerSource,
                        &CreateTestObject<QuarnPlatformTriggerSource>);
  SetRepCapClassCreator(ClassId::QuarnPlatformEvent, &CreateTestObject<QuarnPlatformEvent>);
  SetRepCapClassCreator(ClassId::QuarnPlatformChassis, &CreateTestObject<QuarnPlatformChassis>);
  SetRepCapClassCreator(ClassId::QuarnPlatformBus, &CreateTestObject<QuarnPlatformBus>);
  SetRepCapClassCreator(ClassId::QuarnPlatformLine, &CreateTestObject<QuarnPlatformLine>);
  SetRepCapClassCreator(ClassId::QuarnPlatformFan, &CreateTestObject<QuarnPlatformFan>);
  SetRepCapClassCreator(ClassId::QuarnPlatformPowerLine,
                        &CreateTestObject<QuarnPlatformPowerLine>);
  SetRepCapClassCreator(ClassId::QuarnPlatformTemperature,
                        &CreateTestObject<QuarnPlatformTemperature>);
  SetRepCapClassCreator(ClassId::QuarnPlatformSlot, &CreateTestObject<QuarnPlatformSlot>);
  SetRepCapClassCreator(ClassId::QuarnPlatformRoute, &CreateTestObject<QuarnPlatformRoute>);
  InstallRepCapTree();
}

inline ComPtr<TestRoot> MakeRoot() {
  ComObject<TestRoot>* made = nullptr;
  EXPECT_EQ(ComObject<TestRoot>::Create(&made), S_OK);
  return ComPtr<TestRoot>(made);
}

inline HRESULT Initialize(QuarnPlatform* root, const std::string& resource,
                          const std::string& options) {
  Bstr name(resource), optionString(options);
  return root->IIviDriver_Initialize(name.Get(), VARIANT_FALSE, VARIANT_FALSE,
                                     optionString.Get());
}

inline HRESULT InitializeSimulated(QuarnPlatform* root, const std::string& model = {}) {
  std::string options = "Simulate=True";
  if (!model.empty()) options += ", DriverSetup=Model=" + model;
  return Initialize(root, "PXI0::INSTR", options);
}

// The description of the thread's error object (taken), or "" when none is posted.
inline std::string TakeErrorText() {
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.Receive()) != S_OK || !info) return {};
  Bstr description;
  info->GetDescription(description.Receive());
  return description.Utf8();
}

// The children of a class below a node, in index order.
inline std::vector<CNode*> Children(CNode* node, const std::string& className) {
  std::lock_guard lock(node->NodeLock());
  auto found = node->RepCapCollections().find(className);
  return found == node->RepCapCollections().end() ? std::vector<CNode*>{} : found->second;
}

inline std::vector<std::string> ChildNames(CNode* node, const std::string& className) {
  std::vector<std::string> names;
  for (CNode* child : Children(node, className)) names.push_back(child->GetPhysicalName());
  return names;
}

// The object of a tree node as its class.
template <class Class>
Class* As(CNode* node) {
  return static_cast<Class*>(node);
}

// The codes the tests meet.
inline constexpr HRESULT kNotInitialized = static_cast<HRESULT>(0x8004701D);
inline constexpr HRESULT kInvalidValue = static_cast<HRESULT>(0x80047010);
inline constexpr HRESULT kUnknownName = static_cast<HRESULT>(0x80047065);
inline constexpr HRESULT kUnknownPhysical = static_cast<HRESULT>(0x80047067);
inline constexpr HRESULT kPropertyNotSupported = static_cast<HRESULT>(0x80047012);

// A test with the process's COM, no configuration store or registry, the test classes installed
// and the stand-in wrapper's log and the thread's error object empty.
class RepCapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv(kConfigStoreVariable);
    unsetenv("QUARN_REGISTRY_DIR");
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    InstallTestClasses();
    Log().Reset();
    TakeErrorText();
  }
  void TearDown() override { CoUninitialize(); }
};

// A driver initialised on a controller stand-in with the default tree and its chassis; every
// object is gone again at the end.
class ControllerRepCapTest : public RepCapTest {
 protected:
  void SetUp() override {
    RepCapTest::SetUp();
    sim.LoadDefaultTree();
    controller = std::make_unique<SimControllerBehaviour>(sim);
    chassisBehaviour = std::make_unique<SimChassisBehaviour>(sim);
    sim.Start();
    baseline = LiveComObjects();
    root = MakeRoot();
    ASSERT_EQ(Initialize(root.Get(), sim.BaseUrl(), "Cache=False"), S_OK) << TakeErrorText();
  }
  void TearDown() override {
    if (root && root->IsInitialized()) {
      EXPECT_EQ(root->IIviDriver_Close(), S_OK);
    }
    root.Reset();
    TakeErrorText();  // the thread's error object is an object too
    EXPECT_EQ(LiveComObjects(), baseline);
    sim.Stop();
    RepCapTest::TearDown();
  }

  ControllerSim sim;
  std::unique_ptr<SimControllerBehaviour> controller;
  std::unique_ptr<SimChassisBehaviour> chassisBehaviour;
  int64_t baseline = 0;
  ComPtr<TestRoot> root;
};

}  // namespace repcap_test
