// One whole session against the controller stand-in, from Initialize to a second Initialize:
// identity, the controller's queued errors, Reset, SelfTest and Close, with the call log it
// leaves compared line by line.

#include <regex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/root/inherent_fixture.h"

namespace inherent_test {
namespace {

using ::testing::ElementsAreArray;

class SessionRoadTest : public InherentFixture {
 protected:
  // The log as written, with the time of each call line replaced by "<time>" once it has been
  // checked to be in the asctime form.
  std::vector<std::string> MaskedLog() const {
    static const std::regex kTime(
        "(Sun|Mon|Tue|Wed|Thu|Fri|Sat) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
        "[ 1-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] [0-9]{4}");
    std::ifstream in(logPath);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
      const std::string prefix = "Function call:  ";
      if (line.starts_with(prefix)) {
        const std::string time = line.substr(prefix.size(), 24);
        EXPECT_TRUE(std::regex_match(time, kTime)) << time;
        line = prefix + "<time>" + line.substr(prefix.size() + 24);
      }
      lines.push_back(line);
    }
    return lines;
  }
};

TEST_F(SessionRoadTest, InitializeIdentityErrorQueryResetSelfTestCloseAndInitializeAgain) {
  const std::string firstOptions = "QueryInstrStatus=True," + LogOption();
  ASSERT_EQ(platform->Initialize(host, true, false, firstOptions), 0);

  std::string identifier, revision, manufacturer, model, firmware;
  ASSERT_EQ(Identity().get_Identifier(&identifier), 0);
  ASSERT_EQ(Identity().get_Revision(&revision), 0);
  ASSERT_EQ(Identity().get_InstrumentManufacturer(&manufacturer), 0);
  ASSERT_EQ(Identity().get_InstrumentModel(&model), 0);
  ASSERT_EQ(Identity().get_InstrumentFirmwareRevision(&firmware), 0);
  EXPECT_EQ(identifier, "QuarnPlatform");
  EXPECT_EQ(revision, "1.16.0.0");
  EXPECT_EQ(manufacturer, "Quarn");
  EXPECT_EQ(model, "QP-1300");
  EXPECT_EQ(firmware, "1.16.0");

  controller->PushError(kCard, MakeHresult(0x80038008));
  controller->PushError(kCard, MakeHresult(0x80044304), {"PXI0", "TRIG1", "PXI1", "TRIG2"});
  std::vector<std::pair<LONG, std::string>> errors;
  for (int i = 0; i < 3; ++i) {
    LONG code = -1;
    std::string message;
    ASSERT_EQ(Utility().ErrorQuery(&code, &message), 0);
    errors.emplace_back(code, message);
  }
  EXPECT_EQ(errors, (std::vector<std::pair<LONG, std::string>>{
                        {MakeHresult(0x80038008), "The alarm time has already passed."},
                        {MakeHresult(0x80044304),
                         "The route from PXI0, TRIG1 to PXI1, TRIG2 is not a valid route."},
                        {0, "Success"}}));

  ASSERT_EQ(Utility().Reset(), 0);
  LONG result = -1;
  std::string selfTest;
  ASSERT_EQ(Utility().SelfTest(&result, &selfTest), 0);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(selfTest, "Self Test Passed.");
  ASSERT_EQ(platform->Close(), 0);

  // The same log, appended to, by an Initialize that resets the instrument.
  const std::string secondOptions = LogOption() + ",LogMode=a";
  ASSERT_EQ(platform->Initialize(host, false, true, secondOptions), 0);
  bool initialized = false;
  ASSERT_EQ(platform->get_Initialized(&initialized), 0);
  EXPECT_TRUE(initialized);
  ASSERT_EQ(platform->Close(), 0);

  const std::string call = "Function call:  <time>  ";
  const std::vector<std::string> expected = {
      call + "ImpQuarnInherent::Initialize    resourceName = " + host +
          ", idQuery = true, reset = false, optionString = " + firstOptions,
      call + "ImpQuarnInherentCapabilityIdentity::get_Identifier    ",
      call + "ImpQuarnInherentCapabilityIdentity::get_Revision    ",
      call + "ImpQuarnInherentCapabilityIdentity::get_InstrumentManufacturer    ",
      call + "ImpQuarnInherentCapabilityIdentity::get_InstrumentModel    ",
      call + "ImpQuarnInherentCapabilityIdentity::get_InstrumentFirmwareRevision    ",
      call + "ImpQuarnInherentCapabilityUtility::ErrorQuery    ",
      call + "ImpQuarnInherentCapabilityUtility::ErrorQuery    ",
      call + "ImpQuarnInherentCapabilityUtility::ErrorQuery    ",
      call + "ImpQuarnInherentCapabilityUtility::Reset    ",
      call + "ImpQuarnInherent::get_Initialized    ",
      call + "ImpPlatformBoardTemperature::put_Units    val = 1000",
      call + "ImpQuarnInherentCapabilityUtility::SelfTest    ",
      call + "ImpQuarnInherent::Close    ",
      call + "ImpQuarnInherent::Initialize    resourceName = " + host +
          ", idQuery = false, reset = true, optionString = " + secondOptions,
      // The reset while connecting: not yet initialized, so the units are left alone.
      call + "ImpQuarnInherent::get_Initialized    ",
      call + "ImpQuarnInherent::get_Initialized    ",
      call + "ImpQuarnInherent::Close    ",
  };
  EXPECT_THAT(MaskedLog(), ElementsAreArray(expected));

  // The controller saw one reset per Reset and per resetting Initialize.
  int resets = 0;
  for (const std::string& request : Requests()) resets += request == "PUT " + kCard + "common/reset";
  EXPECT_EQ(resets, 2);
}

}  // namespace
}  // namespace inherent_test
