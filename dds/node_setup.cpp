// The node setup handshake of the DDS client manager: "COMMAND_PELK_RESET" to every controller
// node on the topic "Message", one node after the other, and the nodes that confirm it kept for
// the requests by full path.

#include <algorithm>
#include <array>
#include <chrono>
#include <string_view>

#include "dds/dds_client_manager.h"
#include "dds/filters.h"
#include "dds/message_endpoints.h"
#include "dds/sample.h"
#include "dds/serialization.h"
#include "dds/type_support.h"
#include "session/imp_quarn_inherent.h"

namespace {

constexpr const char* kResetCommand = "COMMAND_PELK_RESET";
constexpr const char* kSuccess = "REPLY_SUCCESS";
constexpr const char* kFailure = "REPLY_FAILURE";

Sample<Message> ResetCommand(const std::string& node, const std::string& ownId) {
  Sample<Message> command;
  SetText(command->targetLogicalNodeID, node, "Message.targetLogicalNodeID");
  SetText(command->sourceLogicalNodeID, ownId, "Message.sourceLogicalNodeID");
  SetText(command->messageBody, kResetCommand, "Message.messageBody");
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now);
  command->time.seconds = static_cast<uint32_t>(seconds.count());
  command->time.nanoseconds =
      static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now - seconds).count());
  command->fragmentNumber = 1;
  command->moreFragments = false;
  return command;
}

// Whether a reply taken while `node` is awaited is that node's. A node may leave the source empty
// or spell its id otherwise, so only a source that plainly names another node of the handshake,
// or one set up already, marks the reply as not this node's: such as the late reply of a node
// asked before.
bool IsReplyOf(std::string_view source, const std::string& node,
               const std::deque<std::string>& nodes, const std::deque<std::string>& setupNodes) {
  if (source.empty() || source == node) return true;
  return std::find(nodes.begin(), nodes.end(), source) == nodes.end() &&
         std::find(setupNodes.begin(), setupNodes.end(), source) == setupNodes.end();
}

// Takes the replies waiting in the reader, also those of instances no longer alive, which would
// otherwise keep the read condition triggered. True when one of them settled the node; a refusal
// or an unexpected text raises DDSException.
bool TakeNodeReply(dds_entity_t reader, const std::string& node, const std::deque<std::string>& nodes,
                   std::deque<std::string>& setupNodes) {
  constexpr size_t kBatch = 4;
  bool settled = false;
  for (;;) {
    std::array<Sample<Message>, kBatch> batch;
    std::array<void*, kBatch> buffers;
    for (size_t i = 0; i < kBatch; ++i) buffers[i] = batch[i].get();
    std::array<dds_sample_info_t, kBatch> infos;
    const dds_return_t taken =
        dds_take_mask(reader, buffers.data(), infos.data(), kBatch, kBatch,
                      DDS_NOT_READ_SAMPLE_STATE | DDS_ANY_VIEW_STATE | DDS_ANY_INSTANCE_STATE);
    CheckedCall(taken, "dds_take");
    for (dds_return_t i = 0; i < taken && !settled; ++i) {
      if (!infos[i].valid_data ||
          !IsReplyOf(Text(batch[i]->sourceLogicalNodeID), node, nodes, setupNodes))
        continue;
      const std::string body(Text(batch[i]->messageBody));
      if (body == kSuccess) {
        setupNodes.push_back(node);
        settled = true;
      } else if (body == kFailure) {
        throw DDSException("DDS Setup on " + node + " failed");
      } else {
        throw DDSException("Recieved unexpected response from " + node + ": " + body);
      }
    }
    if (settled || static_cast<size_t>(taken) < kBatch) return settled;
  }
}

}  // namespace

void DDSClientManager::WaitForPeers(dds_entity_t reader, dds_entity_t writer, const char* topic) {
  const MatchOutcome outcome = WaitForMatches(reader, writer, waits);
  if (outcome.readerUnmatched) {
    owner_->functionLogger.writeLine(std::string("Warning:  no peer matched the reader of the DDS topic \"") +
                                     topic + "\"");
  }
  if (outcome.writerUnmatched) {
    owner_->functionLogger.writeLine(std::string("Warning:  no peer matched the writer of the DDS topic \"") +
                                     topic + "\"");
  }
}

