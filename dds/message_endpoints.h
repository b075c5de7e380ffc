#pragma once
// The entities of the node setup handshake on the topic "Message", made for one handshake and
// deleted with it: a publisher and a subscriber, the topic (volatile, reliable, KEEP_LAST 1), the
// filtered topic that lets through only messages addressed to this driver's own id, the command
// writer with the topic's QoS and the reply reader with the default reader QoS (best effort), but
// for its depth.

#include <dds/dds.h>

#include <cstdint>
#include <string>

#include "dds/dds_entity.h"
#include "dds/filters.h"

struct MessageEndpoints {
  // Replies the reader keeps until they are taken.
  static constexpr int32_t kReplyHistoryDepth = 32;

  // Raises DDSException when Cyclone refuses one of them.
  MessageEndpoints(dds_entity_t participant, const std::string& ownId);
  // The filtered topic holds the address of ownMessages: the endpoints stay where they are made.
  MessageEndpoints(const MessageEndpoints&) = delete;
  MessageEndpoints& operator=(const MessageEndpoints&) = delete;

  // Declared first: the reader calls it for every sample until the reader is gone.
  LogicalNodeFilter ownMessages;
  DdsEntity publisher;
  DdsEntity subscriber;
  DdsEntity topic;
  DdsEntity filteredTopic;
  DdsEntity writer;
  DdsEntity reader;
};
