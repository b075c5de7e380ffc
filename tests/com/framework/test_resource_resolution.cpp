// The resource name and the option string of Initialize: how the option part and the DriverSetup
// part are taken apart, and what a driver session or the driver's software module of the IVI
// configuration store contributes before the option string has the last word.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/config_store.h"
#include "platform/win32_error.h"
#include "tests/com/framework/root_fixture.h"

namespace {

using framework_test::TakePostedError;
using root_test::ErrorText;
using root_test::Initialize;
using root_test::MakeRoot;
using root_test::TestRoot;
using root_test::Text;

// Without a store: only the option string.
class OptionStringTest : public root_test::ComThreadTest {
 protected:
  // Each test starts from a fresh root made after the COM thread set-up. TearDown drops the root
  // before the base tear-down, so its last release happens while the base fixture's state is still
  // in place.
  void SetUp() override {
    ComThreadTest::SetUp();
    root = MakeRoot();
  }
  void TearDown() override {
    root.Reset();
    ComThreadTest::TearDown();
  }
  ComPtr<TestRoot> root;
};

// A row gives the option string and the values ResolveResource must produce from it. `name`
// becomes the instantiated test's name, and `driverSetup` is compared with DriverSetupText
// character for character.
struct ParsedOptions {
  const char* name;
  const char* options;
  bool simulate;
  bool cache;
  const char* model;
  const char* driverSetup;
  // An option-map entry that must be there ("" for none).
  const char* optionKey;
};

class OptionStringRows : public OptionStringTest,
                         public ::testing::WithParamInterface<ParsedOptions> {};

// With no store, the resource name "x" is taken as the descriptor and no logical name is set. No
// row sets RangeCheck, so it stays on. A simulated row without a DriverSetup Model expects the
// default "HQ-7730", while a non-simulated one expects an empty model.
TEST_P(OptionStringRows, SetTheOptionsTheModelAndTheDriverSetup) {
  const ParsedOptions& row = GetParam();
  ASSERT_EQ(root->ResolveResource("x", row.options), S_OK) << ErrorText();
  EXPECT_EQ(root->IsSimulating(), row.simulate);
  EXPECT_EQ(root->IsCacheEnabled(), row.cache);
  EXPECT_TRUE(root->IsRangeCheckEnabled());
  EXPECT_EQ(root->ModelText(), row.model);
  EXPECT_EQ(root->DriverSetupText(), row.driverSetup);
  // An empty key skips the map check. Keys such as "cache", "simulate" and "driversetup model" are
  // looked up in lower case, whatever spelling the option string used.
  if (*row.optionKey) {
    EXPECT_NE(root->GetOptionValue(row.optionKey), "") << row.optionKey;
  }
  EXPECT_EQ(root->GetResourceDescriptor(), "x");
  EXPECT_EQ(root->LogicalName(), "");
}

// Worked rows: blanks around key and value are dropped, and VI_TRUE and 0 both count as booleans.
// DriverSetup takes the rest of the string, commas included, so a later "Simulate=true" never sets
// Simulate. A blank after "driversetup =" stays in the text (" Model=LB5533"). Without '=' the
// whole "DriverSetup Model" becomes an option key. Text after a second '=' is dropped, so
// "Simulate=true=false" simulates. Of two Cache pairs, the later one wins.
INSTANTIATE_TEST_SUITE_P(
    Rows, OptionStringRows,
    ::testing::Values(
        ParsedOptions{"Empty", "", false, true, "", "", ""},
        ParsedOptions{"SpellingsAndBlanks", "simulate = VI_TRUE , CACHE=0", true, false,
                      "HQ-7730", "", "cache"},
        ParsedOptions{"NoValueIsNoPair", "Simulate=", false, true, "", "", ""},
        ParsedOptions{"DriverSetupRunsToTheEnd",
                      "Cache=false, DriverSetup=Model=LB5511, Simulate=true", false, false,
                      "LB5511", "Model=LB5511, Simulate=true", ""},
        ParsedOptions{"BlankBeforeTheEqualsSign", "Simulate=1, driversetup = Model=LB5533", true,
                      true, "LB5533", " Model=LB5533", ""},
        ParsedOptions{"KeywordWithoutEqualsIsAnOption", "Simulate=1, DriverSetup Model=LB5533",
                      true, true, "HQ-7730", "", "driversetup model"},
        ParsedOptions{"ColonIsNoPair", "Simulate=1, DriverSetup=Model:LB5533", true, true,
                      "HQ-7730", "Model:LB5533", ""},
        ParsedOptions{"EmptyDriverSetup", "Simulate=true, DriverSetup=", true, true, "HQ-7730",
                      "", ""},
        ParsedOptions{"SecondEqualsSignIgnored", "Simulate=true=false", true, true, "HQ-7730",
                      "", "simulate"},
        ParsedOptions{"LaterPairWins", "Cache=true, Cache=false", false, false, "", "", ""}),
    [](const auto& row) { return std::string(row.param.name); });

// DriverSetup keys are matched in any case. TRACE=VI_TRUE switches the trace flag on. A colon pair
// such as "NumPhases:3" still reaches the map as "3". A non-numeric TraceSizeMax is kept as text
// rather than refused, and blanks around "Extra = kept" are trimmed in the map while
// DriverSetupText stays verbatim.
TEST_F(OptionStringTest, DriverSetupKeysSetTheTraceSettingsAndReachTheMapInAnyCase) {
  ASSERT_EQ(root->ResolveResource(
                "x", "DriverSetup=TRACE=VI_TRUE, TraceArray=1, TraceName=calls, NumPhases:3, "
                     "TraceSizeMax=abc, Extra = kept"),
            S_OK);
  EXPECT_TRUE(root->GetTraceSession()->TraceFlag());
  EXPECT_EQ(root->GetDriverSetupValue("NUMPHASES"), "3");
  EXPECT_EQ(root->GetDriverSetupValue("extra"), "kept");
  EXPECT_EQ(root->GetDriverSetupValue("TraceSizeMax"), "abc");
  EXPECT_EQ(root->DriverSetupText(),
            "TRACE=VI_TRUE, TraceArray=1, TraceName=calls, NumPhases:3, TraceSizeMax=abc, "
            "Extra = kept");
}

// ---- the configuration store

const char kStore[] = R"({
  "softwareModules": [
    {"name": "QuarnPlatform",
     "dataComponents": [{"name": "Configurable Initial Settings", "type": "Structure",
                         "dataComponents": [{"name": " Gain ", "type": "Real", "value": 2.5},
                                            {"name": "Slots", "type": "Integer", "value": 18},
                                            {"name": "Fast", "type": "Boolean", "value": true},
                                            {"name": "Ref", "type": "APIReference"}]}],
     "physicalNames": [{"name": "Chassis!!CHASSIS", "rcName": "Chassis"}]}],
  "hardwareAssets": [{"name": "Box", "ioResourceDescriptor": "controller.local"},
                     {"name": "Blank", "ioResourceDescriptor": ""}],
  "driverSessions": [
    {"name": "Bench", "softwareModule": "QuarnPlatform", "hardwareAsset": "Box",
     "driverSetup": "Model=A", "simulate": true, "cache": false, "rangeCheck": true,
     "dataComponents": [{"name": "Configurable Initial Settings", "type": "Structure",
                         "dataComponents": [{"name": "Model", "type": "String", "value": "B"}]}],
     "virtualNames": [{"name": "ch", "mapTo": "CH",
                       "ranges": [{"min": 1, "max": 3, "startingPhysicalIndex": 0},
                                  {"min": 2, "max": 1, "startingPhysicalIndex": 7}]},
                      {"name": "Fan", "mapTo": "FAN0"},
                      {"name": "FAN", "mapTo": "FAN1"}]},
    {"name": "NoAsset", "simulate": true},
    {"name": "BlankAsset", "hardwareAsset": "Blank", "simulate": true}],
  "logicalNames": [{"name": "MyPlatform", "session": "Bench"}]
})";

