// The LxiSync time end to end against the controller stand-in: the system time as an object of
// two reals, SetSystemTime's PTP-master rule over the session's fresh time-source query, the
// cache flag around that query, the threshold kept as an integer or as text, the time source,
// the plain PTP properties and the error mappings of the frame.

#include "lxisync/imp_platform_time.h"

#include <cstdint>
#include <deque>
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
using ::testing::IsEmpty;
using Form = SimControllerBehaviour::SyncThresholdForm;

// Card directory prefix. kPlatformSource is built from it, and the controller helpers that take a
// card, such as SetTimeSource(kCard, ...), use it too.
const std::string kCard = "card/slot0_1/";
const std::string kTime = Node("time/");
// The platform directory's time source. QueryTimeSource reads it, and SetSystemTime reads it
// before deciding whether to write. It is a different member from kTime + "source", which
// SystemTimeSource reads.
const std::string kPlatformSource = kCard + "platform/time/source";

// Builds the object that system_time holds, with two members. Both are reals here because the
// arguments are doubles. A test that needs an integer fraction overwrites the member after
// building, since GetSystemTime refuses one.
pakt::Object SystemTime(double seconds, double fraction) {
  pakt::Object time;
  time.Member("TimeSeconds") = seconds;
  time.Member("TimeFraction") = fraction;
  return time;
}

class TimeTest : public lxisync_test::PlatformFixture {
 protected:
  // The platform holds time through its base pointer. The cast reaches the implementation's node
  // and property objects, so it is valid only while platform->time points at an ImpPlatformTime.
  ImpPlatformTime& Time() { return *static_cast<ImpPlatformTime*>(platform->time); }

  // The values SetSystemTime wrote to "system_time".
  std::vector<pakt::Object> TimeWrites() const {
    std::vector<pakt::Object> written;
    // Only PUT requests are collected, so reads of system_time never appear here. The list keeps
    // the order in which the requests were made.
    for (const SimRequest& r : PutsTo(kTime + "system_time")) written.push_back(r.value);
    return written;
  }

  // Serves "time/source" of the platform directory from both stand-ins, as one group.
  void PlatformSourceOnTwoControllers(const pakt::Object& first, const pakt::Object& second) {
    // Spreads the time node over both controllers before the platform group is replaced, so later
    // time reads also go to both.
    NodeOnTwoControllers("time/");
    sim.SetValue(kPlatformSource, first);
    other.SetValue(kPlatformSource, second);
    // Replacing platformGroup sends every platform-directory read, QueryTimeSource's included, to
    // both controllers as one group. Their answers can then agree or disagree.
    platform->platformGroup = platform->clientManager->AddAddressGroup(
        {Address(kCard + "platform/"), OtherAddress(kCard + "platform/")});
  }

  // Drives the behaviour helpers SetTimeSource and SetSyncThresholdForm. It is bound to sim only,
  // so it never changes other.
  SimControllerBehaviour controller{sim};
};

// ---------------------------------------------------------------------------------------------
// System time

TEST_F(TimeTest, GetSystemTimeReadsTheTwoRealsOfTheFirstReply) {
  Initialize();
  sim.SetValue(kTime + "system_time", SystemTime(1700000123.0, 0.5));
  double seconds = -1, fraction = -1;
  EXPECT_EQ(Time().GetSystemTime(&seconds, &fraction), 0);
  EXPECT_EQ(seconds, 1700000123.0);
  EXPECT_EQ(fraction, 0.5);

  // Several controllers' times are never compared: the first one's is the answer.
  Time().node = NodeOnTwoControllers("time/");
  other.SetValue(kTime + "system_time", SystemTime(5.0, 0.25));
  EXPECT_EQ(Time().GetSystemTime(&seconds, &fraction), 0);
  EXPECT_EQ(seconds, 1700000123.0);
  EXPECT_EQ(fraction, 0.5);
  // GetSystemTime takes no input values, so nothing follows its name in the log line.
  EXPECT_THAT(LogLines(), Contains("call ImpPlatformTime::GetSystemTime    "));
}

