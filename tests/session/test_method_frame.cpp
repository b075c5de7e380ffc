// The implementation-method frame: call line first, connection check, the mapping of every
// transport failure to the driver's code and text, one report to the call log, the final
// async-error check, its options, and the serialisation of calls into one session.

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "session/error_catalog.h"
#include "session/method_frame.h"
#include "transport/pakt_client.h"
#include "transport/session_runtime.h"

// Fills the async queue, which nothing in the driver does.
class ErrorCatalogTestAccess {
 public:
  // Takes the catalogue's own mutex before appending, so the entry is ordered with the catalogue's
  // readers. The queued error is what the frame's final check finds after a body has run.
  static void PushAsync(ErrorCatalog& catalog, HRESULT code, std::string message) {
    std::lock_guard lock(catalog.mutex_);
    catalog.asyncErrors.push_back({code, std::move(message)});
  }
};

namespace {

using ::testing::ElementsAre;

// A minimal session with one supported card type; setup entries are refused through RaiseError
// with the key, and connecting and releasing do nothing.
class BareSession : public ImpQuarnInherent {
 public:
  // The session owns a fresh state object, whose connected flag the tests set directly.
  BareSession() : ImpQuarnInherent(std::make_unique<ImpPlatformState>()) {}
  std::deque<std::string> GetSupportedCardTypes() const override { return {"platform_1_3"}; }
  void OnBeforeInitialize() override {}
  void HandleDriverSetupEntry(std::string key, std::string) override {
    RaiseError(E_IVI_BAD_OPTION_NAME, key);
  }
  void ConnectNodes(bool) override {}
  void ReleaseNodes() override {}
};

class MethodFrameTest : public ::testing::Test {
 protected:
  // mkstemp creates the file and returns an open descriptor, which is closed at once because only
  // the name is needed. The session is marked connected so the frame's connection check passes
  // unless a test clears it.
  MethodFrameTest() {
    char pattern[] = "/tmp/frame-log-XXXXXX";
    const int fd = mkstemp(pattern);
    close(fd);
    logPath = pattern;
    session.functionLogger.openFile(logPath, "w");
    session.state->connected = true;
  }
  ~MethodFrameTest() override {
    session.functionLogger.closeFile();
    std::remove(logPath.c_str());
  }

  // The log's lines, each call line cut to what follows its time stamp.
  std::vector<std::string> LogLines() {
    // Flushes so that buffered call lines are on disk before reading.
    session.functionLogger.flush();
    std::ifstream in(logPath);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
      // 16 is the length of "Function call:  ", 24 the time stamp and 2 the blanks after it.
      // "Function call:  <stamp>  Test::op    val = 3" becomes "call Test::op    val = 3".
      if (line.starts_with("Function call:  ")) line = "call " + line.substr(16 + 24 + 2);
      lines.push_back(line);
    }
    return lines;
  }

  // Runs a method whose body throws, and returns what left it.
  Harrowline::QuarnException Fail(const FrameVariant& variant, const std::function<void()>& body) {
    // Every method run here is named "Test::op" with val = 3, so its call line always reads "call
    // Test::op    val = 3".
    try {
      RunMethod(session, "Test::op", {{"val", int32_t{3}}}, variant, body);
    } catch (const Harrowline::QuarnException& e) {
      return e;
    }
    // Returns an exception with code 0 and empty text, so the caller's code and text expectations
    // fail too.
    ADD_FAILURE() << "the method did not fail";
    return Harrowline::QuarnException(0, "");
  }

  BareSession session;
  std::string logPath;
};

// One row of the mapping table: a label, a thrower, the frame variant, the code before MakeHresult
// and the expected text.
struct LadderCase {
  const char* failure;
  std::function<void()> raise;
  FrameVariant variant;
  uint32_t code;
  std::string text;
};

