// The LxiSync trigger, its trigger-source collection and the trigger sources, end to end against
// the controller stand-in: the list loaded at every Initialize, Count/Name/Item, the software
// trigger, lines and trigger source, each trigger-source member, Configure's one object, and the
// not-supported mappings.

#include "lxisync/imp_platform_trigger.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/lxisync/platform_fixture.h"

namespace {

using lxisync_test::Failure;
using lxisync_test::List;
using lxisync_test::Node;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// HRESULT codes that the trigger tests compare against, each built by MakeHresult from its raw
// value.
constexpr HRESULT kMethodNotSupported = MakeHresult(0x80047011);
constexpr HRESULT kPropertyNotSupported = MakeHresult(0x80047012);
constexpr HRESULT kInvalidValue = MakeHresult(0x80047010);
constexpr HRESULT kUnknownName = MakeHresult(0x80047065);
constexpr HRESULT kInternal = MakeHresult(0x80044000);
constexpr HRESULT kNotConsistent = MakeHresult(0x80044050);

class TriggerTest : public lxisync_test::PlatformFixture {
 protected:
  ImpPlatformTrigger& Trigger() { return *static_cast<ImpPlatformTrigger*>(platform->trigger); }
  // The casts reach implementation members that the tests inspect: items, node and the property
  // objects.
  ImpPlatformTriggerSources& Sources() {
    return *static_cast<ImpPlatformTriggerSources*>(platform->trigger->Sources);
  }