TEST_F(TimeTest, GetSystemTimeThatCannotBeReadWholeWritesNeitherOutput) {
  pakt::Object secondsOnly;
  secondsOnly.Member("TimeSeconds") = 9.0;
  pakt::Object integerFraction = SystemTime(9.0, 0);
  // The member is replaced by integer zero, so this reply differs from a valid one only in the
  // fraction's type.
  integerFraction.Member("TimeFraction") = int64_t{0};
  struct Case {
    const char* behaviour;
    pakt::Object reply;
    const char* message;
  };
  const Case cases[] = {
      {"no fraction", secondsOnly,
       "An internal error has occurred: no member 'TimeFraction' in object."},
      {"an integer fraction", integerFraction,
       "An internal error has occurred: cannot use 'integer' type as a 'real'."},
      {"not an object", 9.0,
       "An internal error has occurred: cannot use 'real' type as a 'object'."},
  };
  Initialize();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    // Each case serves its own reply through OnRead. The reply is taken from cases, which outlives
    // the loop.
    sim.OnRead(kTime + "system_time", [&c] { return c.reply; });
    double seconds = -1, fraction = -1;
    const auto failure = Failure([&] { Time().GetSystemTime(&seconds, &fraction); });
    EXPECT_EQ(failure.code, kInternal);
    EXPECT_EQ(failure.message, c.message);
    // Neither output may change on failure. This holds even for seconds when only the fraction is
    // missing or mistyped.
    EXPECT_EQ(seconds, -1);
    EXPECT_EQ(fraction, -1);
  }
}

// isMaster is what is_master holds. readsMaster says whether SetSystemTime must GET is_master, and
// writes says whether a PUT of system_time is expected.
struct SetTimeCase {
  const char* behaviour;
  pakt::Object platformSource;  // undefined: the platform directory has no time source
  bool isMaster;
  bool readsMaster;
  bool writes;
};

TEST_F(TimeTest, SetSystemTimeWritesUnlessThePtpTimeComesFromAnotherMaster) {
  // Only the upper-case text PTP, anywhere in the source, leads to the master test. "NTP, then
  // PTP" still matches, but "ptp" does not. A master, or a source without PTP, gets the write; a
  // PTP slave fails.
  const SetTimeCase cases[] = {
      {"PTP master", "PTP", true, true, true},
      {"PTP slave", "PTP", false, true, false},
      {"PTP before NTP in the text", "NTP, then PTP", false, true, false},
      {"NTP", "NTP", false, false, true},
      {"letter case counts", "ptp", false, false, true},
      {"an empty source", "", false, false, true},
      {"no source on the platform", pakt::Object(), false, false, true},
  };
  Initialize();
  for (const SetTimeCase& c : cases) {
    SCOPED_TRACE(c.behaviour);
    // An undefined Object means the member is removed, so the platform directory has no time
    // source at all.
    if (c.platformSource.GetType() == pakt::Type::Undefined) {
      sim.Remove(kPlatformSource);
    } else {
      sim.SetValue(kPlatformSource, c.platformSource);
    }
    sim.SetValue(kTime + "is_master", c.isMaster);
    // Clearing the request log here lets each case count only its own GETs and PUTs.
    sim.ClearRequests();

    if (c.writes) {
      EXPECT_EQ(Time().SetSystemTime(1700000200.0, 1.5), 0);
      // ASSERT ends the case before the empty list could be indexed on the next line.
      ASSERT_EQ(TimeWrites().size(), 1u);
      // The values go out as they are, the fraction unchecked.
      EXPECT_EQ(TimeWrites()[0], SystemTime(1700000200.0, 1.5));
    } else {
      const auto failure = Failure([&] { Time().SetSystemTime(1700000200.0, 1.5); });
      EXPECT_EQ(failure.code, kInternal);
      EXPECT_EQ(failure.message,
                "An internal error has occurred: When the controller time source is PTP, "
                "SetSystemTime can only be used on the PTP master.");
      EXPECT_THAT(TimeWrites(), IsEmpty());
    }
    // is_master is read once, and only for a PTP source. The platform source is read once per
    // call, fresh each time.
    EXPECT_EQ(RequestsTo(sim, "GET", kTime + "is_master").size(), c.readsMaster ? 1u : 0u);
    EXPECT_EQ(RequestsTo(sim, "GET", kPlatformSource).size(), 1u);
  }
  // After the loop the stored value is the one from the last successful write.
  EXPECT_EQ(sim.GetValue(kTime + "system_time"), SystemTime(1700000200.0, 1.5));
  // The seconds value 1700000200.0 appears in the log as 1.7e+09, while the fraction appears in
  // full.
  EXPECT_THAT(LogLines(), Contains("call ImpPlatformTime::SetSystemTime    seconds = 1.7e+09, "
                                   "fraction = 1.5"));
}

