// The inherent utility against the controller stand-in: the error query over the session's queues
// and the controllers' error queues, Reset and ResetWithDefaults with the controller's "reset",
// SelfTest, Disable and the refused object locking.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "chassis_capabilities/imp_platform_board_temperature.h"
#include "root/imp_platform_utility.h"
#include "tests/root/inherent_fixture.h"
#include "transport/pakt.h"

namespace inherent_test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Controller members that the error query reads under the card's base. The count decides whether
// an entry is fetched at all, and the tests expect each fetched entry to leave the controller's
// queue, as QueuedErrors shows.
const std::string kCount = kCard + "common/error_queue/count";
const std::string kEntry = kCard + "common/error_queue/next_entry";

// Builds a pakt array holding the given objects in order. The elements need not be strings: the
// cases put an int64 among the arguments to check how the query treats an argument that is not
// text.
pakt::Object Strings(const std::vector<pakt::Object>& elements) {
  pakt::Object list;
  list.ResizeArray(static_cast<uint32_t>(elements.size()));
  for (uint32_t i = 0; i < elements.size(); ++i) list.Element(i) = elements[i];
  return list;
}

// Builds one controller queue entry in the shape the query expects, an object with error_code and
// args members. The malformed cases build their entries by hand so that they can leave a member
// out.
pakt::Object Entry(const pakt::Object& code, const pakt::Object& args) {
  pakt::Object entry;
  entry.Member("error_code") = code;
  entry.Member("args") = args;
  return entry;
}

// Widens through uint32_t so the code goes out as a non-negative number. 0x80038008 is sent as
// 2147713032, while the negative-number case sends the same 32 bits as -2147254264 and expects the
// same result.
pakt::Object Code(uint32_t code) { return pakt::Object(static_cast<int64_t>(code)); }

// What one ErrorQuery call yields: status is its return value, and code and message are its two
// outputs.
struct QueryResult {
  LONG status;
  LONG code;
  std::string message;
};

class UtilityTest : public InherentFixture {
 protected:
  // Pre-fills every field with values the query never produces, so a test can tell an output that
  // was not written from one that was.
  QueryResult Query() {
    QueryResult r{-1, -1, "untouched"};
    r.status = Utility().ErrorQuery(&r.code, &r.message);
    return r;
  }

  // Downcasts the session's utility to reach nextClient, the index of the controller client that
  // the round-robin walk asks first.
  ImpPlatformUtility& PlatformUtility() { return *static_cast<ImpPlatformUtility*>(platform->utility); }
};

// With a count of zero the query answers 0 and "Success" without fetching an entry, so the only
// request is the count read.
TEST_F(UtilityTest, ErrorQueryWithAnEmptyControllerQueueReadsOnlyTheCount) {
  Connect();
  const QueryResult r = Query();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.message, "Success");
  EXPECT_THAT(Requests(), ElementsAre("GET " + kCount));
}

TEST_F(UtilityTest, ErrorQueryTakesOneControllerEntryPerCallAndReadsTheCountAfresh) {
  // Caching stays on: the queue's replies must not be answered from the cache.
  Connect("Cache=True");
  controller->PushError(kCard, MakeHresult(0x80038008));
  controller->PushError(kCard, MakeHresult(0x80044304), {"PXI0", "TRIG1", "PXI1", "TRIG2"});

  QueryResult r = Query();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.code, MakeHresult(0x80038008));
  EXPECT_LT(r.code, 0);
  EXPECT_EQ(r.message, "The alarm time has already passed.");
  r = Query();
  EXPECT_EQ(r.code, MakeHresult(0x80044304));
  EXPECT_EQ(r.message, "The route from PXI0, TRIG1 to PXI1, TRIG2 is not a valid route.");
  r = Query();
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.message, "Success");

  // Each call reads the count again and fetches one entry only while the count is non-zero. The
  // third call stops after the count read and answers "Success".
  EXPECT_THAT(Requests(), ElementsAre("GET " + kCount, "GET " + kEntry, "GET " + kCount,
                                      "GET " + kEntry, "GET " + kCount));
  // The answers are returned, not reported.
  EXPECT_THAT(LogLines(), Not(Contains(HasSubstr("Error:  "))));
}

