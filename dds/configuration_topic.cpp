/*
 * Builds configuration requests and runs their exchange on one topic. A builder fills the sample's
 * paths and values; Request then numbers the request, writes one copy per distinct host and
 * gathers the first matching reply of each host until all have answered or the deadline passes.
 * CheckReplies, RequestResults and RequestResult each hold the topic's mutex around Request and
 * read the replies in the order of the request's hosts. The sequence number starts at a random
 * value and is the state the mutex guards. The reply reader sees responses only, and each one is
 * tested against the current number before it counts.
 */
#include "dds/configuration_topic.h"

#include <algorithm>
#include <array>
#include <random>

#include "dds/configuration_value.h"
#include "dds/dds_exception.h"
#include "dds/serialization.h"
#include "dds/type_support.h"
#include "dds/value_conversion.h"

namespace {

constexpr const char* kHostsMember = "PelkConfiguration.hosts";
// The longest host the sample's hosts array takes: the array's size less one, which leaves room
// for the terminator.
constexpr size_t kHostsBound = sizeof(PelkConfiguration::hosts) - 1;

ConfigurationRequest StartRequest(const std::deque<std::string>& hosts,
                                  const std::deque<std::string>& paths) {
  ConfigurationRequest request;
  request.hosts = hosts;
  PelkConfiguration& sample = *request.sample;
  for (const std::string& path : paths) AppendText(sample.path, path, "PelkConfiguration.path");
  sample.sequenceNum = static_cast<uint32_t>(hosts.size());
  sample.type = PelkConfigurationRequest;
  return request;
}

// The first number of a topic's requests, from a generator of its own: topics made at the same
// moment still start apart, so their replies do not pass for each other's.
uint32_t FirstSequenceNumber() {
  std::random_device seed;
  std::mt19937 generator(seed());
  return std::uniform_int_distribution<uint32_t>()(generator);
}

}  // namespace

ConfigurationRequest BuildConfigurationRequest(const std::deque<std::string>& hosts,
                                               const std::deque<std::string>& paths,
                                               const std::deque<std::string>& texts) {
  ConfigurationRequest request = StartRequest(hosts, paths);
  ValuesSeq& values = request.sample->values;
  if (texts.empty()) SetGetValue(AppendValue(values), false);
  for (const std::string& text : texts) SetStringValue(AppendValue(values), text);
  return request;
}

ConfigurationRequest BuildConfigurationRequest(const std::deque<std::string>& hosts,
                                               const std::deque<std::string>& paths,
                                               const std::deque<pakt::Object>& values) {
  ConfigurationRequest request = StartRequest(hosts, paths);
  for (const pakt::Object& value : values) ToConfigurationValue(value, AppendValue(request.sample->values));
  return request;
}

DDSConfigurationTopic::DDSConfigurationTopic(dds_entity_t participant)
    : DDSTopic("PelkConfiguration", participant), sequence_(FirstSequenceNumber()) {
  RegisterType();
  CreateTopic(nullptr);
  CreatePublisherSubscriber(nullptr, nullptr);
  DdsQos qos;
  SetControlChannelQos(qos.get());
  // The writer is made before the history is set, so only the reader gets the deeper history.
  writer_ = DdsEntity(CreateWriter(qos.get()));
  // The reader keeps a burst of replies per host: a second reply of a host to one request must
  // not push out the first, which is the one that counts.
  dds_qset_history(qos.get(), DDS_HISTORY_KEEP_LAST, kReplyHistoryDepth);
  reader_ = DdsEntity(CreateReader(qos.get()));
  // The condition fires on unread samples of live instances, the same states TakeReplies takes, so
  // a wait ends only when there is something to take.
  readCondition_ = DdsEntity(CheckedEntity(
      dds_create_readcondition(reader_.get(), DDS_NOT_READ_SAMPLE_STATE | DDS_ANY_VIEW_STATE |
                                                  DDS_ALIVE_INSTANCE_STATE),
      "dds_create_readcondition"));
  waitset_ = DdsEntity(CheckedEntity(dds_create_waitset(participant), "dds_create_waitset"));
  CheckedCall(dds_waitset_attach(waitset_.get(), readCondition_.get(), 0), "dds_waitset_attach");
}

