// The root object on a controller stand-in: a real Initialize and Close, the identity read from
// the controller, the flags handed to the implementation (Reset resets twice), the failures that
// come after connecting, the option puts that the implementation refuses, and the root's bodies
// that reach the implementation objects.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/config_store.h"
#include "session/imp_driver_operation.h"
#include "session/imp_platform_identity.h"
#include "tests/com/framework/root_fixture.h"
#include "tools/controller-sim/controller_behaviour.h"
#include "tools/controller-sim/controller_sim.h"

namespace {

using framework_test::TakePostedError;
using root_test::ErrorText;
using root_test::Initialize;
using root_test::MakeRoot;
using root_test::TestRoot;
using root_test::Text;

class RootSession : public root_test::ComThreadTest {
 protected:
  void SetUp() override {
    ComThreadTest::SetUp();
    // The tree and the behaviour are set up before Start, and `host` is read from the started
    // simulator, so each test connects to the URL the simulator is serving on.
    sim.LoadDefaultTree();
    controller = std::make_unique<SimControllerBehaviour>(sim);
    sim.Start();
    host = sim.BaseUrl();
    root = MakeRoot();
  }
  void TearDown() override {
    // The root is released while the simulator is still running, so anything the root sends to the
    // controller on release still reaches it.
    root.Reset();
    sim.Stop();
    ComThreadTest::TearDown();
  }

  // Reads the implementation's own Initialized property, not the root's. Tests can then check that
  // both layers agree after Initialize, Close and failed connections.
  bool ImplementationInitialized() {
    bool up = false;
    root->Implementation()->Initialized.Get(&up);
    return up;
  }
  // Counts the PUT requests to a path ending in common/reset among everything logged since the
  // last ClearRequests. Tests clear the log first so that only their own Initialize is counted.
  size_t Resets() const {
    const std::vector<SimRequest> requests = sim.Requests();
    return std::count_if(requests.begin(), requests.end(), [](const SimRequest& request) {
      return request.method == "PUT" && request.path.ends_with("common/reset");
    });
  }
  // The text starts empty, so a Get that writes nothing reads as "".
  std::string ImplementationText(LibProperty<std::string>& property) {
    std::string text;
    property.Get(&text);
    return text;
  }