// Each case queues one raw entry and checks the code and text it becomes. Any entry whose shape
// the query cannot use is answered as 0x80047059 with its catalogue text, still with status 0,
// rather than thrown.
TEST_F(UtilityTest, ErrorQueryTurnsEveryEntryShapeIntoACodeAndText) {
  struct Case {
    const char* name;
    pakt::Object entry;
    uint32_t code;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"two arguments in order", Entry(Code(0x800440FF), Strings({"12", "bad checksum"})),
       0x800440FF, "Driver error code 12: bad checksum"},
      {"missing arguments are empty", Entry(Code(0x800440FF), Strings({"7"})), 0x800440FF,
       "Driver error code 7: "},
      {"arguments beyond the fifth are ignored, whatever they hold",
       Entry(Code(0x80044304), Strings({"a", "b", "c", "d", "e", int64_t{6}})), 0x80044304,
       "The route from a, b to c, d is not a valid route."},
      {"an argument is inserted as it is", Entry(Code(0x800440FF), Strings({"%s", "50%"})),
       0x800440FF, "Driver error code %s: 50%"},
      {"a code sent as a negative number", Entry(pakt::Object(int64_t{-2147254264}), Strings({})),
       0x80038008, "The alarm time has already passed."},
      {"a code unknown to the catalogue", Entry(Code(0x80099999), Strings({})), 0x80099999,
       "(undefined error)"},
      {"a number among the arguments", Entry(Code(0x800440FF), Strings({"1", int64_t{2}})),
       0x80047059, "Unexpected response from instrument."},
      {"no arguments member", [] {
         // Built by hand because Entry always sets args.
         pakt::Object entry;
         entry.Member("error_code") = Code(0x80038008);
         return entry;
       }(),
       0x80047059, "Unexpected response from instrument."},
      {"arguments that are no array", Entry(Code(0x80038008), pakt::Object("a, b")), 0x80047059,
       "Unexpected response from instrument."},
      // The count promised an error, so the query must not answer "Success".
      {"no error code", [] {
         pakt::Object entry;
         entry.Member("args") = Strings({});
         return entry;
       }(),
       0x80047059, "Unexpected response from instrument."},
      {"an error code that is text", Entry(pakt::Object("0x80038008"), Strings({})), 0x80047059,
       "Unexpected response from instrument."},
      {"an entry that is no object", pakt::Object(int64_t{5}), 0x80047059,
       "Unexpected response from instrument."},
  };
  Connect();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // PushEntry queues the case's object unchanged, so the malformed shapes reach the query as
    // written.
    controller->PushEntry(kCard, c.entry);
    const QueryResult r = Query();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.code, MakeHresult(c.code));
    EXPECT_EQ(r.message, c.message);
    // Even a malformed entry is taken off the controller's queue, so the next case starts from an
    // empty queue.
    EXPECT_EQ(controller->QueuedErrors(kCard), 0u);
  }
  EXPECT_THAT(LogLines(), Not(Contains(HasSubstr("Error:  "))));
}

