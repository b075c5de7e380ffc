// pakt::Client against the controller stand-in on 127.0.0.1.

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "tests/support/sim_fixture.h"
#include "transport/pakt.h"
#include "transport/pakt_client.h"

namespace {

using Urls = std::deque<std::string>;
using Values = std::deque<pakt::Object>;

constexpr int kWriteError = 23;    // libcurl: a callback refused the reply body
constexpr int kPartialReply = 18;  // libcurl: the body ended early
constexpr int kGotNothing = 52;    // libcurl: the connection closed without a reply
// These two are libcurl result codes as well, for a timed-out request and for a refused
// connection. They are compared with the codes a BadTransfer carries.
constexpr int kTimedOut = 28;
constexpr int kCouldNotConnect = 7;

class PaktClient : public SimFixture {
 protected:
  std::string Common(const std::string& member) const { return ClientBase() + "common/" + member; }
  std::string Alarm(const std::string& member) const {
    return PlatformBase() + "alarms/ALARM0/" + member;
  }
  std::string TreePath(const std::string& url) const {
    return url.substr(sim.BaseUrl().size() + 1);
  }
  // Scans every request recorded since the last ClearRequests, so counts add up across calls
  // within one test.
  size_t CountRequests(const std::string& method, const std::string& url) const {
    size_t n = 0;
    for (const SimRequest& request : sim.Requests()) {
      if (request.method == method && request.path == TreePath(url)) ++n;
    }
    return n;
  }
  // Runs the call and returns the codes of the BadTransfer it must throw.
  template <class Call>
  std::set<int> FailureCodes(Call call) {
    try {
      call();
    } catch (const pakt::CheckTransfer& warning) {
      ADD_FAILURE() << "expected an error, got " << warning.what();
      return {};
    } catch (const pakt::BadTransfer& error) {
      EXPECT_EQ(std::string(error.what()).rfind("error during transfer", 0), 0u) << error.what();
      return error.Codes();
    }
    ADD_FAILURE() << "no exception";
    return {};
  }

  // Each test gets a fresh client, so its cache, address groups and limits start at their
  // defaults.
  pakt::Client client;
};

TEST_F(PaktClient, GetReturnsOneResultPerUrlInUrlOrder) {
  Values results;
  client.Get({Common("model"), Common("vendor"), Common("version")}, results);
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0], pakt::Object("QP-1300"));
  EXPECT_EQ(results[1], pakt::Object("Quarn"));
  EXPECT_EQ(results[2], pakt::Object("1.16.0"));
}

TEST_F(PaktClient, GetWithAMultipleOfResultsReadsEachUrlThatManyTimes) {
  Values results(6);
  client.Get({Common("model"), Common("vendor"), Common("version")}, results);
  EXPECT_EQ(results[0], pakt::Object("QP-1300"));
  EXPECT_EQ(results[1], pakt::Object("QP-1300"));
  EXPECT_EQ(results[4], pakt::Object("1.16.0"));
  EXPECT_EQ(results[5], pakt::Object("1.16.0"));
  EXPECT_EQ(CountRequests("GET", Common("vendor")), 2u);
  EXPECT_EQ(sim.RequestCount(), 6u);
}

