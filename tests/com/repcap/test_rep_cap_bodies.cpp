// The repeated-capability objects of a driver initialised on a controller stand-in: the tree
// mirrors the controller's collections, and the LxiSync bodies reach the controller through the
// implementation item of their physical name on every call, with the IVI members' range checks
// in front of the driver-specific ones.

#include <gtest/gtest.h>


#include "tests/com/repcap/rep_cap_fixture.h"
#include "tools/controller-sim/controller_behaviour.h"
#include "tools/controller-sim/controller_sim.h"
#include "transport/pakt.h"

namespace {

using namespace repcap_test;

// A route or source name that the implementation does not hold comes back with the same code as an
// unknown repeated-capability name, so the tests name that case with an alias rather than a new
// code.
constexpr HRESULT kUnknownItem = kUnknownName;
// The code the tests expect when the implementation, not the IVI range check, refuses an event
// source.
constexpr HRESULT kInvalidEventSource = static_cast<HRESULT>(0x80043006);

std::string Node(const std::string& path) { return "card/slot0_1/platform_1_3/" + path; }

class RepCapBodies : public ControllerRepCapTest {
 protected:
  template <class Class>
  Class* Child(const std::string& className, size_t index) {
    // Children lists the root's nodes of the class in index order; at() throws on an index past
    // the end, so a missing child fails the test instead of reading past the vector.
    return As<Class>(Children(root.Get(), className).at(index));
  }
  QuarnPlatformArmSource* ArmSource(size_t index) {
    return Child<QuarnPlatformArmSource>("QuarnPlatformArmSource", index);
  }
  QuarnPlatformTriggerSource* TriggerSource(size_t index) {
    return Child<QuarnPlatformTriggerSource>("QuarnPlatformTriggerSource", index);
  }
  QuarnPlatformEvent* Event(size_t index) {
    return Child<QuarnPlatformEvent>("QuarnPlatformEvent", index);
  }
  pakt::Object Value(const std::string& path) { return sim.GetValue(Node(path)).value(); }

