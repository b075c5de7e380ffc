// Selectors resolved into the driver's repeated-capability objects on open sessions: the order
// and identity of what is handed back, and where a walk stops.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuarnPlatform/QuarnPlatform.h"
#include "capi/resolvers.h"
#include "com/wrappers/driver_classes.h"
#include "platform/config_store.h"
#include "platform/ivi_session/ivi_session.h"
#include "platform/registry.h"
#include "tools/controller-sim/chassis_behaviour.h"
#include "tools/controller-sim/controller_behaviour.h"
#include "tools/controller-sim/controller_sim.h"

namespace {

// The status of the GetError call itself is ignored; a code of 0 and an empty text come back when
// nothing was recorded.
std::pair<ViStatus, std::string> LastError(ViSession vi) {
  ViStatus code = 0;
  char text[512] = {};
  QuarnPlatform_GetError(vi, &code, sizeof text, text);
  return {code, text};
}

// The objects the root's trigger-source collection hands out for these names.
std::vector<IQuarnPlatformTriggerSource*> TriggerSourcesNamed(ViSession vi,
                                                              std::vector<std::string> names) {
  // The collection is taken from the session's own driver, so these are the very objects the
  // resolvers are expected to return, and they are compared by address.
  ComPtr<IQuarnPlatformTriggerSources> sources;
  EXPECT_EQ(GetSessionInterface(vi, sources.Receive()), VI_SUCCESS);
  std::vector<IQuarnPlatformTriggerSource*> objects;
  for (const std::string& name : names) {
    ComPtr<IQuarnPlatformTriggerSource> item;
    Bstr wide(name);
    EXPECT_EQ(sources->get_Item(wide.Get(), item.Receive()), S_OK);
    objects.push_back(item.Get());  // the tree keeps the object alive
  }
  return objects;
}

// Strips the ComPtr wrappers so that two results compare by object identity with operator==.
template <class I>
std::vector<I*> Pointers(const std::vector<ComPtr<I>>& items) {
  std::vector<I*> pointers;
  for (const auto& item : items) pointers.push_back(item.Get());
  return pointers;
}

// A simulated session of the default model: trigger sources ALARM0, EXT, LAN0 to LAN7 and
// Software; events EXT, LAN0 to LAN7 and PXI0 to PXI7; one chassis, CHASSIS.
class Resolvers : public ::testing::Test {
 protected:
  void SetUp() override {
    // With these variables unset, no configuration store or registry directory taken from the
    // environment can change how the session opens.
    unsetenv(kConfigStoreVariable);
    unsetenv(kRegistryDirVariable);
    RegisterDriverClasses();
    // A writable array because InitWithOptions takes a non-const char pointer; "Simulate=true"
    // opens the session without any instrument.
    char resource[] = "PXI0::CHASSIS";
    ASSERT_EQ(QuarnPlatform_InitWithOptions(resource, VI_FALSE, VI_FALSE, "Simulate=true", &vi),
              VI_SUCCESS)
        << LastError(VI_NULL).second;
  }
  void TearDown() override { EXPECT_EQ(QuarnPlatform_close(vi), VI_SUCCESS); }
  ViSession vi = VI_NULL;
};

// Each member's walk, with a name no instance answers to and with a selector of nothing.
TEST_F(Resolvers, EveryMemberAsksTheRootForItsFirstCollectionAndFindsNoUnknownName) {
// For each resolver: an unknown first name fails with kUnknownPhysicalName and appends nothing; "
// : [] " names no path, which succeeds with nothing appended; and "a.b" is badly formed even when
// ranges are allowed. The arguments are the session, the selector, whether ranges are allowed, and
// the output vector.
#define QUARN_WALK(pattern, result, ...)                                                  \
  {                                                                                       \
    SCOPED_TRACE(#pattern " " #result);                                                   \
    std::vector<ComPtr<result>> items;                                                    \
    EXPECT_EQ(GetRepCapItems_##pattern##_##result(vi, "NOPE:NOPE:NOPE", false, items),    \
              capi_status::kUnknownPhysicalName);                                         \
    EXPECT_TRUE(items.empty());                                                           \
    EXPECT_EQ(GetRepCapItems_##pattern##_##result(vi, " : [] ", true, items), VI_SUCCESS); \
    EXPECT_TRUE(items.empty());                                                           \
    EXPECT_EQ(GetRepCapItems_##pattern##_##result(vi, "a.b", true, items),                \
              capi_status::kBadlyFormedSelector);                                         \
  }
  // The list macro expands QUARN_WALK once per (pattern, interface) pair, and token pasting builds
  // each resolver's name from that pair.
  QUARN_REPCAP_RESOLVERS(QUARN_WALK)
#undef QUARN_WALK
}

TEST_F(Resolvers, ARangeResolvesEveryInstanceInAscendingOrderWhereRangesAreAllowed) {
  std::vector<ComPtr<IQuarnPlatformTriggerSource>> items;
  // The range end is written in lower case; range prefixes compare ignoring case, so "LAN2-lan4"
  // gives LAN2, LAN3 and LAN4 in ascending order.
  ASSERT_EQ(GetRepCapItems_TriggerSource_IQuarnPlatformTriggerSource(vi, "LAN2-lan4", true, items),
            VI_SUCCESS)
      << LastError(vi).second;
  EXPECT_EQ(Pointers(items), TriggerSourcesNamed(vi, {"LAN2", "LAN3", "LAN4"}));

  items.clear();
  // The same range with ranges not allowed is badly formed, and the vector, cleared beforehand,
  // stays empty.
  EXPECT_EQ(GetRepCapItems_TriggerSource_IQuarnPlatformTriggerSource(vi, "LAN2-LAN4", false,
                                                                      items),
            capi_status::kBadlyFormedSelector);
  EXPECT_TRUE(items.empty());
}

TEST_F(Resolvers, TheIviAndDriverInterfacesOfOneNameAreOneObject) {
  std::vector<ComPtr<IIviLxiSyncEvent>> ivi;
  std::vector<ComPtr<IQuarnPlatformEvent>> driver;
  ASSERT_EQ(GetRepCapItems_Event_IIviLxiSyncEvent(vi, "PXI3", false, ivi), VI_SUCCESS);
  ASSERT_EQ(GetRepCapItems_Event_IQuarnPlatformEvent(vi, "PXI3", false, driver), VI_SUCCESS);
  ComPtr<IUnknown> a, b;
  // COM identity is judged by the IUnknown pointer, so querying both results for IUnknown shows
  // whether they are the same object.
  ivi[0]->QueryInterface(IID_IUnknown, a.ReceiveVoid());
  driver[0]->QueryInterface(IID_IUnknown, b.ReceiveVoid());
  EXPECT_EQ(a.Get(), b.Get());
}

TEST_F(Resolvers, NamesDifferingInCaseAreTheSameInstanceTwice) {
  std::vector<ComPtr<IQuarnPlatformEvent>> items;
  // The parser's duplicate check is case sensitive, so "ext" and "EXT" are two paths, and both
  // resolve to the one EXT object.
  ASSERT_EQ(GetRepCapItems_Event_IQuarnPlatformEvent(vi, "ext,EXT", true, items), VI_SUCCESS);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].Get(), items[1].Get());
}

TEST_F(Resolvers, AnUnknownNameInALaterPathFailsWithTheEarlierOnesAlreadyResolved) {
  std::vector<ComPtr<IQuarnPlatformEvent>> items;
  // The error is cleared first, so the text checked below can only come from this call.
  IviSession_ClearError(vi);
  EXPECT_EQ(GetRepCapItems_Event_IQuarnPlatformEvent(vi, "EXT,LAN9", true, items),
            capi_status::kUnknownPhysicalName);
  // EXT was resolved and appended before LAN9 failed, and the walk does not remove it.
  EXPECT_EQ(items.size(), 1u);
  auto [code, text] = LastError(vi);
  EXPECT_EQ(code, capi_status::kUnknownPhysicalName);
  // rfind with a start position of 0 tests whether the text begins with the prefix.
  EXPECT_EQ(text.rfind("QuarnPlatform: ", 0), 0u) << text;
}

TEST_F(Resolvers, TheEmptySelectorIsTheOnlyInstanceAndFailsWhereThereAreSeveral) {
  std::vector<ComPtr<IQuarnPlatformChassis>> chassis;
  ASSERT_EQ(GetRepCapItems_Chassis_IQuarnPlatformChassis(vi, "", false, chassis), VI_SUCCESS)
      << LastError(vi).second;
  EXPECT_EQ(chassis.size(), 1u);

  std::vector<ComPtr<IQuarnPlatformTriggerSource>> sources;
  // A null selector is the empty one; with several trigger sources there is no only instance, so
  // it fails as an unknown name.
  EXPECT_EQ(GetRepCapItems_TriggerSource_IQuarnPlatformTriggerSource(vi, nullptr, false, sources),
            capi_status::kUnknownPhysicalName);
}

TEST_F(Resolvers, LevelsBeyondThePatternAreNotReadAndMissingOnesAreInvalid) {
  std::vector<ComPtr<IQuarnPlatformChassis>> chassis;
  // The Chassis pattern has one level, so "BUS1" is never read and the selector resolves to the
  // one chassis.
  ASSERT_EQ(GetRepCapItems_Chassis_IQuarnPlatformChassis(vi, "CHASSIS:BUS1", false, chassis),
            VI_SUCCESS);
  EXPECT_EQ(chassis.size(), 1u);

  std::vector<ComPtr<IQuarnPlatformFan>> fans;
  IviSession_ClearError(vi);
  // The fan pattern needs two levels and "" gives one.
  EXPECT_EQ(GetRepCapItems_ChassisFan_IQuarnPlatformFan(vi, "", false, fans),
            capi_status::kInvalidLevels);
  EXPECT_EQ(LastError(vi).second,
            "Invalid or inconsistent number of levels specified in repeated capability "
            "selector.");
  // The chassis lookup comes first: an unknown chassis fails as such, whatever its levels.
  EXPECT_EQ(GetRepCapItems_ChassisFan_IQuarnPlatformFan(vi, "ANOTHER", false, fans),
            capi_status::kUnknownPhysicalName);
}

// The chassis hands out its slots collection, but "Slot2" is not found in it, so the two-level
// lookup fails as an unknown name.
TEST_F(Resolvers, TheChassisHandsOutItsChildCollectionsAndItsSlotsHoldNoInstance) {
  std::vector<ComPtr<IQuarnPlatformSlots>> slots;
  ASSERT_EQ(GetRepCapItems_Chassis_IQuarnPlatformSlots(vi, "CHASSIS", false, slots), VI_SUCCESS)
      << LastError(vi).second;
  ASSERT_EQ(slots.size(), 1u);
  std::vector<ComPtr<IQuarnPlatformSlot>> slot;
  EXPECT_EQ(GetRepCapItems_ChassisSlot_IQuarnPlatformSlot(vi, "CHASSIS:Slot2", false, slot),
            capi_status::kUnknownPhysicalName);
}

TEST_F(Resolvers, ASelectorOfNothingGivesNoItemAndOneInstanceCallersRefuseIt) {
  std::vector<ComPtr<IQuarnPlatformEvent>> items;
  // "  " names no path, which succeeds with no items; a caller that needs a single instance
  // refuses that through RequireOneRepCapItem, which also records the badly-formed text.
  ASSERT_EQ(GetRepCapItems_Event_IQuarnPlatformEvent(vi, "  ", true, items), VI_SUCCESS);
  EXPECT_TRUE(items.empty());
  EXPECT_EQ(RequireOneRepCapItem(vi, items), capi_status::kBadlyFormedSelector);
  EXPECT_EQ(LastError(vi).second, "The repeated capability selector is badly-formed.");
}

TEST_F(Resolvers, ASessionThatIsNotOpenAnswersTheLookupsStatus) {
  std::vector<ComPtr<IQuarnPlatformEvent>> items;
  // A handle this fixture never opened: the lookup hands back the session library's invalid-handle
  // status.
  EXPECT_EQ(GetRepCapItems_Event_IQuarnPlatformEvent(static_cast<ViSession>(0x7FFFFFF0), "EXT",
                                                     false, items),
            IVI_SESSION_ERROR_INVALID_HANDLE);
}

// A session on the controller stand-in with its chassis: the walks of two and three levels.
class ChassisResolvers : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv(kConfigStoreVariable);
    unsetenv(kRegistryDirVariable);
    RegisterDriverClasses();
    // The tree is loaded and the behaviours are attached before Start, and the resource is read
    // from BaseUrl only once the simulator is running.
    sim.LoadDefaultTree();
    controller = std::make_unique<SimControllerBehaviour>(sim);
    chassis = std::make_unique<SimChassisBehaviour>(sim);
    sim.Start();
    std::string resource = sim.BaseUrl();
    ASSERT_EQ(QuarnPlatform_InitWithOptions(resource.data(), VI_FALSE, VI_FALSE, "", &vi),
              VI_SUCCESS)
        << LastError(VI_NULL).second;
  }
  void TearDown() override {
    // The session is closed before the simulator stops, while the simulator can still answer it.
    EXPECT_EQ(QuarnPlatform_close(vi), VI_SUCCESS);
    sim.Stop();
  }

  // The name at a 1-based index of a collection.
  template <class Collection>
  static std::string NameAt(Collection* collection, LONG index) {
    Bstr name;
    EXPECT_EQ(collection->get_Name(index, name.Receive()), S_OK);
    return name.Utf8();
  }
  template <class Collection, class Item>
  static Item* ItemNamed(Collection* collection, const std::string& name) {
    ComPtr<Item> item;
    Bstr wide(name);
    EXPECT_EQ(collection->get_Item(wide.Get(), item.Receive()), S_OK);
    return item.Get();  // the tree keeps the object alive
  }

  // Members are destroyed in reverse order, so the behaviours, built from sim, go before sim
  // itself.
  ControllerSim sim;
  std::unique_ptr<SimControllerBehaviour> controller;
  std::unique_ptr<SimChassisBehaviour> chassis;
  ViSession vi = VI_NULL;
};

