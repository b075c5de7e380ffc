#pragma once
// The root object for tests: QuarnPlatform with every interface position of the type library,
// whose entries reach a small stand-in wrapper. The stand-in takes the object lock and pushes the
// call context as the wrapper layer will, records which member was called, and passes the few
// members that the root's bodies call on their own object (Reset, the option puts, the alarm
// puts, the event log's Clear) to their bodies; every other member answers E_NOTIMPL.
//
// A test may also give the root a repeated-capability child when the tree is built, and make the
// nested Reset fail, to see what a failing Initialize leaves behind.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "com/framework/quarn_platform.h"
#include "platform/config_store.h"
#include "platform/registry.h"
#include "com/typelib/interface_entries.h"
#include "platform/bstr.h"
#include "platform/com_ptr.h"
#include "tests/com/framework/framework_fixture.h"

namespace root_test {

// An event object below the root: a repeated-capability stand-in that carries
// IQuarnPlatformEvent, whose entries reach the stand-in wrapper below.
class TestEvent : public framework_test::TestChild, public IQuarnPlatformEventEntries<TestEvent> {
 public:
  QUARN_DECLARE_IUNKNOWN
  // Hides the base's lookup, so that ComObject<TestEvent> answers this class's map.
  HRESULT InternalQueryInterface(REFIID riid, void** object) {
    static constexpr InterfaceEntry<TestEvent> map[] = {
        {&IID_IUnknown, CastTo<TestEvent, CNode>},
        {&IID_IQuarnPlatformEvent, CastTo<TestEvent, IQuarnPlatformEventEntries<TestEvent>>}};
    return QueryInterfaceFromMap(this, std::span<const InterfaceEntry<TestEvent>>(map), riid,
                                 object);
  }
  std::string_view GetClassName() override { return "QuarnPlatformEvent"; }
  std::vector<LONG> driveModes;
};

template <class Object>
class TestRootPositions : public QuarnPlatformInterfaces<Object> {
 protected:
  TestRootPositions() = default;
  ~TestRootPositions() = default;
};

class TestRoot : public QuarnPlatformObject<TestRootPositions> {
 public:
  // What reached the stand-in wrapper, in order, with the alarm puts' values.
  std::vector<std::string> calls;
  // The nested Reset answers this instead of running its body when set.
  HRESULT resetFailure = S_OK;
  // BuildRepCapTree attaches one child below the root, and this many event objects.
  bool buildChild = false;
  int events = 0;

  // The instrument model text as Initialize left it, also while not initialised.
  std::string ModelText() const { return instrumentModel_; }

  HRESULT BuildRepCapTree(CNode* driver, CNode* parent) override {
    HRESULT hr = QuarnPlatform::BuildRepCapTree(driver, parent);
    if (SUCCEEDED(hr) && buildChild) {
      ComPtr<framework_test::TestChild> child = framework_test::Make<framework_test::TestChild>();
      framework_test::Attach(this, this, child.Get());
    }
    for (int i = 0; SUCCEEDED(hr) && i < events; ++i) {
      ComPtr<TestEvent> event = framework_test::Make<TestEvent>();
      framework_test::Attach(this, this, event.Get());
    }
    return hr;
  }
  // Children are named after their class and place: "QuarnPlatformEvent2".
  HRESULT GetRepCapInstanceName(std::string_view className, LONG index, BSTR* name) override {
    *name = BstrFromUtf8(std::string(className) + std::to_string(index));
    return S_OK;
  }
  HRESULT GetRepCapItem(std::string_view className, REFIID iid, BSTR name,
                        void** item) override {
    std::lock_guard lock(NodeLock());
    std::vector<CNode*>& children = RepCapCollections()[std::string(className)];
    for (size_t i = 0; i < children.size(); ++i) {
      if (Utf8FromBstr(name) == std::string(className) + std::to_string(i + 1))
        return children[i]->QueryInterface(iid, item);
    }
    return E_INVALIDARG;
  }
};

inline std::string MethodName(ComMethod method) { return std::string(Member(method).name); }

}  // namespace root_test