  // Names come from the one-based Name(i) over 1..Count, in list order. ASSERT cannot be used in a
  // function that returns a value, so EXPECT records a failed Count.
  std::vector<std::string> ItemNames() {
    int32_t count = -1;
    EXPECT_EQ(Sources().Count.Get(&count), 0);
    std::vector<std::string> names;
    for (int32_t i = 1; i <= count; ++i) names.push_back(Sources().Name(i));
    return names;
  }
};

// ---------------------------------------------------------------------------------------------
// The list

TEST_F(TriggerTest, ListedSourcesBecomeItemsAndAreFoundWhateverTheLetterCase) {
  const pakt::Object listing = List({"LAN0", "LAN1/", "EXT", "detection", ""});
  sim.OnRead(Node("trigger/sources/"), [listing] { return listing; });
  Initialize();

  // Trailing slashes are dropped, and "detection" and the empty name do not become items.
  EXPECT_THAT(ItemNames(), ElementsAre("LAN0", "LAN1", "EXT"));
  // Item matches names without regard to letter case and returns the stored item itself.
  EXPECT_EQ(Sources().Item("lan0"), Sources().items[0].get());
  EXPECT_EQ(Sources().Item("Ext"), Sources().items[2].get());
  EXPECT_THAT(Addresses(Sources().items[0]->node),
              ElementsAre(Address(Node("trigger/sources/LAN0/"))));

  const auto unknown = Failure([&] { Sources().Item("ALARM0"); });
  EXPECT_EQ(unknown.code, kUnknownName);
  EXPECT_EQ(unknown.message, "Unknown name in selector.");
  // Name accepts only 1 to Count. Here 0, -1 and Count+1 (4) each fail, with the index quoted in
  // the message.
  for (int32_t index : {0, -1, 4}) {
    const auto failure = Failure([&] { Sources().Name(index); });
    EXPECT_EQ(failure.code, kInvalidValue);
    EXPECT_EQ(failure.message, "Invalid value (" + std::to_string(index) +
                                   ") for method get_Name, parameter index.");
  }
}

TEST_F(TriggerTest, ListIsLoadedAgainAtEveryInitializeAndAnUnreadableListingLeavesItEmpty) {
  Initialize();
  EXPECT_THAT(ItemNames(), ElementsAre("LAN0", "LAN1"));
  ASSERT_EQ(platform->Close(), 0);
  // Close empties the list, and the next Initialize lists the sources again, now including EXT.
  EXPECT_THAT(Sources().items, IsEmpty());

  sim.AddNode(Node("trigger/sources/EXT/"));
  Initialize();
  EXPECT_THAT(ItemNames(), ElementsAre("LAN0", "LAN1", "EXT"));
  ASSERT_EQ(platform->Close(), 0);

  // Over DDS only 404 and 405 are transfer failures; another code fails Initialize.
  sim.SetFault(Node("trigger/sources/"),
               SimFault{.method = "GET", .status = lxisync_test::kOverDds ? 404 : 503});
  // An unreadable listing leaves Initialize succeeding with no items, rather than failing it.
  Initialize();
  EXPECT_THAT(ItemNames(), IsEmpty());
}

TEST_F(TriggerTest, HostileListedNameNeverBecomesAnItemNode) {
  const pakt::Object listing = List({"../../common/reset/", "LAN0/", "A?x=1/"});
  sim.OnRead(Node("trigger/sources/"), [listing] { return listing; });
  // Names that would climb out of the directory or carry a query are dropped. Each one logs a
  // warning, so two warnings come from this listing.
  Initialize();
  EXPECT_THAT(ItemNames(), ElementsAre("LAN0"));
  int warnings = 0;
  for (const std::string& line : LogLines()) {
    warnings += line.starts_with("Warning:  ignored the name") &&
                line.find("listed under trigger/sources/") != std::string::npos;
  }
  EXPECT_EQ(warnings, 2);
}

// ---------------------------------------------------------------------------------------------
// The trigger

TEST_F(TriggerTest, SendSoftwareTriggerWritesAnUndefinedValue) {
  Initialize();
  EXPECT_EQ(Trigger().SendSoftwareTrigger(), 0);
  const auto puts = PutsTo(Node("trigger/send_software_trigger"));
  ASSERT_EQ(puts.size(), 1u);
  // The body is CommandBody(), the encoding of an undefined value that commands send.
  EXPECT_EQ(puts[0].body, lxisync_test::CommandBody());
  EXPECT_THAT(LogLines(), Contains("call ImpPlatformTrigger::SendSoftwareTrigger    "));
}

TEST_F(TriggerTest, LinesAndTriggerSourcePassAnyTextThroughBothWays) {
  Initialize();
  struct Case {
    const LibProperty<std::string>* property;
    const char* key;
  };
  // Both properties are used through pointers to const, and Set and Get are called through them.
  const Case properties[] = {{&Trigger().Lines, "lines"},
                             {&Trigger().TriggerSource, "trigger_source"}};
  for (const Case& c : properties) {
    // The trigger source is not compared with the loaded list: the controller judges it.
    for (const std::string text : {"LAN9", "", "PXI_TRIG0,PXI_TRIG1"}) {
      SCOPED_TRACE(std::string(c.key) + " = " + text);
      // Each text, including the empty one and a comma-separated list, is written as is and read
      // back unchanged.
      EXPECT_EQ(c.property->Set(text), 0);
      EXPECT_EQ(sim.GetValue(Node("trigger/") + c.key), pakt::Object(text));
      std::string read = "unchanged";
      EXPECT_EQ(c.property->Get(&read), 0);
      EXPECT_EQ(read, text);
    }
  }
  // The last value written was empty, so nothing follows "val = " in the log.
  EXPECT_THAT(LogLines(), Contains("call ImpPlatformTrigger::put_TriggerSource    val = "));
}

TEST_F(TriggerTest, RefusedMembersAreNotSupportedFeatures) {
  Initialize();
  std::string text;
  struct Case {
    const char* path;
    std::function<void()> call;
    HRESULT code;
    const char* message;
  };
  // A 404 maps to method-not-supported for the software trigger and to property-not-supported for
  // the two properties.
  const Case cases[] = {
      {"trigger/send_software_trigger", [&] { Trigger().SendSoftwareTrigger(); },
       kMethodNotSupported,
       "Does not support this class-compliant feature: method SendSoftwareTrigger."},
      {"trigger/trigger_source", [&] { Trigger().put_TriggerSource("EXT"); },
       kPropertyNotSupported, "Does not support this class-compliant feature: property TriggerSource"},
      {"trigger/lines", [&] { Trigger().get_Lines(&text); }, kPropertyNotSupported,
       "Does not support this class-compliant feature: property Lines"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    sim.ClearFaults();
    sim.SetFault(Node(c.path), SimFault{.status = 404});
    const auto failure = Failure(c.call);
    EXPECT_EQ(failure.code, c.code);
    EXPECT_EQ(failure.message, c.message);
  }
}

TEST_F(TriggerTest, EveryOperationNeedsAConnectionCountIncluded) {
  std::string text;
  int32_t count = 0;
  // Count and Name fail without a connection, just as the calls that reach the controller do.
  ExpectEachNeedsAConnection({
      [&] { Sources().get_Count(&count); },      [&] { Sources().Name(1); },
      [&] { Sources().Item("LAN0"); },           [&] { Trigger().SendSoftwareTrigger(); },
      [&] { Trigger().get_Lines(&text); },       [&] { Trigger().put_Lines(""); },
      [&] { Trigger().get_TriggerSource(&text); }, [&] { Trigger().put_TriggerSource(""); },
  });
}

// ---------------------------------------------------------------------------------------------
// Trigger sources

TEST_F(TriggerTest, TriggerSourcePropertiesReadAndWriteTheirOwnMembers) {
  Initialize();
  // Item returns the interface type. Its properties address LAN0's own node.
  LibPlatformTriggerSource& source = *Sources().Item("LAN0");
  const std::string node = Node("trigger/sources/LAN0/");

  struct Case {
    const char* key;
    std::function<LONG()> write;
    pakt::Object written;
    pakt::Object stored;
    std::function<bool()> readsStored;
  };
  double delay = 1.0;
  int32_t detection = 0;
  std::string text;
  // written is what the setter must store, type included. stored is a different value put in
  // afterwards, to show that the getter reads the controller.
  const Case cases[] = {
      // Zero goes out as a real, never as an integer.
      {"delay", [&] { return source.Delay.Set(0.0); }, 0.0, -0.5,
       [&] { return source.Delay.Get(&delay) == 0 && delay == -0.5; }},
      {"detection", [&] { return source.Detection.Set(-1); }, int64_t{-1}, int64_t{7},
       [&] { return source.Detection.Get(&detection) == 0 && detection == 7; }},
      {"event_id", [&] { return source.EventId.Set(""); }, "", "LAN4",
       [&] { return source.EventId.Get(&text) == 0 && text == "LAN4"; }},
      {"filter", [&] { return source.Filter.Set(""); }, "", "",
       [&] { return source.Filter.Get(&text) == 0 && text.empty(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(c.write(), 0);
    const auto written = sim.GetValue(node + c.key);
    ASSERT_TRUE(written.has_value());
    // The type is checked explicitly, in addition to the value.
    EXPECT_EQ(written->GetType(), c.written.GetType());
    EXPECT_EQ(*written, c.written);
    sim.SetValue(node + c.key, c.stored);
    EXPECT_TRUE(c.readsStored());
  }
  EXPECT_THAT(LogLines(), Contains("call ImpPlatformTriggerSource::put_Delay    val = 0"));
}

TEST_F(TriggerTest, ConfigureWritesOneObjectWithKeysInByteOrderToEveryAddress) {
  Initialize();
  // Built directly over a two-controller node, so every request must reach both addresses.
  ImpPlatformTriggerSource source("LAN0", Session(), NodeOnTwoControllers("trigger/sources/"));
  EXPECT_THAT(Addresses(source.node),
              ElementsAre(Address(Node("trigger/sources/LAN0/")),
                          OtherAddress(Node("trigger/sources/LAN0/"))));
  // Configure sends delay and detection together in one write to the configure member.
  EXPECT_EQ(source.Configure(-0.25, 1), 0);

  // {"delay": -0.25, "detection": 1}, each number padded to a multiple of four.
  const std::vector<uint8_t> expected = {
      0x7B, 0x40, 0x04, 'd',  'e',  'l',  'a',  'y',  0x3A, 0x3A, 0x3A, 0x2B, 0xBF, 0xD0,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x08, 'd',  'e',  't',  'e',  'c',  't',
      'i',  'o',  'n',  0x2D, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x7D};
  // Each controller receives exactly one PUT, and its bytes match the expected body.
  for (const ControllerSim* server : {&sim, &other}) {
    const auto puts = RequestsTo(*server, "PUT", Node("trigger/sources/LAN0/configure"));
    ASSERT_EQ(puts.size(), 1u);
    ASSERT_TRUE(puts[0].bodyDecoded);
    EXPECT_EQ(pakt::ToText(puts[0].value), "{\"delay\": -0.25, \"detection\": 1}");
    EXPECT_EQ(puts[0].body, expected);
    // No separate write of delay takes place on either controller.
    EXPECT_TRUE(RequestsTo(*server, "PUT", Node("trigger/sources/LAN0/delay")).empty());
  }
  EXPECT_THAT(LogLines(),
              Contains("call ImpPlatformTriggerSource::Configure    delay = -0.25, detection = 1"));
}

TEST_F(TriggerTest, TriggerSourceReadsFailOnTheWrongTypeOrDisagreeingControllers) {
  Initialize();
  ImpPlatformTriggerSource source("LAN0", Session(), NodeOnTwoControllers("trigger/sources/"));
  double delay = 3.0;
  int32_t detection = 5;

  // Integer zero in delay, on both controllers, is refused where a real is wanted, and delay keeps
  // 3.0.
  sim.SetValue(Node("trigger/sources/LAN0/delay"), int64_t{0});
  other.SetValue(Node("trigger/sources/LAN0/delay"), int64_t{0});
  const auto wrongType = Failure([&] { source.get_Delay(&delay); });
  EXPECT_EQ(wrongType.code, kInternal);
  EXPECT_EQ(wrongType.message,
            "An internal error has occurred: cannot use 'integer' type as a 'real'.");
  EXPECT_EQ(delay, 3.0);

  sim.SetValue(Node("trigger/sources/LAN0/detection"), int64_t{0});
  // The values 0 and 1 disagree, so the read fails as inconsistent and detection keeps 5.
  other.SetValue(Node("trigger/sources/LAN0/detection"), int64_t{1});
  EXPECT_EQ(Failure([&] { source.get_Detection(&detection); }).code, kNotConsistent);
  EXPECT_EQ(detection, 5);
}

TEST_F(TriggerTest, TriggerSourceMembersThatAreNotFoundAreNotSupported) {
  Initialize();
  LibPlatformTriggerSource& source = *Sources().Item("LAN1");
  double delay = 0;
  // The path ending in * applies the 404 to LAN1's members, both delay and configure.
  sim.SetFault(Node("trigger/sources/LAN1/*"), SimFault{.status = 404});

  const auto property = Failure([&] { source.get_Delay(&delay); });
  EXPECT_EQ(property.code, kPropertyNotSupported);
  EXPECT_EQ(property.message, "Does not support this class-compliant feature: property Delay");
  // The same 404 is reported as a method for Configure, with a final period, and as a property for
  // Delay.
  const auto method = Failure([&] { source.Configure(0.001, 7); });
  EXPECT_EQ(method.code, kMethodNotSupported);
  EXPECT_EQ(method.message, "Does not support this class-compliant feature: method Configure.");
}

}  // namespace
