/*
 * Creates the topic, publisher, subscriber and writers of a DDSTopic on its participant, raising
 * DDSException through CheckedEntity whenever Cyclone refuses an entity. It also waits with a
 * waitset for readers and writers to meet their peers, and fills in the QoS objects that the
 * channel's endpoints use. A writer can only be made after CreateTopic and
 * CreatePublisherSubscriber have run.
 */
#include "dds/dds_topic.h"

#include <thread>
#include <utility>

#include "dds/type_support.h"

namespace {

// KEEP_LAST's default depth: a reader keeps the latest sample of each instance (host or node).
constexpr int32_t kHistoryDepth = 1;

// True when the status can be read and at least one peer is matched right now; any status other
// than subscription matched is read as publication matched.
bool IsMatched(dds_entity_t entity, uint32_t status) {
  if (status == DDS_SUBSCRIPTION_MATCHED_STATUS) {
    dds_subscription_matched_status_t matched{};
    return dds_get_subscription_matched_status(entity, &matched) == DDS_RETCODE_OK &&
           matched.current_count > 0;
  }
  dds_publication_matched_status_t matched{};
  return dds_get_publication_matched_status(entity, &matched) == DDS_RETCODE_OK &&
         matched.current_count > 0;
}

}  // namespace

DDSTopic::DDSTopic(std::string name, dds_entity_t participant)
    : name_(std::move(name)), participant_(participant) {}

DDSTopic::~DDSTopic() {
  // Readers and writers belong to the subscriber and publisher and are deleted with them, so
  // nothing refers to the topic any more when it goes last.
  publisher_.Reset();
  subscriber_.Reset();
  topic_.Reset();
}

void DDSTopic::CreateTopic(const dds_qos_t* topicQos) {
  // RegisterType runs only while no descriptor has been chosen, and it must leave descriptor_ set
  // for the topic to be made.
  if (descriptor_ == nullptr) RegisterType();
  topic_ = DdsEntity(CheckedEntity(
      dds_create_topic(participant_, descriptor_, name_.c_str(), topicQos, nullptr),
      "dds_create_topic"));
}

void DDSTopic::CreatePublisherSubscriber(const dds_qos_t* subscriberQos,
                                         const dds_qos_t* publisherQos) {
  subscriber_ = DdsEntity(
      CheckedEntity(dds_create_subscriber(participant_, subscriberQos, nullptr), "dds_create_subscriber"));
  publisher_ = DdsEntity(
      CheckedEntity(dds_create_publisher(participant_, publisherQos, nullptr), "dds_create_publisher"));
}

dds_entity_t DDSTopic::CreateReader(const dds_qos_t* readerQos) {
  return CreateReader(nullptr, readerQos);
}

dds_entity_t DDSTopic::CreateWriter(const dds_qos_t* writerQos) {
  // Uses the publisher and topic made earlier; while either is still 0, Cyclone refuses and the
  // call raises.
  return CheckedEntity(dds_create_writer(publisher_.get(), topic_.get(), writerQos, nullptr),
                       "dds_create_writer");
}

bool WaitForMatch(dds_entity_t entity, uint32_t status, std::chrono::milliseconds timeout) {
  // Reading the status also clears its trigger, so a later change is what the wait sees.
  if (IsMatched(entity, status)) return true;
  // The waitset belongs to the entity's participant and is deleted when it leaves scope; a waitset
  // that cannot be made, masked or attached counts as no match.
  DdsEntity waitset(dds_create_waitset(dds_get_participant(entity)));
  if (!waitset || dds_set_status_mask(entity, status) != DDS_RETCODE_OK ||
      dds_waitset_attach(waitset.get(), entity, entity) != DDS_RETCODE_OK) {
    return false;
  }
  // No result array is asked for; the return is the number of triggered entities, 0 on timeout and
  // negative on error. A timeout of 4000 ms becomes 4000000000 ns.
  const dds_return_t triggered = dds_waitset_wait(
      waitset.get(), nullptr, 0,
      std::chrono::duration_cast<std::chrono::nanoseconds>(timeout).count());
  dds_waitset_detach(waitset.get(), entity);
  if (triggered <= 0) return false;
  // Reads the status again only to clear its trigger; the change itself is taken as the match.
  IsMatched(entity, status);
  return true;
}

MatchOutcome WaitForMatches(dds_entity_t reader, dds_entity_t writer, const DDSWaitTimes& waits) {
  // With the default times, one call can take up to 2 + 4 + 4 + 8 + 8 = 26 seconds.
  std::this_thread::sleep_for(waits.settle);
  MatchOutcome outcome;
  // An entity counts as unmatched only when both of its waits fail; a handle of 0 or below skips
  // it.
  if (reader > 0 && !WaitForMatch(reader, DDS_SUBSCRIPTION_MATCHED_STATUS, waits.readerMatch)) {
    outcome.readerUnmatched =
        !WaitForMatch(reader, DDS_SUBSCRIPTION_MATCHED_STATUS, waits.readerMatch);
  }
  if (writer > 0 && !WaitForMatch(writer, DDS_PUBLICATION_MATCHED_STATUS, waits.writerMatch)) {
    outcome.writerUnmatched =
        !WaitForMatch(writer, DDS_PUBLICATION_MATCHED_STATUS, waits.writerMatch);
  }
  return outcome;
}

void SetControlChannelQos(dds_qos_t* qos) {
  // A reliable write blocks for at most one second when the writer's resources are full.
  dds_qset_reliability(qos, DDS_RELIABILITY_RELIABLE, DDS_SECS(1));
  dds_qset_history(qos, DDS_HISTORY_KEEP_LAST, kHistoryDepth);
  dds_qset_latency_budget(qos, 0);
  dds_qset_ignorelocal(qos, DDS_IGNORELOCAL_PARTICIPANT);
  UseClassicCdr(qos);
}

void SetDefaultReaderQos(dds_qos_t* qos) {
  dds_qset_reliability(qos, DDS_RELIABILITY_BEST_EFFORT, 0);
  dds_qset_history(qos, DDS_HISTORY_KEEP_LAST, 1);
  dds_qset_durability(qos, DDS_DURABILITY_VOLATILE);
  dds_qset_latency_budget(qos, 0);
  dds_qset_ignorelocal(qos, DDS_IGNORELOCAL_PARTICIPANT);
  UseClassicCdr(qos);
}
