// The repeated-capability tree of a simulated driver: the children each model gets, their
// identity, the root's and the chassis's collections over them, route nodes added and removed at
// run time, what Close leaves behind, and objects that a client still holds after Close.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/com/repcap/rep_cap_fixture.h"

namespace {

using namespace repcap_test;

// Fixture shared by every test here: each test starts from a fresh root made by MakeRoot, and
// TearDown closes that root if it is still initialized, then drops the fixture's reference before
// the base TearDown runs.
class RepCapTree : public RepCapTest {
 protected:
  void SetUp() override {
    RepCapTest::SetUp();
    // The root is made but not initialized, so tests of an unbuilt tree can use it directly before
    // any InitializeSimulated call.
    root = MakeRoot();
  }
  // The tree holds the root until Close: a test that leaves it open is closed here.
  void TearDown() override {
    // The null check covers a test that resets root itself after closing it, and IsInitialized
    // skips a second Close after a test already closed it.
    if (root && root->IsInitialized()) {
      EXPECT_EQ(root->IIviDriver_Close(), S_OK);
    }
    // Dropping the fixture's reference here, after Close, lets the base TearDown run with no root
    // held by this fixture.
    root.Reset();
    RepCapTest::TearDown();
  }

  CNode* Chassis() {
    // Yields the first chassis child, or nullptr when the tree has not been built, for example
    // before InitializeSimulated.
    std::vector<CNode*> chassis = Children(root.Get(), "QuarnPlatformChassis");
    return chassis.empty() ? nullptr : chassis.front();
  }
  // Tests use this to call chassis collection members on the implementation directly rather than
  // through a COM interface pointer.
  QuarnPlatformChassis* ChassisObject() { return As<QuarnPlatformChassis>(Chassis()); }

