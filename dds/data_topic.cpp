/*
 * Gives the data path's handles and holders their lifetimes. A handle frees the arrays it owns
 * when its atomic count drops to 0. A holder deletes itself when Release brings its count to 0,
 * clearing its set and entries before its data topic.
 */
#include "dds/data_topic.h"

#include <cstring>

#include "dds/type_support.h"

namespace {

template <typename Sequence>
void FreeOwned(Sequence& sequence) {
  if (sequence._release) dds_free(sequence._buffer);
  sequence._buffer = nullptr;
  sequence._length = sequence._maximum = 0;
}

}  // namespace

DDSOctetHandle::DDSOctetHandle() {
  // Zeroed arrays own nothing and have null buffers, so the destructor frees only arrays filled in
  // later.
  std::memset(static_cast<void*>(&data), 0, sizeof data);
  std::memset(static_cast<void*>(&extContext), 0, sizeof extContext);
  std::memset(static_cast<void*>(&ifContext), 0, sizeof ifContext);
}

DDSOctetHandle::~DDSOctetHandle() {
  FreeOwned(data);
  FreeOwned(extContext);
  FreeOwned(ifContext);
}

void intrusive_ptr_add_ref(DDSOctetHandle* handle) noexcept { ++handle->references; }

void intrusive_ptr_release(DDSOctetHandle* handle) noexcept {
  if (--handle->references == 0) delete handle;
}

DDSDataTopic::DDSDataTopic(dds_entity_t participant)
    : DDSTopic("MultiSampleParameterDataArray", participant) {
  RegisterType();
  CreateTopic(nullptr);
  CreatePublisherSubscriber(nullptr, nullptr);
}

// Entries go first, so their queued handles are released while the topic's entities still exist.
DDSDataTopic::~DDSDataTopic() { entries.clear(); }

void DDSDataTopic::RegisterType() {
  descriptor_ = &TopicType<MultiSampleParameterDataArray>::Descriptor();
}

dds_entity_t DDSDataTopic::CreateReader(const dds_listener_t* listener, const dds_qos_t* readerQos) {
  return CheckedEntity(dds_create_reader(subscriber_.get(), topic_.get(), readerQos, listener),
                       "dds_create_reader");
}

DdsTopicReaderHolder::DdsTopicReaderHolder(ErrorCatalog* errorCatalog, dds_entity_t participant)
    : errorCatalog_(errorCatalog), dataTopic_(std::make_unique<DDSDataTopic>(participant)) {}

DdsTopicReaderHolder::~DdsTopicReaderHolder() {
  orderedSet.clear();
  namedEntries.clear();
  dataTopic_.reset();
}

void DdsTopicReaderHolder::AddReference() noexcept { ++references_; }

int32_t DdsTopicReaderHolder::Release() noexcept {
  const int32_t left = --references_;
  // The destructor is private, so this is the only path that destroys a holder; the caller must
  // not touch it once 0 is returned.
  if (left == 0) delete this;
  return left;
}

int32_t ReleaseReference(DdsTopicReaderHolder* holder) noexcept {
  return holder == nullptr ? 0 : holder->Release();
}