  // A node of `Class` with a physical name of its own, attached below the root as the tree
  // builder attaches one (alarm objects have no names to be built from).
  template <class Class>
  ComPtr<CNode> Attach(const std::string& physicalName) {
    // A null result records a failure and hands back an empty pointer, so the caller's later use
    // fails visibly.
    CNode* made = CreateTestObject<Class>();
    if (!made) {
      ADD_FAILURE() << "no object made";
      return {};
    }
    ComPtr<CNode> node(made);
    // The physical name set here is what the bodies look up in the implementation: "LAN9" below is
    // not held, "ALARM0" is.
    made->SetRepCapIdentity(physicalName, 0);
    // An attached node counts as a live object, so each test releases it with ReleaseRepCapTree
    // before TearDown compares the count with the baseline.
    EXPECT_EQ(node->BuildRepCapTree(root.Get(), root.Get()), S_OK);
    return node;
  }

};

TEST_F(RepCapBodies, TheTreeMirrorsTheControllersCollections) {
  // The default tree serves LAN0 and LAN1 for arm sources, trigger sources and events, and no
  // alarm names, so both alarm collections are empty.
  const std::vector<std::string> lan{"LAN0", "LAN1"};
  EXPECT_EQ(ChildNames(root.Get(), "QuarnPlatformArmSource"), lan);
  EXPECT_EQ(ChildNames(root.Get(), "QuarnPlatformTriggerSource"), lan);
  EXPECT_EQ(ChildNames(root.Get(), "QuarnPlatformEvent"), lan);
  EXPECT_EQ(ChildNames(root.Get(), "QuarnPlatformArmAlarm"), std::vector<std::string>{});
  EXPECT_EQ(ChildNames(root.Get(), "QuarnPlatformTriggerAlarm"), std::vector<std::string>{});

  // A source the controller adds is there after the next Initialize, one it drops is gone.
  sim.AddNode(Node("arm/sources/EXT/"));
  // The tree is built only by Initialize, so the controller is changed first and the driver closed
  // and initialised again; the added EXT follows the surviving LAN1.
  ASSERT_TRUE(sim.Remove(Node("arm/sources/LAN0/")));
  ASSERT_EQ(root->IIviDriver_Close(), S_OK);
  ASSERT_EQ(Initialize(root.Get(), sim.BaseUrl(), "Cache=False"), S_OK) << TakeErrorText();
  EXPECT_EQ(ChildNames(root.Get(), "QuarnPlatformArmSource"),
            (std::vector<std::string>{"LAN1", "EXT"}));
}

TEST_F(RepCapBodies, ArmSourceMembersReadAndWriteTheirControllerNode) {
  // Index 1 is LAN1, following the order checked in the first test.
  QuarnPlatformArmSource* source = ArmSource(1);
  // Any non-zero VARIANT_BOOL is true.
  ASSERT_EQ(source->IQuarnPlatformArmSource_put_Enabled(1), S_OK) << TakeErrorText();
  EXPECT_TRUE(Value("arm/sources/LAN1/enabled").AsBool());
  VARIANT_BOOL enabled = VARIANT_FALSE;
  // The IVI getter reaches the same node, so both interfaces see one state.
  ASSERT_EQ(source->IIviLxiSyncArmSource_get_Enabled(&enabled), S_OK);
  EXPECT_EQ(enabled, VARIANT_TRUE);

  // The filter text passes through unchanged, spaces and operator included.
  ASSERT_EQ(source->IQuarnPlatformArmSource_put_Filter(Bstr("LAN0 & LAN1").Get()), S_OK);
  Bstr filter;
  ASSERT_EQ(source->IIviLxiSyncArmSource_get_Filter(filter.Receive()), S_OK);
  EXPECT_EQ(filter.Utf8(), "LAN0 & LAN1");
  // The other source's node is untouched.
  EXPECT_FALSE(Value("arm/sources/LAN0/enabled").AsBool());
}

TEST_F(RepCapBodies, IviDetectionIsCheckedBeforeTheDriverSpecificMemberIsCalled) {
  QuarnPlatformArmSource* source = ArmSource(0);
  sim.ClearRequests();
  Log().Reset();
  // Detection 4 lies outside the IVI range; the message names the IVI member and parameter, and
  // the checks below show neither the driver-specific member nor the controller was reached.
  EXPECT_EQ(source->IIviLxiSyncArmSource_put_Detection(4), kInvalidValue);
  EXPECT_EQ(TakeErrorText(),
            "QuarnPlatform: Invalid value '4' for method 'put_Detection', parameter 'val'.");
  // Configure checks its Detection argument the same way; -1 is refused before anything is sent.
  EXPECT_EQ(source->IIviLxiSyncArmSource_Configure(VARIANT_TRUE, -1), kInvalidValue);
  EXPECT_EQ(TakeErrorText(),
            "QuarnPlatform: Invalid value '-1' for method 'Configure', parameter 'Detection'.");
  EXPECT_TRUE(Log().Calls().empty());
  EXPECT_EQ(sim.RequestCount(), 0u);

  ASSERT_EQ(source->IIviLxiSyncArmSource_put_Detection(3), S_OK) << TakeErrorText();
  EXPECT_EQ(Log().Calls(),
            std::vector<std::string>{"IQuarnPlatformArmSource.put_Detection(3.000000)"});
  EXPECT_EQ(Value("arm/sources/LAN0/detection").AsInt32(), 3);
}

TEST_F(RepCapBodies, AnIviGetOfAValueTheIviEnumerationLacksIsAnInvalidValue) {
  // 2 is a value the driver-specific enumeration carries but the IVI one lacks, so the IVI getter
  // refuses it and leaves the output at 0.
  sim.SetValue(Node("trigger/sources/LAN1/detection"), pakt::Object(int64_t{2}));
  LONG detection = 0;
  EXPECT_EQ(TriggerSource(1)->IIviLxiSyncTriggerSource_get_Detection(&detection), kInvalidValue);
  EXPECT_EQ(detection, 0);
  EXPECT_EQ(TakeErrorText(),
            "QuarnPlatform: Invalid value '2' for method 'get_Detection', parameter 'val'.");
  // The driver-specific member passes it on.
  QuarnPlatformTriggerSourceDetectionEnum specific{};
  EXPECT_EQ(TriggerSource(1)->IQuarnPlatformTriggerSource_get_Detection(&specific), S_OK);
  EXPECT_EQ(static_cast<int>(specific), 2);
}

TEST_F(RepCapBodies, TriggerSourceConfigureWritesDelayAndDetectionToItsOwnNode) {
  // Clearing first means only requests made by this Configure are counted.
  sim.ClearRequests();
  ASSERT_EQ(TriggerSource(1)->IIviLxiSyncTriggerSource_Configure(0.25, 0), S_OK)
      << TakeErrorText();
  EXPECT_EQ(Log().Calls(), std::vector<std::string>{"IQuarnPlatformTriggerSource.Configure"});
  std::vector<SimRequest> puts;
  for (const SimRequest& request : sim.Requests())
    if (request.method == "PUT") puts.push_back(request);
  // Configure sends one PUT to its own node's configure path carrying both delay and detection,
  // not two property writes.
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(puts[0].path, Node("trigger/sources/LAN1/configure"));
  ASSERT_TRUE(puts[0].bodyDecoded);
  EXPECT_EQ(puts[0].value.MemberAt("delay").AsReal(), 0.25);
  EXPECT_EQ(puts[0].value.MemberAt("detection").AsInt32(), 0);
}

TEST_F(RepCapBodies, EventConfigureChecksDriveModeFirstAndTheImplementationChecksTheSource) {
  QuarnPlatformEvent* event = Event(0);
  // DriveMode 3 and Slope 5 are both invalid, but DriveMode is checked first; the null strings are
  // never reached.
  EXPECT_EQ(event->IIviLxiSyncEvent_Configure(3, nullptr, nullptr, 5), kInvalidValue);
  EXPECT_EQ(TakeErrorText(),
            "QuarnPlatform: Invalid value '3' for method 'Configure', parameter 'DriveMode'.");
  // With DriveMode 2 valid, Slope 5 is the next argument refused.
  EXPECT_EQ(event->IIviLxiSyncEvent_Configure(2, nullptr, nullptr, 5), kInvalidValue);
  EXPECT_EQ(TakeErrorText(),
            "QuarnPlatform: Invalid value '5' for method 'Configure', parameter 'Slope'.");

  ASSERT_EQ(event->IIviLxiSyncEvent_Configure(2, Bstr("LAN1").Get(), Bstr("PXI_TRIG3").Get(), 0),
            S_OK)
      << TakeErrorText();
  EXPECT_EQ(Value("events/LAN0/drive_mode").AsInt32(), 2);
  EXPECT_EQ(Value("events/LAN0/source").AsString(), "LAN1");
  EXPECT_EQ(Value("events/LAN0/destination_path").AsString(), "PXI_TRIG3");
  EXPECT_EQ(Value("events/LAN0/slope").AsInt32(), 0);

  // Two comma-separated sources pass the IVI checks and are refused by the implementation with its
  // own code and message.
  EXPECT_EQ(event->IQuarnPlatformEvent_put_Source(Bstr("LAN0,LAN1").Get()), kInvalidEventSource);
  EXPECT_EQ(TakeErrorText(), "QuarnPlatform: The specified event source is not valid.");
}

TEST_F(RepCapBodies, AFailedReadLeavesTheOutputAsTheWrapperSetIt) {
  QuarnPlatformEvent* event = Event(1);
  sim.Stop();
  LONG slope = 42;
  EXPECT_TRUE(FAILED(event->IIviLxiSyncEvent_get_Slope(&slope)));
  // The failed body leaves the caller's value untouched: slope stays 42 and the BSTR stays null.
  EXPECT_EQ(slope, 42);
  BSTR source = nullptr;
  EXPECT_TRUE(FAILED(event->IQuarnPlatformEvent_get_Source(&source)));
  EXPECT_EQ(source, nullptr);
  EXPECT_EQ(TakeErrorText().rfind("QuarnPlatform: ", 0), 0u);
}

TEST_F(RepCapBodies, ANameTheImplementationDoesNotHoldIsAnUnknownItem) {
  // LAN9 is not among the implementation's sources, so the body answers an unknown item and leaves
  // the output as it was.
  ComPtr<CNode> node = Attach<QuarnPlatformArmSource>("LAN9");
  VARIANT_BOOL enabled = VARIANT_TRUE;
  EXPECT_EQ(As<QuarnPlatformArmSource>(node.Get())->IQuarnPlatformArmSource_get_Enabled(&enabled),
            kUnknownItem);
  EXPECT_EQ(enabled, VARIANT_TRUE);
  EXPECT_NE(TakeErrorText(), "");
  node->ReleaseRepCapTree();
}

TEST_F(RepCapBodies, ArmAlarmConfigureSetsTheGivenStateAndTriggerAlarmConfigureKeepsTheCurrent) {
  // Both alarm classes named ALARM0 reach the same controller alarm node.
  ComPtr<CNode> arm = Attach<QuarnPlatformArmAlarm>("ALARM0");
  ComPtr<CNode> trigger = Attach<QuarnPlatformTriggerAlarm>("ALARM0");
  auto* armAlarm = As<QuarnPlatformArmAlarm>(arm.Get());
  auto* triggerAlarm = As<QuarnPlatformTriggerAlarm>(trigger.Get());

  // The first argument 1 sets the alarm enabled, 100.0 its time and 3 its repeat count, as read
  // back below.
  ASSERT_EQ(armAlarm->IIviLxiSyncArmAlarm_Configure(1, 100.0, 0.5, 2.0, 3), S_OK)
      << TakeErrorText();
  EXPECT_TRUE(Value("alarms/ALARM0/enabled").AsBool());
  EXPECT_EQ(Value("alarms/ALARM0/time_seconds").AsReal(), 100.0);
  EXPECT_EQ(Value("alarms/ALARM0/repeat_count").AsInt32(), 3);

  // For both stored states the trigger alarm's Configure changes the time but leaves enabled as
  // the controller held it.
  for (bool enabled : {true, false}) {
    sim.SetValue(Node("alarms/ALARM0/enabled"), pakt::Object(enabled));
    ASSERT_EQ(triggerAlarm->IIviLxiSyncTriggerAlarm_Configure(7.0, 0.0, 1.0, 1), S_OK)
        << TakeErrorText();
    EXPECT_EQ(Value("alarms/ALARM0/enabled").AsBool(), enabled);
    EXPECT_EQ(Value("alarms/ALARM0/time_seconds").AsReal(), 7.0);
  }
  DOUBLE period = 0;
  ASSERT_EQ(triggerAlarm->IIviLxiSyncTriggerAlarm_get_Period(&period), S_OK);
  EXPECT_EQ(period, 1.0);
  // Both classes change the controller's one alarm.
  ASSERT_EQ(armAlarm->IIviLxiSyncArmAlarm_put_Period(4.0), S_OK);
  ASSERT_EQ(triggerAlarm->IIviLxiSyncTriggerAlarm_get_Period(&period), S_OK);
  EXPECT_EQ(period, 4.0);
  arm->ReleaseRepCapTree();
  trigger->ReleaseRepCapTree();
}

TEST_F(RepCapBodies, AfterCloseTheObjectsOfTheOldSessionAnswerNotInitialized) {
  ComPtr<IQuarnPlatformTriggerSource> held;
  // The lower-case "lan1" still finds LAN1, so item lookup ignores case.
  ASSERT_EQ(root->IQuarnPlatformTriggerSources_get_Item(Bstr("lan1").Get(), held.Receive()), S_OK);
  ASSERT_EQ(root->IIviDriver_Close(), S_OK);
  // Close and a new Initialize build a new tree; the held object belongs to the old one and is no
  // longer attached.
  ASSERT_EQ(Initialize(root.Get(), sim.BaseUrl(), "Cache=False"), S_OK) << TakeErrorText();
  DOUBLE delay = 1.0;
  EXPECT_EQ(held->get_Delay(&delay), kNotInitialized);
  EXPECT_EQ(TakeErrorText(),
            "QuarnPlatform: A connection to the instrument has not been established.");
}

}  // namespace