  ComPtr<TestRoot> root;
};

// ---- the simulated sets of each model

struct SimulatedSet {
  // The model string passed to InitializeSimulated; each vector that follows holds the expected
  // child names in the order ChildNames returns them, because the checks compare ordered vectors.
  const char* model;
  std::vector<std::string> triggerSources;
  std::vector<std::string> events;
  std::vector<std::string> buses;
  std::vector<std::string> fans;
  std::vector<std::string> powerLines;
  std::vector<std::string> temperatures;
};

// Lets gtest print a parameter as its model string in failure messages instead of dumping the
// struct's bytes.
void PrintTo(const SimulatedSet& set, std::ostream* os) { *os << set.model; }

// Half-open range [first, end): Numbered("LAN", 0, 8) gives LAN0 to LAN7, eight names, and
// Numbered("", 0, 3) gives "0", "1", "2". When first is not below end the result is empty.
std::vector<std::string> Numbered(const std::string& prefix, int first, int end,
                                  const std::string& suffix = {}) {
  std::vector<std::string> names;
  for (int i = first; i < end; ++i) names.push_back(prefix + std::to_string(i) + suffix);
  return names;
}

// Appends the parts in the listed order, which matters because the expected sets are compared as
// ordered vectors.
std::vector<std::string> Joined(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// BOARD first, then CHn and CHn_CJC for each channel from 1 to 16, then CPU: 1 + 32 + 1 = 34
// sensor names.
std::vector<std::string> Lb5511Sensors() {
  std::vector<std::string> names{"BOARD"};
  for (int channel = 1; channel <= 16; ++channel) {
    names.push_back("CH" + std::to_string(channel));
    names.push_back("CH" + std::to_string(channel) + "_CJC");
  }
  names.push_back("CPU");
  return names;
}

// 2 + 8 + 1 = 11 trigger sources and, below, 1 + 8 + 8 = 17 events; the default-model test checks
// exactly these two counts.
const std::vector<std::string> kHqTriggerSources =
    Joined({{"ALARM0", "EXT"}, Numbered("LAN", 0, 8), {"Software"}});
const std::vector<std::string> kHqEvents =
    Joined({{"EXT"}, Numbered("LAN", 0, 8), Numbered("PXI", 0, 8)});
// Power lines shared by the HQ rows and the JRW06 row; the LB55xx rows have none.
const std::vector<std::string> kPowerLines{"3_3v", "5Vsb", "5v", "12v_neg", "12v_pos"};

// Mixes in RepCapTree so every parameter row gets its own fresh root and its own TearDown.
class SimulatedModels : public RepCapTree, public ::testing::WithParamInterface<SimulatedSet> {};

TEST_P(SimulatedModels, TheTreeHoldsTheModelsSimulatedSets) {
  const SimulatedSet& set = GetParam();
  // The driver's error text is streamed into the assertion message so a failed Initialize shows
  // its cause.
  ASSERT_EQ(InitializeSimulated(root.Get(), set.model), S_OK) << TakeErrorText();

  // A class whose simulated set is empty must still answer, with an empty list.
  EXPECT_EQ(ChildNames(root.Get(), "QuarnPlatformArmAlarm"), std::vector<std::string>{});
  EXPECT_EQ(ChildNames(root.Get(), "QuarnPlatformArmSource"), std::vector<std::string>{});
  EXPECT_EQ(ChildNames(root.Get(), "QuarnPlatformTriggerAlarm"), std::vector<std::string>{});
  EXPECT_EQ(ChildNames(root.Get(), "QuarnPlatformTriggerSource"), set.triggerSources);
  EXPECT_EQ(ChildNames(root.Get(), "QuarnPlatformEvent"), set.events);
  EXPECT_EQ(ChildNames(root.Get(), "QuarnPlatformChassis"), std::vector<std::string>{"CHASSIS"});

  CNode* chassis = Chassis();
  ASSERT_NE(chassis, nullptr);
  EXPECT_EQ(ChildNames(chassis, "QuarnPlatformBus"), set.buses);
  EXPECT_EQ(ChildNames(chassis, "QuarnPlatformFan"), set.fans);
  EXPECT_EQ(ChildNames(chassis, "QuarnPlatformPowerLine"), set.powerLines);
  EXPECT_EQ(ChildNames(chassis, "QuarnPlatformTemperature"), set.temperatures);
  EXPECT_EQ(ChildNames(chassis, "QuarnPlatformSlot"), std::vector<std::string>{});
  EXPECT_EQ(ChildNames(chassis, "QuarnPlatformRoute"), std::vector<std::string>{});
  // Each bus of the models that have buses holds the same eight lines, PXI0 to PXI7.
  for (CNode* bus : Children(chassis, "QuarnPlatformBus"))
    EXPECT_EQ(ChildNames(bus, "QuarnPlatformLine"), Numbered("PXI", 0, 8));

  // Every class of every table has its array, empty or not, so no collection fails.
  LONG count = -1;
  // count starts at -1, so a call that returned S_OK without writing its output would fail the
  // check that follows.
  EXPECT_EQ(root->IIviLxiSyncArmAlarms_get_Count(&count), S_OK);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(ChassisObject()->IQuarnPlatformSlots_get_Count(&count), S_OK);
  EXPECT_EQ(count, 0);
}

// The empty first argument leaves no prefix on the instantiation's test names.
INSTANTIATE_TEST_SUITE_P(
    , SimulatedModels,
    ::testing::Values(
        SimulatedSet{"HQ-7730", kHqTriggerSources, kHqEvents, Numbered("BUS", 1, 4),
                     Numbered("", 0, 3), kPowerLines, Numbered("", 0, 8)},
        SimulatedSet{"HQ-7730R", kHqTriggerSources, kHqEvents, Numbered("BUS", 1, 4),
                     Numbered("", 0, 3), kPowerLines, Numbered("", 0, 8)},
        SimulatedSet{"HQ-7614", {}, {}, Numbered("BUS", 1, 4), Numbered("", 0, 3), kPowerLines,
                     Numbered("", 0, 8)},
        SimulatedSet{"LB5511", {}, {}, {}, {"0"}, {}, Lb5511Sensors()},
        SimulatedSet{"LB5522", {}, {}, {}, {"0"}, {}, {"BOARD", "CPU"}},
        SimulatedSet{"JRW06", {}, {}, Numbered("BUS", 1, 4), Numbered("", 0, 3), kPowerLines,
                     Numbered("", 0, 8)}),
    [](const ::testing::TestParamInfo<SimulatedSet>& row) {
      // gtest test names allow only letters, digits and underscores, so the hyphen is dropped:
      // "HQ-7730R" becomes "HQ7730R".
      std::string name = row.param.model;
      std::erase(name, '-');
      return name;
    });

TEST_F(RepCapTree, TheDefaultModelGetsTheSetsOfFamilyHQ) {
  ASSERT_EQ(InitializeSimulated(root.Get()), S_OK) << TakeErrorText();
  // 11 and 17 are the sizes of kHqTriggerSources and kHqEvents, which ties the default model to
  // the HQ family's sets.
  EXPECT_EQ(ChildNames(root.Get(), "QuarnPlatformTriggerSource").size(), 11u);
  EXPECT_EQ(ChildNames(root.Get(), "QuarnPlatformEvent").size(), 17u);
}

TEST_F(RepCapTree, ChildrenAreNumberedInNameOrderAndNamedWithinTheTree) {
  ASSERT_EQ(InitializeSimulated(root.Get()), S_OK) << TakeErrorText();
  std::vector<CNode*> events = Children(root.Get(), "QuarnPlatformEvent");
  // GetIndex is the zero-based position of the child in the order Children returns it.
  for (size_t i = 0; i < events.size(); ++i)
    EXPECT_EQ(As<CRepCap>(events[i])->GetIndex(), static_cast<LONG>(i));

  CNode* fan = Children(Chassis(), "QuarnPlatformFan").front();
  // The qualified name is Class[name] for each level, joined with '.', starting below the root.
  EXPECT_EQ(Chassis()->GetQualifiedName(), "QuarnPlatformChassis[CHASSIS]");
  EXPECT_EQ(fan->GetQualifiedName(), "QuarnPlatformChassis[CHASSIS].QuarnPlatformFan[0]");
  // Formed once: a virtual name configured afterwards does not change it.
  root->VirtualNames()["fan0"] = "0";
  EXPECT_EQ(fan->GetQualifiedName(), "QuarnPlatformChassis[CHASSIS].QuarnPlatformFan[0]");
}

TEST_F(RepCapTree, AClassTheNodeDoesNotKnowIsAnUnknownSelector) {
  ASSERT_EQ(InitializeSimulated(root.Get()), S_OK) << TakeErrorText();
  std::vector<std::string> names;
  // Fans belong to the chassis, not the root, so asking the root for that class fails with
  // kUnknownPhysical and sets the driver's error text.
  EXPECT_EQ(root->GetPhysicalNames("QuarnPlatformFan", &names), kUnknownPhysical);
  EXPECT_EQ(TakeErrorText(), "QuarnPlatform: Unknown physical repeated capability selector.");
  // Lines belong to the buses, not to the chassis; on failure the names vector stays empty.
  EXPECT_EQ(Chassis()->GetPhysicalNames("QuarnPlatformLine", &names), kUnknownPhysical);
  EXPECT_TRUE(names.empty());
}

TEST_F(RepCapTree, AChildThatCannotBeMadeFailsInitializeAndLeavesNothingBehind) {
  // Baseline count of live COM objects, compared after the failed Initialize to show that every
  // object made before the failure was released.
  const int64_t before = LiveComObjects();
  // A creator that returns nullptr stands for a failed allocation of a fan, so Initialize reports
  // E_OUTOFMEMORY.
  SetRepCapClassCreator(ClassId::QuarnPlatformFan, []() -> CNode* { return nullptr; });
  EXPECT_EQ(InitializeSimulated(root.Get()), E_OUTOFMEMORY);
  EXPECT_FALSE(root->IsInitialized());
  // The partly built tree is taken down: no collections remain and the root stays uninitialized.
  EXPECT_TRUE(root->RepCapCollections().empty());
  EXPECT_EQ(LiveComObjects(), before);
}

TEST_F(RepCapTree, RepeatedCapabilityObjectsAreMadeByTheTreeOnly) {
  ComPtr<IUnknown> made;
  // The fan class cannot be created from outside through CoCreateInstance.
  EXPECT_TRUE(FAILED(CoCreateInstance(CLSID_QuarnPlatformFan, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IUnknown, made.ReceiveVoid())));
  // The factory hands out an object nobody holds yet; its creator takes the first reference.
  CNode* fan = CreateRepCap<QuarnPlatformFan>();
  ASSERT_NE(fan, nullptr);
  // AddRef going from zero to one, then Release going back to zero and destroying the object,
  // shows that CreateRepCap returned it with no references held.
  EXPECT_EQ(fan->AddRef(), 1u);
  EXPECT_EQ(fan->Release(), 0u);
}

// ---- the collections

TEST_F(RepCapTree, CollectionsOfAnUnbuiltTreeAnswerUnexpected) {
  // count starts at 7 to show that a failing call leaves the out value untouched.
  LONG count = 7;
  EXPECT_EQ(root->IQuarnPlatformChassiss_get_Count(&count), E_UNEXPECTED);
  EXPECT_EQ(count, 7);
  Bstr name;
  EXPECT_EQ(root->IQuarnPlatformChassiss_get_Name(1, name.Receive()), E_UNEXPECTED);
  ComPtr<IQuarnPlatformChassis> chassis;
  EXPECT_EQ(root->IQuarnPlatformChassiss_get_Item(Bstr("CHASSIS").Get(), chassis.Receive()),
            E_UNEXPECTED);
  // E_UNEXPECTED from an unbuilt tree sets no error text.
  EXPECT_EQ(TakeErrorText(), "");
  // A null out pointer yields E_POINTER rather than E_UNEXPECTED, even on the unbuilt tree.
  EXPECT_EQ(root->IQuarnPlatformChassiss_get_Count(nullptr), E_POINTER);
}

TEST_F(RepCapTree, ItemIgnoresLetterCaseAndSurroundingBlanks) {
  ASSERT_EQ(InitializeSimulated(root.Get()), S_OK) << TakeErrorText();
  ComPtr<IUnknown> expected;
  ASSERT_EQ(Chassis()->QueryInterface(IID_IUnknown, expected.ReceiveVoid()), S_OK);
  // Names are trimmed and compared without letter case; "" and "   " trim to the empty name, which
  // resolves here because the collection holds a single chassis.
  for (const char* name : {"CHASSIS", " chassis ", "\tChassis\n", "", "   "}) {
    ComPtr<IQuarnPlatformChassis> chassis;
    ASSERT_EQ(root->IQuarnPlatformChassiss_get_Item(Bstr(name).Get(), chassis.Receive()), S_OK)
        << "'" << name << "'";
    ComPtr<IUnknown> identity;
    // COM identity is compared through IUnknown, because other interface pointers of one object
    // may differ.
    chassis->QueryInterface(IID_IUnknown, identity.ReceiveVoid());
    EXPECT_EQ(identity.Get(), expected.Get()) << "'" << name << "'";
  }
  // A null name is the empty one: the only chassis.
  ComPtr<IQuarnPlatformChassis> chassis;
  EXPECT_EQ(root->IQuarnPlatformChassiss_get_Item(nullptr, chassis.Receive()), S_OK);
}

TEST_F(RepCapTree, ItemOfAnUnknownNameOrAnEmptyNameAmongSeveralIsAnUnknownSelector) {
  ASSERT_EQ(InitializeSimulated(root.Get()), S_OK) << TakeErrorText();
  // "LAN9" lies past LAN0 to LAN7, "" is ambiguous among the 11 sources, and "ALARM" is not a
  // whole name, since only ALARM0 exists.
  for (const char* name : {"LAN9", "", "ALARM"}) {
    ComPtr<IQuarnPlatformTriggerSource> source;
    EXPECT_EQ(root->IQuarnPlatformTriggerSources_get_Item(Bstr(name).Get(), source.Receive()),
              kUnknownPhysical)
        << "'" << name << "'";
    // The output pointer stays null when lookup fails.
    EXPECT_EQ(source.Get(), nullptr);
    EXPECT_EQ(TakeErrorText(), "QuarnPlatform: Unknown physical repeated capability selector.");
  }
  // No alarm object is ever made.
  ComPtr<IIviLxiSyncArmAlarm> alarm;
  // The arm alarm collection is empty in every simulated set, so even ALARM0, which is a trigger
  // source name, is unknown in it.
  EXPECT_EQ(root->IIviLxiSyncArmAlarms_get_Item(Bstr("ALARM0").Get(), alarm.Receive()),
            kUnknownPhysical);
}

TEST_F(RepCapTree, ItemMapsVirtualAndQualifiedNamesAndReturnsTheSameObjectEachTime) {
  ASSERT_EQ(InitializeSimulated(root.Get()), S_OK) << TakeErrorText();
  // The virtual name is stored as "front" but looked up as "Front", showing that virtual names
  // also ignore letter case.
  root->VirtualNames()["front"] = "LAN3";
  ComPtr<IQuarnPlatformEvent> byVirtual, byQualified, byPhysical;
  ASSERT_EQ(root->IQuarnPlatformEvents_get_Item(Bstr("Front").Get(), byVirtual.Receive()), S_OK);
  // The qualified form is the prefix, then "!!", then the physical name, and its physical part
  // also ignores case.
  ASSERT_EQ(root->IQuarnPlatformEvents_get_Item(Bstr("Event!!lan3").Get(), byQualified.Receive()),
            S_OK);
  ASSERT_EQ(root->IQuarnPlatformEvents_get_Item(Bstr("LAN3").Get(), byPhysical.Receive()), S_OK);
  // Raw pointers are compared: each lookup style hands back the same interface pointer of the one
  // event child.
  EXPECT_EQ(byVirtual.Get(), byPhysical.Get());
  EXPECT_EQ(byQualified.Get(), byPhysical.Get());
  // The IVI interface of the same child.
  ComPtr<IIviLxiSyncEvent> ivi;
  // The IVI event collection runs over the same children, so its item has the same COM identity as
  // the driver-specific one.
  ASSERT_EQ(root->IIviLxiSyncEvents_get_Item(Bstr("LAN3").Get(), ivi.Receive()), S_OK);
  ComPtr<IUnknown> a, b;
  ivi->QueryInterface(IID_IUnknown, a.ReceiveVoid());
  byPhysical->QueryInterface(IID_IUnknown, b.ReceiveVoid());
  EXPECT_EQ(a.Get(), b.Get());
}

TEST_F(RepCapTree, NameCountsFromOneAndRefusesIndexesOutsideTheChildren) {
  ASSERT_EQ(InitializeSimulated(root.Get()), S_OK) << TakeErrorText();
  Bstr name;
  // Name counts from one: 1 gives ALARM0, the first of kHqTriggerSources, and 11 gives Software,
  // the last.
  ASSERT_EQ(root->IIviLxiSyncTriggerSources_get_Name(1, name.Receive()), S_OK);
  EXPECT_EQ(name.Utf8(), "ALARM0");
  ASSERT_EQ(root->IIviLxiSyncTriggerSources_get_Name(11, name.Receive()), S_OK);
  EXPECT_EQ(name.Utf8(), "Software");
  // 0 is below the range, 12 is past the 11 children and -1 is negative; each gives kInvalidValue
  // with a null output, and the error text carries the index but an empty method name.
  for (LONG index : {0, 12, -1}) {
    Bstr none;
    EXPECT_EQ(root->IIviLxiSyncTriggerSources_get_Name(index, none.Receive()), kInvalidValue);
    EXPECT_EQ(none.Get(), nullptr);
    EXPECT_EQ(TakeErrorText(),
              "QuarnPlatform: Invalid value '" + std::to_string(index) +
                  "' for method '', parameter 'Index'.");
  }
  // A software module that lists the qualified form names the child that way.
  root->QualifiedNames()["TriggerSource!!EXT"] = "TriggerSource";
  // Index 2 is EXT; once the qualified-names map lists "TriggerSource!!EXT", Name returns that
  // qualified form instead.
  ASSERT_EQ(root->IIviLxiSyncTriggerSources_get_Name(2, name.Receive()), S_OK);
  EXPECT_EQ(name.Utf8(), "TriggerSource!!EXT");
}

TEST_F(RepCapTree, ChassisCollectionsAnswerFromTheChassissOwnChildren) {
  ASSERT_EQ(InitializeSimulated(root.Get()), S_OK) << TakeErrorText();
  QuarnPlatformChassis* chassis = ChassisObject();
  LONG count = 0;
  // Three fans and five power lines, the chassis counts of the default HQ model.
  EXPECT_EQ(chassis->IQuarnPlatformFans_get_Count(&count), S_OK);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(chassis->IQuarnPlatformPowerLines_get_Count(&count), S_OK);
  EXPECT_EQ(count, 5);
  ComPtr<IQuarnPlatformPowerLine> line;
  // " 5VSB" matches "5Vsb" after the blanks are trimmed and case is ignored.
  EXPECT_EQ(chassis->IQuarnPlatformPowerLines_get_Item(Bstr(" 5VSB").Get(), line.Receive()), S_OK);
  Bstr name;
  // The eighth of the temperatures "0" to "7", counted from one, is "7".
  EXPECT_EQ(chassis->IQuarnPlatformTemperatures_get_Name(8, name.Receive()), S_OK);
  EXPECT_EQ(name.Utf8(), "7");
  ComPtr<IQuarnPlatformSlot> slot;
  // The slot collection is empty, so even the empty name is unknown, unlike the single chassis
  // case.
  EXPECT_EQ(chassis->IQuarnPlatformSlots_get_Item(Bstr("").Get(), slot.Receive()),
            kUnknownPhysical);

  // The second bus is BUS2; "pxi7" matches its line PXI7 regardless of case.
  QuarnPlatformBus* bus = As<QuarnPlatformBus>(Children(Chassis(), "QuarnPlatformBus")[1]);
  EXPECT_EQ(bus->IQuarnPlatformLines_get_Count(&count), S_OK);
  EXPECT_EQ(count, 8);
  ComPtr<IQuarnPlatformLine> pxi;
  EXPECT_EQ(bus->IQuarnPlatformLines_get_Item(Bstr("pxi7").Get(), pxi.Receive()), S_OK);
  // Navigation: another interface of the same chassis or bus.
  ComPtr<IQuarnPlatformFans> fans;
  // The navigation getters hand back the collection interfaces of the same chassis or bus object.
  ASSERT_EQ(chassis->IQuarnPlatformChassis_get_Fans(fans.Receive()), S_OK);
  ComPtr<IQuarnPlatformLines> lines;
  ASSERT_EQ(bus->IQuarnPlatformBus_get_Lines(lines.Receive()), S_OK);
}

TEST_F(RepCapTree, ChassisAnswersErrorInformationForItsSevenInterfacesOnly) {
  ASSERT_EQ(InitializeSimulated(root.Get()), S_OK) << TakeErrorText();
  ComPtr<ISupportErrorInfo> support;
  ASSERT_EQ(Chassis()->QueryInterface(IID_ISupportErrorInfo, support.ReceiveVoid()), S_OK);
  // The chassis interface and its six collection interfaces answer S_OK; a child's interface such
  // as the fan's answers S_FALSE.
  for (const IID* iid : {&IID_IQuarnPlatformChassis, &IID_IQuarnPlatformBuss,
                         &IID_IQuarnPlatformFans, &IID_IQuarnPlatformPowerLines,
                         &IID_IQuarnPlatformTemperatures, &IID_IQuarnPlatformSlots,
                         &IID_IQuarnPlatformRoutes})
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(*iid), S_OK);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IQuarnPlatformFan), S_FALSE);
}

