// The configuration request/reply exchange against two controller nodes (the stand-in's DDS
// faces A and B): one sample per host, replies in host order, the replies that must not count,
// requests addressed to no node or beyond a wire bound, and requests from two threads.

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dds/configuration_topic.h"
#include "dds/dds_exception.h"
#include "dds/dds_participant.h"
#include "tests/support/dds_domain.h"
#include "tools/controller-sim/controller_sim.h"
#include "tools/controller-sim/dds_face.h"
#include "transport/pakt_client.h"

namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

const std::string kPlatform = "card/slot0_1/platform_1_3/";

class ConfigurationTopicTest : public ::testing::Test {
 protected:
  // Each fixture claims its own domain id. Node i stores lxidomain = i + 1, so A answers 1 and B
  // answers 2, and the tests tell which node replied by that number. Both faces are started before
  // the participant and topic are made.
  ConfigurationTopicTest() : domain(quarn_test::ClaimDomainId()) {
    for (int i = 0; i < 2; ++i) {
      sims[i].LoadDefaultTree();
      sims[i].SetValue(kPlatform + "lxidomain", int64_t{i + 1});
      faces[i] = std::make_unique<ControllerDdsFace>(sims[i], domain, i == 0 ? "A" : "B");
      faces[i]->Start();
    }
    participant = std::make_unique<DDSParticipant>(domain, "127.0.0.1", false);
    topic = std::make_unique<DDSConfigurationTopic>(participant->Participant());
    // Both faces' request readers have met the writer before anything is sent.
    for (int tries = 0; tries < 500 && MatchedReaders() < 2; ++tries) std::this_thread::sleep_for(10ms);
  }

  // Reads the DDS publication-matched status of the topic's writer. The constructor polls this up
  // to 500 times at 10ms, about 5s in all, and goes on without error if fewer than 2 readers have
  // matched by then.
  int MatchedReaders() const {
    dds_publication_matched_status_t status{};
    dds_get_publication_matched_status(topic->Writer(), &status);
    return static_cast<int>(status.current_count);
  }

  // The path of a platform member on a node.
  static std::string On(const std::string& node, const std::string& member) {
    // For example, On("A", "lxidomain") gives "A/card/slot0_1/platform_1_3/lxidomain"; the
    // trailing slash of kPlatform lets the member follow directly.
    return node + "/" + kPlatform + member;
  }

  // Builds a request from hosts and paths only, with no values, and returns what RequestResults
  // left in the results. Any exception it raises, such as a timeout, reaches the caller. The
  // default timeout is 2s.
  std::deque<pakt::Object> Read(const std::deque<std::string>& hosts,
                                const std::deque<std::string>& paths,
                                std::chrono::nanoseconds timeout = 2s) {
    ConfigurationRequest request = BuildConfigurationRequest(hosts, paths);
    std::deque<pakt::Object> results;
    topic->RequestResults(request, timeout, results);
    return results;
  }

  // Keeps the reply order, so {2, 1} shows that B's value came before A's.
  static std::vector<int64_t> Integers(const std::deque<pakt::Object>& values) {
    std::vector<int64_t> numbers;
    for (const pakt::Object& value : values) numbers.push_back(value.AsInt64());
    return numbers;
  }

  // Members are destroyed in reverse order, so the topic goes before its participant and the faces
  // before the sims they were built from.
  dds_domainid_t domain;
  ControllerSim sims[2];
  std::unique_ptr<ControllerDdsFace> faces[2];
  std::unique_ptr<DDSParticipant> participant;
  std::unique_ptr<DDSConfigurationTopic> topic;
};

// Both requests carry the same paths, yet hosts {B, A} give {2, 1} and {A, B} give {1, 2}: the
// results follow the host order, not the path order. Each face received two requests. Each sample
// names only that face's host but carries the whole path list, with a single Get kind.
TEST_F(ConfigurationTopicTest, ARequestGoesOnceToEachHostAndItsRepliesComeInHostOrder) {
  const std::deque<std::string> paths = {On("A", "lxidomain"), On("B", "lxidomain")};
  EXPECT_THAT(Integers(Read({"B", "A"}, paths)), ElementsAre(2, 1));
  EXPECT_THAT(Integers(Read({"A", "B"}, paths)), ElementsAre(1, 2));

  for (int i = 0; i < 2; ++i) {
    const std::vector<DdsFaceRequest> received = faces[i]->Requests();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].hosts, i == 0 ? "A" : "B") << "one sample per host, keyed by the host";
    EXPECT_EQ(received[0].paths, std::vector<std::string>(paths.begin(), paths.end()));
    EXPECT_THAT(received[0].kinds, ElementsAre(ConfigurationTypeGet));
  }
}