// Only the count's low 32 bits, read as a signed number, decide whether an entry is fetched. 2^32
// leaves 0, 2^31 leaves 0x80000000, which is negative, and 2^32 + 1 leaves 1, the only case that
// reads an entry.
TEST_F(UtilityTest, OnlyThePositiveLow32BitsOfTheCountMeanEntries) {
  struct Case {
    const char* name;
    pakt::Object count;
    bool readsEntry;
  };
  const std::vector<Case> cases = {
      {"zero", pakt::Object(int64_t{0}), false},
      {"minus one", pakt::Object(int64_t{-1}), false},
      {"2^32", pakt::Object(int64_t{1} << 32), false},
      {"2^31", pakt::Object(int64_t{1} << 31), false},
      {"2^32 + 1", pakt::Object((int64_t{1} << 32) + 1), true},
  };
  Connect();
  // The entry hook stays fixed for every case; only the count's reply changes.
  sim.OnRead(kEntry, [] { return Entry(Code(0x80038008), Strings({})); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const pakt::Object count = c.count;
    sim.OnRead(kCount, [count] { return count; });
    // Cleared per case so the request count below covers this query alone: one request for the
    // count, or two when an entry is fetched too.
    sim.ClearRequests();
    const QueryResult r = Query();
    EXPECT_EQ(r.code, c.readsEntry ? MakeHresult(0x80038008) : 0);
    EXPECT_EQ(Requests().size(), c.readsEntry ? 2u : 1u);
  }
}

// Each case makes one controller read go wrong and checks the thrown code and message, and whether
// the call log gains an Error line after the call line.
TEST_F(UtilityTest, ErrorQueryFailuresOfTheControllerAreReported) {
  // Skipped when the fixture serves over DDS, since the cases are built from HTTP statuses.
  SKIP_OVER_DDS("the mapping of HTTP statuses and warnings");
  struct Case {
    const char* name;
    std::function<void(ControllerSim&)> arrange;
    uint32_t code;
    std::string message;
    bool errorLine;
  };
  const std::vector<Case> cases = {
      {"count that is no integer",
       [](ControllerSim& s) { s.OnRead(kCount, [] { return pakt::Object("two"); }); }, 0x80044000,
       "An internal error has occurred: cannot use 'string' type as a 'integer'.", true},
      {"count refused by the controller",
       [](ControllerSim& s) {
         SimFault fault;
         fault.status = 500;
         fault.count = 1;
         s.SetFault(kCount, fault);
       },
       0x80044001, "A network error has occurred: error during transfer (500).", true},
      // The generic mapping: a missing member is a network error, not "not supported".
      {"count unknown to the controller",
       [](ControllerSim& s) {
         SimFault fault;
         fault.status = 404;
         fault.count = 1;
         s.SetFault(kCount, fault);
       },
       0x80044001, "A network error has occurred: error during transfer (404).", true},
      {"entry refused by the controller",
       [](ControllerSim& s) {
         // The count must promise an entry, or the faulted entry read would never be made.
         s.OnRead(kCount, [] { return pakt::Object(int64_t{1}); });
         SimFault fault;
         fault.status = 503;
         fault.count = 1;
         s.SetFault(kEntry, fault);
       },
       0x80044001, "A network error has occurred: error during transfer (503).", true},
      {"count answered with an instrument warning",
       [](ControllerSim& s) {
         // Status 201 is the instrument-warning case. It is thrown as 0x80047001 with the
         // ErrorQuery hint, and unlike the other failures it leaves no Error line in the call log.
         SimFault fault;
         fault.status = 201;
         fault.count = 1;
         s.SetFault(kCount, fault);
       },
       0x80047001, "Instrument error detected. Use ErrorQuery() to determine the error(s).", false},
  };
  Connect();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Faults and hooks from the previous case are cleared first, so each case sees only its own
    // arrangement.
    sim.ClearFaults();
    sim.ClearHooks();
    c.arrange(sim);
    // Only lines written by this case's call are compared; the erase below drops the earlier ones.
    const size_t linesBefore = LogLines().size();
    LONG code = 1;
    std::string message;
    const Harrowline::QuarnException e = Failure([&] { Utility().ErrorQuery(&code, &message); });
    EXPECT_EQ(e.code, MakeHresult(c.code));
    EXPECT_EQ(e.message, c.message);
    std::vector<std::string> lines = LogLines();
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(linesBefore));
    if (c.errorLine) {
      EXPECT_THAT(lines, ElementsAre("call ImpQuarnInherentCapabilityUtility::ErrorQuery    ",
                                     "Error:  " + c.message));
    } else {
      EXPECT_THAT(lines, ElementsAre("call ImpQuarnInherentCapabilityUtility::ErrorQuery    "));
    }
  }
}