TEST_F(ChassisResolvers, ThreeLevelsWalkChassisBusAndLineAndAGroupNamesEachLineInOrder) {
  ComPtr<IQuarnPlatformChassiss> all;
  ASSERT_EQ(GetSessionInterface(vi, all.Receive()), VI_SUCCESS);
  // Names are read from the simulated tree rather than written out, so the test follows whatever
  // tree LoadDefaultTree builds.
  const std::string chassisName = NameAt(all.Get(), 1);

  std::vector<ComPtr<IQuarnPlatformBuss>> buses;
  ASSERT_EQ(GetRepCapItems_Chassis_IQuarnPlatformBuss(vi, chassisName.c_str(), false, buses),
            VI_SUCCESS)
      << LastError(vi).second;
  const std::string busName = NameAt(buses[0].Get(), 2);

  std::vector<ComPtr<IQuarnPlatformLines>> lines;
  const std::string bus = chassisName + ":" + busName;
  ASSERT_EQ(GetRepCapItems_ChassisBus_IQuarnPlatformLines(vi, bus.c_str(), false, lines),
            VI_SUCCESS)
      << LastError(vi).second;
  const std::string first = NameAt(lines[0].Get(), 1), third = NameAt(lines[0].Get(), 3);

  std::vector<ComPtr<IQuarnPlatformLine>> found;
  // The group lists the third line before the first; with a single chassis and a single bus this
  // gives two paths, returned in that written order.
  const std::string selector = bus + ":[" + third + "," + first + "]";
  ASSERT_EQ(GetRepCapItems_ChassisBusLine_IQuarnPlatformLine(vi, selector.c_str(), true, found),
            VI_SUCCESS)
      << LastError(vi).second;
  using Lines = IQuarnPlatformLines;
  using Line = IQuarnPlatformLine;
  EXPECT_EQ(Pointers(found), (std::vector<Line*>{ItemNamed<Lines, Line>(lines[0].Get(), third),
                                                  ItemNamed<Lines, Line>(lines[0].Get(), first)}));

  // The bus is found before the missing line level is noticed.
  IviSession_ClearError(vi);
  // A two-level selector given to the three-level walk: the bus is looked up first, then the
  // missing line level is reported as kInvalidLevels.
  EXPECT_EQ(GetRepCapItems_ChassisBusLine_IQuarnPlatformLine(vi, bus.c_str(), false, found),
            capi_status::kInvalidLevels);
  // Three levels, but NOBUS fails at the bus lookup, before any line is looked at.
  const std::string unknownBus = chassisName + ":NOBUS:" + first;
  EXPECT_EQ(GetRepCapItems_ChassisBusLine_IQuarnPlatformLine(vi, unknownBus.c_str(), false, found),
            capi_status::kUnknownPhysicalName);
}