  ControllerSim sim;
  std::unique_ptr<SimControllerBehaviour> controller;
  std::string host;
  ComPtr<TestRoot> root;
};

// The identity texts are taken from the implementation and compared with the root's COM getters,
// so both must come from the same controller read.
TEST_F(RootSession, InitializeConnectsReadsTheIdentityAndCloseDisconnects) {
  ASSERT_EQ(Initialize(root.Get(), host, ""), S_OK) << ErrorText();
  EXPECT_TRUE(ImplementationInitialized());
  VARIANT_BOOL initialized = VARIANT_FALSE;
  EXPECT_EQ(root->IIviDriver_get_Initialized(&initialized), S_OK);
  EXPECT_EQ(initialized, VARIANT_TRUE);

  quarnInherentCapabilityIdentity& identity = *root->Implementation()->identity;
  const std::string manufacturer = ImplementationText(identity.InstrumentManufacturer);
  const std::string model = ImplementationText(identity.InstrumentModel);
  const std::string firmware = ImplementationText(identity.InstrumentFirmwareRevision);
  EXPECT_FALSE(model.empty());
  EXPECT_EQ(root->GetInstrumentModel(), model);
  EXPECT_EQ(Text(root.Get(), &QuarnPlatform::IIviDriverIdentity_get_InstrumentManufacturer),
            manufacturer);
  EXPECT_EQ(Text(root.Get(), &QuarnPlatform::IIviDriverIdentity_get_InstrumentFirmwareRevision),
            firmware);
  // No serial number is read: the joined identity has two ";" next to each other.
  EXPECT_EQ(root->GetSerialNumber(), "");
  // With manufacturer "M", firmware "1.0" and model "X", the joined text is "M;;1.0;X". The empty
  // serial number sits in the second place.
  EXPECT_EQ(root->IdentityText(), manufacturer + ";;" + firmware + ";" + model);

  // After Close, both the implementation flag and the root's getter must read false before the
  // same object initializes again.
  ASSERT_EQ(root->IIviDriver_Close(), S_OK);
  EXPECT_FALSE(ImplementationInitialized());
  EXPECT_EQ(root->IIviDriver_get_Initialized(&initialized), S_OK);
  EXPECT_EQ(initialized, VARIANT_FALSE);
  // The same object opens a session again.
  ASSERT_EQ(Initialize(root.Get(), host, ""), S_OK) << ErrorText();
  EXPECT_TRUE(ImplementationInitialized());
}

// The last argument asks for a reset at Initialize.
TEST_F(RootSession, ResetAtInitializeResetsTheInstrumentTwice) {
  sim.ClearRequests();
  ASSERT_EQ(Initialize(root.Get(), host, "", false, true), S_OK) << ErrorText();
  // Once inside the implementation's Initialize, once through the Reset of the root itself.
  EXPECT_EQ(root->calls, std::vector<std::string>{"IIviDriverUtility.Reset"});
  // `calls` lists only the root's own Reset, yet the simulator logged two reset PUTs; the other
  // one comes from the implementation's Initialize.
  EXPECT_EQ(Resets(), 2u);
}

TEST_F(RootSession, QueryInstrStatusFailsAfterConnectingForWantOfAnInstrumentIoObject) {
  sim.ClearRequests();
  // The option is accepted and the connection is made before the status query fails, so the
  // failure is E_FAIL with the IO message and not an option error.
  EXPECT_EQ(Initialize(root.Get(), host, "QueryInstrStatus=True"), E_FAIL);
  EXPECT_EQ(ErrorText(), "QuarnPlatform: IO not available.");
  // A non-zero request count shows that the failure came after the controller was contacted.
  EXPECT_GT(sim.RequestCount(), 0u);
  // A failure after connecting leaves neither the implementation nor the root initialized.
  EXPECT_FALSE(ImplementationInitialized());
  EXPECT_FALSE(root->IsInitialized());
}

TEST_F(RootSession, TheImplementationsRefusalOfAnOptionFailsTheConnection) {
  // Only FAILED is checked here, not a particular code; the message still carries the driver's
  // "QuarnPlatform: " prefix.
  const HRESULT hr = Initialize(root.Get(), host, "RecordCoercions=True");
  EXPECT_TRUE(FAILED(hr));
  EXPECT_TRUE(ErrorText().starts_with("QuarnPlatform: "));
  EXPECT_FALSE(root->IsInitialized());
  EXPECT_FALSE(ImplementationInitialized());
}

TEST_F(RootSession, OptionPutsAskTheImplementationFirst) {
  ASSERT_EQ(Initialize(root.Get(), host, ""), S_OK) << ErrorText();
  for (auto put : {&QuarnPlatform::IIviDriverOperation_put_RecordCoercions,
                   &QuarnPlatform::IIviDriverOperation_put_InterchangeCheck}) {
    // Each put returns the implementation's refusal code unchanged, and the root's matching flag
    // stays off.
    EXPECT_EQ((root.Get()->*put)(VARIANT_TRUE), static_cast<HRESULT>(0x80047010));
    EXPECT_TRUE(ErrorText().starts_with("QuarnPlatform: "));
  }
  EXPECT_FALSE(root->IsRecordCoercionsEnabled());
  EXPECT_FALSE(root->IsInterchangeCheckEnabled());

  // Cache, unlike the two options above, is accepted: the getter and the root's own flag both
  // follow the put.
  EXPECT_EQ(root->IIviDriverOperation_put_Cache(VARIANT_FALSE), S_OK);
  VARIANT_BOOL cache = VARIANT_TRUE;
  EXPECT_EQ(root->IIviDriverOperation_get_Cache(&cache), S_OK);
  EXPECT_EQ(cache, VARIANT_FALSE);
  EXPECT_FALSE(root->IsCacheEnabled());
}

// A megabyte of distinct pairs is read in one pass (it used to take seconds, under the root's
// lock), and the pair at its end still counts.
TEST_F(RootSession, AnOptionStringOfAHundredThousandPairsIsReadWholeAndItsLastPairCounts) {
  // Pairs are applied in order, so Cache=true is overridden only if the reader gets past a hundred
  // thousand unknown OptN=1 pairs to the final Cache=false. The unknown names do not fail
  // Initialize.
  std::string options = "Cache=true";
  for (int pair = 0; pair < 100000; ++pair) options += ",Opt" + std::to_string(pair) + "=1";
  options += ",Cache=false";
  // Each pair from ",Opt10000=1" to ",Opt99999=1" is 11 characters, so 90000 × 11 = 990000
  // characters; the 10-character pairs ",Opt1000=1" to ",Opt9999=1" alone add another 90000.
  ASSERT_GT(options.size(), 1000000u);
  ASSERT_EQ(Initialize(root.Get(), host, options), S_OK) << ErrorText();
  EXPECT_FALSE(root->IsCacheEnabled());
}

TEST_F(RootSession, SimulationSwitchedOnLaterAnswersFromTheDriverAndCloseStillCloses) {
  ASSERT_EQ(Initialize(root.Get(), host, ""), S_OK) << ErrorText();
  // Simulation is switched on after a real connection; the firmware revision then comes back as
  // the driver's "0.0" instead of the controller's text.
  ASSERT_EQ(root->IIviDriverOperation_put_Simulate(VARIANT_TRUE), S_OK) << ErrorText();
  EXPECT_TRUE(root->IsSimulating());
  EXPECT_EQ(Text(root.Get(), &QuarnPlatform::IIviDriverIdentity_get_InstrumentFirmwareRevision),
            "0.0");
  // Close still ends the implementation's session that was opened before simulation began.
  ASSERT_EQ(root->IIviDriver_Close(), S_OK);
  EXPECT_FALSE(ImplementationInitialized());
}

TEST_F(RootSession, BodiesReachTheImplementationObjects) {
  ASSERT_EQ(Initialize(root.Get(), host, ""), S_OK) << ErrorText();
  // The value 7 round-trips through the implementation object.
  ASSERT_EQ(root->IQuarnPlatform_put_LXIDomain(7), S_OK) << ErrorText();
  LONG domain = 0;
  EXPECT_EQ(root->IQuarnPlatform_get_LXIDomain(&domain), S_OK);
  EXPECT_EQ(domain, 7);

  // A null text is the empty text.
  ASSERT_EQ(root->IQuarnPlatformArm_put_Lines(nullptr), S_OK) << ErrorText();
  EXPECT_EQ(Text(root.Get(), &QuarnPlatform::IQuarnPlatformArm_get_Lines), "");
  // The Bstr keeps ownership of the text; the put only receives its pointer.
  Bstr lines("LXI0,LXI1");
  ASSERT_EQ(root->IQuarnPlatformTrigger_put_Lines(lines.Get()), S_OK) << ErrorText();
  EXPECT_EQ(Text(root.Get(), &QuarnPlatform::IQuarnPlatformTrigger_get_Lines), "LXI0,LXI1");

  // Configure takes (VARIANT_TRUE, 100, 0.5, 2, 3), and the getters then read Enabled true, Period
  // 2.0 and RepeatCount 3. So the fourth argument lands in the period and the fifth in the repeat
  // count; 100 and 0.5 are not read back here.
  ASSERT_EQ(root->IQuarnPlatformAlarm_Configure(VARIANT_TRUE, 100, 0.5, 2, 3), S_OK)
      << ErrorText();
  VARIANT_BOOL enabled = VARIANT_FALSE;
  LONG repeat = 0;
  DOUBLE period = 0;
  EXPECT_EQ(root->IQuarnPlatformAlarm_get_Enabled(&enabled), S_OK);
  EXPECT_EQ(root->IQuarnPlatformAlarm_get_RepeatCount(&repeat), S_OK);
  EXPECT_EQ(root->IQuarnPlatformAlarm_get_Period(&period), S_OK);
  EXPECT_EQ(enabled, VARIANT_TRUE);
  EXPECT_EQ(repeat, 3);
  EXPECT_EQ(period, 2.0);
  // Not simulating, the real alarm is written in one Configure, not through the puts.
  EXPECT_TRUE(root->calls.empty());

  // Units are checked only for a successful call.
  QuarnPlatformTemperatureUnitsEnum units{};
  EXPECT_EQ(root->IQuarnPlatformTemperature2_get_Units(&units), S_OK);
  // The temperature starts at -1000, so EXPECT_GT shows that the getter wrote a value.
  DOUBLE temperature = -1000;
  EXPECT_EQ(root->IQuarnPlatformTemperature2_get_BoardTemperature(&temperature), S_OK)
      << ErrorText();
  EXPECT_GT(temperature, -1000);
  // Only success is checked; the Bstr frees whatever Receive was given.
  Bstr serial;
  EXPECT_EQ(root->IQuarnPlatform_get_SerialNumber(serial.Receive()), S_OK) << ErrorText();
}

TEST_F(RootSession, AnImplementationFailureIsItsCodeWithTheDriversText) {
  ASSERT_EQ(Initialize(root.Get(), host, ""), S_OK) << ErrorText();
  // The implementation is closed behind the root, so the root still counts as initialized and
  // forwards the next body to a closed implementation.
  root->Implementation()->Close();
  LONG domain = 0;
  EXPECT_EQ(root->IQuarnPlatform_get_LXIDomain(&domain), static_cast<HRESULT>(0x8004701D));
  // TakePostedError collects the error info that the failing call posted: the description carries
  // the driver prefix, and no help file is set.
  const framework_test::PostedError posted = TakePostedError();
  EXPECT_TRUE(posted.description.starts_with("QuarnPlatform: "));
  EXPECT_EQ(posted.helpFile, "");
}

// A logical name of the configuration store leads to the controller.
TEST_F(RootSession, ALogicalNameOfTheStoreOpensItsSessionOnTheController) {
  // The process id in the file name keeps test processes running at the same time from sharing one
  // store file.
  const std::filesystem::path store = std::filesystem::temp_directory_path() /
                                      ("quarn-root-session-" + std::to_string(getpid()) + ".json");
  // The logical name MyPlatform leads to session Bench, whose hardware asset Box has the simulator
  // URL as its IO resource descriptor.
  std::ofstream(store) << R"({"softwareModules": [{"name": "QuarnPlatform"}],
    "hardwareAssets": [{"name": "Box", "ioResourceDescriptor": ")"
                       << host << R"("}],
    "driverSessions": [{"name": "Bench", "softwareModule": "QuarnPlatform",
                        "hardwareAsset": "Box", "cache": true, "rangeCheck": true}],
    "logicalNames": [{"name": "MyPlatform", "session": "Bench"}]})";
  // The variable is unset and the file removed before any assertion, so a failing ASSERT cannot
  // leave either behind for later tests.
  setenv(kConfigStoreVariable, store.c_str(), 1);
  const HRESULT hr = Initialize(root.Get(), "MyPlatform", "");
  unsetenv(kConfigStoreVariable);
  std::filesystem::remove(store);
  ASSERT_EQ(hr, S_OK) << ErrorText();
  EXPECT_TRUE(ImplementationInitialized());
  // The root keeps the logical name it was given, while its resource descriptor is the URL
  // resolved through the store.
  EXPECT_EQ(root->LogicalName(), "MyPlatform");
  EXPECT_EQ(root->GetResourceDescriptor(), host);
}

}  // namespace