// A null output is refused with 0x80047058 naming the parameter, before anything is read or
// dequeued, so the queued errors are answered intact afterwards.
TEST_F(UtilityTest, ErrorQueryRefusesANullOutputAndLosesNoQueuedError) {
  Connect();
  controller->PushError(kCard, MakeHresult(0x80038008));
  ErrorCatalogTestAccess::PushPending(platform->errorCatalog, MakeHresult(0x80044003),
                                      "Timeout exceeded.");
  LONG code = -1;
  std::string message = "untouched";
  const struct {
    const char* parameter;
    LONG* code;
    std::string* message;
  } cases[] = {{"code", nullptr, &message}, {"message", &code, nullptr}, {"code", nullptr, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.parameter);
    const Harrowline::QuarnException e =
        Failure([&] { Utility().ErrorQuery(c.code, c.message); });
    EXPECT_EQ(e.code, MakeHresult(0x80047058));
    EXPECT_EQ(e.message, std::string("Null pointer passed for method ErrorQuery, parameter ") +
                             c.parameter + ".");
  }
  // The outputs that were passed are left untouched by the refusals.
  EXPECT_EQ(code, -1);
  EXPECT_EQ(message, "untouched");
  EXPECT_THAT(Requests(), IsEmpty());

  // The session's pending error comes first and the controller's entry second; both were still
  // queued.
  EXPECT_EQ(Query().code, MakeHresult(0x80044003));
  EXPECT_EQ(Query().code, MakeHresult(0x80038008));
}

// The session's pending queue is answered first, then its async queue, and only after both does
// the query ask the controller.
TEST_F(UtilityTest, ErrorQueryAnswersTheSessionQueuesBeforeTheController) {
  Connect();
  controller->PushError(kCard, MakeHresult(0x80038008));
  ErrorCatalogTestAccess::PushPending(platform->errorCatalog, MakeHresult(0x80044003),
                                      "Timeout exceeded.");
  ErrorCatalogTestAccess::PushAsync(platform->errorCatalog, MakeHresult(0x80044011),
                                    "An asynchronous error occurred.");

  QueryResult r = Query();
  EXPECT_EQ(r.code, MakeHresult(0x80044003));
  EXPECT_EQ(r.message, "Timeout exceeded.");
  // Answered from the session alone, with no controller request.
  EXPECT_THAT(Requests(), IsEmpty());
  // The query is exempt from the final async-error check, so the async entry is answered too.
  r = Query();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.code, MakeHresult(0x80044011));
  EXPECT_THAT(Requests(), IsEmpty());
  r = Query();
  EXPECT_EQ(r.code, MakeHresult(0x80038008));
}

