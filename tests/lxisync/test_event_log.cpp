// The LxiSync event log end to end against the controller stand-in: entries popped one by one
// past the response cache, replies of several controllers joined, the clear command, the
// properties' members and types, and the error mappings of the frame.

#include "lxisync/imp_platform_event_log.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/lxisync/platform_fixture.h"

namespace {

using namespace lxisync_test::codes;
using lxisync_test::Failure;
using lxisync_test::Node;
using ::testing::Contains;
using ::testing::Not;

// Drives the event log's members through the fixture's sim. Entries are queued on one card with
// SimControllerBehaviour, popped with GetNextEntry and counted through EntryCount, and each test
// checks the returned value together with the requests and log lines that sim records. Every test
// but the last calls Initialize first. The one test that initializes a second time closes the
// platform before doing so. Tables of cases under SCOPED_TRACE cover the joining of several
// controllers' replies, the properties' keys and types, and the mapping from HTTP status to error
// code.
const std::string kCard = "card/slot0_1/";
const std::string kLog = Node("event_log/");

class EventLogTest : public lxisync_test::PlatformFixture {
 protected:
  // Casts platform->eventLog with no check, so it is usable only after Initialize has built an
  // ImpPlatformEventLog.
  ImpPlatformEventLog& Log() { return *static_cast<ImpPlatformEventLog*>(platform->eventLog); }

  // Queues and counts entries on sim only; a second controller needs its own behaviour object, as
  // the join test builds over other.
  SimControllerBehaviour controller{sim};
};

TEST_F(EventLogTest, NextEntryPopsTheOldestEntryEvenWithCachingOnAndAnUncacheableReply) {
  SKIP_OVER_DDS("the response cache");
  // A controller that does not mark its entries as uncacheable: a cached reply would hand out
  // the first entry again and lose the second.
  sim.SetVolatile(kLog + "next_entry", false);
  Initialize(/*cached=*/true);
  for (const char* entry : {"LAN0 armed", "LAN0 armed", "ALARM0 fired"}) {
    controller.PushLogEntry(kCard, entry);
  }

  int32_t count = 0;
  EXPECT_EQ(Log().EntryCount.Get(&count), 0);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(Log().GetNextEntry(), "LAN0 armed");
  EXPECT_EQ(Log().GetNextEntry(), "LAN0 armed");
  EXPECT_EQ(Log().GetNextEntry(), "ALARM0 fired");
  EXPECT_EQ(Log().GetNextEntry(), "");
  // Three entries and then an empty string take four GETs, so every pop reached the controller and
  // none came from the cache; the controller's log is empty afterwards.
  EXPECT_EQ(RequestsTo(sim, "GET", kLog + "next_entry").size(), 4u);
  EXPECT_EQ(controller.LogEntries(kCard), 0u);
  // The response cache is off only for the read.
  EXPECT_TRUE(HttpClient().UseCache());
  EXPECT_THAT(LogLines(), Contains("call ImpPlatformEventLog::GetNextEntry    "));
}

TEST_F(EventLogTest, NextEntryJoinsTheRepliesOfEveryAddressInOrder) {
  Initialize();
  // Points the log at a node that spans sim and other, so each read goes to both controllers and
  // their replies are joined in address order.
  Log().node = NodeOnTwoControllers("event_log/");
  SimControllerBehaviour otherController(other);

  struct Case {
    std::vector<std::string> first;
    std::vector<std::string> second;
    const char* joined;
  };
  const Case cases[] = {
      {{"a"}, {"b"}, "a, b"},
      {{}, {"b"}, ", b"},
      {{}, {}, ", "},
      {{"a, b"}, {"c"}, "a, b, c"},
  };
  // Each case pushes at most one entry per controller and pops it, so both logs are empty before
  // the next case. An empty log adds an empty piece, which gives ", b" and ", ". The last case
  // shows that a reply holding ", " is not escaped.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.joined);
    for (const std::string& entry : c.first) controller.PushLogEntry(kCard, entry);
    for (const std::string& entry : c.second) otherController.PushLogEntry(kCard, entry);
    EXPECT_EQ(Log().GetNextEntry(), c.joined);
  }
}

