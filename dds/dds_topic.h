#pragma once
// DDSTopic: the base of the control channel's topics. A named topic on a participant, with one
// publisher and one subscriber; each derived class makes its own readers and writers. The topic
// is named after its type.
//
// WaitForMatches: the wait for a reader and a writer to meet their peers, with the waiting times
// of DDSWaitTimes (the defaults are the channel's; tests shorten them).

#include <dds/dds.h>

#include <chrono>
#include <string>

#include "dds/dds_entity.h"

struct DDSWaitTimes {
  // The sleep before the match waits, that lets discovery settle.
  std::chrono::milliseconds settle{2000};
  // Each of the two waits for a reader's subscription to be matched.
  std::chrono::milliseconds readerMatch{4000};
  // Each of the two waits for a writer's publication to be matched.
  std::chrono::milliseconds writerMatch{8000};
  // How long one node of the setup handshake may take to answer.
  std::chrono::milliseconds nodeReply{4000};
};

class DDSTopic {
 public:
  DDSTopic(const DDSTopic&) = delete;
  DDSTopic& operator=(const DDSTopic&) = delete;

  const std::string& Name() const noexcept { return name_; }
  dds_entity_t Participant() const noexcept { return participant_; }
  dds_entity_t Topic() const noexcept { return topic_.get(); }
  dds_entity_t Publisher() const noexcept { return publisher_.get(); }
  dds_entity_t Subscriber() const noexcept { return subscriber_.get(); }

  // Chooses the topic's type (with Cyclone a type is registered with the topic made of it).
  virtual void RegisterType() = 0;
  // The topic, named after the type. Every creation raises DDSException when Cyclone refuses.
  virtual void CreateTopic(const dds_qos_t* topicQos);
  // The subscriber first, then the publisher.
  virtual void CreatePublisherSubscriber(const dds_qos_t* subscriberQos,
                                         const dds_qos_t* publisherQos);
  virtual dds_entity_t CreateReader(const dds_listener_t* listener, const dds_qos_t* readerQos) = 0;
  virtual dds_entity_t CreateReader(const dds_qos_t* readerQos);
  virtual dds_entity_t CreateWriter(const dds_qos_t* writerQos);

 protected:
  DDSTopic(std::string name, dds_entity_t participant);
  // Deletes the publisher, the subscriber and the topic, in that order, with whatever they still
  // contain. Owners hold each topic class as itself.
  virtual ~DDSTopic();

  std::string name_;
  dds_entity_t participant_;
  const dds_topic_descriptor_t* descriptor_ = nullptr;
  DdsEntity topic_;
  DdsEntity publisher_;
  DdsEntity subscriber_;
};

// Sleeps `settle`, then waits for the reader's subscription to be matched (at most `readerMatch`,
// twice) and for the writer's publication (at most `writerMatch`, twice); 0 skips an entity. An
// entity matched already ends its wait at once. The outcome changes nothing; it says which of the
// entities given were still unmatched at the end, for the caller's trace.
struct MatchOutcome {
  bool readerUnmatched = false;
  bool writerUnmatched = false;
};
MatchOutcome WaitForMatches(dds_entity_t reader, dds_entity_t writer, const DDSWaitTimes& waits);

// One wait for an entity's match status (DDS_SUBSCRIPTION_MATCHED_STATUS or
// DDS_PUBLICATION_MATCHED_STATUS); true when it is matched or its status changed in time.
bool WaitForMatch(dds_entity_t entity, uint32_t status, std::chrono::milliseconds timeout);

// Reader and writer QoS of the configuration topic: reliable, KEEP_LAST with the default depth of
// 1 (its reader keeps more), no latency budget, classic CDR, and never matched with the
// participant's own readers and writers. The writer of "Message" has the same.
void SetControlChannelQos(dds_qos_t* qos);

// The default data reader QoS, set in full so that nothing of the topic's QoS is merged in:
// best effort, KEEP_LAST 1; classic CDR and no local match as every endpoint of the channel.
void SetDefaultReaderQos(dds_qos_t* qos);
