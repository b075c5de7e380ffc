#include "transport/session_runtime.h"

#include <cassert>
#include <new>

#include <hdf5.h>
#include <jansson.h>
#include <oneapi/tbb/scalable_allocator.h>

namespace {

constexpr HRESULT kNetError = MakeHresult(0x80044001);

// jansson frees a value with the allocator in force at that moment, so the switch must come
// before the first value exists: it runs at load time, ahead of ordinary static initialisers.
[[gnu::constructor(101)]] void UseScalableAllocatorForJson() {
  json_set_alloc_funcs(scalable_malloc, scalable_free);
}

std::atomic<int> socketUseCount{0};
std::atomic<SocketLibrary::StartupHook> socketStartupHook{nullptr};

void AddRef(std::atomic<uint32_t>& refs) {
  refs.fetch_add(1, std::memory_order_relaxed);
}

// True when the caller held the last reference.
bool DropRef(std::atomic<uint32_t>& refs) {
  const uint32_t before = refs.fetch_sub(1, std::memory_order_acq_rel);
  assert(before != 0 && "released a packet object that has no reference");
  return before == 1;
}

}  // namespace

// ---- Socket library ------------------------------------------------------------------------------

namespace SocketLibrary {

int Startup(uint16_t requestedVersion, uint16_t* grantedVersion) {
  uint16_t granted = requestedVersion;
  if (StartupHook hook = socketStartupHook.load(); hook != nullptr) {
    if (const int error = hook(requestedVersion, &granted); error != 0) return error;
  }
  socketUseCount.fetch_add(1);
  if (grantedVersion != nullptr) *grantedVersion = granted;
  return 0;
}

void Cleanup() {
  int count = socketUseCount.load();
  while (count > 0 && !socketUseCount.compare_exchange_weak(count, count - 1)) {
  }
}

int UseCount() { return socketUseCount.load(); }

void SetStartupHookForTesting(StartupHook hook) { socketStartupHook.store(hook); }

}  // namespace SocketLibrary

// ---- Reference-counted packet objects ------------------------------------------------------------

BufferBlock::BufferBlock(std::size_t size, std::size_t alignment)
    : data_(static_cast<std::byte*>(scalable_aligned_malloc(size, alignment))), size_(size) {
  if (data_ == nullptr) throw std::bad_alloc();
}

BufferBlock::~BufferBlock() { scalable_aligned_free(data_); }

void intrusive_ptr_add_ref(BufferBlock* block) { AddRef(block->refs_); }
void intrusive_ptr_release(BufferBlock* block) {
  if (DropRef(block->refs_)) delete block;
}

void intrusive_ptr_add_ref(PacketDescriptor* descriptor) { AddRef(descriptor->refs_); }
void intrusive_ptr_release(PacketDescriptor* descriptor) {
  if (DropRef(descriptor->refs_)) delete descriptor;
}

void intrusive_ptr_add_ref(VrtPacket* packet) { AddRef(packet->refs_); }
void intrusive_ptr_release(VrtPacket* packet) {
  if (DropRef(packet->refs_)) delete packet;
}

// ---- Cards and streams ---------------------------------------------------------------------------

CardChannel::~CardChannel() { Flush(); }

void CardChannel::Append(boost::intrusive_ptr<VrtPacket> packet) {
  std::lock_guard lock(mutex);
  packets.push_back(*packet.detach());
}

void CardChannel::Flush() {
  std::lock_guard lock(mutex);
  busy = true;
  packets.clear_and_dispose([](VrtPacket* packet) { intrusive_ptr_release(packet); });
  busy = false;
}

void StreamCard::FlushChannels() {
  for (auto& channel : channels) channel->Flush();
}

void StreamCard::ReleaseSurplusBuffers() {
  std::lock_guard lock(mutex);
  if (blocks.size() > 1) blocks.resize(1);
  descriptors.clear();
}

void StreamEntry::Drain() {
  boost::intrusive_ptr<PacketDescriptor> packet;
  while (packets.try_pop(packet)) packet.reset();
}

DdsStreamSlot::~DdsStreamSlot() {
  if (topic != nullptr && destroy != nullptr) destroy(topic);
}

// ---- Packet pool ---------------------------------------------------------------------------------

PacketPool::PacketPool(ErrorCatalog* catalog)
    : errorCatalog(catalog), region(std::make_unique_for_overwrite<std::byte[]>(kRegionSize)) {}

void PacketPool::Deactivate() {
  active = false;
  descriptors.clear();
  blocks.clear();
}

// ---- Runtime -------------------------------------------------------------------------------------

SessionRuntime::SessionRuntime(ErrorCatalog* catalog, ClientManager* /*clientManager*/)
    : errorCatalog(catalog), packetPool(catalog), pool(&packetPool) {
  // A failed HDF5 call is reported to its caller; a printed error stack would only be noise.
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);

  uint16_t granted = 0;
  if (SocketLibrary::Startup(SocketLibrary::kVersion2_2, &granted) != 0) {
    throw QuarnCardIOException(kNetError, "Failed to load Winsock");
  }
  if (granted != SocketLibrary::kVersion2_2) {
    SocketLibrary::Cleanup();
    throw QuarnCardIOException(kNetError, "Could not find the required version of Winsock");
  }
}

SessionRuntime::~SessionRuntime() {
  Stop();
  for (auto& card : cards) card->ReleaseSurplusBuffers();
  SocketLibrary::Cleanup();
  // The containers go in reverse order of declaration: stream tables, packet pool, DDS stream,
  // worker-thread queue, worker group, cards.
}

void SessionRuntime::Stop() {
  workerGroup.interrupt_all();
  // Asked before joining: a worker may be waiting on its card rather than at an interruption point.
  for (auto& card : cards) card->RequestStop();
  workerGroup.join_all();
  for (boost::thread* thread : workerThreads) {
    workerGroup.remove_thread(thread);
    delete thread;
  }
  workerThreads.clear();

  for (auto& card : cards) card->Stop();
  running = false;
  Flush();

  if (boost::thread* thread = dispatcher.exchange(nullptr); thread != nullptr) {
    thread->interrupt();
    if (thread->joinable()) thread->join();
    delete thread;
  }

  packetPool.Deactivate();
}

void SessionRuntime::Flush() {
  for (StreamTable* table : {&signalStreams, &contextStreams, &extensionStreams}) {
    for (auto& [id, entry] : *table) {
      entry->Stop();
      entry->Drain();
    }
  }
  for (auto& card : cards) card->FlushChannels();
  if (ddsStream.topic != nullptr && ddsStream.drainHandles != nullptr) {
    ddsStream.drainHandles(ddsStream.topic);
  }
}