TEST_F(UtilityTest, ErrorQueryWalksTheControllersRoundRobin) {
  // A second simulated controller is added as a second client, so the query has two controller
  // error queues to walk.
  ControllerSim second;
  second.LoadDefaultTree();
  SimControllerBehaviour secondController(second);
  second.Start();
  ServeOverDds(second);
  Connect();
  const std::string secondBase = second.BaseUrl() + "/" + kCard;
  // Initialize admits one client; the walk is written for several.
  platform->clientManager->clients.push_back(secondBase);

  controller->PushError(kCard, MakeHresult(0x80038001));
  controller->PushError(kCard, MakeHresult(0x80038002));
  secondController.PushError(kCard, MakeHresult(0x80038003));

  std::vector<LONG> codes;
  // The three errors come back alternating between the clients: first, second, first. The fourth
  // query finds both queues empty and answers 0, leaving nextClient at 1.
  for (int i = 0; i < 4; ++i) codes.push_back(Query().code);
  EXPECT_THAT(codes, ElementsAre(MakeHresult(0x80038001), MakeHresult(0x80038003),
                                 MakeHresult(0x80038002), 0));
  EXPECT_EQ(PlatformUtility().nextClient, 1);

  // A client served by the GRV channel is never asked.
  platform->clientManager->grvClients[secondBase] = "grv";
  // An error queued on the client mapped in grvClients stays unread: the query answers 0 and that
  // controller gets no request.
  secondController.PushError(kCard, MakeHresult(0x80038004));
  second.ClearRequests();
  EXPECT_EQ(Query().code, 0);
  EXPECT_EQ(second.RequestCount(), 0u);
  platform->clientManager->grvClients.clear();

  // The remembered client is gone: the walk starts again at the first.
  platform->clientManager->clients.pop_back();
  // An index past the end of the one-client list restarts the walk at index 0, which answers and
  // is kept.
  PlatformUtility().nextClient = 1;
  controller->PushError(kCard, MakeHresult(0x80038005));
  EXPECT_EQ(Query().code, MakeHresult(0x80038005));
  EXPECT_EQ(PlatformUtility().nextClient, 0);

  // Without any client there is nobody to ask.
  platform->clientManager->clients.clear();
  sim.ClearRequests();
  const QueryResult r = Query();
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.message, "Success");
  EXPECT_THAT(Requests(), IsEmpty());
}

// Before Initialize, every operation but Disable throws 0x8004701D and logs its call line followed
// by an Error line. Disable returns 0 and logs only its call line. The function logger is opened
// directly because no Initialize runs to open it.
TEST_F(UtilityTest, BeforeInitializeEveryOperationButDisableIsNotConnected) {
  platform->functionLogger.openFile(logPath, "w");
  struct Case {
    const char* trace;
    std::function<LONG(quarnInherentCapabilityUtility&)> call;
  };
  LONG code = 0;
  std::string message;
  const std::vector<Case> cases = {
      {"ErrorQuery", [&](auto& u) { return u.ErrorQuery(&code, &message); }},
      {"LockObject", [](auto& u) { return u.LockObject(); }},
      {"Reset", [](auto& u) { return u.Reset(); }},
      {"ResetWithDefaults", [](auto& u) { return u.ResetWithDefaults(); }},
      {"SelfTest", [&](auto& u) { return u.SelfTest(&code, &message); }},
      {"UnlockObject", [](auto& u) { return u.UnlockObject(); }},
  };
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trace);
    const Harrowline::QuarnException e = Failure([&] { c.call(Utility()); });
    EXPECT_EQ(e.code, MakeHresult(0x8004701D));
    EXPECT_EQ(e.message, "A connection to the instrument has not been established.");
    expected.push_back(std::string("call ImpQuarnInherentCapabilityUtility::") + c.trace + "    ");
    expected.push_back("Error:  A connection to the instrument has not been established.");
  }
  EXPECT_EQ(Utility().Disable(), 0);
  expected.push_back("call ImpQuarnInherentCapabilityUtility::Disable    ");
  EXPECT_EQ(LogLines(), expected);
  // None of the refusals reaches the controller.
  EXPECT_EQ(sim.RequestCount(), 0u);
}

// LockObject and UnlockObject are refused even when connected, with the message naming the method
// as the call log does, and neither sends a request. Disable still returns 0.
TEST_F(UtilityTest, ObjectLockingIsRefusedWithItsTraceName) {
  Connect();
  Harrowline::QuarnException e = Failure([&] { Utility().LockObject(); });
  EXPECT_EQ(e.code, MakeHresult(0x80047011));
  EXPECT_EQ(e.message,
            "Does not support this class-compliant feature: method "
            "ImpQuarnInherentCapabilityUtility::LockObject.");
  e = Failure([&] { Utility().UnlockObject(); });
  EXPECT_EQ(e.code, MakeHresult(0x80047011));
  EXPECT_EQ(e.message,
            "Does not support this class-compliant feature: method "
            "ImpQuarnInherentCapabilityUtility::UnlockObject.");
  EXPECT_EQ(Utility().Disable(), 0);
  EXPECT_THAT(Requests(), IsEmpty());
}

