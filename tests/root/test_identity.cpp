// The inherent identity against the controller stand-in: the driver's constants at any time, the
// instrument's firmware revision, manufacturer and model read from "common/", and their answers
// for other numbers of clients and for bad replies.

#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/root/inherent_fixture.h"
#include "transport/pakt.h"

namespace inherent_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using Getter = LibProperty<std::string> quarnInherentCapabilityIdentity::*;

class IdentityTest : public InherentFixture {
 protected:
  // Seeds the output with "untouched" so that a getter which reports success without writing
  // anything returns that sentinel instead of an empty string; a nonzero return fails the test,
  // but the sentinel is still handed back.
  std::string Read(Getter record) {
    std::string value = "untouched";
    EXPECT_EQ(((Identity()).*record).Get(&value), 0);
    return value;
  }
};

// One string property of the identity record: a label for SCOPED_TRACE, the member pointer used to
// reach it, and the text it is expected to answer.
struct TextCase {
  const char* name;
  Getter record;
  std::string value;
};

// Answers fixed by the driver itself; the first test expects them unchanged before Initialize,
// while connected and after Close, and every one of them read-only.
const std::vector<TextCase> kConstants = {
    {"Description", &quarnInherentCapabilityIdentity::Description,
     "Platform driver for Pelk LxiSync and chassis-specific capabilities"},
    {"Revision", &quarnInherentCapabilityIdentity::Revision, "1.16.0.0"},
    {"Vendor", &quarnInherentCapabilityIdentity::Vendor, kDriverVendorName},
    {"Identifier", &quarnInherentCapabilityIdentity::Identifier, "QuarnPlatform"},
    {"SupportedInstrumentModels", &quarnInherentCapabilityIdentity::SupportedInstrumentModels,
     "HQ-7730,HQ-7730R,HQ-7614,JRW06,LB5511,LB5533,LB5533C,LB5522"},
};

// The getters that need a connection, with what the default tree answers.
const std::vector<TextCase> kConnected = {
    {"GroupCapabilities", &quarnInherentCapabilityIdentity::GroupCapabilities, ""},
    {"InstrumentFirmwareRevision", &quarnInherentCapabilityIdentity::InstrumentFirmwareRevision,
     "1.16.0"},
    {"InstrumentManufacturer", &quarnInherentCapabilityIdentity::InstrumentManufacturer, "Quarn"},
    {"InstrumentModel", &quarnInherentCapabilityIdentity::InstrumentModel, "QP-1300"},
};

TEST_F(IdentityTest, ConstantsAnswerBeforeInitializeWhileConnectedAndAfterClose) {
  // Runs the same checks three times under a trace label, so a failure shows which session state
  // it came from.
  auto checkConstants = [&](const char* when) {
    SCOPED_TRACE(when);
    for (const TextCase& c : kConstants) {
      SCOPED_TRACE(c.name);
      EXPECT_TRUE((Identity().*c.record).ReadOnly());
      EXPECT_EQ(Read(c.record), c.value);
    }
    // Both version numbers are seeded with -1 so that a getter leaving its output untouched cannot
    // pass as the expected 0; the major number goes through the property record and the minor
    // through the plain getter.
    LONG version = -1;
    EXPECT_EQ(Identity().SpecificationMajorVersion.Get(&version), 0);
    EXPECT_EQ(version, 0);
    version = -1;
    EXPECT_EQ(Identity().get_SpecificationMinorVersion(&version), 0);
    EXPECT_EQ(version, 0);
  };
  checkConstants("before Initialize");
  Connect();
  checkConstants("connected");
  ASSERT_EQ(platform->Close(), 0);
  checkConstants("after Close");
  // The request list is expected empty after all three passes, so none of the constant getters
  // reaches the controller.
  EXPECT_THAT(Requests(), IsEmpty());
}

TEST_F(IdentityTest, InstrumentGettersNeedAConnection) {
  // Opens the call log directly without Initialize, so the failing getters still write their call
  // line and error line.
  platform->functionLogger.openFile(logPath, "w");
  for (const TextCase& c : kConnected) {
    SCOPED_TRACE(c.name);
    std::string value = "untouched";
    // Failure runs the lambda and returns the exception it throws; the value must stay
    // "untouched", so nothing is written before the connection check fails.
    const Harrowline::QuarnException e = Failure([&] { (Identity().*c.record).Get(&value); });
    EXPECT_EQ(e.code, MakeHresult(0x8004701D));
    EXPECT_EQ(e.message, "A connection to the instrument has not been established.");
    EXPECT_EQ(value, "untouched");
  }
  // Only the first getter's two lines are checked by position: its call line, then its error line.
  EXPECT_EQ(LogLines()[0], "call ImpQuarnInherentCapabilityIdentity::get_GroupCapabilities    ");
  EXPECT_EQ(LogLines()[1], "Error:  A connection to the instrument has not been established.");
  EXPECT_EQ(sim.RequestCount(), 0u);
}