TEST_F(MethodFrameTest, TransportFailuresMapToTheVariantsCodesAndTexts) {
  const FrameVariant property = FrameVariant::Property("LXIDomain");
  const FrameVariant method = FrameVariant::Method("SendSoftwareTrigger");
  const FrameVariant generic = FrameVariant::Generic();
  const FrameVariant errorQuery = FrameVariant::GenericEmptyAsMethod("ErrorQuery");
  // Builds a thrower of BadTransfer that carries the given set of status codes.
  auto transfer = [](std::set<int> codes) {
    return [codes] { throw pakt::BadTransfer("error during transfer", codes); };
  };
  auto empty = [] { throw pakt::EmptyTransfer("empty arguments"); };
  const std::string property404 = "Does not support this class-compliant feature: property LXIDomain";
  const std::string method404 =
      "Does not support this class-compliant feature: method SendSoftwareTrigger.";

  // Cases come in four groups. An empty transfer, or a lone 404 (and a lone 405 for a property),
  // gives a property or method variant its not-supported code and text. Generic maps an empty
  // transfer to an internal error and 404 to a network error, while GenericEmptyAsMethod treats
  // only the empty transfer as a method. Two codes, or none, give a network error listing the
  // codes in order. Conversion and access failures become internal errors, card IO keeps its own
  // code under the network prefix, and InternalException passes through as is.
  const std::vector<LadderCase> cases = {
      {"empty", empty, property, 0x80047012, property404},
      {"empty", empty, method, 0x80047011, method404},
      {"empty", empty, generic, 0x80044000, "An internal error has occurred: Operation Not Supported."},
      {"empty", empty, errorQuery, 0x80047011,
       "Does not support this class-compliant feature: method ErrorQuery."},
      {"404", transfer({404}), property, 0x80047012, property404},
      {"405", transfer({405}), property, 0x80047012, property404},
      {"404", transfer({404}), method, 0x80047011, method404},
      {"404", transfer({404}), generic, 0x80044001,
       "A network error has occurred: error during transfer (404)."},
      {"404", transfer({404}), errorQuery, 0x80044001,
       "A network error has occurred: error during transfer (404)."},
      {"404+405", transfer({404, 405}), property, 0x80044001,
       "A network error has occurred: error during transfer (404, 405)."},
      {"404+500", transfer({404, 500}), method, 0x80044001,
       "A network error has occurred: error during transfer (404, 500)."},
      {"no codes", [] { throw pakt::BadTransfer("failed to allocate network handle"); }, property,
       0x80044001, "A network error has occurred: failed to allocate network handle."},
      {"%s in text", [] { throw pakt::BadTransfer("bad %s thing", 7); }, property, 0x80044001,
       "A network error has occurred: bad %s thing (7)."},
      {"conversion", [] { throw pakt::BadConversion(pakt::Type::String, pakt::Type::Boolean); },
       property, 0x80044000,
       "An internal error has occurred: cannot use 'string' type as a 'boolean'."},
      {"access", [] { throw pakt::BadAccess(pakt::Type::Integer, pakt::Type::Array); }, generic,
       0x80044000, "An internal error has occurred: cannot use 'integer' type as a 'array'."},
      {"stream", [] { throw QuarnCardIOException(MakeHresult(0x80044001), "socket closed"); },
       method, 0x80044001, "A network error has occurred: socket closed."},
      {"internal",
       [] { throw InternalException(MakeHresult(0x80044050), "Virtual instrument not consistent across slots."); },
       property, 0x80044050, "Virtual instrument not consistent across slots."},
  };
  for (const LadderCase& c : cases) {
    SCOPED_TRACE(std::string(c.failure) + " as " + std::string(c.variant.notSupportedArgument));
    session.functionLogger.closeFile();
    // Reopening with "w" empties the log, so LogLines shows only this case's lines.
    session.functionLogger.openFile(logPath, "w");

    const Harrowline::QuarnException e = Fail(c.variant, c.raise);

    EXPECT_EQ(e.code, MakeHresult(c.code));
    EXPECT_EQ(e.message, c.text);
    // Exactly one "Error:  " line with the mapped text follows the call line.
    EXPECT_THAT(LogLines(), ElementsAre("call Test::op    val = 3", "Error:  " + c.text));
  }
}

TEST_F(MethodFrameTest, WarningStatusLeavesAtOnceWithoutAnErrorLine) {
  for (const FrameVariant& variant :
       {FrameVariant::Property("LXIDomain"), FrameVariant::Method("Clear"), FrameVariant::Generic()}) {
    session.functionLogger.closeFile();
    session.functionLogger.openFile(logPath, "w");
    // A warning status becomes the instrument-error code, pointing to ErrorQuery, for every
    // variant, and no Error line is logged.
    const Harrowline::QuarnException e =
        Fail(variant, [] { throw pakt::CheckTransfer("warning during transfer", {201}); });
    EXPECT_EQ(e.code, MakeHresult(0x80047001));
    EXPECT_EQ(e.message, "Instrument error detected. Use ErrorQuery() to determine the error(s).");
    EXPECT_THAT(LogLines(), ElementsAre("call Test::op    val = 3"));
  }
}

TEST_F(MethodFrameTest, NotConnectedWritesTheCallLineAndRunsNoBody) {
  // The call line is still written first; the connection check then fails before the body can run.
  session.state->connected = false;
  bool ran = false;
  const Harrowline::QuarnException e =
      Fail(FrameVariant::Property("LXIDomain"), [&] { ran = true; });
  EXPECT_FALSE(ran);
  EXPECT_EQ(e.code, MakeHresult(0x8004701D));
  EXPECT_THAT(LogLines(),
              ElementsAre("call Test::op    val = 3",
                          "Error:  A connection to the instrument has not been established."));
}