TEST_F(PaktClient, ArgumentErrorsAreRaisedBeforeAnyRequest) {
  // Four results is not a multiple of three URLs, so the call fails with "mismatched argument
  // sizes". Likewise two URLs cannot take three values. Empty URL or value lists throw
  // EmptyTransfer. None of these checks sends anything.
  Values four(4);
  EXPECT_THROW(
      {
        try {
          client.Get({Common("model"), Common("vendor"), Common("version")}, four);
        } catch (const pakt::BadTransfer& e) {
          EXPECT_STREQ(e.what(), "mismatched argument sizes");
          throw;
        }
      },
      pakt::BadTransfer);
  EXPECT_THROW(client.Put({Common("a"), Common("b")}, {1, 2, 3}), pakt::BadTransfer);
  Values none;
  EXPECT_THROW(client.Get({}, none), pakt::EmptyTransfer);
  EXPECT_THROW(client.Put({}, {1}), pakt::EmptyTransfer);
  EXPECT_THROW(client.Put({Common("a")}, {}), pakt::EmptyTransfer);
  EXPECT_THROW(client.PutSame({}, pakt::Object(1)), pakt::EmptyTransfer);
  EXPECT_EQ(sim.RequestCount(), 0u);

  // An address group with no URLs is still created and indexed. Reading through it is "empty
  // arguments", not an invalid group.
  const int empty = client.AddAddressGroup({});
  try {
    client.GetMember(empty, "enabled", none);
    FAIL() << "no exception";
  } catch (const pakt::EmptyTransfer& e) {
    EXPECT_STREQ(e.what(), "empty arguments");
  }
  try {
    // AddressGroupCount() is one past the last valid index. The message carries the rejected
    // index, and -1 is rejected the same way.
    client.GetMember(client.AddressGroupCount(), "enabled", none);
    FAIL() << "no exception";
  } catch (const pakt::BadTransfer& e) {
    EXPECT_EQ(std::string(e.what()), "invalid address group (" +
                                         std::to_string(client.AddressGroupCount()) + ")");
  }
  EXPECT_THROW(client.GetMember(-1, "enabled", none), pakt::BadTransfer);
}

TEST_F(PaktClient, PutSpreadsValuesOverUrls) {
  // One value for two URLs is written to both.
  client.Put({Alarm("period"), Alarm("time_seconds")}, {pakt::Object(2.5)});
  EXPECT_EQ(sim.GetValue(TreePath(Alarm("period"))), pakt::Object(2.5));
  EXPECT_EQ(sim.GetValue(TreePath(Alarm("time_seconds"))), pakt::Object(2.5));

  sim.ClearRequests();
  // Two values for one URL write that URL twice. A multiset is used because the order of the two
  // requests is not asserted.
  client.Put({Alarm("repeat_count")}, {pakt::Object(3), pakt::Object(4)});
  std::multiset<int64_t> written;
  for (const SimRequest& request : sim.Requests()) written.insert(request.value.AsInt64());
  EXPECT_EQ(written, (std::multiset<int64_t>{3, 4}));

  // Four URLs and two values split into blocks of two: period and time_seconds get 1.0,
  // time_fraction and repeat_count get 7.
  client.Put({Alarm("period"), Alarm("time_seconds"), Alarm("time_fraction"),
              Alarm("repeat_count")},
             {pakt::Object(1.0), pakt::Object(7)});
  EXPECT_EQ(sim.GetValue(TreePath(Alarm("time_seconds"))), pakt::Object(1.0));
  EXPECT_EQ(sim.GetValue(TreePath(Alarm("time_fraction"))), pakt::Object(7));
}

TEST_F(PaktClient, AWriteSendsThePaktEncodingWithTheDriverHeaders) {
  client.PutSame({Alarm("repeat_count")}, pakt::Object(5));
  const auto requests = sim.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const SimRequest& put = requests[0];
  EXPECT_EQ(put.method, "PUT");
  EXPECT_EQ(put.body, (std::vector<uint8_t>{0x3A, 0x3A, 0x3A, 0x2D, 0, 0, 0, 0, 0, 0, 0, 5}));
  EXPECT_EQ(put.Header("Content-Type"), "application/pakt");
  EXPECT_EQ(put.Header("Accept"), "application/pakt,text/*");
  // Expect must come back empty, so no 100-continue exchange precedes the PUT body.
  EXPECT_EQ(put.Header("Expect"), "");

  pakt::Object result;
  // The lower-level path: GroupKey(url) gives the queue for that URL's group, QueueRead registers
  // a read into result, and Transfer runs what is queued. The read also carries the pakt headers.
  client.GroupKey(Alarm("enabled")).QueueRead(Alarm("enabled"), result);
  client.Transfer(false);
  EXPECT_EQ(result, pakt::Object(false));
  const SimRequest get = sim.Requests().back();
  EXPECT_EQ(get.method, "GET");
  EXPECT_EQ(get.Header("Accept"), "application/pakt,text/*");
  EXPECT_EQ(get.Header("Content-Type"), "application/pakt");
}