TEST_F(RepCapTree, WithoutTheWrapperLayerTheObjectsCarryErrorInformationOnly) {
  // Clearing the creator of each class id from 1 to 13 with nullptr, unlike a creator that returns
  // nullptr, still lets Initialize succeed; the objects it makes lack the chassis interface, so
  // Item gives E_NOINTERFACE, yet they answer ISupportErrorInfo.
  for (int id = 1; id <= 13; ++id) SetRepCapClassCreator(static_cast<ClassId>(id), nullptr);
  ASSERT_EQ(InitializeSimulated(root.Get()), S_OK) << TakeErrorText();
  ComPtr<IQuarnPlatformChassis> chassis;
  EXPECT_EQ(root->IQuarnPlatformChassiss_get_Item(Bstr("CHASSIS").Get(), chassis.Receive()),
            E_NOINTERFACE);
  ComPtr<ISupportErrorInfo> support;
  EXPECT_EQ(Chassis()->QueryInterface(IID_ISupportErrorInfo, support.ReceiveVoid()), S_OK);
}

// ---- simulated chassis members

TEST_F(RepCapTree, SimulatedChassisModelIsTheDriversInFamilyLB5500AndGNT26Otherwise) {
  // An LB5511 reports its own model as the chassis model, while an HQ-7730 reports GNT26.
  for (const auto& [model, expected] : {std::pair{"LB5511", "LB5511"}, {"HQ-7730", "GNT26"}}) {
    // Each model gets its own root, closed at the end of its iteration, because TearDown only
    // closes the fixture's root.
    ComPtr<TestRoot> driver = MakeRoot();
    ASSERT_EQ(InitializeSimulated(driver.Get(), model), S_OK) << TakeErrorText();
    Bstr text;
    auto* chassis = As<QuarnPlatformChassis>(Children(driver.Get(), "QuarnPlatformChassis")[0]);
    ASSERT_EQ(chassis->IQuarnPlatformChassis_get_Model(text.Receive()), S_OK);
    EXPECT_EQ(text.Utf8(), expected);
    driver->IIviDriver_Close();
  }
}