// sim says PTP and other says NTP, so the group answer is a disagreement. SetSystemTime then
// writes without reading is_master, even though sim reports that it is no master.
TEST_F(TimeTest, SetSystemTimeOnControllersThatDisagreeAboutTheSourceSkipsTheMasterTest) {
  Initialize();
  PlatformSourceOnTwoControllers("PTP", "NTP");
  sim.SetValue(kTime + "is_master", false);
  // Confirms the disagreement code 0 on which SetSystemTime's decision rests.
  EXPECT_EQ(platform->QueryTimeSource(), 0);
  EXPECT_EQ(Time().SetSystemTime(3.0, 0.0), 0);
  EXPECT_EQ(TimeWrites().size(), 1u);
  EXPECT_THAT(RequestsTo(sim, "GET", kTime + "is_master"), IsEmpty());
}

TEST_F(TimeTest, SetSystemTimeFailsAsItsOwnRequestsWhenTheSourceCannotBeRead) {
  Initialize();
  struct Case {
    const char* behaviour;
    std::function<void()> arrange;
    HRESULT code;
    std::string message;
  };
  // A 405 names the method, a non-text source is an internal type error, and a 500 maps to the
  // general refusal. No reply at all is reported as inconsistency across slots.
  const Case cases[] = {
      {"a source refused with 405", [&] { sim.SetFault(kPlatformSource, {.status = 405}); },
       kMethodNotSupported, "Does not support this class-compliant feature: method SetSystemTime."},
      {"a source that is no text", [&] { sim.SetValue(kPlatformSource, int64_t{3}); }, kInternal,
       "An internal error has occurred: cannot use 'integer' type as a 'string'."},
      {"a source failing with 500", [&] { sim.SetFault(kPlatformSource, {.status = 500}); },
       lxisync_test::codes::kOtherRefusal, lxisync_test::OtherRefusalMessage(500)},
      {"no reply at all", [&] { AnswerNothingFor({"time/source"}); }, kNotConsistent,
       "Virtual instrument not consistent across slots."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    // The transport that answers nothing is an HTTP one.
    if (lxisync_test::kOverDds && c.code == kNotConsistent) continue;
    // On the first pass this closes the session opened above. Faults and the source are then reset
    // before arrange runs, and Initialize runs after it, so each fault is in place from the start
    // of the connection.
    ASSERT_EQ(platform->Close(), 0);
    sim.ClearFaults();
    sim.SetValue(kPlatformSource, "PTP");
    c.arrange();
    Initialize();
    // Requests made by Initialize are dropped, so only SetSystemTime's own requests remain.
    sim.ClearRequests();
    const auto failure = Failure([&] { Time().SetSystemTime(1.0, 0.0); });
    EXPECT_EQ(failure.code, c.code);
    EXPECT_EQ(failure.message, c.message);
    EXPECT_THAT(TimeWrites(), IsEmpty());
  }
}

// Without any Initialize the query throws instead of returning a code. ADD_FAILURE records it if
// nothing is thrown.
TEST_F(TimeTest, QueryTimeSourceBeforeTheFirstInitializeFailsAsNotConnected) {
  try {
    platform->QueryTimeSource();
    ADD_FAILURE() << "the query did not fail";
  } catch (const InternalException& e) {
    EXPECT_EQ(e.code, kNotConnected);
    EXPECT_EQ(e.message, "A connection to the instrument has not been established.");
  }
}

// Expected codes: 3 when the source contains PTP, which is tested before NTP. 2 for NTP. 1 when
// neither upper-case text appears or the source is missing. 0 when the two controllers differ in
// value or in type.
TEST_F(TimeTest, QueryTimeSourceNamesPtpNtpOtherOrDisagreement) {
  struct Case {
    const char* behaviour;
    std::function<void()> arrange;
    int source;
  };
  const Case cases[] = {
      {"PTP", [&] { controller.SetTimeSource(kCard, "PTP"); }, 3},
      {"NTP", [&] { controller.SetTimeSource(kCard, "NTP pool"); }, 2},
      {"both, PTP first tested", [&] { controller.SetTimeSource(kCard, "NTP+PTP"); }, 3},
      {"lower case", [&] { controller.SetTimeSource(kCard, "ptp"); }, 1},
      {"empty", [&] { controller.SetTimeSource(kCard, ""); }, 1},
      {"not found", [&] { sim.Remove(kPlatformSource); }, 1},
      {"not found on one, refused on the other",
       [&] {
         // sim has no source and other fails with 500. Together they still give 1, not an error
         // and not 0.
         PlatformSourceOnTwoControllers("PTP", "PTP");
         sim.Remove(kPlatformSource);
         other.SetFault(kPlatformSource, {.status = 500});
       },
       1},
      {"equal on both", [&] { PlatformSourceOnTwoControllers("NTP", "NTP"); }, 2},
      {"different on the two", [&] { PlatformSourceOnTwoControllers("PTP", "NTP"); }, 0},
      {"of different types", [&] { PlatformSourceOnTwoControllers("PTP", int64_t{3}); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    // Initialize comes before arrange because PlatformSourceOnTwoControllers replaces the group
    // that Initialize builds. Afterwards the session, other's faults and sim's source are reset
    // for the next case.
    Initialize();
    c.arrange();
    EXPECT_EQ(platform->QueryTimeSource(), c.source);
    ASSERT_EQ(platform->Close(), 0);
    other.ClearFaults();
    sim.SetValue(kPlatformSource, "PTP");
  }
}

TEST_F(TimeTest, TimeSourceQueryIsNeverAnsweredFromTheCacheAndLeavesTheCacheFlagAsItWas) {
  SKIP_OVER_DDS("the response cache");
  // A source the controller lets clients cache, and a cached reply of it.
  sim.SetVolatile(kPlatformSource, false);
  Initialize(/*cached=*/true);
  std::deque<pakt::Object> cached;
  // A plain client read caches the PTP reply. A query answered from the cache would therefore
  // still see PTP.
  HttpClient().Get({Address(kPlatformSource)}, cached);
  ASSERT_EQ(cached.front(), pakt::Object("PTP"));
  ASSERT_FALSE(HttpClient().Cache().Empty());

  controller.SetTimeSource(kCard, "NTP");
  // The controller now says NTP, the answer is 2, and the GET count reaches two. The query went to
  // the controller, yet UseCache stays on.
  EXPECT_EQ(platform->QueryTimeSource(), 2);
  EXPECT_EQ(RequestsTo(sim, "GET", kPlatformSource).size(), 2u);
  EXPECT_TRUE(HttpClient().UseCache());
  int32_t domain = 0;

  // Switching the cache off for the read empties it, on success and on failure alike.
  for (bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "failing" : "succeeding");
    sim.ClearFaults();
    if (fails) sim.SetFault(kPlatformSource, {.status = 503});
    // A read with caching on refills the cache, so the next step can show that SetSystemTime
    // empties it.
    ASSERT_EQ(Time().get_PTPDomain(&domain), 0);
    ASSERT_FALSE(HttpClient().Cache().Empty());
    if (fails) {
      // A 503 on the source reaches SetSystemTime as a network error.
      EXPECT_EQ(Failure([&] { Time().SetSystemTime(1.0, 0.0); }).code, kNetwork);
    } else {
      EXPECT_EQ(Time().SetSystemTime(1.0, 0.0), 0);
    }
    EXPECT_TRUE(HttpClient().UseCache());
    // The flag is back on after SetSystemTime, but the cache has been emptied in both passes.
    EXPECT_TRUE(HttpClient().Cache().Empty());
  }

  // With caching off it stays off.
  ASSERT_EQ(platform->Close(), 0);
  sim.ClearFaults();
  Initialize(/*cached=*/false);
  // With caching off from Initialize, the query must not turn it on.
  EXPECT_EQ(platform->QueryTimeSource(), 2);
  EXPECT_FALSE(HttpClient().UseCache());
}

// ---------------------------------------------------------------------------------------------
// Time source and threshold

TEST_F(TimeTest, SystemTimeSourceNamesTheSourceAndIsManualWithoutOne) {
  struct Case {
    const char* behaviour;
    std::function<void()> arrange;
    int32_t source;
  };
  // 1002 for text containing PTP and 1001 for NTP. Any other text gives 1000, and a 404 on
  // time/source also gives 1000.
  const Case cases[] = {
      {"PTP", [&] { sim.SetValue(kTime + "source", "PTP"); }, 1002},
      {"NTP", [&] { sim.SetValue(kTime + "source", "NTP"); }, 1001},
      {"both", [&] { sim.SetValue(kTime + "source", "NTP and PTP"); }, 1002},
      {"lower case", [&] { sim.SetValue(kTime + "source", "ptp"); }, 1000},
      {"empty", [&] { sim.SetValue(kTime + "source", ""); }, 1000},
      {"no source member", [&] { sim.SetFault(kTime + "source", {.status = 404}); }, 1000},
  };
  Initialize();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    // Faults are cleared first, so the 404 of one case cannot reach the cases after it.
    sim.ClearFaults();
    c.arrange();
    int32_t source = -1;
    EXPECT_EQ(Time().SystemTimeSource.Get(&source), 0);
    EXPECT_EQ(source, c.source);
  }
}

TEST_F(TimeTest, SystemTimeSourceThatFailsLeavesTheOutputAsItWas) {
  Initialize();
  struct Case {
    const char* behaviour;
    std::function<void()> arrange;
    HRESULT code;
  };
  const Case cases[] = {
      {"an integer", [&] { sim.SetValue(kTime + "source", int64_t{1002}); }, kInternal},
      {"refused with 500", [&] { sim.SetFault(kTime + "source", {.status = 500}); },
       lxisync_test::codes::kOtherRefusal},
      {"refused with 405", [&] { sim.SetFault(kTime + "source", {.status = 405}); },
       kPropertyNotSupported},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    sim.ClearFaults();
    c.arrange();
    // The output starts at 7, so any write on failure would show. An integer 1002 is a type error;
    // it is not taken as the code itself.
    int32_t source = 7;
    EXPECT_EQ(Failure([&] { Time().get_SystemTimeSource(&source); }).code, c.code);
    EXPECT_EQ(source, 7);
  }
}

TEST_F(TimeTest, SyncThresholdReadsAnIntegerOrTheLeadingNumberOfAText) {
  struct Case {
    const char* behaviour;
    pakt::Object stored;
    int32_t threshold;
    HRESULT error;
  };
  // An integer keeps its low 32 bits: 0x100000010 gives 16. Text yields its leading number after
  // whitespace, sign included, stopping at the first non-digit. Text without digits gives 0, and
  // overflow clamps to INT32_MAX. Reals and booleans fail.
  const Case cases[] = {
      {"an integer", int64_t{1000}, 1000, 0},
      {"an integer beyond 32 bits", int64_t{0x100000010}, 16, 0},
      {"a text", "250", 250, 0},
      {"a blank, digits and a letter", " 42x", 42, 0},
      {"a sign", "\t-17", -17, 0},
      {"no digits", "fast", 0, 0},
      {"a number too large", "99999999999", INT32_MAX, 0},
      {"a real", 250.0, -1, kInternal},
      {"a boolean", true, -1, kInternal},
  };
  Initialize();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    sim.SetValue(kTime + "sync_threshold", c.stored);
    int32_t threshold = -1;
    if (c.error == 0) {
      EXPECT_EQ(Time().SyncThreshold.Get(&threshold), 0);
    } else {
      EXPECT_EQ(Failure([&] { Time().get_SyncThreshold(&threshold); }).code, c.error);
    }
    EXPECT_EQ(threshold, c.threshold);
  }

  // Over two controllers, the texts 250 and 251 disagree. When both hold the same real, they
  // agree, but the type error is still reported and the output stays -1.
  Time().node = NodeOnTwoControllers("time/");
  int32_t threshold = -1;
  sim.SetValue(kTime + "sync_threshold", "250");
  other.SetValue(kTime + "sync_threshold", "251");
  EXPECT_EQ(Failure([&] { Time().SyncThreshold.Get(&threshold); }).code, kNotConsistent);
  other.SetValue(kTime + "sync_threshold", 250.0);
  sim.SetValue(kTime + "sync_threshold", 250.0);
  const auto real = Failure([&] { Time().SyncThreshold.Get(&threshold); });
  EXPECT_EQ(real.message, "An internal error has occurred: cannot use 'real' type as a 'integer'.");
  EXPECT_EQ(threshold, -1);
}