TEST_F(ChassisResolvers, TheEmptyChassisNameIsTheOnlyChassisAndItsFansResolveByName) {
  std::vector<ComPtr<IQuarnPlatformFans>> fans;
  // With one chassis, "" names it, and its fans collection is handed back.
  ASSERT_EQ(GetRepCapItems_Chassis_IQuarnPlatformFans(vi, "", false, fans), VI_SUCCESS)
      << LastError(vi).second;
  const std::string fan = NameAt(fans[0].Get(), 2);
  ComPtr<IQuarnPlatformChassiss> all;
  ASSERT_EQ(GetSessionInterface(vi, all.Receive()), VI_SUCCESS);
  // The fan is selected by chassis name and fan name, and the result must be the same object the
  // fans collection gives for that name.
  const std::string selector = NameAt(all.Get(), 1) + ":" + fan;
  std::vector<ComPtr<IQuarnPlatformFan>> found;
  ASSERT_EQ(GetRepCapItems_ChassisFan_IQuarnPlatformFan(vi, selector.c_str(), false, found),
            VI_SUCCESS)
      << LastError(vi).second;
  EXPECT_EQ(Pointers(found),
            (std::vector<IQuarnPlatformFan*>{
                ItemNamed<IQuarnPlatformFans, IQuarnPlatformFan>(fans[0].Get(), fan)}));
}

}  // namespace