TEST_F(RepCapTree, SimulatedEepromIsEmptyAndTheSMBusReadBufferStaysAsItIs) {
  ASSERT_EQ(InitializeSimulated(root.Get()), S_OK) << TakeErrorText();
  QuarnPlatformChassis* chassis = ChassisObject();
  // The caller's old string is replaced (the sanitizer build sees it freed).
  BSTR eeprom = BstrFromUtf8("old dump");
  // GetEeprom replaces the caller's string with an empty non-null string, which the caller then
  // frees.
  ASSERT_EQ(chassis->IQuarnPlatformChassis_GetEeprom(Bstr("a").Get(), Bstr("b").Get(), &eeprom),
            S_OK);
  ASSERT_NE(eeprom, nullptr);
  EXPECT_EQ(Utf8FromBstr(eeprom), "");
  SysFreeString(eeprom);

  // read starts out null and stays null: the simulated SMBus operation writes nothing into the
  // buffer.
  BSTR read = nullptr;
  EXPECT_EQ(chassis->IQuarnPlatformChassis_SMBusOperation(
                nullptr, nullptr, QuarnPlatformSMBusProtocolQuickCommand, 1, 2, VARIANT_TRUE,
                nullptr, &read),
            S_OK);
  EXPECT_EQ(read, nullptr);
}