// A store that has a software module, but not one named "QuarnPlatform", so a plain descriptor
// finds no settings to load.
const char kStoreWithoutModule[] = R"({"softwareModules": [{"name": "Other"}]})";

// Adds a JSON store in a per-process, per-test folder and points kConfigStoreVariable at it, so
// parallel runs and separate tests never share a file.
class StoreTest : public OptionStringTest {
 protected:
  void SetUp() override {
    OptionStringTest::SetUp();
    folder = std::filesystem::temp_directory_path() /
             ("quarn-root-store-" + std::to_string(getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder);
    UseStore(kStore);
  }
  // The root is released before the variable is unset and the folder removed, so nothing opened
  // through the store outlives its file.
  void TearDown() override {
    OptionStringTest::TearDown();
    unsetenv(kConfigStoreVariable);
    std::filesystem::remove_all(folder);
  }
  // Can be called again inside a test to swap stores. The temporary ofstream is flushed and closed
  // at the end of its statement, before setenv names the path, and the final 1 overwrites any
  // earlier value.
  void UseStore(const char* text) {
    const std::filesystem::path path = folder / "store.json";
    std::ofstream(path) << text;
    setenv(kConfigStoreVariable, path.c_str(), 1);
  }
  // Returns nullopt when GetInitialSetting reports no setting that reads as a double, so a test
  // can tell "absent" from the value 0.
  std::optional<double> RealSetting(const char* name) {
    double value = 0;
    if (!root->GetInitialSetting(name, &value)) return std::nullopt;
    return value;
  }

  std::filesystem::path folder;
};

// MyPlatform names session Bench, whose hardware asset Box gives the descriptor
// "controller.local". The session's simulate=true and cache=false apply, and they are also
// recorded as the initial options.
TEST_F(StoreTest, ALogicalNameLoadsItsSessionBeforeTheOptionString) {
  ASSERT_EQ(root->ResolveResource("MyPlatform", ""), S_OK) << ErrorText();
  EXPECT_EQ(root->LogicalName(), "MyPlatform");
  EXPECT_EQ(root->GetResourceDescriptor(), "controller.local");
  EXPECT_TRUE(root->IsSimulating());
  EXPECT_FALSE(root->IsCacheEnabled());
  EXPECT_FALSE(root->InitialOptions().cache);
  // The stored DriverSetup's Model, then the initial setting "Model".
  EXPECT_EQ(root->ModelText(), "B");
  EXPECT_EQ(root->DriverSetupText(), "Model=A");
  // A session's own initial settings only; the module gives its physical names.
  EXPECT_FALSE(RealSetting("gain"));
  // The module's physical name matches only on the exact resource-collection name "Chassis".
  // "chassis" leaves the name unqualified.
  EXPECT_EQ(root->QualifyPhysicalName("Chassis", "CHASSIS"), "Chassis!!CHASSIS");
  EXPECT_EQ(root->QualifyPhysicalName("chassis", "CHASSIS"), "CHASSIS");

  // Virtual names: a range names ch1 to ch3 after CH0 to CH2, an empty range nothing, and of
  // two names differing in case the later wins.
  EXPECT_EQ(root->VirtualToPhysicalName("CH1"), "CH0");
  // Range min 1, startingPhysicalIndex 0: the physical index is start + (n − min), so ch2 gives 0
  // + (2 − 1) = CH1.
  EXPECT_EQ(root->VirtualToPhysicalName("ch2"), "CH1");
  EXPECT_EQ(root->VirtualToPhysicalName("ch3"), "CH2");
  // Names outside every range, and the bare range name itself, come back unchanged.
  EXPECT_EQ(root->VirtualToPhysicalName("ch4"), "ch4");
  EXPECT_EQ(root->VirtualToPhysicalName("ch"), "ch");
  EXPECT_EQ(root->PhysicalToVirtualName("CH0"), "ch1");
  // "Fan"→FAN0 and then "FAN"→FAN1 differ only in case. The later entry wins, and the lookup "fan"
  // ignores case.
  EXPECT_EQ(root->VirtualToPhysicalName("fan"), "FAN1");
}

// Options given to Initialize are applied after the session's values. Simulate=false beats the
// stored true, and DriverSetup's Model=C wins over both the stored Model=A and the initial setting
// "Model" = B.
TEST_F(StoreTest, TheOptionStringOverridesWhatTheSessionStores) {
  ASSERT_EQ(root->ResolveResource("MyPlatform", "Simulate=false, DriverSetup=Model=C"), S_OK);
  EXPECT_FALSE(root->IsSimulating());
  EXPECT_FALSE(root->InitialOptions().simulate);
  EXPECT_EQ(root->ModelText(), "C");
  EXPECT_EQ(root->DriverSetupText(), "Model=C");
}

// The session name is also accepted by Initialize. The fourth argument asks for the ID query, and
// the simulated model "A" is not a supported model, so that Initialize fails. Close is needed
// first, because a second Initialize is refused.
TEST_F(StoreTest, ASimulatedSessionOfTheStoreInitializes) {
  ASSERT_EQ(Initialize(root.Get(), "Bench", ""), S_OK) << ErrorText();
  EXPECT_EQ(Text(root.Get(), &QuarnPlatform::IIviDriverOperation_get_LogicalName), "Bench");
  // The simulated identity takes the DriverSetup's Model.
  EXPECT_EQ(root->GetInstrumentModel(), "A");
  ASSERT_EQ(root->IIviDriver_Close(), S_OK);
  EXPECT_EQ(Initialize(root.Get(), "Bench", "", true), static_cast<HRESULT>(0x8004705E));
  EXPECT_EQ(ErrorText(), "QuarnPlatform: Instrument ID query failed.\r\nUnrecognized model: A.");
}

TEST_F(StoreTest, ASessionWithoutADescriptorHasAnEmptyOne) {
  // The same root is resolved twice with no Close in between. A session with no asset, and one
  // whose asset's descriptor is "", both end with an empty descriptor.
  for (const char* session : {"NoAsset", "BlankAsset"}) {
    ASSERT_EQ(root->ResolveResource(session, ""), S_OK) << session;
    EXPECT_EQ(root->GetResourceDescriptor(), "") << session;
    EXPECT_EQ(root->LogicalName(), session);
  }
}

// A descriptor that names no session takes the initial settings of the software module
// "QuarnPlatform". The stored name " Gain " is matched trimmed and in any case.
TEST_F(StoreTest, APlainDescriptorTakesTheSoftwareModulesSettings) {
  ASSERT_EQ(root->ResolveResource("TCPIP0::10.0.0.9::INSTR", "Simulate=1"), S_OK);
  EXPECT_EQ(root->GetResourceDescriptor(), "TCPIP0::10.0.0.9::INSTR");
  EXPECT_EQ(root->LogicalName(), "");
  EXPECT_EQ(RealSetting("GAIN"), 2.5);
  LONG slots = 0;
  EXPECT_TRUE(root->GetInitialSetting("slots", &slots));
  EXPECT_EQ(slots, 18);
  bool fast = false;
  EXPECT_TRUE(root->GetInitialSetting("fast", &fast));
  EXPECT_TRUE(fast);
  VARIANT reference;
  VariantInit(&reference);
  // "Ref" has type APIReference and no value, so even a VARIANT target gets nothing.
  EXPECT_FALSE(root->GetInitialSetting("ref", &reference));
  EXPECT_EQ(root->QualifyPhysicalName("Chassis", "CHASSIS"), "Chassis!!CHASSIS");
}

TEST_F(StoreTest, AStoreWithoutTheDriversSoftwareModuleRefusesAPlainDescriptor) {
  UseStore(kStoreWithoutModule);
  // 0x80047000 comes after the descriptor was set, but before Simulate=true was applied, and the
  // root stays uninitialized.
  EXPECT_EQ(Initialize(root.Get(), "TCPIP0::10.0.0.9::INSTR", "Simulate=true"),
            static_cast<HRESULT>(0x80047000));
  EXPECT_EQ(ErrorText(),
            "QuarnPlatform: Unrecoverable failure.\r\nSoftware module could not be loaded from "
            "the IVI Configuration Store.");
  EXPECT_FALSE(root->IsInitialized());
  // Resolution went as far as the descriptor, and the options were not applied.
  EXPECT_EQ(root->GetResourceDescriptor(), "TCPIP0::10.0.0.9::INSTR");
  EXPECT_FALSE(root->IsSimulating());
}

// A store whose session "Big" has the given virtual-name entries (JSON).
std::string StoreWithVirtualNames(const std::string& entries) {
  // The entries are spliced in as raw JSON, so callers pass comma-separated objects such as those
  // from Ranged.
  return R"({"softwareModules": [{"name": "QuarnPlatform"}],
             "driverSessions": [{"name": "Big", "simulate": true, "virtualNames": [)" +
         entries + "]}]}";
}

// Name and mapTo are inserted without escaping, so they are expected to hold no quotes or
// backslashes.
std::string Ranged(const std::string& name, const std::string& mapTo, const std::string& ranges) {
  return R"({"name": ")" + name + R"(", "mapTo": ")" + mapTo + R"(", "ranges": [)" + ranges +
         "]}";
}

std::string Range(int min, int max, int start) {
  return R"({"min": )" + std::to_string(min) + R"(, "max": )" + std::to_string(max) +
         R"(, "startingPhysicalIndex": )" + std::to_string(start) + "}";
}

// A few KiB of store used to make hundreds of megabytes of names: a long name over a range, or
// many ranges. The names of a session are bounded together, in number and in bytes; a store at
// the bounds resolves both ways as before.
TEST_F(StoreTest, TheVirtualNamesOfASessionAreBoundedTogetherInNumberAndBytes) {
  // 100000 virtual names of at least 5001 bytes each already pass the 4194304-byte bound, before
  // their 5000-byte physical names are counted.
  const std::string letters(5000, 'v');
  const std::string mapped(5000, 'P');
  std::string thirtyRanges;
  // 30 ranges of 0..99999 make 3,000,000 names against the bound of 100000.
  for (int r = 0; r < 30; ++r) thirtyRanges += (r ? ", " : "") + Range(0, 99999, 0);
  const HRESULT kRefused = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
  const std::string kTooMany =
      "QuarnPlatform: The virtual names of the driver session make more than 100000 names, the "
      "most one session takes.";
  // The exact bound is 50000 names (0..49999) plus 50000 (1..50000). dev1 maps to DEV7 and
  // dev50000 to DEV(7 + 49999) = DEV50006. Raising the max to 50001 makes 100001 names, as does
  // 100000 range names plus one plain name.
  const struct {
    const char* name;
    std::string entries;
    HRESULT result;
    std::string text;
    // Virtual name and physical name that map to each other.
    std::vector<std::pair<std::string, std::string>> mapped;
  } cases[] = {
      {"a name of 5000 letters over 100000 channels",
       Ranged(letters, mapped, Range(0, 99999, 0)), kRefused,
       "QuarnPlatform: The virtual names of the driver session make more than 4194304 bytes, the "
       "most one session takes.",
       {}},
      {"one letter over 30 ranges of 100000 channels", Ranged("a", "B", thirtyRanges), kRefused,
       kTooMany, {}},
      {"100000 names of two ranges, the bound",
       Ranged("ch", "CH", Range(0, 49999, 0)) + ", " + Ranged("dev", "DEV", Range(1, 50000, 7)),
       S_OK, "", {{"ch49999", "CH49999"}, {"dev1", "DEV7"}, {"dev50000", "DEV50006"}}},
      {"one name past the bound",
       Ranged("ch", "CH", Range(0, 49999, 0)) + ", " + Ranged("dev", "DEV", Range(1, 50001, 7)),
       kRefused, kTooMany, {}},
      {"a plain name counts as one",
       Ranged("ch", "CH", Range(0, 99999, 0)) + R"(, {"name": "fan", "mapTo": "FAN0"})",
       kRefused, kTooMany, {}},
  };
  // All cases share one root and replace the store before each Initialize.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UseStore(StoreWithVirtualNames(c.entries).c_str());
    const HRESULT result = Initialize(root.Get(), "Big", "");
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(ErrorText(), c.text);
    // When the outcome differs from the row, a root that did initialize is closed anyway, so the
    // next case is not refused as already initialized.
    if (SUCCEEDED(result) != SUCCEEDED(c.result)) {
      if (SUCCEEDED(result)) root->IIviDriver_Close();
      continue;
    }
    if (FAILED(c.result)) {
      EXPECT_FALSE(root->IsInitialized());
      continue;
    }
    // Each accepted pair is checked both ways, which shows the reverse map was built with the same
    // offsets.
    for (const auto& [virtualName, physicalName] : c.mapped) {
      EXPECT_EQ(root->VirtualToPhysicalName(virtualName), physicalName);
      EXPECT_EQ(root->PhysicalToVirtualName(physicalName), virtualName);
    }
    // Each accepted case must be closed before the next case initializes the same root.
    ASSERT_EQ(root->IIviDriver_Close(), S_OK);
  }
}

// Malformed JSON is treated as no store. "MyPlatform" becomes the descriptor, no logical name is
// set, and Initialize still succeeds.
TEST_F(StoreTest, AStoreThatCannotBeLoadedCountsAsNone) {
  UseStore("{ not json");
  ASSERT_EQ(Initialize(root.Get(), "MyPlatform", "Simulate=true"), S_OK);
  EXPECT_EQ(root->GetResourceDescriptor(), "MyPlatform");
  EXPECT_EQ(root->LogicalName(), "");
}

}  // namespace