DDSConfigurationTopic::~DDSConfigurationTopic() {
  // Entities go before the ones they were made on: the waitset and its condition first, then
  // reader and writer, then the publisher, the subscriber and the filtered topic that the reader
  // was made on.
  waitset_.Reset();
  readCondition_.Reset();
  reader_.Reset();
  writer_.Reset();
  publisher_.Reset();
  subscriber_.Reset();
  filteredTopic_.Reset();
}

void DDSConfigurationTopic::RegisterType() {
  descriptor_ = &TopicType<PelkConfiguration>::Descriptor();
}

dds_entity_t DDSConfigurationTopic::CreateReader(const dds_listener_t* listener,
                                                 const dds_qos_t* readerQos) {
  // Cyclone filters on a topic object of its own, under the same topic name.
  filteredTopic_ = DdsEntity(CheckedEntity(
      dds_create_topic(participant_, descriptor_, name_.c_str(), nullptr, nullptr),
      "dds_create_topic"));
  // The filter is set before the reader exists, so the reader never holds a sample the filter
  // would refuse.
  dds_topic_filter filter{};
  filter.mode = DDS_TOPIC_FILTER_SAMPLE;
  filter.f.sample = &AcceptConfigurationResponse;
  CheckedCall(dds_set_topic_filter_extended(filteredTopic_.get(), &filter),
              "dds_set_topic_filter_extended");
  return CheckedEntity(dds_create_reader(subscriber_.get(), filteredTopic_.get(), readerQos, listener),
                       "dds_create_reader");
}

uint32_t DDSConfigurationTopic::NextSequenceNumber() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sequence_;
}

ConfigurationReplies DDSConfigurationTopic::Request(ConfigurationRequest& request,
                                                    std::chrono::nanoseconds timeout) {
  // An empty piece of a hosts text names no node, and a node named twice is asked once.
  std::vector<std::string> hosts;
  // Hosts are deduplicated in first-seen order, and a host over the bound throws before anything
  // is written: {"a", "", "a", "b"} sends to a and b.
  for (const std::string& host : request.hosts) {
    if (host.empty() || std::find(hosts.begin(), hosts.end(), host) != hosts.end()) continue;
    if (host.size() > kHostsBound) ThrowBoundExceeded(kHostsMember, host.size(), kHostsBound, "characters");
    hosts.push_back(host);
  }
  if (hosts.empty()) throw pakt::EmptyTransfer("empty arguments");

  PelkConfiguration& sample = *request.sample;
  // Post-increment: this request carries the current number and the next one moves on, wrapping
  // from 4294967295 to 0.
  sample.sequenceNum = sequence_++;
  // Set before any write, so replies that arrive early are already tested against this request's
  // number.
  sequenceCondition_.SetParameter(std::to_string(sample.sequenceNum));
  // Checked once for the whole sample, so a bound error stops the request before any host has been
  // sent it.
  CheckBounds(sample);
  for (const std::string& host : hosts) {
    SetText(sample.hosts, host, kHostsMember);
    CheckedCall(dds_write(writer_.get(), &sample), "dds_write");
  }

  ConfigurationReplies replies;
  std::vector<bool> replied(hosts.size(), false);
  // The deadline starts after the writes, so the timeout counts only the wait for replies.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Replies are taken before the first wait, so with a zero timeout the exchange still succeeds
    // if every reply is already queued.
    TakeReplies(hosts, replies, replied);
    if (replies.received.size() == hosts.size()) break;
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::nanoseconds::zero()) throw DDSTimeoutException("Timeout");
    // The wait ends when unread replies arrive or the time left runs out; either way the loop
    // takes again and checks the deadline.
    const dds_return_t woken = dds_waitset_wait(
        waitset_.get(), nullptr, 0, std::chrono::duration_cast<std::chrono::nanoseconds>(left).count());
    CheckedCall(woken, "dds_waitset_wait");
  }

  // Walks the request's own hosts, duplicates and empties included; an empty host matches no
  // reply, because no kept reply has an empty host.
  for (const std::string& host : request.hosts) {
    for (const Sample<PelkConfiguration>& reply : replies.received) {
      if (Text(reply->hosts) == host) replies.inHostOrder.push_back(reply.get());
    }
  }
  return replies;
}