TEST_F(RepCapTree, UnsupportedChassisPropertiesReportTheirCodeAndSlotMembersAnswerWithout) {
  ASSERT_EQ(InitializeSimulated(root.Get()), S_OK) << TakeErrorText();
  QuarnPlatformChassis* chassis = ChassisObject();
  // The body of put_LinkConfiguration and of both RemoteInhibit members; the member it names is
  // the wrapper's, and no wrapper runs here.
  EXPECT_EQ(chassis->PropertyNotSupported(), kPropertyNotSupported);
  // The property name is empty because no wrapper supplies the member's name.
  EXPECT_EQ(TakeErrorText(),
            "QuarnPlatform: Does not support this class-compliant feature: property ''.");
  // A slot is made directly because the simulated chassis has none; NotImplemented returns
  // E_NOTIMPL and leaves no error text.
  ComPtr<CNode> slot(CreateTestObject<QuarnPlatformSlot>());
  EXPECT_EQ(As<QuarnPlatformSlot>(slot.Get())->NotImplemented(), E_NOTIMPL);
  EXPECT_EQ(TakeErrorText(), "");
}

TEST_F(RepCapTree, SimulatedTriggerSourceConfigureStoresThroughItsPutsAndAnEventsStoresNothing) {
  ASSERT_EQ(InitializeSimulated(root.Get()), S_OK) << TakeErrorText();
  // Index 1 of the HQ trigger sources is EXT.
  auto* source = As<QuarnPlatformTriggerSource>(Children(root.Get(), "QuarnPlatformTriggerSource")[1]);
  auto* event = As<QuarnPlatformEvent>(Children(root.Get(), "QuarnPlatformEvent")[0]);
  // The IVI Configure passes to the driver's Configure, which calls put_Delay and then
  // put_Detection, as the log shows; the event's Configure logs nothing. The detection value 1 is
  // logged as a double.
  ASSERT_EQ(source->IIviLxiSyncTriggerSource_Configure(0.5, 1), S_OK) << TakeErrorText();
  ASSERT_EQ(event->IQuarnPlatformEvent_Configure(QuarnPlatformEventDriveModeEnum(2), nullptr,
                                                 nullptr, QuarnPlatformSourceSlopeEnum(1)),
            S_OK);
  EXPECT_EQ(Log().Calls(),
            (std::vector<std::string>{"IQuarnPlatformTriggerSource.Configure",
                                      "IQuarnPlatformTriggerSource.put_Delay(0.500000)",
                                      "IQuarnPlatformTriggerSource.put_Detection(1.000000)"}));

  // A Delay that is not stored stops it before Detection.
  Log().Reset();
  // Forces put_Delay to return E_FAIL: Configure returns that failure without calling
  // put_Detection.
  Log().failing = ComMethod::IQuarnPlatformTriggerSource_put_Delay;
  Log().failure = E_FAIL;
  EXPECT_EQ(source->IQuarnPlatformTriggerSource_Configure(
                0.5, QuarnPlatformTriggerSourceDetectionEnum(1)),
            E_FAIL);
  EXPECT_EQ(Log().Calls(),
            std::vector<std::string>{"IQuarnPlatformTriggerSource.put_Delay(0.500000)"});
}