TEST_F(PaktClient, ACommandWritesAnUndefinedValue) {
  std::vector<pakt::Object> received;
  sim.OnWrite(TreePath(Common("reset")), [&](const pakt::Object& v) { received.push_back(v); });
  client.PutSame({Common("reset")}, pakt::Object());
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].GetType(), pakt::Type::Undefined);
  EXPECT_EQ(sim.Requests()[0].body, std::vector<uint8_t>{0x7E});
}

TEST_F(PaktClient, ReplyBodiesAreDecodedFromTheirBytes) {
  // {"a": 1} and [1, 2] as the controller writes them.
  sim.SetFault(TreePath(Common("model")),
               SimFault{.rawBody = std::vector<uint8_t>{0x7B, 0x40, 0x00, 0x61, 0x3A, 0x3A, 0x3A,
                                                        0x2D, 0, 0, 0, 0, 0, 0, 0, 1, 0x7D}});
  // rawBody replaces the reply bytes, so the client's decoder sees exactly what is given here.
  sim.SetFault(TreePath(Common("vendor")),
               SimFault{.rawBody = std::vector<uint8_t>{0x5B, 0x3A, 0x3D, 0x01, 0, 0, 0, 0, 0, 0, 0,
                                                        1, 0, 0, 0, 0, 0, 0, 0, 2, 0x5D}});
  Values results;
  client.Get({Common("model"), Common("vendor")}, results);
  pakt::Object object;
  object.Member("a") = pakt::Object(1);
  pakt::Object array;
  array.Element(0) = pakt::Object(1);
  array.Element(1) = pakt::Object(2);
  EXPECT_EQ(results[0], object);
  EXPECT_EQ(results[1], array);
}

TEST_F(PaktClient, AtMostTwoRequestsRunPerControllerAndCardsRunSideBySide) {
  // The 150 ms delay on every path keeps requests open long enough to overlap. Five URLs on one
  // controller then peak at two concurrent requests.
  sim.SetFault("*", SimFault{.delayMs = 150});
  Urls urls;
  for (const char* member : {"model", "vendor", "version", "serial", "temperature"}) {
    urls.push_back(Common(member));
  }
  Values results;
  client.Get(urls, results);
  EXPECT_EQ(sim.PeakConcurrency(), 2);

  sim.SetValue("card/slot1_1/common/model", pakt::Object("other"));
  sim.ClearRequests();
  urls.clear();
  // The URLs alternate between the controller's own URLs and card slot1_1. Each is its own group
  // with up to two requests, so the peak is four. Slot 1 holds the card's reply.
  for (int i = 0; i < 3; ++i) {
    urls.push_back(Common("model"));
    urls.push_back(Url("card/slot1_1/common/model"));
  }
  results.clear();
  client.Get(urls, results);
  EXPECT_EQ(sim.PeakConcurrency(), 4);
  EXPECT_EQ(results[1], pakt::Object("other"));
}

TEST_F(PaktClient, HandlesKeepTheirConnectionsBetweenRequests) {
  for (int i = 0; i < 20; ++i) {
    Values results;
    client.Get({Common("model")}, results);
  }
  EXPECT_EQ(sim.ConnectionCount(), 1);
}

TEST_F(PaktClient, AStatusBelow400OtherThan200IsAWarning) {
  // A PUT answered with 204 is not an error but a CheckTransfer carrying the status.
  sim.SetFault(TreePath(Alarm("enabled")), SimFault{.method = "PUT", .status = 204});
  try {
    client.PutSame({Alarm("enabled")}, pakt::Object(true));
    FAIL() << "no exception";
  } catch (const pakt::CheckTransfer& warning) {
    EXPECT_STREQ(warning.what(), "warning during transfer (204)");
  }
}