TEST_F(EventLogTest, NextEntryThatIsNoTextOrNoReplyAtAllFails) {
  Initialize();
  controller.PushLogEntry(kCard, "kept");
  // The hook answers the read with an integer. The queued "kept" entry is therefore never popped,
  // and the type mismatch is reported as an internal error that names both types.
  sim.OnRead(kLog + "next_entry", [] { return pakt::Object(int64_t{7}); });
  const auto integer = Failure([&] { Log().GetNextEntry(); });
  EXPECT_EQ(integer.code, kInternal);
  EXPECT_EQ(integer.message,
            "An internal error has occurred: cannot use 'integer' type as a 'string'.");
  EXPECT_THAT(LogLines(), Contains("Error:  " + integer.message));

  // The platform is closed before it is initialized again. With next_entry unanswered, a missing
  // reply counts as an inconsistency across slots, not as an empty entry.
  ASSERT_EQ(platform->Close(), 0);
  AnswerNothingFor({"next_entry"});
  Initialize();
  const auto nothing = Failure([&] { Log().GetNextEntry(); });
  EXPECT_EQ(nothing.code, kNotConsistent);
  EXPECT_EQ(nothing.message, "Virtual instrument not consistent across slots.");
}

TEST_F(EventLogTest, ClearSendsOneCommandThatEmptiesTheLog) {
  Initialize();
  controller.PushLogEntry(kCard, "one");
  controller.PushLogEntry(kCard, "two");
  // Requests are cleared after the pushes so that RequestCount sees only what Clear sends. It is
  // checked before the EntryCount read, which makes a request of its own.
  sim.ClearRequests();

  EXPECT_EQ(Log().Clear(), 0);
  const auto clears = PutsTo(kLog + "clear");
  ASSERT_EQ(clears.size(), 1u);
  EXPECT_EQ(clears[0].body, lxisync_test::CommandBody());
  EXPECT_EQ(sim.RequestCount(), 1u);
  int32_t count = -1;
  EXPECT_EQ(Log().get_EntryCount(&count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_THAT(LogLines(), Contains("call ImpPlatformEventLog::Clear    "));
}

TEST_F(EventLogTest, PropertiesReadAndWriteTheirOwnMembersWithTheirOwnTypes) {
  Initialize();
  bool enabled = false;
  int32_t number = 0;
  struct Case {
    const char* key;
    std::function<LONG()> write;  // empty: read only
    pakt::Object written;
    pakt::Object stored;
    std::function<bool()> readsStored;
  };
  // Each case writes when it can and checks what sim received. It then stores a different value in
  // sim and reads it back, so a property bound to the wrong key or type fails one half or the
  // other. The count case has no writer.
  const Case cases[] = {
      {"enabled", [&] { return Log().Enabled.Set(false); }, false, true,
       [&] { return Log().Enabled.Get(&enabled) == 0 && enabled; }},
      // The two named modes are 1000 and 1001; any other number passes both ways.
      {"overflow_mode", [&] { return Log().OverflowMode.Set(5); }, int64_t{5}, int64_t{1001},
       [&] { return Log().OverflowMode.Get(&number) == 0 && number == 1001; }},
      {"overflow_mode", [&] { return Log().OverflowMode.Set(1000); }, int64_t{1000}, int64_t{-3},
       [&] { return Log().OverflowMode.Get(&number) == 0 && number == -3; }},
      {"count", nullptr, pakt::Object(), int64_t{0},
       [&] { return Log().EntryCount.Get(&number) == 0 && number == 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    if (c.write) {
      EXPECT_EQ(c.write(), 0);
      EXPECT_EQ(sim.GetValue(kLog + c.key), c.written);
    }
    sim.SetValue(kLog + c.key, c.stored);
    EXPECT_TRUE(c.readsStored());
  }
  // EntryCount is read-only, which is why its case has a null writer.
  EXPECT_TRUE(Log().EntryCount.ReadOnly());
  EXPECT_THAT(LogLines(), Contains("call ImpPlatformEventLog::put_OverflowMode    val = 5"));
  EXPECT_THAT(LogLines(), Contains("call ImpPlatformEventLog::put_Enabled    val = false"));

  // A disabled log records nothing.
  ASSERT_EQ(Log().Enabled.Set(false), 0);
  controller.PushLogEntry(kCard, "while disabled");
  EXPECT_EQ(controller.LogEntries(kCard), 0u);

  // A string where a boolean is expected is an internal error. enabled keeps true, the value read
  // in the first case, so the failed read leaves its out parameter alone.
  sim.SetValue(kLog + "enabled", "yes");
  EXPECT_EQ(Failure([&] { Log().get_Enabled(&enabled); }).code, kInternal);
  EXPECT_TRUE(enabled);
}

TEST_F(EventLogTest, TransferFailuresMapByOperationKind) {
  Initialize();
  int32_t number = 0;
  struct Case {
    const char* key;
    SimFault fault;
    std::function<void()> call;
    HRESULT code;
    std::string message;
  };
  const Case cases[] = {
      {"clear",
       {.status = 404},
       [&] { Log().Clear(); },
       kMethodNotSupported,
       "Does not support this class-compliant feature: method Clear."},
      {"next_entry",
       {.status = 405},
       [&] { Log().GetNextEntry(); },
       kMethodNotSupported,
       "Does not support this class-compliant feature: method GetNextEntry."},
      {"count",
       {.status = 404},
       [&] { Log().get_EntryCount(&number); },
       kPropertyNotSupported,
       "Does not support this class-compliant feature: property EntryCount"},
      {"overflow_mode",
       {.status = 405},
       [&] { Log().put_OverflowMode(1001); },
       kPropertyNotSupported,
       "Does not support this class-compliant feature: property OverflowMode"},
      {"enabled",
       {.status = 503},
       [&] { Log().put_Enabled(true); },
       lxisync_test::codes::kOtherRefusal,
       lxisync_test::OtherRefusalMessage(503)},
      {"clear",
       {.status = 202},
       [&] { Log().Clear(); },
       kInstrumentStatus,
       "Instrument error detected. Use ErrorQuery() to determine the error(s)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // DDS replies carry no HTTP warning status.
    if (lxisync_test::kOverDds && c.code == kInstrumentStatus) continue;
    // Faults are cleared per case so only that case's key fails. The mapping depends on the kind
    // of operation: 404 and 405 on a method give kMethodNotSupported with a trailing period, on a
    // property kPropertyNotSupported without one. 503 gives the other-refusal code, and the 202
    // warning gives kInstrumentStatus.
    sim.ClearFaults();
    sim.SetFault(kLog + c.key, c.fault);
    const auto failure = Failure(c.call);
    EXPECT_EQ(failure.code, c.code);
    EXPECT_EQ(failure.message, c.message);
  }
  // A warning leaves without an error line; every other failure writes one.
  EXPECT_THAT(LogLines(), Not(Contains(::testing::HasSubstr("Error:  Instrument error"))));
  EXPECT_THAT(LogLines(), Contains("Error:  " + lxisync_test::OtherRefusalMessage(503)));
  EXPECT_THAT(LogLines(), Contains("Error:  Does not support this class-compliant feature: "
                                   "method GetNextEntry."));
}

// No Initialize precedes these seven calls, so the platform has no session for any of them.
TEST_F(EventLogTest, EveryOperationNeedsAConnection) {
  bool flag = false;
  int32_t number = 0;
  ExpectEachNeedsAConnection({
      [&] { Log().Clear(); },
      [&] { Log().GetNextEntry(); },
      [&] { Log().get_Enabled(&flag); },
      [&] { Log().put_Enabled(true); },
      [&] { Log().get_EntryCount(&number); },
      [&] { Log().get_OverflowMode(&number); },
      [&] { Log().put_OverflowMode(1000); },
  });
}

}  // namespace