// ---- route nodes

void AddRoutes(QuarnPlatformChassis* chassis, std::initializer_list<const char*> names) {
  // A null BSTR is passed for each of the four other Add parameters.
  Bstr none;
  for (const char* name : names) {
    EXPECT_EQ(chassis->IQuarnPlatformRoutes_Add(Bstr(name).Get(), none.Get(), none.Get(),
                                                none.Get(), none.Get()),
              S_OK);
  }
}

// The indexes of the route children in Children order, used to check renumbering after Add and
// Remove.
std::vector<LONG> Indexes(CNode* chassis) {
  std::vector<LONG> indexes;
  for (CNode* route : Children(chassis, "QuarnPlatformRoute"))
    indexes.push_back(As<CRepCap>(route)->GetIndex());
  return indexes;
}

TEST_F(RepCapTree, SimulatedRoutesAreNodesOnlyAndADuplicateOrOddNameIsRefused) {
  ASSERT_EQ(InitializeSimulated(root.Get()), S_OK) << TakeErrorText();
  QuarnPlatformChassis* chassis = ChassisObject();
  // "R-2_b" is accepted here, while " odd name " below is refused.
  AddRoutes(chassis, {"R1", "R-2_b"});
  Bstr none;
  // "r1" duplicates "R1" when case is ignored, so Add refuses it with this HRESULT and the text
  // that follows.
  EXPECT_EQ(chassis->IQuarnPlatformRoutes_Add(Bstr("r1").Get(), none.Get(), none.Get(),
                                              none.Get(), none.Get()),
            static_cast<HRESULT>(0x80044002));
  EXPECT_EQ(TakeErrorText(),
            "QuarnPlatform: The repeated capability identifier r1 already exists.");
  EXPECT_EQ(chassis->IQuarnPlatformRoutes_Add(Bstr(" odd name ").Get(), none.Get(), none.Get(),
                                              none.Get(), none.Get()),
            static_cast<HRESULT>(0x80047010));
  EXPECT_EQ(TakeErrorText(),
            "QuarnPlatform: Invalid value ( odd name ) for method ImpPlatformRoutes::Add, "
            "parameter name.");
  // Both refused adds leave the two routes in add order, with indexes 0 and 1.
  EXPECT_EQ(ChildNames(Chassis(), "QuarnPlatformRoute"), (std::vector<std::string>{"R1", "R-2_b"}));
  EXPECT_EQ(Indexes(Chassis()), (std::vector<LONG>{0, 1}));
  ComPtr<IQuarnPlatformRoute> route;
  ASSERT_EQ(chassis->IQuarnPlatformRoutes_get_Item(Bstr("r1").Get(), route.Receive()), S_OK);
  CNode* first = Children(Chassis(), "QuarnPlatformRoute")[0];
  ComPtr<IUnknown> a, b;
  route->QueryInterface(IID_IUnknown, a.ReceiveVoid());
  first->QueryInterface(IID_IUnknown, b.ReceiveVoid());
  EXPECT_EQ(a.Get(), b.Get());
  // An added route is initialized and named under the chassis, just like the children built at
  // Initialize.
  EXPECT_TRUE(first->IsInitialized());
  EXPECT_EQ(first->GetQualifiedName(), "QuarnPlatformChassis[CHASSIS].QuarnPlatformRoute[R1]");
}