// 204 and 304 carry no body by definition: a read answered so, even under the pakt content type,
// is the warning of its status, not a value cut short.
TEST_F(PaktClient, AReadAnsweredWithoutContentIsTheWarningOfItsStatus) {
  for (const int status : {204, 304}) {
    SCOPED_TRACE(status);
    // Faults are cleared on each pass so the previous status does not linger on the path.
    sim.ClearFaults();
    sim.SetFault(TreePath(Common("serial")),
                 SimFault{.status = status, .contentType = std::string("application/pakt")});
    Values results;
    try {
      client.Get({Common("serial")}, results);
      ADD_FAILURE() << "no exception";
    } catch (const pakt::CheckTransfer& warning) {
      EXPECT_EQ(warning.what(), "warning during transfer (" + std::to_string(status) + ")");
    } catch (const pakt::BadTransfer& error) {
      ADD_FAILURE() << error.what();
    }
  }
}

TEST_F(PaktClient, ErrorsOutrankWarningsAndCarryEveryStatus) {
  // Each failing request runs in a group of its own, so that both are started.
  sim.SetFault("card/slot1_1/common/x", SimFault{.status = 500});
  sim.SetFault(TreePath(Common("vendor")), SimFault{.status = 500});
  sim.SetFault(TreePath(Common("version")), SimFault{.status = 204});
  Values results;
  const auto codes = FailureCodes([&] {
    client.Get({Common("model"), Common("nonexistent"), Url("card/slot1_1/common/x")}, results);
  });
  EXPECT_EQ(codes, (std::set<int>{404, 500}));
  EXPECT_EQ(results[0], pakt::Object("QP-1300"));

  results.clear();
  try {
    // version answers 204 and vendor 500. The error wins and lists only 500; the warning's 204 is
    // not included.
    client.Get({Common("version"), Common("vendor")}, results);
    FAIL() << "no exception";
  } catch (const pakt::CheckTransfer&) {
    FAIL() << "a warning hid an error";
  } catch (const pakt::BadTransfer& e) {
    EXPECT_STREQ(e.what(), "error during transfer (500)");
  }
}