// SelfTest answers a result of 0 and its pass text with no controller request.
TEST_F(UtilityTest, SelfTestPassesWithoutAskingTheController) {
  Connect();
  LONG result = -1;
  std::string message;
  EXPECT_EQ(Utility().SelfTest(&result, &message), 0);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(message, "Self Test Passed.");
  EXPECT_THAT(Requests(), IsEmpty());
}

// Reset puts the board temperature units back to 1000, sends one PUT to the controller's reset,
// and empties both the session's pending queue and the controller's error queue.
TEST_F(UtilityTest, ResetRestoresCelsiusSendsResetOnceAndEmptiesTheErrorQueues) {
  Connect();
  // A non-default unit is set first, so the put_Units call with val = 1000 shows up in the log.
  ASSERT_EQ(platform->boardTemperature->Units.Set(1001), 0);
  ErrorCatalogTestAccess::PushPending(platform->errorCatalog, MakeHresult(0x80044003), "pending");
  controller->PushError(kCard, MakeHresult(0x80038008));
  const size_t linesBefore = LogLines().size();

  EXPECT_EQ(Utility().Reset(), 0);

  EXPECT_EQ(static_cast<ImpPlatformBoardTemperature*>(platform->boardTemperature)->units, 1000);
  EXPECT_THAT(Requests(), ElementsAre("PUT " + kCard + "common/reset"));
  EXPECT_EQ(ErrorCatalogTestAccess::Queued(platform->errorCatalog), 0u);
  EXPECT_EQ(controller->QueuedErrors(kCard), 0u);
  std::vector<std::string> lines = LogLines();
  lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(linesBefore));
  // Reset logs a get_Initialized check before it puts the units back to 1000.
  EXPECT_THAT(lines, ElementsAre("call ImpQuarnInherentCapabilityUtility::Reset    ",
                                 "call ImpQuarnInherent::get_Initialized    ",
                                 "call ImpPlatformBoardTemperature::put_Units    val = 1000"));
}

// When the controller refuses the reset, the exception carries the mapped code, and for every
// status the session's pending error stays queued.
TEST_F(UtilityTest, AFailedResetLeavesTheErrorQueuesAlone) {
  SKIP_OVER_DDS("the mapping of HTTP statuses and warnings");
  struct Case {
    int status;
    uint32_t code;
    std::string message;
  };
  const std::vector<Case> cases = {
      {500, 0x80044001, "A network error has occurred: error during transfer (500)."},
      {404, 0x80044001, "A network error has occurred: error during transfer (404)."},
      {201, 0x80047001, "Instrument error detected. Use ErrorQuery() to determine the error(s)."},
  };
  Connect();
  ErrorCatalogTestAccess::PushPending(platform->errorCatalog, MakeHresult(0x80044003), "pending");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    SimFault fault;
    fault.status = c.status;
    fault.count = 1;
    sim.SetFault(kCard + "common/reset", fault);
    const Harrowline::QuarnException e = Failure([&] { Utility().Reset(); });
    EXPECT_EQ(e.code, MakeHresult(c.code));
    EXPECT_EQ(e.message, c.message);
    EXPECT_EQ(ErrorCatalogTestAccess::Queued(platform->errorCatalog), 1u);
  }
}