TEST_F(RepCapTree, RemovingTheFirstOfThreeRoutesRenumbersTheOthersAndDetachesIt) {
  ASSERT_EQ(InitializeSimulated(root.Get()), S_OK) << TakeErrorText();
  QuarnPlatformChassis* chassis = ChassisObject();
  AddRoutes(chassis, {"A", "B", "C"});
  // A reference is held so the removed route outlives its removal and can still be inspected.
  ComPtr<CNode> held(Children(Chassis(), "QuarnPlatformRoute")[0]);
  // Remove matches "a" to route "A" ignoring case.
  ASSERT_EQ(chassis->IQuarnPlatformRoutes_Remove(Bstr("a").Get()), S_OK);
  EXPECT_EQ(ChildNames(Chassis(), "QuarnPlatformRoute"), (std::vector<std::string>{"B", "C"}));
  // B and C move from indexes 1 and 2 down to 0 and 1.
  EXPECT_EQ(Indexes(Chassis()), (std::vector<LONG>{0, 1}));
  EXPECT_FALSE(held->IsInitialized());

  // Removing the same name a second time gives kUnknownName and leaves the list unchanged.
  EXPECT_EQ(chassis->IQuarnPlatformRoutes_Remove(Bstr("A").Get()), kUnknownName);
  EXPECT_EQ(TakeErrorText(), "QuarnPlatform: Unknown name in selector.");
  EXPECT_EQ(ChildNames(Chassis(), "QuarnPlatformRoute"), (std::vector<std::string>{"B", "C"}));
}

TEST_F(RepCapTree, RemoveAllTakesEveryRouteFromTheLast) {
  ASSERT_EQ(InitializeSimulated(root.Get()), S_OK) << TakeErrorText();
  QuarnPlatformChassis* chassis = ChassisObject();
  AddRoutes(chassis, {"A", "B", "C"});
  // References to every route are taken before RemoveAll so each one can be checked afterwards.
  std::vector<ComPtr<CNode>> held;
  for (CNode* route : Children(Chassis(), "QuarnPlatformRoute")) held.emplace_back(route);
  ASSERT_EQ(chassis->IQuarnPlatformRoutes_RemoveAll(), S_OK);
  LONG count = -1;
  EXPECT_EQ(chassis->IQuarnPlatformRoutes_get_Count(&count), S_OK);
  EXPECT_EQ(count, 0);
  // Each route still held is detached and answers as not initialized.
  for (const ComPtr<CNode>& route : held) EXPECT_FALSE(route->IsInitialized());
}

// ---- Close, and objects a client still holds

TEST_F(RepCapTree, CloseReleasesTheWholeTree) {
  const int64_t before = LiveComObjects();
  ASSERT_EQ(InitializeSimulated(root.Get()), S_OK) << TakeErrorText();
  // 11 trigger sources, 17 events, the chassis with 3 buses of 8 lines, 3 fans, 5 power lines
  // and 8 sensors.
  EXPECT_EQ(LiveComObjects() - before, 11 + 17 + 1 + 3 * (1 + 8) + 3 + 5 + 8);
  ASSERT_EQ(root->IIviDriver_Close(), S_OK);
  EXPECT_EQ(LiveComObjects(), before);
  // Close also clears the root's collections.
  EXPECT_TRUE(root->RepCapCollections().empty());
  // And again, for a second session of the same root.
  ASSERT_EQ(InitializeSimulated(root.Get(), "LB5511"), S_OK) << TakeErrorText();
  ASSERT_EQ(root->IIviDriver_Close(), S_OK);
  EXPECT_EQ(LiveComObjects(), before);
}