// Every object of this class is a TestRoot.
template <ComMethod M>
struct ComMethodWrapper<M, QuarnPlatformObject<root_test::TestRootPositions>> {
  template <class... Args>
  static HRESULT Call(QuarnPlatformObject<root_test::TestRootPositions>* object, Args... args) {
    auto* root = static_cast<root_test::TestRoot*>(object);
    std::lock_guard lock(root->ObjectLock());
    CallContextScope scope(root->CallContext(), DescriptorOf(M));
    std::string record = std::string(Interface(static_cast<InterfaceId>(
                                         Member(M).interfaceIndex)).name) +
                         "." + root_test::MethodName(M);
    if constexpr (sizeof...(Args) == 1 && (std::is_arithmetic_v<Args> && ...))
      ((record += "(" + std::to_string(args) + ")"), ...);
    root->calls.push_back(record);
    using C = ComMethod;
    if constexpr (M == C::IIviDriverUtility_Reset) {
      return FAILED(root->resetFailure) ? root->resetFailure : root->IIviDriverUtility_Reset();
    } else if constexpr (M == C::IIviDriverOperation_put_Cache) {
      return root->IIviDriverOperation_put_Cache(args...);
    } else if constexpr (M == C::IIviDriverOperation_put_InterchangeCheck) {
      return root->IIviDriverOperation_put_InterchangeCheck(args...);
    } else if constexpr (M == C::IIviDriverOperation_put_QueryInstrumentStatus) {
      return root->IIviDriverOperation_put_QueryInstrumentStatus(args...);
    } else if constexpr (M == C::IIviDriverOperation_put_RangeCheck) {
      return root->IIviDriverOperation_put_RangeCheck(args...);
    } else if constexpr (M == C::IIviDriverOperation_put_RecordCoercions) {
      return root->IIviDriverOperation_put_RecordCoercions(args...);
    } else if constexpr (M == C::IIviDriverOperation_put_Simulate) {
      return root->IIviDriverOperation_put_Simulate(args...);
    } else if constexpr (M == C::IQuarnPlatformEventLog_Clear) {
      return root->IQuarnPlatformEventLog_Clear();
    } else if constexpr (M == C::IQuarnPlatformAlarm_put_Enabled ||
                         M == C::IQuarnPlatformAlarm_put_TimeSeconds ||
                         M == C::IQuarnPlatformAlarm_put_TimeFraction ||
                         M == C::IQuarnPlatformAlarm_put_Period ||
                         M == C::IQuarnPlatformAlarm_put_RepeatCount) {
      return S_OK;
    } else {
      return E_NOTIMPL;
    }
  }
};

template <ComMethod M>
struct ComMethodWrapper<M, root_test::TestEvent> {
  template <class... Args>
  static HRESULT Call(root_test::TestEvent* event, Args... args) {
    if constexpr (M == ComMethod::IQuarnPlatformEvent_put_DriveMode) {
      (event->driveModes.push_back(static_cast<LONG>(args)), ...);
      return S_OK;
    } else {
      return E_NOTIMPL;
    }
  }
};

namespace root_test {

// A test thread in the multithreaded apartment, with no configuration store and no registry.
class ComThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv(kConfigStoreVariable);
    unsetenv(kRegistryDirVariable);
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
  }
  void TearDown() override { CoUninitialize(); }
};

// A root with one reference held by the test.
inline ComPtr<TestRoot> MakeRoot() {
  ComObject<TestRoot>* made = nullptr;
  EXPECT_EQ(ComObject<TestRoot>::Create(&made), S_OK);
  return ComPtr<TestRoot>(made);
}

// Initialize through the root's body, with texts as the caller would pass them.
inline HRESULT Initialize(QuarnPlatform* root, const std::string& resource,
                          const std::string& options, bool idQuery = false, bool reset = false) {
  Bstr name(resource), optionString(options);
  return root->IIviDriver_Initialize(name.Get(), idQuery ? VARIANT_TRUE : VARIANT_FALSE,
                                     reset ? VARIANT_TRUE : VARIANT_FALSE, optionString.Get());
}

// A text getter's answer.
template <class Self, class Object>
std::string Text(Self* object, HRESULT (Object::*get)(BSTR*)) {
  Bstr text;
  EXPECT_EQ((object->*get)(text.Receive()), S_OK);
  return text.Utf8();
}

inline std::string ErrorText() { return framework_test::TakePostedError().description; }

}  // namespace root_test