// ResetWithDefaults restores cache, range check and query-instrument-status to their defaults and
// sends one reset. It keeps the call log open, the pending error, the DriverSetup text and the
// Initialize fields.
TEST_F(UtilityTest, ResetWithDefaultsRestoresTheOptionsButNotTheQueuesOrLogs) {
  // Non-default options are set first, with the call log opened in append mode, so each restored
  // value is visible.
  ASSERT_EQ(platform->Initialize(host, true, false,
                                 "Cache=False,RangeCheck=False,QueryInstrStatus=True," +
                                     LogOption() + ",LogMode=a"),
            0);
  ASSERT_EQ(DriverOperation().put_Simulate(true), 0);
  ErrorCatalogTestAccess::PushPending(platform->errorCatalog, MakeHresult(0x80044003), "pending");
  const std::string driverSetup = platform->options.driverSetup;
  sim.ClearRequests();

  EXPECT_EQ(Utility().ResetWithDefaults(), 0);

  const DriverOptions& o = platform->options;
  const DriverOptions defaults;
  EXPECT_TRUE(o.cache);
  EXPECT_TRUE(o.rangeCheck);
  EXPECT_FALSE(o.queryInstrStatus);
  // Simulate follows the transport, which connected to a real controller.
  EXPECT_FALSE(o.simulate);
  // The log options read as defaults even though the logger that Initialize opened stays open.
  EXPECT_EQ(o.logFile, defaults.logFile);
  EXPECT_EQ(o.logMode, defaults.logMode);
  EXPECT_EQ(o.driverSetup, driverSetup);
  EXPECT_EQ(o.resourceName, host);
  EXPECT_TRUE(o.idQuery);
  EXPECT_TRUE(platform->functionLogger.isOpen());
  EXPECT_EQ(ErrorCatalogTestAccess::Queued(platform->errorCatalog), 1u);
  EXPECT_THAT(Requests(), ElementsAre("PUT " + kCard + "common/reset"));

  // A transport connected in simulation keeps Simulate on.
  platform->clientManager->simulate = true;
  EXPECT_EQ(Utility().ResetWithDefaults(), 0);
  EXPECT_TRUE(platform->options.simulate);
  platform->clientManager->simulate = false;
}

// A resetting Initialize whose reset gets a warning status fails with the controller's queued
// entry rather than the warning code, and a malformed entry gives 0x80047059. Either way the
// session is left uninitialized and the queue emptied.
TEST_F(UtilityTest, AnInstrumentErrorWhileConnectingFailsInitializeWithTheControllersEntry) {
  SKIP_OVER_DDS("the HTTP warning status of an instrument error");
  struct Case {
    const char* name;
    pakt::Object entry;
    uint32_t code;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"a queued error", Entry(Code(0x80038008), Strings({})), 0x80038008,
       "The alarm time has already passed."},
      {"an entry that is no object", pakt::Object(int64_t{0}), 0x80047059,
       "Unexpected response from instrument."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A controller whose reset goes wrong answers with a warning status and queues the reason.
    SimFault warning;
    warning.status = 201;
    warning.count = 1;
    sim.SetFault(kCard + "common/reset", warning);
    const pakt::Object entry = c.entry;
    // The hook captures the raw pointer and the case's entry by value, so it needs neither the
    // loop variable nor the fixture.
    SimControllerBehaviour* queue = controller.get();
    // The entry is queued when the reset is written, so it is already waiting when the warning
    // status comes back.
    sim.OnWrite(kCard + "common/reset", [queue, entry](const pakt::Object&) {
      queue->PushEntry(kCard, entry);
    });

    const Harrowline::QuarnException e =
        Failure([&] { platform->Initialize(host, false, true, LogOption()); });
    EXPECT_EQ(e.code, MakeHresult(c.code));
    EXPECT_EQ(e.message, c.message);
    bool initialized = true;
    platform->get_Initialized(&initialized);
    EXPECT_FALSE(initialized);
    // The failed Initialize took the entry off the queue.
    EXPECT_EQ(controller->QueuedErrors(kCard), 0u);
    // An Initialize without reset then succeeds, so the failed attempt does not block the next
    // one.
    EXPECT_EQ(platform->Initialize(host, false, false, LogOption()), 0);
    EXPECT_EQ(platform->Close(), 0);
  }
}

}  // namespace
}  // namespace inherent_test
