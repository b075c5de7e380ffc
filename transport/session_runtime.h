#pragma once
// The per-session streaming runtime: cards that stream packets, the threads that serve them, stream
// tables, a pool of reference-counted packet descriptors and a slot for a DDS data stream. This
// driver streams nothing, so those parts stay empty; the runtime makes the process-wide library
// settings when it is created and stops and drains whatever it holds when it is destroyed.
//
// JSON values are allocated with TBB's scalable allocator for the whole process: the switch is
// made once when this library is loaded, before any value can exist.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/intrusive/list.hpp>
#include <boost/intrusive_ptr.hpp>
#include <boost/thread/thread.hpp>
#include <oneapi/tbb/concurrent_hash_map.h>
#include <oneapi/tbb/concurrent_queue.h>
#include <oneapi/tbb/spin_rw_mutex.h>

#include "platform/types.h"
// Header-only, and depends on nothing else of the session layer.
#include "session/internal_exception.h"

class ErrorCatalog;
class ClientManager;
class DDSDataTopic;

// A failure of the streaming runtime; the implementation methods catch it as its base.
class QuarnCardIOException : public QuarnStreamException {
 public:
  QuarnCardIOException(HRESULT c, const std::string& m)
      : QuarnStreamException(c, m), cardCode(c), cardMessage(m) {}
  HRESULT cardCode;
  std::string cardMessage;
};

// The socket library's process-wide start-up count. Linux sockets need no start-up, so this only
// counts, keeping every start-up paired with one clean-up as on systems that need it.
namespace SocketLibrary {
inline constexpr uint16_t kVersion2_2 = 0x0202;  // major in the low byte, minor in the high byte

// 0 and the granted version on success (each success needs one Cleanup), else an error code.
int Startup(uint16_t requestedVersion, uint16_t* grantedVersion);
void Cleanup();
// Start-ups not yet cleaned up.
int UseCount();

// Stands in for the system's start-up so tests can reach its failure paths; null restores it.
using StartupHook = int (*)(uint16_t requestedVersion, uint16_t* grantedVersion);
void SetStartupHookForTesting(StartupHook hook);
}  // namespace SocketLibrary

// An aligned block of packet memory from the scalable allocator, freed with its last reference.
class BufferBlock {
 public:
  BufferBlock(std::size_t size, std::size_t alignment);
  ~BufferBlock();
  BufferBlock(const BufferBlock&) = delete;
  BufferBlock& operator=(const BufferBlock&) = delete;

  std::byte* data() const { return data_; }
  std::size_t size() const { return size_; }
  uint32_t UseCount() const { return refs_.load(); }

  friend void intrusive_ptr_add_ref(BufferBlock* block);
  friend void intrusive_ptr_release(BufferBlock* block);

 private:
  std::byte* data_;
  std::size_t size_;
  std::atomic<uint32_t> refs_{0};
};

// One packet's place in its buffer blocks.
class PacketDescriptor {
 public:
  PacketDescriptor() = default;
  PacketDescriptor(const PacketDescriptor&) = delete;
  PacketDescriptor& operator=(const PacketDescriptor&) = delete;

  std::vector<boost::intrusive_ptr<BufferBlock>> blocks;
  std::size_t offset = 0;
  std::size_t length = 0;
  uint32_t UseCount() const { return refs_.load(); }

  friend void intrusive_ptr_add_ref(PacketDescriptor* descriptor);
  friend void intrusive_ptr_release(PacketDescriptor* descriptor);

 private:
  std::atomic<uint32_t> refs_{0};
};

// A VITA 49 packet of a card's stream; a card channel keeps its packets in an intrusive list.
class VrtPacket : public boost::intrusive::list_base_hook<> {
 public:
  VrtPacket() = default;
  VrtPacket(const VrtPacket&) = delete;
  VrtPacket& operator=(const VrtPacket&) = delete;

  boost::intrusive_ptr<PacketDescriptor> descriptor;
  uint32_t streamId = 0;
  uint32_t UseCount() const { return refs_.load(); }

  friend void intrusive_ptr_add_ref(VrtPacket* packet);
  friend void intrusive_ptr_release(VrtPacket* packet);

 private:
  std::atomic<uint32_t> refs_{0};
};

// One channel of a streaming card. The list holds one reference to each packet in it.
class CardChannel {
 public:
  CardChannel() = default;
  ~CardChannel();
  CardChannel(const CardChannel&) = delete;
  CardChannel& operator=(const CardChannel&) = delete;

  void Append(boost::intrusive_ptr<VrtPacket> packet);
  // Releases every packet; the busy flag is set meanwhile so that readers stay away.
  void Flush();