void DDSConfigurationTopic::TakeReplies(const std::vector<std::string>& hosts,
                                        ConfigurationReplies& replies, std::vector<bool>& replied) {
  constexpr size_t kBatch = 8;
  for (;;) {
    // Each round takes up to eight samples into samples the batch already owns; a round of fewer
    // than eight means nothing is left to take, and the loop ends.
    std::array<Sample<PelkConfiguration>, kBatch> batch;
    std::array<void*, kBatch> buffers;
    for (size_t i = 0; i < kBatch; ++i) buffers[i] = batch[i].get();
    std::array<dds_sample_info_t, kBatch> infos;
    const dds_return_t taken = dds_take_mask(
        reader_.get(), buffers.data(), infos.data(), kBatch, kBatch,
        DDS_NOT_READ_SAMPLE_STATE | DDS_ANY_VIEW_STATE | DDS_ALIVE_INSTANCE_STATE);
    CheckedCall(taken, "dds_take");
    for (dds_return_t i = 0; i < taken; ++i) {
      // Samples that are not kept are still taken, so they leave the reader and are freed with the
      // batch.
      if (!infos[i].valid_data || !sequenceCondition_.Matches(*batch[i])) continue;
      const auto host = std::find(hosts.begin(), hosts.end(), Text(batch[i]->hosts));
      if (host == hosts.end()) continue;
      const size_t index = static_cast<size_t>(host - hosts.begin());
      // Only a host's first reply counts; a later one, even to this request, is dropped.
      if (replied[index]) continue;
      replied[index] = true;
      replies.received.push_back(std::move(batch[i]));
    }
    if (static_cast<size_t>(taken) < kBatch) return;
  }
}

void DDSConfigurationTopic::CheckReplies(ConfigurationRequest& request,
                                         std::chrono::nanoseconds timeout) {
  std::lock_guard<std::mutex> lock(mutex_);
  const ConfigurationReplies replies = Request(request, timeout);
  // Hosts are scanned in request order and values in reply order; the first error value found is
  // raised and the rest are not looked at.
  for (const PelkConfiguration* reply : replies.inHostOrder) {
    for (uint32_t i = 0; i < reply->values._length; ++i) {
      const ConfigurationValue& value = reply->values._buffer[i];
      if (Discriminator(value) == ConfigurationTypeError) {
        throw DDSRemoteException(std::string(String(value._u.errorValue.errorMessage)),
                                 value._u.errorValue.errorCode);
      }
    }
  }
}

void DDSConfigurationTopic::RequestResults(ConfigurationRequest& request,
                                           std::chrono::nanoseconds timeout,
                                           std::deque<pakt::Object>& results) {
  std::lock_guard<std::mutex> lock(mutex_);
  const ConfigurationReplies replies = Request(request, timeout);
  for (const PelkConfiguration* reply : replies.inHostOrder) AppendReplyValues(reply->values, results);
}

void DDSConfigurationTopic::RequestResult(ConfigurationRequest& request,
                                          std::chrono::nanoseconds timeout, pakt::Object& result) {
  std::lock_guard<std::mutex> lock(mutex_);
  const ConfigurationReplies replies = Request(request, timeout);
  // Replies without values are passed over and the first reply that has any decides: hosts a (0
  // values), b (1), c (2) give b's value, while a (0), c (2), b (1) throws with 2.
  for (const PelkConfiguration* reply : replies.inHostOrder) {
    const uint32_t count = reply->values._length;
    if (count == 0) continue;
    if (count > 1) throw DDSException("Expected 1 result but got " + std::to_string(count));
    result = FromConfigurationValue(reply->values._buffer[0]);
    return;
  }
  throw DDSException("Expected 1 result but got 0");
}