TEST_F(TimeTest, SyncThresholdIsWrittenAsTextOnlyWhenTheIntegerIsRefusedWith500) {
  SKIP_OVER_DDS("the retry on the HTTP status 500");
  struct Case {
    const char* behaviour;
    Form form;
    int32_t value;
    std::vector<pakt::Object> writes;
    pakt::Object stored;
  };
  // Integer stores integers. Text takes an integer PUT but stores text. TextOnly refuses the
  // integer with 500, so a second PUT sends the text. INT32_MIN checks the text form at the lowest
  // value.
  const Case cases[] = {
      {"kept as an integer", Form::Integer, -5, {int64_t{-5}}, int64_t{-5}},
      {"kept as text, integers taken", Form::Text, 42, {int64_t{42}}, "42"},
      {"kept as text, integers refused", Form::TextOnly, -5, {int64_t{-5}, "-5"}, "-5"},
      {"kept as text, the lowest value",
       Form::TextOnly,
       INT32_MIN,
       {int64_t{INT32_MIN}, "-2147483648"},
       "-2147483648"},
  };
  Initialize();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    controller.SetSyncThresholdForm(kCard, c.form);
    sim.ClearRequests();
    EXPECT_EQ(Time().SyncThreshold.Set(c.value), 0);
    std::vector<pakt::Object> writes;
    for (const SimRequest& r : PutsTo(kTime + "sync_threshold")) writes.push_back(r.value);
    EXPECT_EQ(writes, c.writes);
    EXPECT_EQ(sim.GetValue(kTime + "sync_threshold"), c.stored);
    int32_t read = 0;
    // Reading back returns the written value whatever form the controller stores it in.
    EXPECT_EQ(Time().SyncThreshold.Get(&read), 0);
    EXPECT_EQ(read, c.value);
  }
  // The first case's value -5 is what appears in this log line.
  EXPECT_THAT(LogLines(), Contains("call ImpPlatformTime::put_SyncThreshold    val = -5"));
}

