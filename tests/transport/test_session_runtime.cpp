/*
 * Tests SessionRuntime's process-wide effects and its teardown. jansson allocates through the TBB
 * scalable allocator, and HDF5 stops printing error stacks once a runtime exists. Each runtime
 * holds one use of the socket library. Destroying a runtime must give back that use, stop every
 * worker and dispatcher thread, and release every packet, descriptor and buffer block it holds;
 * reference counts on the intrusive_ptr types prove nothing stays held. Startup-fault cases
 * install a hook that makes socket start-up fail, and the fixture clears that hook after every
 * test.
 */
#include "transport/session_runtime.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <hdf5.h>
#include <jansson.h>
#include <oneapi/tbb/scalable_allocator.h>

#include <gtest/gtest.h>

#include "tests/support/case_name.h"

namespace {

// Each test leaves the socket start-up as it found it.
class SessionRuntimeTest : public ::testing::Test {
 protected:
  // Without this reset, a failing hook would carry into later tests and make every construction
  // throw.
  void TearDown() override { SocketLibrary::SetStartupHookForTesting(nullptr); }
};

TEST_F(SessionRuntimeTest, JsonUsesTheScalableAllocatorBeforeAnyRuntimeExists) {
  json_malloc_t allocate = nullptr;
  json_free_t release = nullptr;
  json_get_alloc_funcs(&allocate, &release);
  // The allocator functions are compared by address. They are already scalable_malloc and
  // scalable_free before any runtime is built in this test.
  EXPECT_EQ(allocate, &scalable_malloc);
  EXPECT_EQ(release, &scalable_free);

  // A nested pack allocates several values through those functions, and json_decref frees them
  // with the matching one.
  json_t* value = json_pack("{s:s, s:[i,i]}", "name", "platform_1_3", "slots", 1, 2);
  ASSERT_NE(value, nullptr);
  json_decref(value);
}

TEST_F(SessionRuntimeTest, JsonValuesMadeBeforeARuntimeOutliveIt) {
  json_t* earlier = json_string("made before the session");
  { SessionRuntime runtime(nullptr, nullptr); }
  json_malloc_t allocate = nullptr;
  json_free_t release = nullptr;
  json_get_alloc_funcs(&allocate, &release);
  EXPECT_EQ(release, &scalable_free);
  EXPECT_STREQ(json_string_value(earlier), "made before the session");
  json_decref(earlier);
}

TEST_F(SessionRuntimeTest, HdfErrorStacksAreNotPrintedOnceARuntimeExists) {
  SessionRuntime runtime(nullptr, nullptr);
  H5E_auto2_t printer = nullptr;
  void* data = nullptr;
  ASSERT_GE(H5Eget_auto2(H5E_DEFAULT, &printer, &data), 0);
  // A null automatic printer means HDF5 no longer prints an error stack by itself.
  EXPECT_EQ(printer, nullptr);

  ::testing::internal::CaptureStderr();
  // Opening a missing file fails with a negative id; with printing off, nothing reaches stderr.
  const hid_t file = H5Fopen("/nonexistent/quarn-runtime-test.h5", H5F_ACC_RDONLY, H5P_DEFAULT);
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_LT(file, 0);
  EXPECT_EQ(printed, "");
}

TEST_F(SessionRuntimeTest, CreatingAndDestroyingBalancesTheSocketStartup) {
  // Counted relative to the starting value, so any other users of the socket library do not
  // matter; each runtime adds one use and its destructor returns it.
  const int before = SocketLibrary::UseCount();
  {
    SessionRuntime first(nullptr, nullptr);
    SessionRuntime second(nullptr, nullptr);
    EXPECT_EQ(SocketLibrary::UseCount(), before + 2);
  }
  EXPECT_EQ(SocketLibrary::UseCount(), before);
}

TEST_F(SessionRuntimeTest, NewRuntimeIsIdleAndKeepsItsCatalogue) {
  auto* catalog = reinterpret_cast<ErrorCatalog*>(0x1000);  // opaque: never dereferenced
  SessionRuntime runtime(catalog, nullptr);
  // The catalogue is stored both in the runtime and in its packet pool, and pool points at the
  // runtime's own packetPool. Nothing runs yet, but the pool region is already allocated.
  EXPECT_EQ(runtime.errorCatalog, catalog);
  EXPECT_EQ(runtime.packetPool.errorCatalog, catalog);
  EXPECT_EQ(runtime.pool, &runtime.packetPool);
  EXPECT_FALSE(runtime.running);
  EXPECT_EQ(runtime.preferPcieConnection, 0);
  EXPECT_TRUE(runtime.cards.empty());
  EXPECT_EQ(runtime.workerGroup.size(), 0u);
  EXPECT_EQ(runtime.dispatcher.load(), nullptr);
  EXPECT_EQ(runtime.ddsStream.topic, nullptr);
  EXPECT_FALSE(runtime.packetPool.active);
  EXPECT_NE(runtime.packetPool.region, nullptr);
}

// A socket start-up hook paired with the message the resulting exception must carry; behaviour
// names the case.
struct StartupFault {
  const char* behaviour;
  SocketLibrary::StartupHook hook;
  const char* message;
};

// Lets gtest print the case's behaviour text instead of the struct's raw bytes.
void PrintTo(const StartupFault& c, std::ostream* out) { *out << c.behaviour; }

class SessionRuntimeStartupFault : public SessionRuntimeTest,
                                   public ::testing::WithParamInterface<StartupFault> {};

TEST_P(SessionRuntimeStartupFault, ThrowsCardIOExceptionAndLeavesNoStartup) {
  const int before = SocketLibrary::UseCount();
  // Construction must throw with the fixed code and message, and the card fields must copy them.
  // The use count must end where it began, so a failed start-up keeps no reference.
  SocketLibrary::SetStartupHookForTesting(GetParam().hook);
  bool thrown = false;
  try {
    SessionRuntime runtime(nullptr, nullptr);
  } catch (const QuarnCardIOException& e) {
    thrown = true;
    EXPECT_EQ(e.code, MakeHresult(0x80044001));
    EXPECT_EQ(e.message, GetParam().message);
    EXPECT_EQ(e.cardCode, e.code);
    EXPECT_EQ(e.cardMessage, e.message);
  }
  EXPECT_TRUE(thrown) << GetParam().behaviour;
  // The implementation methods catch it as its base.
  EXPECT_THROW({ SessionRuntime runtime(nullptr, nullptr); }, QuarnStreamException);
  EXPECT_EQ(SocketLibrary::UseCount(), before) << GetParam().behaviour;
}

// The first hook returns a non-zero status. The second returns success but reports a granted
// version that the runtime rejects.
INSTANTIATE_TEST_SUITE_P(
    Cases, SessionRuntimeStartupFault,
    ::testing::Values(
        StartupFault{"the socket library does not start",
                     [](uint16_t, uint16_t*) { return 10091; }, "Failed to load Winsock"},
        StartupFault{"the socket library grants another version",
                     [](uint16_t, uint16_t* granted) {
                       *granted = 0x0101;
                       return 0;
                     },
                     "Could not find the required version of Winsock"}),
    quarn_test::BehaviourName());

TEST_F(SessionRuntimeTest, DestroyingAnEmptyRuntimeNeedsNoThreads) {
  auto runtime = std::make_unique<SessionRuntime>(nullptr, nullptr);
  // running is set with no threads, cards or streams, so the destructor must cope with an empty
  // group and a null dispatcher.
  runtime->running = true;
  runtime.reset();
}

// A runtime holding one of everything the streaming design can hold: the teardown must stop every
// thread and give back every packet, descriptor and buffer block it holds.
TEST_F(SessionRuntimeTest, DestructionStopsThreadsAndReleasesEveryPacket) {
  auto runtime = std::make_unique<SessionRuntime>(nullptr, nullptr);
  runtime->running = true;
  // Flags are set by hand so the destructor treats this as a live, streaming runtime.
  runtime->packetPool.active = true;

  auto card = std::make_shared<StreamCard>();
  card->streaming = true;
  // Arguments as in LastReleaseFreesTheBlock: size first, then alignment.
  boost::intrusive_ptr<BufferBlock> firstBlock(new BufferBlock(4096, 64));
  boost::intrusive_ptr<BufferBlock> secondBlock(new BufferBlock(4096, 64));
  card->blocks = {firstBlock, secondBlock};
  boost::intrusive_ptr<PacketDescriptor> cardDescriptor(new PacketDescriptor);
  card->descriptors.push_back(cardDescriptor);
  card->channels.push_back(std::make_unique<CardChannel>());
  boost::intrusive_ptr<VrtPacket> vrt(new VrtPacket);
  card->channels[0]->Append(vrt);
  runtime->cards.push_back(card);

  auto stream = std::make_shared<StreamEntry>();
  stream->active = true;
  boost::intrusive_ptr<PacketDescriptor> queued(new PacketDescriptor);
  // The queued descriptor also refers to secondBlock, so after teardown that block still has two
  // owners.
  queued->blocks.push_back(secondBlock);
  stream->packets.push(queued);
  runtime->contextStreams[7] = stream;

  boost::intrusive_ptr<PacketDescriptor> pooled(new PacketDescriptor);
  // A descriptor left in the pool, which teardown must also release.
  runtime->packetPool.descriptors.emplace(1, pooled);

  // One worker waits only at an interruption point, the other only for its card's stop request.
  std::atomic<bool> interrupted{false};
  auto* sleeper = new boost::thread([&interrupted] {
    try {
      for (;;) {
        boost::this_thread::interruption_point();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    } catch (const boost::thread_interrupted&) {
      interrupted = true;
    }
  });
  // This worker cannot be interrupted and ends only when teardown sets its card's stopRequested.
  // The destructor must set that before joining, or the join would never return.
  auto* cardWorker = new boost::thread([card] {
    boost::this_thread::disable_interruption noInterrupt;
    while (!card->stopRequested) std::this_thread::yield();
  });
  runtime->workerGroup.add_thread(sleeper);
  runtime->workerGroup.add_thread(cardWorker);
  // workerThreads lists the same raw threads that workerGroup owns.
  runtime->workerThreads = {sleeper, cardWorker};

  std::atomic<bool> dispatcherInterrupted{false};
  runtime->dispatcher = new boost::thread([&dispatcherInterrupted] {
    try {
      for (;;) {
        boost::this_thread::interruption_point();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    } catch (const boost::thread_interrupted&) {
      dispatcherInterrupted = true;
    }
  });

  // Static, so the callbacks can reach it without capturing anything; clear() resets it if the
  // test runs more than once.
  static std::vector<std::string> ddsSteps;
  ddsSteps.clear();
  // The topic pointer only has to be non-null; both callbacks ignore their argument.
  runtime->ddsStream.topic = reinterpret_cast<DDSDataTopic*>(&ddsSteps);
  runtime->ddsStream.drainHandles = [](DDSDataTopic*) { ddsSteps.push_back("drain"); };
  runtime->ddsStream.destroy = [](DDSDataTopic*) { ddsSteps.push_back("destroy"); };

  runtime.reset();

  EXPECT_TRUE(interrupted);
  EXPECT_TRUE(dispatcherInterrupted);
  EXPECT_TRUE(card->stopRequested);
  EXPECT_FALSE(card->streaming);
  EXPECT_FALSE(stream->active);
  EXPECT_TRUE(stream->packets.empty());
  EXPECT_TRUE(card->channels[0]->packets.empty());
  EXPECT_FALSE(card->channels[0]->busy);
  // The card keeps its first block for a later start and drops the rest.
  ASSERT_EQ(card->blocks.size(), 1u);
  EXPECT_EQ(card->blocks[0], firstBlock);
  EXPECT_TRUE(card->descriptors.empty());
  // Only the test's own references remain.
  EXPECT_EQ(vrt->UseCount(), 1u);
  EXPECT_EQ(queued->UseCount(), 1u);
  EXPECT_EQ(pooled->UseCount(), 1u);
  EXPECT_EQ(cardDescriptor->UseCount(), 1u);
  EXPECT_EQ(firstBlock->UseCount(), 2u);  // the test's and the card's
  EXPECT_EQ(secondBlock->UseCount(), 2u);  // the test's and the queued descriptor's
  // The topic's handles must be drained before it is destroyed.
  EXPECT_EQ(ddsSteps, (std::vector<std::string>{"drain", "destroy"}));
}

TEST(PacketReferences, LastReleaseFreesTheBlock) {
  boost::intrusive_ptr<BufferBlock> block(new BufferBlock(1 << 16, 4096));
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block->data()) % 4096, 0u);
  // The data is aligned to the second argument, 4096, and the scalable allocator reports at least
  // the first, 65536 bytes.
  EXPECT_GE(scalable_msize(block->data()), 1u << 16);
  boost::intrusive_ptr<PacketDescriptor> descriptor(new PacketDescriptor);
  descriptor->blocks.push_back(block);
  // The descriptor holds one reference besides the test's. Dropping the descriptor brings the
  // count back to 1.
  EXPECT_EQ(block->UseCount(), 2u);
  descriptor.reset();
  EXPECT_EQ(block->UseCount(), 1u);
}

}  // namespace
