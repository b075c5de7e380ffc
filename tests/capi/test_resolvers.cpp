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
#include "tools/controller-sim/controller_behaviour.h"
#include "tools/controller-sim/controller_sim.h"

namespace {

std::pair<ViStatus, std::string> LastError(ViSession vi) {
  ViStatus code = 0;
  char text[512] = {};
  QuarnPlatform_GetError(vi, &code, sizeof text, text);
  return {code, text};
}

// The objects the root's trigger-source collection hands out for these names.
std::vector<IQuarnPlatformTriggerSource*> TriggerSourcesNamed(ViSession vi,
                                                              std::vector<std::string> names) {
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
    unsetenv(kConfigStoreVariable);
    unsetenv(kRegistryDirVariable);
    RegisterDriverClasses();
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
  QUARN_REPCAP_RESOLVERS(QUARN_WALK)
#undef QUARN_WALK
}

TEST_F(Resolvers, ARangeResolvesEveryInstanceInAscendingOrderWhereRangesAreAllowed) {
  std::vector<ComPtr<IQuarnPlatformTriggerSource>> items;
  ASSERT_EQ(GetRepCapItems_TriggerSource_IQuarnPlatformTriggerSource(vi, "LAN2-lan4", true, items),
            VI_SUCCESS)
      << LastError(vi).second;
  EXPECT_EQ(Pointers(items), TriggerSourcesNamed(vi, {"LAN2", "LAN3", "LAN4"}));

  items.clear();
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
  ivi[0]->QueryInterface(IID_IUnknown, a.ReceiveVoid());
  driver[0]->QueryInterface(IID_IUnknown, b.ReceiveVoid());
  EXPECT_EQ(a.Get(), b.Get());
}

TEST_F(Resolvers, NamesDifferingInCaseAreTheSameInstanceTwice) {
  std::vector<ComPtr<IQuarnPlatformEvent>> items;
  ASSERT_EQ(GetRepCapItems_Event_IQuarnPlatformEvent(vi, "ext,EXT", true, items), VI_SUCCESS);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].Get(), items[1].Get());
}

TEST_F(Resolvers, AnUnknownNameInALaterPathFailsWithTheEarlierOnesAlreadyResolved) {
  std::vector<ComPtr<IQuarnPlatformEvent>> items;
  IviSession_ClearError(vi);
  EXPECT_EQ(GetRepCapItems_Event_IQuarnPlatformEvent(vi, "EXT,LAN9", true, items),
            capi_status::kUnknownPhysicalName);
  EXPECT_EQ(items.size(), 1u);
  auto [code, text] = LastError(vi);
  EXPECT_EQ(code, capi_status::kUnknownPhysicalName);
  EXPECT_EQ(text.rfind("QuarnPlatform: ", 0), 0u) << text;
}

TEST_F(Resolvers, TheEmptySelectorIsTheOnlyInstanceAndFailsWhereThereAreSeveral) {
  std::vector<ComPtr<IQuarnPlatformChassis>> chassis;
  ASSERT_EQ(GetRepCapItems_Chassis_IQuarnPlatformChassis(vi, "", false, chassis), VI_SUCCESS)
      << LastError(vi).second;
  EXPECT_EQ(chassis.size(), 1u);

  std::vector<ComPtr<IQuarnPlatformTriggerSource>> sources;
  EXPECT_EQ(GetRepCapItems_TriggerSource_IQuarnPlatformTriggerSource(vi, nullptr, false, sources),
            capi_status::kUnknownPhysicalName);
}

TEST_F(Resolvers, LevelsBeyondThePatternAreNotReadAndMissingOnesAreInvalid) {
  std::vector<ComPtr<IQuarnPlatformChassis>> chassis;
  ASSERT_EQ(GetRepCapItems_Chassis_IQuarnPlatformChassis(vi, "CHASSIS:BUS1", false, chassis),
            VI_SUCCESS);
  EXPECT_EQ(chassis.size(), 1u);

  std::vector<ComPtr<IQuarnPlatformFan>> fans;
  IviSession_ClearError(vi);
  EXPECT_EQ(GetRepCapItems_ChassisFan_IQuarnPlatformFan(vi, "", false, fans),
            capi_status::kInvalidLevels);
  EXPECT_EQ(LastError(vi).second,
            "Invalid or inconsistent number of levels specified in repeated capability "
            "selector.");
  // The chassis lookup comes first: an unknown chassis fails as such, whatever its levels.
  EXPECT_EQ(GetRepCapItems_ChassisFan_IQuarnPlatformFan(vi, "ANOTHER", false, fans),
            capi_status::kUnknownPhysicalName);
}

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
  ASSERT_EQ(GetRepCapItems_Event_IQuarnPlatformEvent(vi, "  ", true, items), VI_SUCCESS);
  EXPECT_TRUE(items.empty());
  EXPECT_EQ(RequireOneRepCapItem(vi, items), capi_status::kBadlyFormedSelector);
  EXPECT_EQ(LastError(vi).second, "The repeated capability selector is badly-formed.");
}

TEST_F(Resolvers, ASessionThatIsNotOpenAnswersTheLookupsStatus) {
  std::vector<ComPtr<IQuarnPlatformEvent>> items;
  EXPECT_EQ(GetRepCapItems_Event_IQuarnPlatformEvent(static_cast<ViSession>(0x7FFFFFF0), "EXT",
                                                     false, items),
            IVI_SESSION_ERROR_INVALID_HANDLE);
}

}  // namespace