TEST_F(RepCapTree, AnObjectHeldAfterCloseIsDetachedAndAnswersNotInitialized) {
  ASSERT_EQ(InitializeSimulated(root.Get()), S_OK) << TakeErrorText();
  // Set before Close, so the test can show that the detached node no longer resolves it.
  root->VirtualNames()["front"] = "LAN3";
  ComPtr<IQuarnPlatformEvent> event;
  ASSERT_EQ(root->IQuarnPlatformEvents_get_Item(Bstr("EXT").Get(), event.Receive()), S_OK);
  ComPtr<IQuarnPlatformFan> fan;
  ASSERT_EQ(ChassisObject()->IQuarnPlatformFans_get_Item(Bstr("1").Get(), fan.Receive()), S_OK);
  // The first event is EXT, the same child that the event pointer holds, as the qualified name
  // below confirms.
  CNode* node = Children(root.Get(), "QuarnPlatformEvent")[0];
  EXPECT_TRUE(node->IsSimulating());
  EXPECT_EQ(node->VirtualToPhysicalName("front"), "LAN3");
  ASSERT_EQ(root->IIviDriver_Close(), S_OK);
  // The root may go too: nothing of the object reaches for it any more.
  root.Reset();

  // Once detached, each getter gives a neutral answer: false, an empty string or null, and
  // PollInstrumentStatus gives S_OK.
  EXPECT_FALSE(node->IsInitialized());
  EXPECT_FALSE(node->IsSimulating());
  EXPECT_FALSE(node->IsCacheEnabled());
  EXPECT_FALSE(node->IsRangeCheckEnabled());
  EXPECT_EQ(node->GetInstrumentModel(), "");
  EXPECT_EQ(node->GetOptionValue("cache"), "");
  EXPECT_EQ(node->VirtualToPhysicalName("front"), "");
  EXPECT_EQ(node->GetTraceSession(), nullptr);
  EXPECT_EQ(node->GetCoercionRecords(), nullptr);
  EXPECT_EQ(node->GetDriverNode(), nullptr);
  EXPECT_EQ(node->GetCurrentCall(), nullptr);
  EXPECT_EQ(node->PollInstrumentStatus(), S_OK);
  bool setting = true;
  // GetInitialSetting returns false and leaves the caller's value as it was, true.
  EXPECT_FALSE(node->GetInitialSetting("x", &setting));
  EXPECT_TRUE(setting);
  // The qualified name survives detachment because it was formed once, when the tree was built.
  EXPECT_EQ(node->GetQualifiedName(), "QuarnPlatformEvent[EXT]");

  // Every call through the interfaces answers not initialised, with the driver's text.
  Bstr source;
  // A call through the wrapper's interface pointer gives kNotInitialized and sets the driver's
  // error text.
  EXPECT_EQ(event->get_Source(source.Receive()), kNotInitialized);
  EXPECT_EQ(TakeErrorText(), "QuarnPlatform: A connection to the instrument has not been established.");
  // Bodies called past the wrapper refuse as well, before touching the missing links.
  auto* body = As<QuarnPlatformEvent>(node);
  EXPECT_EQ(body->IQuarnPlatformEvent_get_Source(source.Receive()), kNotInitialized);
  EXPECT_EQ(body->IIviLxiSyncEvent_Configure(0, nullptr, nullptr, 0), kNotInitialized);
  DOUBLE speed = 1.0;
  // The fan held through its own interface pointer refuses in the same way.
  EXPECT_EQ(fan->get_Speed(&speed), kNotInitialized);
  IInstrumentIo* io = nullptr;
  EXPECT_EQ(node->GetIo(&io), kNotInitialized);
}

TEST_F(RepCapTree, CloseBesideCallsOnTheTreeLeavesEachCallWhole) {
  // Twenty rounds give the race between Close and the caller thread many different interleavings.
  for (int round = 0; round < 20; ++round) {
    ASSERT_EQ(InitializeSimulated(root.Get()), S_OK) << TakeErrorText();
    ComPtr<IQuarnPlatformChassis> chassis;
    // The empty name resolves to the single chassis.
    ASSERT_EQ(root->IQuarnPlatformChassiss_get_Item(Bstr("").Get(), chassis.Receive()), S_OK);
    ComPtr<IQuarnPlatformFans> fans;
    ASSERT_EQ(chassis->QueryInterface(IID_IQuarnPlatformFans, fans.ReceiveVoid()), S_OK);
    auto* node = As<QuarnPlatformChassis>(Children(root.Get(), "QuarnPlatformChassis")[0]);
    std::atomic<bool> stop{false};
    std::atomic<int> unexpected{0};
    std::thread caller([&] {
      // The worker thread joins the multithreaded apartment before making COM calls and leaves it
      // when it finishes.
      CoInitializeEx(nullptr, COINIT_MULTITHREADED);
      while (!stop) {
        // Holding the node's lock for the whole iteration keeps Close from detaching the tree
        // between the calls, so each snapshot must be either whole or released.
        std::lock_guard lock(node->NodeLock());
        LONG count = 0;
        const HRESULT counted = node->IQuarnPlatformFans_get_Count(&count);
        ComPtr<IQuarnPlatformFan> fan;
        const HRESULT found = node->IQuarnPlatformFans_get_Item(Bstr("2").Get(), fan.Receive());
        Bstr name;
        const HRESULT named = node->GetQualifiedName().empty() ? E_FAIL : S_OK;
        // Attached: the whole tree; detached: no children at all.
        const bool whole = counted == S_OK && count == 3 && found == S_OK && named == S_OK;
        const bool released = counted == E_UNEXPECTED && found == E_UNEXPECTED;
        if (!whole && !released) ++unexpected;
        // The loop stops at the first released snapshot; stop also ends it if Close finishes
        // before a released snapshot is seen.
        if (released) break;
      }
      CoUninitialize();
    });
    // The yield gives the caller thread a chance to start before Close, though it does not
    // guarantee it.
    std::this_thread::yield();
    ASSERT_EQ(root->IIviDriver_Close(), S_OK);
    stop = true;
    caller.join();
    // Any mixed snapshot, such as a count of 3 paired with an Item that gives E_UNEXPECTED, would
    // have been counted here.
    EXPECT_EQ(unexpected, 0);
  }
}

}  // namespace