TEST_F(TimeTest, SyncThresholdRefusedOtherwiseIsNotRetried) {
  SKIP_OVER_DDS("the retry on the HTTP status 500");
  Initialize();
  // Both forms refused with 500: the property is not supported.
  sim.SetFault(kTime + "sync_threshold", {.method = "PUT", .status = 500});
  const auto both = Failure([&] { Time().put_SyncThreshold(10); });
  EXPECT_EQ(both.code, kPropertyNotSupported);
  EXPECT_EQ(both.message, "Does not support this class-compliant feature: property SyncThreshold");
  // Two PUTs prove that the text form was tried before the property was declared unsupported.
  EXPECT_EQ(PutsTo(kTime + "sync_threshold").size(), 2u);

  // Two controllers failing differently: {404, 500} is no text refusal, so no second write.
  sim.ClearFaults();
  sim.ClearRequests();
  Time().node = NodeOnTwoControllers("time/");
  sim.SetFault(kTime + "sync_threshold", {.method = "PUT", .status = 404});
  other.SetFault(kTime + "sync_threshold", {.method = "PUT", .status = 500});
  const auto mixed = Failure([&] { Time().put_SyncThreshold(10); });
  EXPECT_EQ(mixed.code, kNetwork);
  // Both statuses are listed, in controller order, within a network error.
  EXPECT_EQ(mixed.message, "A network error has occurred: error during transfer (404, 500).");
  EXPECT_EQ(PutsTo(kTime + "sync_threshold").size(), 1u);
  EXPECT_EQ(RequestsTo(other, "PUT", kTime + "sync_threshold").size(), 1u);
}