TEST_F(IdentityTest, InstrumentGettersReadCommonOfTheOneController) {
  Connect();
  // GroupCapabilities answers an empty string and, judging by the request list below, sends
  // nothing; the other three each read one path under the card's common directory.
  for (const TextCase& c : kConnected) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Read(c.record), c.value);
  }
  // The order of the requests follows the order of kConnected, minus GroupCapabilities.
  EXPECT_THAT(Requests(), ElementsAre("GET " + kCard + "common/version",
                                      "GET " + kCard + "common/vendor",
                                      "GET " + kCard + "common/model"));
  EXPECT_THAT(LogLines(),
              testing::IsSupersetOf(
                  {"call ImpQuarnInherentCapabilityIdentity::get_GroupCapabilities    ",
                   "call ImpQuarnInherentCapabilityIdentity::get_InstrumentFirmwareRevision    ",
                   "call ImpQuarnInherentCapabilityIdentity::get_InstrumentManufacturer    ",
                   "call ImpQuarnInherentCapabilityIdentity::get_InstrumentModel    "}));
}

TEST_F(IdentityTest, WithoutExactlyOneClientTheInstrumentCannotBeQueried) {
  Connect();
  // Keeps the single client's address so the list can be refilled with zero or two copies of it.
  const std::string client = platform->clientManager->clients.front();
  for (size_t count : {size_t{0}, size_t{2}}) {
    SCOPED_TRACE(count);
    // Replaces the clients directly; with zero or two entries each getter answers a fixed text
    // instead of throwing, and no request is sent.
    platform->clientManager->clients.assign(count, client);
    sim.ClearRequests();
    for (const TextCase& c : kConnected) {
      // Skips GroupCapabilities, whose empty expected answer marks it as a getter that never reads
      // the instrument.
      if (c.value.empty()) continue;
      SCOPED_TRACE(c.name);
      EXPECT_EQ(Read(c.record), "Cannot query from instrument");
    }
    EXPECT_THAT(Requests(), IsEmpty());
  }
}

TEST_F(IdentityTest, SeveralRepliesAreJoinedAndAllMustBeText) {
  ControllerSim second;
  second.LoadDefaultTree();
  second.SetValue(kCard + "common/model", pakt::Object("QP-1400"));
  second.Start();
  ServeOverDds(second);
  Connect("Cache=False");
  ClientManager& manager = *platform->clientManager;
  // The common node may span more addresses than there are clients.
  manager.commonNode = manager.AddAddressGroup(
      {host + "/" + kCard + "common/", second.BaseUrl() + "/" + kCard + "common/"});
  // Each address of the common node answers, and the texts are joined with ", " in address order:
  // "QP-1300" from the first, "QP-1400" from the second.
  EXPECT_EQ(Read(&quarnInherentCapabilityIdentity::InstrumentModel), "QP-1300, QP-1400");

  // Nothing of a half-read answer reaches the caller.
  second.SetValue(kCard + "common/model", pakt::Object(int64_t{1400}));
  std::string value = "untouched";
  const Harrowline::QuarnException e = Failure([&] { Identity().get_InstrumentModel(&value); });
  EXPECT_EQ(e.code, MakeHresult(0x80044000));
  EXPECT_EQ(value, "untouched");
}

TEST_F(IdentityTest, AReplyThatIsNoTextFailsAndLeavesTheAnswerAlone) {
  struct Case {
    const char* name;
    std::function<void(ControllerSim&)> arrange;
    uint32_t code;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"an integer vendor",
       [](ControllerSim& s) { s.SetValue(kCard + "common/vendor", pakt::Object(int64_t{7})); },
       0x80044000, "An internal error has occurred: cannot use 'integer' type as a 'string'."},
      {"a vendor the controller refuses",
       [](ControllerSim& s) {
         // Status 500 on the vendor path; the expected code and message come from the quarn_test
         // helpers for refusals of that kind.
         SimFault fault;
         fault.status = 500;
         s.SetFault(kCard + "common/vendor", fault);
       },
       static_cast<uint32_t>(quarn_test::kOtherRefusal), quarn_test::OtherRefusalMessage(500)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh ImpPlatform lets Connect initialize again after the previous case left a session
    // open.
    platform = std::make_unique<ImpPlatform>();
    sim.LoadDefaultTree();
    sim.ClearFaults();
    c.arrange(sim);
    Connect();
    std::string value = "untouched";
    const Harrowline::QuarnException e =
        Failure([&] { Identity().get_InstrumentManufacturer(&value); });
    EXPECT_EQ(e.code, MakeHresult(c.code));
    EXPECT_EQ(e.message, c.message);
    EXPECT_EQ(value, "untouched");
    // The error message is also the last line the call log receives, after its "Error:  " prefix.
    EXPECT_EQ(LogLines().back(), "Error:  " + c.message);
  }
}

}  // namespace
}  // namespace inherent_test