// NextSequenceNumber reports the number without using it up. Three reads take first, first + 1 and
// first + 2, and it then reports first + 3.
TEST_F(ConfigurationTopicTest, SuccessiveRequestsCarryConsecutiveSequenceNumbers) {
  const uint32_t first = topic->NextSequenceNumber();
  for (int i = 0; i < 3; ++i) Read({"A"}, {On("A", "lxidomain")});
  std::vector<uint32_t> numbers;
  for (const DdsFaceRequest& r : faces[0]->Requests()) numbers.push_back(r.sequenceNum);
  EXPECT_THAT(numbers, ElementsAre(first, first + 1, first + 2));
  EXPECT_EQ(topic->NextSequenceNumber(), first + 3);
}

TEST_F(ConfigurationTopicTest, TopicsStartTheirSequenceNumbersApartWhateverSeedsTheProcessRand) {
  // Two topics of a process that reseeds rand() alike must still not share their numbers, or
  // each would take the other's replies for its own.
  std::srand(1);
  DDSConfigurationTopic first(participant->Participant());
  std::srand(1);
  DDSConfigurationTopic second(participant->Participant());
  // Both topics were made right after srand(1), so two starts drawn from rand() alone would be
  // equal here.
  EXPECT_NE(first.NextSequenceNumber(), second.NextSequenceNumber());
}