  std::mutex mutex;
  std::atomic<bool> busy{false};
  boost::intrusive::list<VrtPacket> packets;
};

// A card that streams packets to the host.
class StreamCard {
 public:
  StreamCard() = default;
  StreamCard(const StreamCard&) = delete;
  StreamCard& operator=(const StreamCard&) = delete;

  // Tells the threads that serve the card to finish.
  void RequestStop() { stopRequested = true; }
  void Stop() { streaming = false; }
  void FlushChannels();
  // Keeps the first buffer block for the next start; releases the others and the descriptors.
  void ReleaseSurplusBuffers();

  std::mutex mutex;
  std::vector<std::unique_ptr<CardChannel>> channels;
  std::vector<boost::intrusive_ptr<BufferBlock>> blocks;
  std::vector<boost::intrusive_ptr<PacketDescriptor>> descriptors;
  std::atomic<bool> stopRequested{false};
  std::atomic<bool> streaming{false};
};

// One stream: its queued packets, a reader-writer lock and counters.
class StreamEntry {
 public:
  StreamEntry() = default;
  StreamEntry(const StreamEntry&) = delete;
  StreamEntry& operator=(const StreamEntry&) = delete;

  void Stop() { active = false; }
  void Drain();

  oneapi::tbb::concurrent_queue<boost::intrusive_ptr<PacketDescriptor>> packets;
  oneapi::tbb::spin_rw_mutex lock;
  std::atomic<uint64_t> packetsIn{0};
  std::atomic<uint64_t> packetsOut{0};
  std::atomic<uint64_t> packetsDropped{0};
  std::atomic<bool> active{false};
};

using StreamTable = std::map<uint32_t, std::shared_ptr<StreamEntry>>;

// The DDS data path lives in a layer above this one, so whoever installs a topic also says how
// to drain its queued data handles and how to delete it.
class DdsStreamSlot {
 public:
  DdsStreamSlot() = default;
  ~DdsStreamSlot();
  DdsStreamSlot(const DdsStreamSlot&) = delete;
  DdsStreamSlot& operator=(const DdsStreamSlot&) = delete;

  DDSDataTopic* topic = nullptr;
  void (*drainHandles)(DDSDataTopic* topic) = nullptr;
  void (*destroy)(DDSDataTopic* topic) = nullptr;
};

class PacketPool {
 public:
  static constexpr std::size_t kRegionSize = 1'048'576;

  explicit PacketPool(ErrorCatalog* errorCatalog);
  PacketPool(const PacketPool&) = delete;
  PacketPool& operator=(const PacketPool&) = delete;

  // Clears the active flag and empties the descriptor and block tables.
  void Deactivate();

  ErrorCatalog* errorCatalog;  // never dereferenced here
  std::atomic<bool> active{false};
  oneapi::tbb::concurrent_hash_map<uint64_t, boost::intrusive_ptr<PacketDescriptor>> descriptors;
  std::unique_ptr<std::byte[]> region;
  oneapi::tbb::concurrent_hash_map<uint64_t, boost::intrusive_ptr<BufferBlock>> blocks;
  oneapi::tbb::concurrent_hash_map<uint32_t, uint64_t> streamOwners;
  std::atomic<uint64_t> allocations{0};
  std::atomic<uint64_t> releases{0};
  bool waiting = false;
  bool exhausted = false;
  std::string name;
  std::string lastError;
  std::vector<uint32_t> blockSizes;
  std::mutex mutex;
  std::condition_variable available;
};

// Created with the session and deleted with it; never copied. Members are destroyed in reverse
// order, which is the order the teardown needs.
class SessionRuntime {
 public:
  // The manager is not kept. Throws QuarnCardIOException when the socket library cannot start.
  SessionRuntime(ErrorCatalog* errorCatalog, ClientManager* clientManager);
  // Stops and drains everything held, then balances the socket start-up.
  ~SessionRuntime();
  SessionRuntime(const SessionRuntime&) = delete;
  SessionRuntime& operator=(const SessionRuntime&) = delete;

  ErrorCatalog* errorCatalog;
  std::vector<std::shared_ptr<StreamCard>> cards;
  boost::thread_group workerGroup;
  // Threads the runtime owns; each is also in workerGroup.
  std::deque<boost::thread*> workerThreads;
  DdsStreamSlot ddsStream;
  PacketPool packetPool;
  StreamTable signalStreams;
  StreamTable contextStreams;
  StreamTable extensionStreams;
  PacketPool* pool;
  std::atomic<boost::thread*> dispatcher{nullptr};
  // Written by the session's Initialize.
  uint8_t preferPcieConnection = 0;
  bool running = false;

 private:
  void Stop();
  void Flush();
};