// ---------------------------------------------------------------------------------------------
// Plain properties and the frame

TEST_F(TimeTest, PtpPropertiesReadTheirOwnMembersWithTheirOwnTypes) {
  Initialize();
  bool flag = false;
  double real = 0;
  int32_t number = 0;
  struct Case {
    const char* key;
    pakt::Object stored;
    // Each lambda reads through the property and checks that the stored value arrives unchanged in
    // the expected C++ type.
    std::function<bool()> readsStored;
  };
  ImpPlatformTime& time = Time();
  const Case cases[] = {
      {"avg_master_offset", -12.5,
       [&] { return time.AverageOffsetFromMaster.Get(&real) == 0 && real == -12.5; }},
      {"is_master", false, [&] { return time.IsMaster.Get(&flag) == 0 && !flag; }},
      {"is_synchronized", true, [&] { return time.IsSynchronized.Get(&flag) == 0 && flag; }},
      {"master_offset", 3.25,
       [&] { return time.OffsetFromMaster.Get(&real) == 0 && real == 3.25; }},
      {"ptp_domain", int64_t{127},
       [&] { return time.PTPDomain.Get(&number) == 0 && number == 127; }},
      {"utc_offset", int64_t{37}, [&] { return time.UTCOffset.Get(&number) == 0 && number == 37; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    sim.SetValue(kTime + c.key, c.stored);
    EXPECT_TRUE(c.readsStored());
  }
  EXPECT_TRUE(time.AverageOffsetFromMaster.ReadOnly());
  EXPECT_TRUE(time.IsMaster.ReadOnly());
  EXPECT_TRUE(time.IsSynchronized.ReadOnly());
  EXPECT_TRUE(time.OffsetFromMaster.ReadOnly());
  EXPECT_TRUE(time.SystemTimeSource.ReadOnly());
  EXPECT_TRUE(time.UTCOffset.ReadOnly());
  // Of these properties, only PTPDomain and SyncThreshold are writable.
  EXPECT_FALSE(time.PTPDomain.ReadOnly());
  EXPECT_FALSE(time.SyncThreshold.ReadOnly());

  // -1 is accepted and stored as integer -1, the form that ptp_domain reads back.
  EXPECT_EQ(time.PTPDomain.Set(-1), 0);
  EXPECT_EQ(sim.GetValue(kTime + "ptp_domain"), pakt::Object(int64_t{-1}));
  EXPECT_THAT(LogLines(), Contains("call ImpPlatformTime::put_PTPDomain    val = -1"));

  // A real where a real is wanted must be a real: an integer offset is refused.
  sim.SetValue(kTime + "master_offset", int64_t{3});
  // The output is preset to 8, so an unchanged value shows that the failure wrote nothing.
  real = 8;
  EXPECT_EQ(Failure([&] { time.get_OffsetFromMaster(&real); }).code, kInternal);
  EXPECT_EQ(real, 8);
}

TEST_F(TimeTest, ReadsThatTakeTheFirstReplyFailWhenThereIsNone) {
  // Registered before Initialize. Each of these members then gets no reply, and every read that
  // takes the first reply fails as inconsistent.
  AnswerNothingFor({"system_time", "source", "sync_threshold"});
  Initialize();
  double seconds = -1, fraction = -1;
  int32_t number = -1;
  const std::function<void()> calls[] = {
      [&] { Time().GetSystemTime(&seconds, &fraction); },
      [&] { Time().get_SystemTimeSource(&number); },
      [&] { Time().get_SyncThreshold(&number); },
  };
  for (const auto& call : calls) {
    const auto failure = Failure(call);
    EXPECT_EQ(failure.code, kNotConsistent);
    EXPECT_EQ(failure.message, "Virtual instrument not consistent across slots.");
  }
  EXPECT_EQ(seconds, -1);
  EXPECT_EQ(number, -1);
}

TEST_F(TimeTest, RefusedMembersNameTheirFeature) {
  Initialize();
  double seconds = 0, fraction = 0;
  int32_t number = 0;
  struct Case {
    const char* key;
    std::function<void()> call;
    const char* message;
  };
  // A 404 on a member maps to not-supported. GetSystemTime is named as a method, ending with a
  // period; the properties are named without one. The getter and setter of sync_threshold share
  // one message.
  const Case cases[] = {
      {"system_time", [&] { Time().GetSystemTime(&seconds, &fraction); },
       "Does not support this class-compliant feature: method GetSystemTime."},
      {"utc_offset", [&] { Time().get_UTCOffset(&number); },
       "Does not support this class-compliant feature: property UTCOffset"},
      {"ptp_domain", [&] { Time().put_PTPDomain(1); },
       "Does not support this class-compliant feature: property PTPDomain"},
      {"sync_threshold", [&] { Time().get_SyncThreshold(&number); },
       "Does not support this class-compliant feature: property SyncThreshold"},
      {"sync_threshold", [&] { Time().put_SyncThreshold(1); },
       "Does not support this class-compliant feature: property SyncThreshold"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    sim.ClearFaults();
    // Faults are cleared each time, so only the current case's member refuses.
    sim.SetFault(kTime + c.key, {.status = 404});
    EXPECT_EQ(Failure(c.call).message, c.message);
  }
}

TEST_F(TimeTest, EveryOperationNeedsAConnection) {
  double real = 0;
  bool flag = false;
  int32_t number = 0;
  // Covers both system-time methods and the get and put of each property, with no Initialize
  // beforehand.
  ExpectEachNeedsAConnection({
      [&] { Time().GetSystemTime(&real, &real); },
      [&] { Time().SetSystemTime(1, 0); },
      [&] { Time().get_AverageOffsetFromMaster(&real); },
      [&] { Time().get_IsMaster(&flag); },
      [&] { Time().get_IsSynchronized(&flag); },
      [&] { Time().get_OffsetFromMaster(&real); },
      [&] { Time().get_PTPDomain(&number); },
      [&] { Time().put_PTPDomain(1); },
      [&] { Time().get_SyncThreshold(&number); },
      [&] { Time().put_SyncThreshold(1); },
      [&] { Time().get_SystemTimeSource(&number); },
      [&] { Time().get_UTCOffset(&number); },
  });
}

}  // namespace