// Each fault spoils one reply to a 200ms read. A silent node sends nothing, the wrong number is
// one below the request's, host B was never asked, and 600ms is past the deadline. Each case must
// end in DDSTimeoutException with text "Timeout" and code -1.
TEST_F(ConfigurationTopicTest, RepliesThatAnswerNothingAskedNeverCompleteARequest) {
  struct Case {
    const char* name;
    DdsFault fault;
  };
  const Case cases[] = {
      {"silence", {.silent = true}},
      {"a reply to another sequence number", {.sequenceOffset = -1}},
      {"a reply under a host not asked", {.replyHost = "B"}},
      {"a reply after the deadline", {.delayMs = 600}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DdsFault fault = c.fault;
    // The fault is limited to one reply, so the period read that follows is answered normally.
    fault.count = 1;
    faces[0]->SetFault(fault);
    const uint32_t sequence = topic->NextSequenceNumber();
    try {
      Read({"A"}, {On("A", "lxidomain")}, 200ms);
      ADD_FAILURE() << "the request completed";
    } catch (const DDSTimeoutException& e) {
      EXPECT_STREQ(e.what(), "Timeout");
      EXPECT_EQ(e.GetCode(), -1);
    }
    // The next request is answered with its own reply, whatever came late for the one before.
    const std::deque<pakt::Object> period = Read({"A"}, {On("A", "alarms/ALARM0/period")});
    ASSERT_EQ(period.size(), 1u);
    EXPECT_EQ(period[0].GetType(), pakt::Type::Real);
    // The timed-out request still used its number. For example, if sequence is 40, the failed read
    // took 40, the period read took 41, and 42 is next.
    EXPECT_EQ(topic->NextSequenceNumber(), sequence + 2);
  }
}

// Five reads in a row, each with a doubled reply, check that a leftover second reply is never
// taken for the next request.
TEST_F(ConfigurationTopicTest, OnlyTheFirstReplyOfAHostCounts) {
  faces[0]->SetFault({.doubleReply = true});
  // The second reply carries an error value: taken, it would fail the read.
  for (int i = 0; i < 5; ++i) EXPECT_THAT(Integers(Read({"A"}, {On("A", "lxidomain")})), ElementsAre(1));
}

TEST_F(ConfigurationTopicTest, AHostNamedTwiceIsAskedOnceAndAnswersInBothPlaces) {
  // Face A records one request, yet its value fills both places where A was named: {A, B, A} gives
  // {1, 2, 1}.
  EXPECT_THAT(Integers(Read({"A", "B", "A"}, {On("A", "lxidomain"), On("B", "lxidomain")})),
              ElementsAre(1, 2, 1));
  EXPECT_EQ(faces[0]->Requests().size(), 1u);
}

TEST_F(ConfigurationTopicTest, ARequestAddressedToNoNodeIsAnEmptyTransferAndSendsNothing) {
  // An empty host list and lists made only of empty names all address no node. RequestResults
  // throws pakt::EmptyTransfer in each of the three tries, and face A records nothing.
  for (const std::deque<std::string>& hosts :
       {std::deque<std::string>{}, std::deque<std::string>{""}, std::deque<std::string>{"", ""}}) {
    ConfigurationRequest request = BuildConfigurationRequest(hosts, {On("A", "lxidomain")});
    std::deque<pakt::Object> results;
    EXPECT_THROW(topic->RequestResults(request, 200ms, results), pakt::EmptyTransfer);
  }
  EXPECT_TRUE(faces[0]->Requests().empty());
}

TEST_F(ConfigurationTopicTest, APathOrHostBeyondItsWireBoundIsRefusedNamingTheBound) {
  try {
    // "A/" plus 127 characters is 129, one over the path bound of 128. BuildConfigurationRequest
    // already refuses it.
    BuildConfigurationRequest({"A"}, {"A/" + std::string(127, 'p')});
    ADD_FAILURE() << "a path of 129 characters was taken";
  } catch (const DDSException& e) {
    EXPECT_STREQ(e.what(), "PelkConfiguration.path: 129 characters exceed its bound of 128");
  }
  // A 257-character host passes the build and is refused only by RequestResults, against a host
  // bound of 256, even though "A" comes first in the list.
  ConfigurationRequest request = BuildConfigurationRequest({"A", std::string(257, 'h')}, {On("A", "lxidomain")});
  std::deque<pakt::Object> results;
  try {
    topic->RequestResults(request, 200ms, results);
    ADD_FAILURE() << "a host of 257 characters was taken";
  } catch (const DDSException& e) {
    EXPECT_STREQ(e.what(), "PelkConfiguration.hosts: 257 characters exceed its bound of 256");
  }
  EXPECT_TRUE(faces[0]->Requests().empty()) << "no host is asked before every host fits";
}

TEST_F(ConfigurationTopicTest, AWriteFailsWithTheFirstErrorValueEvenWhenAnotherHostSucceeded) {
  // B answers with an error value while A accepts the write. The values deque makes this a write
  // of 9 to both paths.
  faces[1]->SetFault({.errorCode = -2147205120, .errorText = "args(fan speed)"});
  ConfigurationRequest request = BuildConfigurationRequest(
      {"A", "B"}, {On("A", "lxidomain"), On("B", "lxidomain")}, std::deque<pakt::Object>{int64_t{9}});
  try {
    topic->CheckReplies(request, 2s);
    ADD_FAILURE() << "the error value was not raised";
  } catch (const DDSRemoteException& e) {
    EXPECT_STREQ(e.what(), "args(fan speed)");
    EXPECT_EQ(e.GetCode(), -2147205120);
  }
  // A's stored value is 9, so the error from B did not undo the write on A.
  EXPECT_EQ(sims[0].GetValue(kPlatform + "lxidomain")->AsInt64(), 9);
}

TEST_F(ConfigurationTopicTest, ASingleResultIsTheFirstHostsOneValue) {
  // RequestResult takes exactly one value, from the first host in request order that replied with
  // any value. With hosts {B, A} and both paths, that is B's 2.
  auto result = [&](const std::deque<std::string>& hosts, const std::deque<std::string>& paths) {
    ConfigurationRequest request = BuildConfigurationRequest(hosts, paths);
    pakt::Object value;
    topic->RequestResult(request, 2s, value);
    return value;
  };
  EXPECT_EQ(result({"B", "A"}, {On("A", "lxidomain"), On("B", "lxidomain")}).AsInt64(), 2);
  // Only A holds a path of its own; B replies without a value and is passed over.
  EXPECT_EQ(result({"B", "A"}, {On("A", "lxidomain")}).AsInt64(), 1);

  // Both rows ask A alone. Two of its paths give two values and an empty path list gives none; any
  // count but 1 raises a DDSException naming the count.
  const struct {
    std::deque<std::string> paths;
    const char* text;
  } kRefused[] = {
      {{On("A", "lxidomain"), On("A", "alarms/ALARM0/period")}, "Expected 1 result but got 2"},
      {{}, "Expected 1 result but got 0"},
  };
  for (const auto& c : kRefused) {
    try {
      result({"A"}, c.paths);
      ADD_FAILURE() << c.text;
    } catch (const DDSException& e) {
      EXPECT_STREQ(e.what(), c.text);
    }
  }
}

// Two threads share one topic and each make ten reads from A, one of an integer member and one of
// a real member. A reply handed to the wrong thread would show up as a value of the other type,
// and a failed read counts as wrong too.
TEST_F(ConfigurationTopicTest, RequestsFromTwoThreadsEachGetTheirOwnReplies) {
  // A slow node, so that the two threads' requests would overlap.
  faces[0]->SetFault({.delayMs = 10});
  // Atomic because both threads add to it.
  std::atomic<int> wrong{0};
  auto reader = [&](const std::string& member, pakt::Type type) {
    for (int i = 0; i < 10; ++i) {
      try {
        const std::deque<pakt::Object> values = Read({"A"}, {On("A", member)}, 1s);
        if (values.size() != 1 || values[0].GetType() != type) ++wrong;
      } catch (const DDSException&) {
        ++wrong;
      }
    }
  };
  std::thread integer(reader, "lxidomain", pakt::Type::Integer);
  std::thread real(reader, "alarms/ALARM0/period", pakt::Type::Real);
  integer.join();
  real.join();
  EXPECT_EQ(wrong.load(), 0);
  // 2 threads × 10 reads: each request reached A exactly once.
  EXPECT_EQ(faces[0]->Requests().size(), 20u);
}

}  // namespace
