#pragma once
// The DDS side of the streaming data path: the data topic "MultiSampleParameterDataArray", the
// reference-counted holder that owns one data topic for a session, the stream entries with their
// queues of received data, and the shared handle of one received sample's three arrays.
//
// Initialize refuses DDSData, so this driver never makes any of them; they keep the ownership
// and teardown rules a data path needs: releasing the last reference to a holder destroys its
// entries (each queued data handle released once) and then its data topic.

#include <dds/dds.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/intrusive_ptr.hpp>
#include <tbb/concurrent_queue.h>

#include "dds/dds_topic.h"
#include "dds/wire_types.h"

class ErrorCatalog;

// The three arrays of one received sample, shared by the queues that hold it.
class DDSOctetHandle {
 public:
  DDSOctetHandle();
  // Frees the arrays' buffers that the handle owns.
  ~DDSOctetHandle();
  DDSOctetHandle(const DDSOctetHandle&) = delete;
  DDSOctetHandle& operator=(const DDSOctetHandle&) = delete;

  std::atomic<int32_t> references{0};
  std::set<uint32_t> values;
  TypedDataArray data;
  TypedExtContextArray extContext;
  TypedIfContextArray ifContext;
};

void intrusive_ptr_add_ref(DDSOctetHandle* handle) noexcept;
// The holder of the last reference deletes the handle.
void intrusive_ptr_release(DDSOctetHandle* handle) noexcept;

// One stream of the data path; destroying it releases every handle still queued.
struct DdsStreamEntry {
  std::string name;
  std::string secondName;
  std::deque<std::string> names;
  tbb::concurrent_queue<boost::intrusive_ptr<DDSOctetHandle>> handles;
};

class DDSDataTopic : public DDSTopic {
 public:
  // Registers MultiSampleParameterDataArray and makes the topic of that name, a subscriber and a
  // publisher, all with default QoS; no reader, no writer.
  explicit DDSDataTopic(dds_entity_t participant);
  // Destroys the stream entries, then the topic's entities.
  ~DDSDataTopic() override;

  using DDSTopic::CreateReader;
  void RegisterType() override;
  dds_entity_t CreateReader(const dds_listener_t* listener, const dds_qos_t* readerQos) override;

  std::vector<std::unique_ptr<DdsStreamEntry>> entries;
};

class DdsTopicReaderHolder {
 public:
  // Makes the data topic on the participant; the count starts at 0, the first AddReference makes
  // it 1.
  DdsTopicReaderHolder(ErrorCatalog* errorCatalog, dds_entity_t participant);
  DdsTopicReaderHolder(const DdsTopicReaderHolder&) = delete;
  DdsTopicReaderHolder& operator=(const DdsTopicReaderHolder&) = delete;

  void AddReference() noexcept;
  // The count left; at 0 the holder is destroyed: its named entries (their queued handles
  // released), then its data topic.
  int32_t Release() noexcept;

  DDSDataTopic& DataTopic() { return *dataTopic_; }
  std::unordered_map<std::string, std::unique_ptr<DdsStreamEntry>> namedEntries;
  std::set<uint32_t> orderedSet;

 private:
  ~DdsTopicReaderHolder();

  std::atomic<int32_t> references_{0};
  // Kept for a data path's reports, its lock and signal for its reader threads: none here.
  [[maybe_unused]] ErrorCatalog* errorCatalog_;
  std::unique_ptr<DDSDataTopic> dataTopic_;
  [[maybe_unused]] std::mutex mutex_;
  [[maybe_unused]] std::condition_variable signal_;
};

// Releases one reference to a holder; 0 for no holder.
int32_t ReleaseReference(DdsTopicReaderHolder* holder) noexcept;