MessageEndpoints::MessageEndpoints(dds_entity_t participant, const std::string& ownId)
    : ownMessages(ownId) {
  publisher = DdsEntity(
      CheckedEntity(dds_create_publisher(participant, nullptr, nullptr), "dds_create_publisher"));
  subscriber = DdsEntity(
      CheckedEntity(dds_create_subscriber(participant, nullptr, nullptr), "dds_create_subscriber"));

  DdsQos topicQos;
  dds_qset_durability(topicQos.get(), DDS_DURABILITY_VOLATILE);
  dds_qset_reliability(topicQos.get(), DDS_RELIABILITY_RELIABLE, DDS_SECS(1));
  dds_qset_history(topicQos.get(), DDS_HISTORY_KEEP_LAST, 1);
  topic = DdsEntity(CheckedEntity(CreateTopic<Message>(participant, topicQos.get()), "dds_create_topic"));
  filteredTopic = DdsEntity(
      CheckedEntity(CreateTopic<Message>(participant, topicQos.get()), "dds_create_topic"));
  dds_topic_filter filter{};
  filter.mode = DDS_TOPIC_FILTER_SAMPLE_ARG;
  filter.f.sample_arg = &LogicalNodeFilter::Accept;
  filter.arg = &ownMessages;
  CheckedCall(dds_set_topic_filter_extended(filteredTopic.get(), &filter),
              "dds_set_topic_filter_extended");

  // The writer takes the topic's QoS; the reader the default reader QoS, so that a node whose
  // writer is best effort meets it.
  DdsQos writerQos;
  CheckedCall(dds_copy_qos(writerQos.get(), topicQos.get()), "dds_copy_qos");
  SetControlChannelQos(writerQos.get());
  DdsQos readerQos;
  SetDefaultReaderQos(readerQos.get());
  // Every reply is one instance (the key is this driver's id): a late reply of a node asked
  // before, or one under another node's name, must not push out the reply awaited.
  dds_qset_history(readerQos.get(), DDS_HISTORY_KEEP_LAST, kReplyHistoryDepth);
  writer = DdsEntity(CheckedEntity(
      dds_create_writer(publisher.get(), topic.get(), writerQos.get(), nullptr), "dds_create_writer"));
  reader = DdsEntity(CheckedEntity(
      dds_create_reader(subscriber.get(), filteredTopic.get(), readerQos.get(), nullptr),
      "dds_create_reader"));
}

void DDSClientManager::SetupNodes(const std::deque<std::string>& nodes) {
  const dds_entity_t domainParticipant = participant->Participant();
  const std::string ownId = OwnLogicalNodeId();
  const MessageEndpoints endpoints(domainParticipant, ownId);
  const DdsEntity& reader = endpoints.reader;
  const DdsEntity& writer = endpoints.writer;

  dds_assert_liveliness(domainParticipant);
  WaitForPeers(reader.get(), writer.get(), TopicType<Message>::Name);
  dds_assert_liveliness(domainParticipant);

  const DdsEntity waitset(
      CheckedEntity(dds_create_waitset(domainParticipant), "dds_create_waitset"));
  for (const std::string& node : nodes) {
    if (std::find(setupNodes.begin(), setupNodes.end(), node) != setupNodes.end()) continue;
    const DdsEntity condition(CheckedEntity(
        dds_create_readcondition(reader.get(), DDS_NOT_READ_SAMPLE_STATE | DDS_ANY_VIEW_STATE |
                                                   DDS_ANY_INSTANCE_STATE),
        "dds_create_readcondition"));
    Sample<Message> command = ResetCommand(node, ownId);
    CheckBounds(*command);
    CheckedCall(dds_write(writer.get(), command.get()), "dds_write");
    CheckedCall(dds_waitset_attach(waitset.get(), condition.get(), 0), "dds_waitset_attach");

    // Replies that are plainly another node's are passed over while this node's is awaited.
    const auto deadline = std::chrono::steady_clock::now() + waits.nodeReply;
    try {
      while (!TakeNodeReply(reader.get(), node, nodes, setupNodes)) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::nanoseconds::zero()) break;
        const dds_return_t woken = dds_waitset_wait(
            waitset.get(), nullptr, 0,
            std::chrono::duration_cast<std::chrono::nanoseconds>(left).count());
        if (woken < 0) break;
      }
    } catch (...) {
      dds_waitset_detach(waitset.get(), condition.get());
      throw;
    }
    dds_waitset_detach(waitset.get(), condition.get());
  }
  nodesSetUp = true;
  WaitForPeers(configurationTopic->Reader(), configurationTopic->Writer(),
               configurationTopic->Name().c_str());
}