TEST_F(MethodFrameTest, SuccessWritesOnlyTheCallLineAndReturnsTheStatus) {
  int32_t out = 0;
  // A body returning void gives a status of 0; a body returning a value makes RunMethod return
  // that value, as with the name read below.
  const LONG status = RunMethod(session, "Test::get", {}, FrameVariant::Property("X"), [&] { out = 5; });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, 5);
  const std::string name = RunMethod(session, "Test::get_Name", {{"index", int32_t{1}}},
                                     FrameVariant::Generic(), [] { return std::string("LAN0"); },
                                     FrameOptions{.finalCheck = false});
  EXPECT_EQ(name, "LAN0");
  // A call with no parameters still ends in four blanks.
  EXPECT_THAT(LogLines(), ElementsAre("call Test::get    ", "call Test::get_Name    index = 1"));
}

TEST_F(MethodFrameTest, AsyncErrorsFailAfterTheBodyWithoutAnErrorLine) {
  // The error is queued before the call. The body runs, then the final check raises its own code,
  // and no Error line is written for it.
  ErrorCatalogTestAccess::PushAsync(session.errorCatalog, MakeHresult(0x80044001), "lost");
  bool ran = false;
  try {
    RunMethod(session, "Test::op", {}, FrameVariant::Generic(), [&] { ran = true; });
    FAIL() << "no exception";
  } catch (const Harrowline::QuarnException& e) {
    EXPECT_EQ(e.code, MakeHresult(0x80044011));
  }
  EXPECT_TRUE(ran);
  EXPECT_THAT(LogLines(), ElementsAre("call Test::op    "));

  // The error query and the item lookups end without the check.
  EXPECT_EQ(RunMethod(session, "Test::query", {}, FrameVariant::Generic(), [] {},
                      FrameOptions{.finalCheck = false}),
            0);
}

TEST_F(MethodFrameTest, OptionsSkipTheConnectionCheckOrTheWholeGuard) {
  session.state->connected = false;
  bool ran = false;
  // connectionCheck off lets the body run while disconnected.
  EXPECT_EQ(RunMethod(session, "Test::Disable", {}, FrameVariant::Generic(), [&] { ran = true; },
                      FrameOptions{.connectionCheck = false}),
            0);
  EXPECT_TRUE(ran);

  // Unguarded: no check and no mapping.
  EXPECT_THROW(RunMethod(session, "Test::raw", {}, FrameVariant::Generic(),
                         [] { throw pakt::EmptyTransfer("empty arguments"); },
                         FrameOptions{.guarded = false}),
               pakt::EmptyTransfer);
  EXPECT_THAT(LogLines(), ElementsAre("call Test::Disable    ", "call Test::raw    "));
}

TEST_F(MethodFrameTest, OtherFailuresPassUnchangedAndUnreported) {
  // Fail catches only QuarnException, so the runtime_error leaves Fail itself after writing one
  // call line; that is the first of the two "Test::op" lines below.
  EXPECT_THROW(Fail(FrameVariant::Generic(), [] { throw std::runtime_error("mutex"); }),
               std::runtime_error);
  // A nested method has reported its own failure already.
  const Harrowline::QuarnException e = Fail(FrameVariant::Generic(), [&] {
    RunMethod(session, "Test::inner", {}, FrameVariant::Property("Inner"),
              [] { throw pakt::EmptyTransfer("empty arguments"); });
  });
  EXPECT_EQ(e.code, MakeHresult(0x80047012));
  EXPECT_THAT(LogLines(), ElementsAre("call Test::op    val = 3", "call Test::op    val = 3",
                                      "call Test::inner    ",
                                      "Error:  Does not support this class-compliant feature: "
                                      "property Inner"));
}

TEST_F(MethodFrameTest, CallsThroughDifferentObjectsNeverOverlap) {
  // The log is closed so only the bodies' timing matters.
  session.functionLogger.closeFile();
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  // Four threads make 200 calls each on the same session. A fetch_add that finds another body
  // inside counts an overlap, and the yield widens the window in which one could occur.
  auto worker = [&] {
    for (int i = 0; i < 200; ++i) {
      RunMethod(session, "Test::op", {}, FrameVariant::Generic(), [&] {
        if (inside.fetch_add(1) != 0) ++overlaps;
        std::this_thread::yield();
        inside.fetch_sub(1);
      });
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) threads.emplace_back(worker);
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(overlaps.load(), 0);
}

}  // namespace
