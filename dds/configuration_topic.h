#pragma once
// The request/reply exchange of remote member reads and writes on the topic "PelkConfiguration".
//
//   ConfigurationRequest request = BuildConfigurationRequest(hosts, paths);   // a read
//   topic.RequestResults(request, timeout, results);
//
// A request goes out as one sample per addressed host (the topic's key), carrying the paths and
// values, the request's sequence number and the type PelkConfigurationRequest. Each host answers
// with one PelkConfigurationResponse sample of the same sequence number under its own name. The
// reader sees replies only; of those, a request takes the first of each host it addressed and
// ignores replies of other hosts, further replies of a host and replies to other requests, so
// they never count towards its completion.
//
// Requests on one topic run one after the other: each takes the topic's lock for the whole
// exchange, so two threads never read each other's replies.

#include <dds/dds.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "dds/dds_entity.h"
#include "dds/dds_topic.h"
#include "dds/filters.h"
#include "dds/sample.h"
#include "dds/wire_types.h"
#include "transport/pakt.h"
#include "transport/pakt_client.h"

// A request between its builder and its exchange: the sample to send and the hosts it goes to.
// The sample's sequenceNum holds the number of hosts until the exchange gives it the request's
// sequence number.
struct ConfigurationRequest {
  std::deque<std::string> hosts;
  Sample<PelkConfiguration> sample;
};

// A read: the paths, and one ConfigurationTypeString value per text, or, without texts, the one
// value ConfigurationTypeGet false. A path over its wire bound raises DDSException naming it.
ConfigurationRequest BuildConfigurationRequest(const std::deque<std::string>& hosts,
                                               const std::deque<std::string>& paths,
                                               const std::deque<std::string>& texts = {});
// A write: the paths and one value per pakt::Object (ToConfigurationValue).
ConfigurationRequest BuildConfigurationRequest(const std::deque<std::string>& hosts,
                                               const std::deque<std::string>& paths,
                                               const std::deque<pakt::Object>& values);

// The replies of one request, the first of each host, in the order of the request's hosts (a host
// named twice has its reply twice).
struct ConfigurationReplies {
  std::deque<Sample<PelkConfiguration>> received;
  std::vector<const PelkConfiguration*> inHostOrder;
};

class DDSConfigurationTopic : public DDSTopic {
 public:
  // Replies the reader keeps per host until they are taken; the writer keeps the default of 1.
  static constexpr int32_t kReplyHistoryDepth = 32;

  // Makes the topic, its publisher and subscriber, the reply reader with its condition and the
  // request writer on the participant. Raises DDSException when Cyclone refuses one of them;
  // what was made before is deleted again.
  explicit DDSConfigurationTopic(dds_entity_t participant);
  ~DDSConfigurationTopic() override;

  using DDSTopic::CreateReader;
  void RegisterType() override;
  // The reader of replies: on a second topic object that lets through responses only.
  dds_entity_t CreateReader(const dds_listener_t* listener, const dds_qos_t* readerQos) override;

  // A write: raises DDSRemoteException for the first error value among the replies.
  void CheckReplies(ConfigurationRequest& request, std::chrono::nanoseconds timeout);
  // A read: appends every value of every reply (AppendReplyValues).
  void RequestResults(ConfigurationRequest& request, std::chrono::nanoseconds timeout,
                      std::deque<pakt::Object>& results);
  // A read of one value: the value of the first reply, in host order, that carries one. A reply of
  // several values, or no value at all, raises DDSException "Expected 1 result but got N".
  void RequestResult(ConfigurationRequest& request, std::chrono::nanoseconds timeout,
                     pakt::Object& result);

  // Gives the request the next sequence number, sends it and collects the replies. Raises
  // pakt::EmptyTransfer for a request addressed to no host, DDSException for a host over its wire
  // bound or a write that fails, DDSTimeoutException("Timeout") when a host has not replied in
  // time. The caller holds the topic's lock.
  ConfigurationReplies Request(ConfigurationRequest& request, std::chrono::nanoseconds timeout);

  dds_entity_t Reader() const noexcept { return reader_.get(); }
  dds_entity_t Writer() const noexcept { return writer_.get(); }
  // The sequence number the next request will carry.
  uint32_t NextSequenceNumber() const;

  std::mutex& Lock() { return mutex_; }

 private:
  // Takes the replies waiting in the reader; keeps those `Request` is waiting for.
  void TakeReplies(const std::vector<std::string>& hosts, ConfigurationReplies& replies,
                   std::vector<bool>& replied);

  DdsEntity filteredTopic_;
  DdsEntity reader_;
  DdsEntity writer_;
  // Cyclone's query conditions take no parameter: a read condition selects the unread replies and
  // the condition on the sequence number is tested on each.
  DdsEntity readCondition_;
  SequenceNumberCondition sequenceCondition_;
  DdsEntity waitset_;
  uint32_t sequence_;
  mutable std::mutex mutex_;
};