TEST_F(PaktClient, BrokenRepliesFailWithTheLibraryCode) {
  struct Case {
    const char* name;
    SimFault fault;
    int code;
  };
  // Each broken reply maps to a libcurl code: bodies the client refuses yield 23, a body that
  // stops early yields 18, and a closed connection yields 52. An empty pakt body counts as cut
  // short.
  const Case cases[] = {
      {"no content type", SimFault{.contentType = std::string()}, kWriteError},
      {"unknown content type", SimFault{.contentType = std::string("application/json")},
       kWriteError},
      {"byte that starts no value", SimFault{.malformed = true}, kWriteError},
      {"bytes after the value",
       SimFault{.rawBody = std::vector<uint8_t>{0x3F, 0x3F}}, kWriteError},
      {"value cut short", SimFault{.truncated = true}, kPartialReply},
      {"empty pakt body", SimFault{.rawBody = std::vector<uint8_t>{}}, kPartialReply},
      {"connection closed", SimFault{.drop = true}, kGotNothing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim.ClearFaults();
    sim.SetFault(TreePath(Common("serial")), c.fault);
    Values results;
    EXPECT_EQ(FailureCodes([&] { client.Get({Common("serial")}, results); }), std::set<int>{c.code});
  }
  // With the faults cleared, the same client reads normally again, so none of the failures left it
  // broken.
  sim.ClearFaults();
  Values results;
  client.Get({Common("serial")}, results);
  EXPECT_EQ(results[0], pakt::Object("QP1300-004711"));
}

TEST_F(PaktClient, DecoderLimitsStopHostileReplies) {
  // 2000 bytes built from 1000 of one byte followed by 1000 of another. The decoder refuses it,
  // and the refusal surfaces as code 23.
  std::vector<uint8_t> deep(1000, 0x5B);
  deep.insert(deep.end(), 1000, 0x5D);
  sim.SetFault(TreePath(Common("serial")), SimFault{.rawBody = deep});
  Values results;
  EXPECT_EQ(FailureCodes([&] { client.Get({Common("serial")}, results); }),
            std::set<int>{kWriteError});
}

// A body of colons and one undefined value: any size, next to no memory once decoded.
std::vector<uint8_t> PaddedBody(size_t size) {
  // size counts the final byte, so the body is exactly size bytes long.
  std::vector<uint8_t> body(size - 1, 0x3A);
  body.push_back(0x7E);
  return body;
}

// The default limit (64 MiB) takes the same path; a body that large is too slow to send in every
// test run under the sanitizers.
TEST_F(PaktClient, APaktReplyLargerThanTheLimitFailsNamingIt) {
  Values results;
  // Limit of 4096: a reply of exactly 4096 bytes is read, and 4097 fails with a message naming the
  // limit and code 23.
  client.SetMaxReplyBytes(4096);
  sim.SetFault(TreePath(Common("model")), SimFault{.rawBody = PaddedBody(4096)});
  client.Get({Common("model")}, results);
  EXPECT_EQ(results[0], pakt::Object()) << "a reply of exactly the limit is read";

  sim.ClearFaults();
  sim.SetFault(TreePath(Common("model")), SimFault{.rawBody = PaddedBody(4097)});
  try {
    client.Get({Common("model")}, results);
    ADD_FAILURE() << "no exception";
  } catch (const pakt::BadTransfer& e) {
    EXPECT_STREQ(e.what(), "error during transfer: reply larger than 4096 bytes (23)");
    EXPECT_EQ(e.Codes(), std::set<int>{kWriteError});
  }
  sim.ClearFaults();
  results.clear();
  // The limit still holds, but the default small reply fits, so later reads work.
  client.Get({Common("model")}, results);
  EXPECT_EQ(results[0], pakt::Object("QP-1300"));
}

// Objects of one member take more memory per byte of input than the decoder's budget allows: the
// largest such reply within the budget is read, one object more fails its transfer.
TEST_F(PaktClient, AReplyThatWouldOutgrowTheMemoryBudgetFails) {
  // body(n) is 2 + 4n bytes: an array of n one-member objects.
  auto body = [](size_t objects) {
    std::vector<uint8_t> bytes{0x5B};
    for (size_t i = 0; i < objects; ++i) bytes.insert(bytes.end(), {0x7B, 0x5E, 0x7E, 0x7D});
    bytes.push_back(0x5D);
    return bytes;
  };
  auto decodes = [](const std::vector<uint8_t>& bytes) {
    pakt::Object value;
    return pakt::Decode(bytes.data(), bytes.size(), value);
  };
  // The doubling keeps low decodable (or 0) and high failing. For example, if the first failure is
  // at 4096, the search begins with low 2048 and high 4096.
  size_t low = 0;
  size_t high = 1024;
  while (decodes(body(high))) {
    low = high;
    high *= 2;
  }
  while (high - low > 1) (decodes(body(low + (high - low) / 2)) ? low : high) = low + (high - low) / 2;

  // The client must read body(low) and reject body(low + 1) with code 23, matching pakt::Decode
  // directly.
  sim.SetFault(TreePath(Common("serial")), SimFault{.rawBody = body(low)});
  Values results;
  client.Get({Common("serial")}, results);
  EXPECT_EQ(results[0].ArraySize(), low);
  sim.ClearFaults();
  sim.SetFault(TreePath(Common("serial")), SimFault{.rawBody = body(low + 1)});
  EXPECT_EQ(FailureCodes([&] { client.Get({Common("serial")}, results); }),
            std::set<int>{kWriteError});
}

TEST_F(PaktClient, TextRepliesBecomeStringsUpToTheirLimit) {
  // With the cache on, a text reply is still fetched again on the second Get, so it was not
  // stored.
  client.SetUseCache(true);
  sim.SetFault(TreePath(Common("model")), SimFault{.textBody = std::string("plain words")});
  Values results;
  client.Get({Common("model")}, results);
  EXPECT_EQ(results[0], pakt::Object("plain words"));
  client.Get({Common("model")}, results);
  EXPECT_EQ(CountRequests("GET", Common("model")), 2u) << "a text reply was cached";

  // One byte over kMaxTextBytes fails the transfer with code 23.
  sim.SetFault(TreePath(Common("vendor")),
               SimFault{.textBody = std::string(pakt::Client::kMaxTextBytes + 1, 'x')});
  EXPECT_EQ(FailureCodes([&] { client.Get({Common("vendor")}, results); }),
            std::set<int>{kWriteError});
}

TEST_F(PaktClient, ATimeoutEndsTheRequest) {
  // A 200 ms timeout against a 3000 ms delay ends in libcurl's timeout code.
  client.SetTimeoutForTesting(std::chrono::milliseconds(200));
  sim.SetFault(TreePath(Common("model")), SimFault{.delayMs = 3000});
  Values results;
  EXPECT_EQ(FailureCodes([&] { client.Get({Common("model")}, results); }),
            std::set<int>{kTimedOut});
}

TEST_F(PaktClient, NoFurtherRequestStartsAfterAFailure) {
  sim.SetFault(TreePath(Common("model")), SimFault{.status = 500});
  // model fails at once while vendor, started alongside it, runs 300 ms. The running vendor
  // request completes, but version and serial never start, so only two requests are made.
  sim.SetFault(TreePath(Common("vendor")), SimFault{.delayMs = 300});
  Values results;
  FailureCodes([&] {
    client.Get({Common("model"), Common("vendor"), Common("version"), Common("serial")}, results);
  });
  EXPECT_EQ(sim.RequestCount(), 2u);
  EXPECT_EQ(results[1], pakt::Object("Quarn")) << "a running request was not completed";

  // Nothing of the failed call is left queued; the client goes on working.
  sim.ClearFaults();
  sim.ClearRequests();
  results.clear();
  // Only the new request goes out, so nothing from the failed call stayed queued.
  client.Get({Common("serial")}, results);
  EXPECT_EQ(sim.RequestCount(), 1u);
  EXPECT_EQ(results[0], pakt::Object("QP1300-004711"));
}

TEST(PaktClientNoController, AnUnreachableControllerIsATransferError) {
  // Start and stop a stand-in so that its port is known to be closed.
  std::string url;
  {
    ControllerSim sim;
    sim.Start();
    url = sim.BaseUrl() + "/card/";
  }
  pakt::Client client;
  Values results;
  try {
    client.Get({url}, results);
    FAIL() << "no exception";
  } catch (const pakt::BadTransfer& e) {
    EXPECT_EQ(e.Codes(), std::set<int>{kCouldNotConnect});
  }
}

class PaktClientCache : public PaktClient {
 protected:
  // The base SetUp runs first, then the cache is turned on for every test in this suite.
  void SetUp() override {
    PaktClient::SetUp();
    client.SetUseCache(true);
  }
  // Returns the running GET count for url after one more read. A number unchanged from the
  // previous call means that read came from the cache.
  size_t Reads(const std::string& url) {
    Values results;
    client.Get({url}, results);
    return CountRequests("GET", url);
  }
};

TEST_F(PaktClientCache, ASecondReadIsAnsweredFromTheCache) {
  EXPECT_EQ(Reads(Common("model")), 1u);
  Values results;
  client.Get({Common("model")}, results);
  EXPECT_EQ(results[0], pakt::Object("QP-1300"));
  EXPECT_EQ(CountRequests("GET", Common("model")), 1u);
}

TEST_F(PaktClientCache, BodiesUpTo512BytesAreCached) {
  // A string of 508 bytes encodes to 512 bytes (two chunks of 2 + 256 and 2 + 252).
  sim.SetValue(TreePath(Common("a")), pakt::Object(std::string(508, 'a')));
  // 509 bytes encode to 513, one over the limit, so every read of "b" reaches the controller.
  sim.SetValue(TreePath(Common("b")), pakt::Object(std::string(509, 'b')));
  ASSERT_EQ(pakt::Encode(*sim.GetValue(TreePath(Common("a")))).size(), 512u);
  EXPECT_EQ(Reads(Common("a")), 1u);
  EXPECT_EQ(Reads(Common("a")), 1u);
  EXPECT_EQ(Reads(Common("b")), 1u);
  EXPECT_EQ(Reads(Common("b")), 2u);
  Values results;
  client.Get({Common("b")}, results);
  EXPECT_EQ(results[0], pakt::Object(std::string(509, 'b')));
}

TEST_F(PaktClientCache, AWriteToTheUrlSendsTheNextReadAgain) {
  EXPECT_EQ(Reads(Alarm("period")), 1u);
  // The PUT removes the cached entry for the URL, so the next Get fetches the new value.
  client.PutSame({Alarm("period")}, pakt::Object(4.0));
  Values results;
  client.Get({Alarm("period")}, results);
  EXPECT_EQ(results[0], pakt::Object(4.0));
  EXPECT_EQ(CountRequests("GET", Alarm("period")), 2u);
}

TEST_F(PaktClientCache, TheControllerInvalidatesEntriesThroughAReplyHeader) {
  EXPECT_EQ(Reads(Alarm("enabled")), 1u);
  EXPECT_EQ(Reads(Alarm("period")), 1u);
  EXPECT_EQ(Reads(Alarm("repeat_count")), 1u);
  EXPECT_EQ(Reads(Common("model")), 1u);

  sim.SetFault(TreePath(Alarm("time_seconds")),
               SimFault{.method = "PUT", .count = 1, .invalidate = "enabled, ,period"});
  client.PutSame({Alarm("time_seconds")}, pakt::Object(1.0));
  EXPECT_EQ(Reads(Alarm("enabled")), 2u);
  EXPECT_EQ(Reads(Alarm("period")), 2u);
  EXPECT_EQ(Reads(Alarm("repeat_count")), 1u);

  sim.SetFault(TreePath(Alarm("time_seconds")),
               SimFault{.method = "PUT", .count = 1, .invalidate = "../*"});
  client.PutSame({Alarm("time_seconds")}, pakt::Object(2.0));
  EXPECT_EQ(Reads(Alarm("repeat_count")), 2u);
  EXPECT_EQ(Reads(Common("model")), 1u);

  sim.SetFault(TreePath(Alarm("time_seconds")),
               SimFault{.method = "PUT", .count = 1, .invalidate = "/card/*"});
  client.PutSame({Alarm("time_seconds")}, pakt::Object(3.0));
  EXPECT_EQ(Reads(Common("model")), 2u);
}

TEST_F(PaktClientCache, RepliesMarkedNoCacheOrUnusualAreNotCached) {
  // Four ways a reply stays uncached: the default tree's volatile member, a no-cache Cache-Control
  // header, a 203 status (thrown as a warning), and a truncated body (thrown as an error). Each
  // following read goes to the controller.
  EXPECT_EQ(Reads(Common("temperature")), 1u);  // volatile in the default tree
  EXPECT_EQ(Reads(Common("temperature")), 2u);

  sim.SetFault(TreePath(Common("model")), SimFault{.cacheControl = "no-cache, no-store"});
  EXPECT_EQ(Reads(Common("model")), 1u);
  EXPECT_EQ(Reads(Common("model")), 2u);

  sim.SetFault(TreePath(Common("vendor")), SimFault{.count = 1, .status = 203});
  Values results;
  EXPECT_THROW(client.Get({Common("vendor")}, results), pakt::CheckTransfer);
  EXPECT_EQ(Reads(Common("vendor")), 2u);

  sim.SetFault(TreePath(Common("version")), SimFault{.count = 1, .truncated = true});
  EXPECT_THROW(client.Get({Common("version")}, results), pakt::BadTransfer);
  EXPECT_EQ(Reads(Common("version")), 2u);
}

TEST_F(PaktClientCache, FreshReadsAlwaysReachTheControllerAndLeaveTheCacheAlone) {
  Values results;
  // A fresh read always sends a request and stores nothing, so the cache stays empty.
  client.Get({Common("model")}, results, pakt::Freshness::Fresh);
  client.Get({Common("model")}, results, pakt::Freshness::Fresh);
  EXPECT_EQ(CountRequests("GET", Common("model")), 2u);
  EXPECT_TRUE(client.Cache().Empty());

  // Cached by a plain read, which a fresh read still passes by.
  EXPECT_EQ(Reads(Common("model")), 3u);
  EXPECT_EQ(Reads(Common("model")), 3u);
  client.AddAddressGroup({ClientBase()});
  sim.SetValue(TreePath(Common("model")), pakt::Object("QP-1400"));
  results.clear();
  // Group 0 is the one just added over ClientBase(). The fresh read sees the changed value,
  // QP-1400.
  client.GetMember(0, "common/model", results, pakt::Freshness::Fresh);
  EXPECT_EQ(results[0], pakt::Object("QP-1400"));
  EXPECT_EQ(CountRequests("GET", Common("model")), 4u);
  results.clear();
  // The plain read still returns the cached QP-1300, so the fresh reply did not overwrite the
  // entry.
  client.Get({Common("model")}, results);
  EXPECT_EQ(results[0], pakt::Object("QP-1300")) << "a fresh reply replaced the cached one";
}

TEST_F(PaktClientCache, TurningTheCacheOffEmptiesIt) {
  EXPECT_EQ(Reads(Common("model")), 1u);
  // Turning the cache off empties it, so turning it back on starts cold.
  client.SetUseCache(false);
  EXPECT_TRUE(client.Cache().Empty());
  client.SetUseCache(true);
  EXPECT_EQ(Reads(Common("model")), 2u);
  EXPECT_EQ(Reads(Common("model")), 2u);

  client.AddAddressGroup({ClientBase()});
  // Reset turns the cache off, empties it and drops the address groups, so each read after it
  // reaches the controller.
  client.Reset();
  EXPECT_FALSE(client.UseCache());
  EXPECT_TRUE(client.Cache().Empty());
  EXPECT_EQ(client.AddressGroupCount(), 0);
  EXPECT_EQ(Reads(Common("model")), 3u);
  EXPECT_EQ(Reads(Common("model")), 4u);
}

TEST_F(PaktClient, AddressGroupsExpandPathByPath) {
  const int group = client.AddAddressGroup({ClientBase(), Url("card/slot1_1/")});
  Urls urls;
  // Expansion is path-major: each path is joined to every base in turn, x on both bases before y.
  client.ExpandGroup(group, {"x", "y"}, urls);
  EXPECT_EQ(urls, (Urls{ClientBase() + "x", Url("card/slot1_1/x"), ClientBase() + "y",
                        Url("card/slot1_1/y")}));
  urls.clear();
  // Only bases matching "slot1" remain, here the card/slot1_1/ base.
  client.ExpandGroupFiltered(group, "slot1", {"x"}, urls);
  EXPECT_EQ(urls, (Urls{Url("card/slot1_1/x")}));

  sim.SetValue("card/slot1_1/common/model", pakt::Object("second"));
  Values results;
  // GetMember yields one result per base, in the group's order.
  client.GetMember(group, "common/model", results);
  EXPECT_EQ(results, (Values{pakt::Object("QP-1300"), pakt::Object("second")}));
}

TEST_F(PaktClient, AListingIsReadAsTheNodesEmptyMember) {
  const int group = client.AddAddressGroup({Url("card/")});
  Values results;
  // An empty member reads the base URL "card/" itself, whose reply is the listing: an array naming
  // each child node with a trailing slash.
  client.GetMember(group, "", results);
  pakt::Object listing;
  listing.Element(0) = pakt::Object("slot0_1/");
  EXPECT_EQ(results[0], listing);
}

}  // namespace
