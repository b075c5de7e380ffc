// The QoS that every endpoint of the control channel announces, read back from the entity, the
// default waits of the channel, and the call-log warning of a match wait that ends unmatched.

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dds/configuration_topic.h"
#include "dds/dds_client_manager.h"
#include "dds/dds_participant.h"
#include "dds/message_endpoints.h"
#include "root/imp_platform.h"
#include "tests/support/dds_peer.h"

namespace {

using namespace std::chrono_literals;
using ::testing::Contains;

struct Announced {
  dds_reliability_kind_t reliability;
  dds_history_kind_t history;
  int32_t depth;
  dds_durability_kind_t durability;
  dds_duration_t latencyBudget;
  std::vector<int16_t> representations;
};

Announced QosOf(dds_entity_t entity) {
  dds_qos_t* qos = dds_create_qos();
  EXPECT_EQ(dds_get_qos(entity, qos), DDS_RETCODE_OK);
  Announced a{};
  dds_duration_t blocking;
  EXPECT_TRUE(dds_qget_reliability(qos, &a.reliability, &blocking));
  EXPECT_TRUE(dds_qget_history(qos, &a.history, &a.depth));
  EXPECT_TRUE(dds_qget_durability(qos, &a.durability));
  EXPECT_TRUE(dds_qget_latency_budget(qos, &a.latencyBudget));
  uint32_t count = 0;
  dds_data_representation_id_t* ids = nullptr;
  EXPECT_TRUE(dds_qget_data_representation(qos, &count, &ids));
  a.representations.assign(ids, ids + count);
  dds_free(ids);
  dds_delete_qos(qos);
  return a;
}

void ExpectQos(dds_entity_t entity, dds_reliability_kind_t reliability, const char* what,
               int32_t depth = 1) {
  const Announced a = QosOf(entity);
  EXPECT_EQ(a.reliability, reliability) << what;
  EXPECT_EQ(a.history, DDS_HISTORY_KEEP_LAST) << what;
  EXPECT_EQ(a.depth, depth) << what;
  EXPECT_EQ(a.durability, DDS_DURABILITY_VOLATILE) << what;
  EXPECT_EQ(a.latencyBudget, 0) << what;
  EXPECT_EQ(a.representations, std::vector<int16_t>{DDS_DATA_REPRESENTATION_XCDR1}) << what;
}

TEST(DdsQos, EveryEndpointAnnouncesTheChannelsQos) {
  const dds_domainid_t domain = quarn_test::ClaimDomainId();
  DDSParticipant participant(domain, "127.0.0.1", false);
  ASSERT_GT(participant.Participant(), 0);

  DDSConfigurationTopic configuration(participant.Participant());
  // Deeper than the default: a host's second reply must not push out its first
  // (ConfigurationTopicTest.OnlyTheFirstReplyOfAHostCounts fails at depth 1).
  ExpectQos(configuration.Reader(), DDS_RELIABILITY_RELIABLE, "the configuration reader", 32);
  ExpectQos(configuration.Writer(), DDS_RELIABILITY_RELIABLE, "the configuration writer");

  // The reader of "Message" is best effort, as the default reader QoS, although its topic is reliable.
  const MessageEndpoints message(participant.Participant(), "127.0.0.1");
  ExpectQos(message.writer.get(), DDS_RELIABILITY_RELIABLE, "the Message writer");
  // Deeper than the default: all replies are one instance, and a late one must not push out the
  // reply awaited (NodeSetupTest.OnlyTheAskedNodesOwnReplyCountsAndOnlyOnce fails at depth 1).
  ExpectQos(message.reader.get(), DDS_RELIABILITY_BEST_EFFORT, "the Message reader", 32);
}

TEST(DdsQos, TheChannelsWaitsDefaultToTwoFourEightAndFourSecondsAndTwelveForARequest) {
  const DDSWaitTimes defaults;
  EXPECT_EQ(defaults.settle, 2s);
  EXPECT_EQ(defaults.readerMatch, 4s);
  EXPECT_EQ(defaults.writerMatch, 8s);
  EXPECT_EQ(defaults.nodeReply, 4s);

  // A client manager made as Initialize makes it keeps them.
  auto platform = std::make_unique<ImpPlatform>();
  platform->options.ddsDomainId = quarn_test::ClaimDomainId();
  platform->options.ddsNetworkInterface = "127.0.0.1";
  DDSClientManager manager(platform.get());
  EXPECT_EQ(manager.waits.settle, defaults.settle);
  EXPECT_EQ(manager.waits.readerMatch, defaults.readerMatch);
  EXPECT_EQ(manager.waits.writerMatch, defaults.writerMatch);
  EXPECT_EQ(manager.waits.nodeReply, defaults.nodeReply);
  EXPECT_EQ(manager.requestTimeout, 12s);
  EXPECT_EQ(manager.RequestTimeout(), 12000ms);
}

TEST(DdsQos, AMatchWaitThatEndsUnmatchedWritesAWarningNamingTheTopic) {
  const std::string log = ::testing::TempDir() + "dds_qos_warning.log";
  auto platform = std::make_unique<ImpPlatform>();
  DDSClientManager& manager = quarn_test::UseFastDdsTransport(*platform, quarn_test::ClaimDomainId());
  manager.waits.readerMatch = 50ms;
  manager.waits.writerMatch = 50ms;
  platform->functionLogger.openFile(log, "w");
  manager.SetupNodes({});  // no node in the domain: nothing is matched
  platform->functionLogger.closeFile();

  std::vector<std::string> lines;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  for (const char* line : {"Warning:  no peer matched the reader of the DDS topic \"Message\"",
                           "Warning:  no peer matched the writer of the DDS topic \"Message\"",
                           "Warning:  no peer matched the reader of the DDS topic \"PelkConfiguration\"",
                           "Warning:  no peer matched the writer of the DDS topic \"PelkConfiguration\""})
    EXPECT_THAT(lines, Contains(line));
  std::remove(log.c_str());
}

}  // namespace
