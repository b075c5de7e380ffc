// The GRV record channel against the GRV peer on 127.0.0.1: endpoints and connections, the
// bytes of frames and payloads, and the request and reply exchange with well- and ill-behaved
// peers.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/grv_peer.h"
#include "transport/grv.h"

using grvtest::GrvPeer;
using grvtest::PeerAction;
using grvtest::PeerReply;
using Bytes = std::vector<uint8_t>;

namespace {

// Holds what grv_create takes and fills: the input list, the ok and failed lists, the result code
// and the context. The destructor destroys a context only if one was made, so each test's
// connections close when its Created goes out of scope.
struct Created {
  grv_context* context = nullptr;
  int32_t result = 0;
  grv_endpoint_list endpoints;
  grv_endpoint_list ok;
  grv_endpoint_list failed;

  ~Created() {
    if (context != nullptr) grv_destroy(context);
  }
  // Copies each entry's name and status, in list order, so whole lists can be compared.
  std::vector<std::pair<std::string, int32_t>> List(const grv_endpoint_list& list) const {
    std::vector<std::pair<std::string, int32_t>> out;
    for (const auto& e : list.entries) out.emplace_back(e.name.data(), e.status);
    return out;
  }
};

// Appends every name in turn. A refused name fails the test and returns before grv_create is
// reached. The create result is left in c.result for the caller to check.
void Create(Created& c, const std::vector<std::string>& names, uint32_t flags = 0) {
  for (const auto& n : names) ASSERT_NE(grv_endpoint_append(&c.endpoints, n.c_str()), nullptr) << n;
  c.result = grv_create(&c.context, flags, &c.endpoints, &c.ok, &c.failed);
  if (c.context != nullptr) {
    // Waits in these tests end in a fraction of a second, not 25.
    c.context->timeoutSeconds = 0;
    // With the seconds field at zero, this gives a 0.3 second limit.
    c.context->timeoutNanoseconds = 300000000;
  }
}

// The check word is the frame's running index, cut to 16 bits and XORed with GRV_PEER_CHECK. A
// request takes a header frame and a payload frame, so the second request's header is frame 2 and
// uses Check(2).
uint16_t Check(uint32_t frameIndex) { return static_cast<uint16_t>(frameIndex) ^ GRV_PEER_CHECK; }

// Joins frames so that several of them reach the peer in a single raw write.
Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A reply header payload is 8 bytes: the check word, 16 flag bits and the 32-bit identifier. It is
// framed for the given channel.
Bytes ReplyHeader(uint8_t channel, uint32_t frameIndex, uint16_t flags, uint32_t identifier) {
  Bytes payload;
  GrvPeer::Put16(payload, Check(frameIndex));
  GrvPeer::Put16(payload, flags);
  GrvPeer::Put32(payload, identifier);
  return GrvPeer::Frame(channel, payload);
}

}  // namespace

// ---- endpoints and connections ----

TEST(GrvEndpoints, AppendRefusesNullAndNamesOf128Characters) {
  grv_endpoint_list list;
  // Either null pointer refuses the append. A 128-character name is refused, while 127 characters
  // is accepted.
  EXPECT_EQ(grv_endpoint_append(&list, nullptr), nullptr);
  EXPECT_EQ(grv_endpoint_append(nullptr, "h 1"), nullptr);
  EXPECT_EQ(grv_endpoint_append(&list, std::string(128, 'h').c_str()), nullptr);
  grv_endpoint* e = grv_endpoint_append(&list, std::string(127, 'h').c_str());
  ASSERT_NE(e, nullptr);
  // A new endpoint has index -1 and status 0 until grv_create numbers it.
  EXPECT_EQ(e->index, -1);
  EXPECT_EQ(e->status, 0);
  EXPECT_EQ(grv_endpoint_move(nullptr, &list), GRV_E_BAD_HANDLE);
  EXPECT_EQ(grv_endpoint_move(e, nullptr), GRV_E_BAD_HANDLE);
  grv_endpoint_list other;
  // The move takes e out of list, so freeing returns 0 for the emptied list and 1 for other.
  EXPECT_EQ(grv_endpoint_move(e, &other), 0);
  EXPECT_EQ(grv_endpoint_free_all(&list), 0);
  EXPECT_EQ(grv_endpoint_free_all(&other), 1);
}

TEST(GrvCreate, NullArgumentsAreRefused) {
  grv_endpoint_list a, b, c;
  grv_context* context = nullptr;
  EXPECT_EQ(grv_create(nullptr, 0, &a, &b, &c), GRV_E_BAD_HANDLE);
  EXPECT_EQ(grv_create(&context, 0, nullptr, &b, &c), GRV_E_BAD_HANDLE);
  EXPECT_EQ(grv_create(&context, 0, &a, nullptr, &c), GRV_E_BAD_HANDLE);
  EXPECT_EQ(grv_create(&context, 0, &a, &b, nullptr), GRV_E_BAD_HANDLE);
  EXPECT_EQ(grv_destroy(nullptr), GRV_E_BAD_HANDLE);
  EXPECT_EQ(grv_close_channel(nullptr, 0), GRV_E_BAD_HANDLE);
}

TEST(GrvCreate, NamesThatAreNotAddressesLandInTheFailedListAndEmptyNamesInTheOkList) {
  GrvPeer peer;
  std::string p = std::to_string(peer.Port());
  Created c;
  // Nine names are malformed: channel 256, a missing port and channel, an extra field, a double
  // space, a trailing letter, a negative channel, an empty host, port 0 and port 70000. Channel
  // 255 is the largest accepted.
  Create(c, {"127.0.0.1 " + p + " 256", "127.0.0.1", "127.0.0.1 " + p + " 1 2",
             "127.0.0.1  " + p + " 3", "127.0.0.1 " + p + " 3x", "127.0.0.1 " + p + " -1",
             " " + p + " 3", "127.0.0.1 0 3", "127.0.0.1 70000 3", "", "127.0.0.1 " + p + " 255"});
  ASSERT_EQ(c.result, 0);
  auto failed = c.List(c.failed);
  ASSERT_EQ(failed.size(), 9u);
  for (const auto& [name, status] : failed) EXPECT_EQ(status, GRV_E_BAD_ADDRESS) << name;
  auto ok = c.List(c.ok);
  ASSERT_EQ(ok.size(), 2u);
  EXPECT_EQ(ok[0], std::make_pair(std::string(), 0));
  EXPECT_EQ(ok[1], std::make_pair("127.0.0.1 " + p + " 255", 0));
  // All 11 names get a slot. The empty name counts as ok but gets no channel, so slot 9 stays null
  // and only one channel exists.
  EXPECT_EQ(c.context->channelCount, 11);
  EXPECT_EQ(c.context->channelIndex[9], nullptr);
  ASSERT_NE(c.context->channelIndex[10], nullptr);
  EXPECT_EQ(c.context->channelIndex[10]->number, 255);
  EXPECT_EQ(c.context->channels.size(), 1u);
}

TEST(GrvCreate, EndpointsAreNumberedInListOrder) {
  GrvPeer peer;
  Created c;
  Create(c, {peer.Endpoint(7), "", peer.Endpoint(3)});
  ASSERT_EQ(c.result, 0);
  std::vector<int32_t> indexes;
  for (const auto& e : c.ok.entries) indexes.push_back(e.index);
  // Indexes follow list position, and the empty name still takes index 1.
  EXPECT_EQ(indexes, (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(c.context->channelIndex[0]->number, 7);
  EXPECT_EQ(c.context->channelIndex[2]->number, 3);
  // The table is as long as the highest channel number on the connection plus one.
  EXPECT_EQ(c.context->channelIndex[0]->connection->channelTable.size(), 8u);
}

TEST(GrvCreate, ATwoFieldNameUsesPort7117) {
  GrvPeer peer(GRV_DEFAULT_PORT);
  Created c;
  Create(c, {"127.0.0.1 5"});
  ASSERT_EQ(c.result, 0);
  ASSERT_EQ(c.List(c.ok).size(), 1u);
  // With only host and channel given, the port defaults to 7117, the port the peer listens on
  // here.
  EXPECT_EQ(c.context->channelIndex[0]->connection->port, 7117);
  EXPECT_EQ(c.context->channelIndex[0]->number, 5);
  EXPECT_TRUE(peer.WaitForConnections(1));
}

TEST(GrvCreate, ChannelsOfOneHostAndPortShareOneConnectionAndADuplicateChannelFails) {
  GrvPeer peer;
  Created c;
  Create(c, {peer.Endpoint(1), peer.Endpoint(2), peer.Endpoint(1)});
  ASSERT_EQ(c.result, 0);
  EXPECT_EQ(c.context->connections.size(), 1u);
  auto failed = c.List(c.failed);
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].second, GRV_E_DUPLICATE);
  // The duplicate keeps its list position, index 2, and its slot stays empty.
  EXPECT_EQ(c.failed.entries.front().index, 2);
  EXPECT_EQ(c.context->channelIndex[2], nullptr);
  // The first owner of the channel number keeps it.
  EXPECT_EQ(c.context->channelIndex[0]->connection->channelTable[1], c.context->channelIndex[0]);
  EXPECT_TRUE(peer.WaitForConnections(1));
  EXPECT_EQ(peer.Connections(), 1);
}

TEST(GrvCreate, OnlyTheSameHostTextSharesAConnection) {
  GrvPeer peer;
  std::string p = std::to_string(peer.Port());
  Created c;
  // "127.0.0.10" contains "127.0.0.1"; nothing listens there, so sharing would fail both.
  Create(c, {"127.0.0.10 " + p + " 1", "127.0.0.1 " + p + " 2"});
  ASSERT_EQ(c.result, 0);
  auto ok = c.List(c.ok);
  auto failed = c.List(c.failed);
  ASSERT_EQ(ok.size(), 1u);
  EXPECT_EQ(ok[0].first, "127.0.0.1 " + p + " 2");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].second, GRV_E_REFUSED);
  ASSERT_EQ(c.context->connections.size(), 1u);
  EXPECT_STREQ(c.context->connections.front()->host.data(), "127.0.0.1");
}

TEST(GrvCreate, NoSharingGivesEveryEndpointItsOwnConnection) {
  GrvPeer peer;
  Created c;
  // Without sharing, two endpoints on the same channel are not duplicates, because each has its
  // own connection and channel table.
  Create(c, {peer.Endpoint(1), peer.Endpoint(1)}, GRV_NO_SHARING);
  ASSERT_EQ(c.result, 0);
  EXPECT_EQ(c.List(c.ok).size(), 2u);
  EXPECT_EQ(c.context->connections.size(), 2u);
  EXPECT_TRUE(peer.WaitForConnections(2));
}

TEST(GrvCreate, ARefusedConnectionFailsItsEndpointsAndKeepsNoSocket) {
  int port;
  {
    // The peer is destroyed at the end of this block, so its port is now closed.
    GrvPeer gone;
    port = gone.Port();
  }
  Created c;
  Create(c, {"127.0.0.1 " + std::to_string(port) + " 1", "127.0.0.1 " + std::to_string(port) + " 2"});
  ASSERT_EQ(c.result, 0);
  EXPECT_TRUE(c.ok.entries.empty());
  for (const auto& [name, status] : c.List(c.failed)) EXPECT_EQ(status, GRV_E_REFUSED) << name;
  EXPECT_TRUE(c.context->connections.empty());
  EXPECT_TRUE(c.context->channels.empty());
}

TEST(GrvCreate, SimulationMakesNoConnectionAndLeavesTheEndpointsWhereTheyAre) {
  Created c;
  // Simulation makes no connection, so the names stay in the input list. With GRV_NO_REQUESTS,
  // requests and replies return 0, while a plain receive has nothing to read.
  Create(c, {"127.0.0.1 1 1", "127.0.0.1 2 2"}, GRV_SIMULATE | GRV_NO_REQUESTS);
  ASSERT_EQ(c.result, 0);
  EXPECT_EQ(c.List(c.endpoints).size(), 2u);
  EXPECT_TRUE(c.ok.entries.empty());
  EXPECT_TRUE(c.context->connections.empty());
  int32_t index = 0;
  EXPECT_EQ(grv_send_request(c.context, 0, GRV_IDENTIFY, "", {}), 0);
  EXPECT_EQ(grv_receive_reply(c.context, &index, GRV_IDENTIFY_REPLY, "%4", {}), 0);
  EXPECT_EQ(grv_receive(c.context, &index, "%4", {}), GRV_E_NOTHING_TO_DO);
}

TEST(GrvCreate, MoreThan64ConnectionsAreConnectedAndWaitedOnInTurns) {
  GrvPeer peer;
  std::vector<std::string> names(70, peer.Endpoint(4));
  Created c;
  Create(c, names, GRV_NO_SHARING);
  ASSERT_EQ(c.result, 0);
  ASSERT_EQ(c.List(c.ok).size(), 70u);
  ASSERT_TRUE(peer.WaitForConnections(70));
  // Only the newest connection gets a frame; a wait over any channel must reach it although it
  // is beyond the first 64 sockets.
  peer.SendRaw(GrvPeer::Frame(4, {0, 0, 0, 42}));
  int32_t index = -1;
  int32_t value = 0;
  ASSERT_EQ(grv_receive(c.context, &index, "%4", {&value}), 1);
  EXPECT_EQ(value, 42);
  EXPECT_GE(index, 0);
}

TEST(GrvCreate, ClosingTheLastChannelOfAConnectionClosesTheConnection) {
  GrvPeer peer;
  Created c;
  Create(c, {peer.Endpoint(1), peer.Endpoint(2)});
  ASSERT_EQ(c.result, 0);
  // Only indexes 0 and 1 exist. Closing index 0 a second time is refused, and the connection stays
  // open while index 1 still uses it.
  EXPECT_EQ(grv_close_channel(c.context, 5), GRV_E_BAD_INDEX);
  EXPECT_EQ(grv_close_channel(c.context, -1), GRV_E_BAD_INDEX);
  EXPECT_EQ(grv_close_channel(c.context, 0), 0);
  EXPECT_EQ(grv_close_channel(c.context, 0), GRV_E_BAD_INDEX);
  EXPECT_EQ(c.context->connections.size(), 1u);
  EXPECT_EQ(grv_close_channel(c.context, 1), 0);
  EXPECT_TRUE(c.context->connections.empty());
  // Once closed, an index can no longer be sent on.
  EXPECT_EQ(grv_send(c.context, 1, "", {}), GRV_E_BAD_INDEX);
}

// ---- frames and payloads on the wire ----

class GrvWire : public ::testing::Test {
 protected:
  // Opens channel 5 as index 0 and waits for the connection, so a test can send raw bytes at once.
  void SetUp() override {
    peer.SetPassive(true);
    Create(c, {peer.Endpoint(5)});
    ASSERT_EQ(c.result, 0);
    ASSERT_EQ(c.List(c.ok).size(), 1u);
    ASSERT_TRUE(peer.WaitForConnections(1));
  }
  // Waits until at least count bytes have arrived, then returns everything the peer has received.
  Bytes Sent(size_t count) {
    EXPECT_TRUE(peer.WaitForBytes(count));
    return peer.Received();
  }

  GrvPeer peer;
  Created c;
};

TEST_F(GrvWire, EveryFieldSizeIsPackedInNetworkByteOrder) {
  uint8_t one = 0x12;
  uint16_t two = 0x3456;
  uint32_t four = 0x789ABCDE;
  uint64_t eight = 0x0102030405060708ULL;
  uint32_t pair[2] = {0x11223344, 0x55667788};
  // The result counts format items, here 5. "%84" packs 8 bytes as two 4-byte values, each in
  // network order.
  ASSERT_EQ(grv_send(c.context, 0, "%1 %2 %4 %8 %84", {&one, &two, &four, &eight, pair}), 5);
  ASSERT_EQ(grv_flush(c.context), 0);
  // A frame is the marker 0xB6, the channel byte, a 16-bit length and the payload. Here the length
  // is 0x17 = 1+2+4+8+8 = 23.
  Bytes expected{0xB6, 0x05, 0x00, 0x17, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE,
                 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
                 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  EXPECT_EQ(Sent(expected.size()), expected);
}

TEST_F(GrvWire, AnArrayIsItsCountFollowedByItsElements) {
  int32_t count = 3;
  const uint16_t values[3] = {1, 0x0203, 0xFFFF};
  const uint16_t* elements = values;
  int32_t none = 0;
  const uint32_t* nothing = nullptr;
  // "%a" takes the count, then a pointer to the elements of the following size. The empty array
  // with a null pointer writes only its zero count, giving a length of 4+6+4 = 14 = 0x0E.
  ASSERT_EQ(grv_send(c.context, 0, "%a %2 %a %4", {&count, &elements, &none, &nothing}), 4);
  ASSERT_EQ(grv_flush(c.context), 0);
  Bytes expected{0xB6, 0x05, 0x00, 0x0E, 0, 0, 0, 3, 0x00, 0x01, 0x02, 0x03, 0xFF, 0xFF,
                 0, 0, 0, 0};
  EXPECT_EQ(Sent(expected.size()), expected);
}

TEST_F(GrvWire, ARequestIsAHeaderFrameAndAPayloadFrameWithTheRunningCheckWord) {
  ASSERT_EQ(grv_send_request(c.context, 0, GRV_IDENTIFY, "", {}), 0);
  int32_t value = 7;
  // A request returns the number of payload fields, 0 for an empty format. The empty first payload
  // still goes out as a zero-length frame.
  ASSERT_EQ(grv_send_request(c.context, 0, 0x01020304, "%4", {&value}), 1);
  ASSERT_EQ(grv_flush(c.context), 0);
  uint16_t first = Check(0);
  uint16_t second = Check(2);
  // Each header carries its check word, the flags 0x0001 and the identifier. The second header is
  // frame 2, because frame 1 was the first request's payload.
  Bytes expected{0xB6, 0x05, 0x00, 0x08, static_cast<uint8_t>(first >> 8),
                 static_cast<uint8_t>(first), 0x00, 0x01, 0x7F, 0xFF, 0x00, 0x03,
                 0xB6, 0x05, 0x00, 0x00,
                 0xB6, 0x05, 0x00, 0x08, static_cast<uint8_t>(second >> 8),
                 static_cast<uint8_t>(second), 0x00, 0x01, 0x01, 0x02, 0x03, 0x04,
                 0xB6, 0x05, 0x00, 0x04, 0x00, 0x00, 0x00, 0x07};
  EXPECT_EQ(Sent(expected.size()), expected);
}

TEST_F(GrvWire, AFrameOfTheLargestLengthGoesOutThroughSeveralBufferFills) {
  // The 4 count bytes plus 0x7FFB elements make 0x7FFF, the largest length with the top bit clear.
  // The frame is larger than one buffer fill.
  std::vector<uint8_t> data(0x7FFB);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  int32_t count = static_cast<int32_t>(data.size());
  const uint8_t* elements = data.data();
  ASSERT_EQ(grv_send(c.context, 0, "%a %1", {&count, &elements}), 2);
  ASSERT_EQ(grv_flush(c.context), 0);
  Bytes got = Sent(4 + 0x7FFF);
  ASSERT_EQ(got.size(), 4u + 0x7FFF);
  EXPECT_EQ(Bytes(got.begin(), got.begin() + 8), (Bytes{0xB6, 0x05, 0x7F, 0xFF, 0, 0, 0x7F, 0xFB}));
  EXPECT_TRUE(std::equal(data.begin(), data.end(), got.begin() + 8));
}

TEST_F(GrvWire, PayloadsThatCannotBeSentAreRefusedWithoutWritingAnything) {
  int32_t value = 0;
  int32_t tooMany = 0x8000;
  int32_t negative = -1;
  const uint8_t* bytes = nullptr;
  struct Case {
    const char* what;
    const char* format;
    grv_send_args args;
    int32_t result;
  };
  const Case cases[] = {
      {"size digit 3", "%3", {&value}, GRV_E_BAD_SIZE},
      {"size digit 0", "%0", {&value}, GRV_E_BAD_SIZE},
      {"unknown letter", "%x", {&value}, GRV_E_BAD_FORMAT},
      {"no percent sign", "4", {&value}, GRV_E_BAD_FORMAT},
      {"second digit 0", "%40", {&value}, GRV_E_BAD_FORMAT},
      {"array without element", "%a", {&value}, GRV_E_BAD_FORMAT},
      {"array of arrays", "%a %a %4", {&value, &value, &value}, GRV_E_BAD_FORMAT},
      {"null format", nullptr, {}, GRV_E_BAD_FORMAT},
      {"missing argument", "%4 %4", {&value}, GRV_E_BAD_BUFFER},
      {"null element pointer", "%a %1", {&tooMany, &bytes}, GRV_E_BAD_BUFFER},
      {"negative count", "%a %1", {&negative, &bytes}, GRV_E_BAD_SIZE},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(grv_send(c.context, 0, k.format, k.args), k.result) << k.what;
  }
  // A frame one byte longer than a length can say.
  std::vector<uint8_t> data(0x7FFC);
  const uint8_t* elements = data.data();
  int32_t count = static_cast<int32_t>(data.size());
  // 4 + 0x7FFC = 0x8000, which needs the length's top bit.
  EXPECT_EQ(grv_send(c.context, 0, "%a %1", {&count, &elements}), GRV_E_BAD_SIZE);
  // Only index 0 exists.
  EXPECT_EQ(grv_send(c.context, 3, "", {}), GRV_E_BAD_INDEX);
  EXPECT_EQ(grv_send(nullptr, 0, "", {}), GRV_E_BAD_HANDLE);
  EXPECT_EQ(grv_flush(c.context), 0);
  ASSERT_EQ(grv_send(c.context, 0, "%4 %44", {&value, &value}), 2);
  ASSERT_EQ(grv_flush(c.context), 0);
  // The peer receives only these 12 bytes, so none of the refused sends left anything behind.
  // "%44" is one 4-byte value.
  EXPECT_EQ(Sent(12), (Bytes{0xB6, 0x05, 0x00, 0x08, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(GrvWire, EveryFieldSizeIsUnpackedFromNetworkByteOrder) {
  peer.SendRaw({0xB6, 0x05, 0x00, 0x17, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0x01, 0x02,
                0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88});
  uint8_t one = 0;
  uint16_t two = 0;
  uint32_t four = 0;
  uint64_t eight = 0;
  uint32_t pair[2] = {};
  int32_t index = 0;
  ASSERT_EQ(grv_receive(c.context, &index, "%1 %2 %4 %8 %84", {&one, &two, &four, &eight, pair}), 5);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(one, 0x12);
  EXPECT_EQ(two, 0x3456);
  EXPECT_EQ(four, 0x789ABCDEu);
  EXPECT_EQ(eight, 0x0102030405060708ULL);
  EXPECT_EQ(pair[0], 0x11223344u);
  EXPECT_EQ(pair[1], 0x55667788u);
  // The frame was read to its end, so no channel is left in the middle of a message.
  EXPECT_EQ(c.context->readChannel, -1);
}

TEST_F(GrvWire, AMessageCanBeReadInPiecesAndFromAnyChannel) {
  peer.SendRaw({0xB6, 0x05, 0x00, 0x08, 0, 0, 0, 1, 0, 0, 0, 2});
  int32_t index = -1;
  int32_t first = 0, second = 0;
  // An index of -1 accepts any channel and is set to the one read. readChannel stays 0 while part
  // of the frame is unread.
  ASSERT_EQ(grv_receive(c.context, &index, "%4", {&first}), 1);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(c.context->readChannel, 0);
  index = -1;
  // The second call finishes the same frame.
  ASSERT_EQ(grv_receive(c.context, &index, "%4", {&second}), 1);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 2);
  EXPECT_EQ(c.context->readChannel, -1);
}

TEST_F(GrvWire, AReceivedArrayIsAllocatedForANullPointerOrFilledIntoTheCallersBuffer) {
  peer.SendRaw(Concat({GrvPeer::Frame(5, {0, 0, 0, 2, 0, 1, 0, 2}),
                       GrvPeer::Frame(5, {0, 0, 0, 2, 0, 3, 0, 4})}));
  int32_t index = 0;
  int32_t count = 0;
  uint16_t* allocated = nullptr;
  // A null element pointer makes the receive allocate the array, which the caller releases with
  // free.
  ASSERT_EQ(grv_receive(c.context, &index, "%a %2", {&count, &allocated}), 2);
  ASSERT_NE(allocated, nullptr);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(allocated[0], 1);
  EXPECT_EQ(allocated[1], 2);
  std::free(allocated);

  uint16_t own[4] = {};
  uint16_t* buffer = own;
  // With the caller's own buffer, count goes in as its capacity and comes back as the number of
  // elements received.
  count = 4;
  ASSERT_EQ(grv_receive(c.context, &index, "%a %2", {&count, &buffer}), 2);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(buffer, own);
  EXPECT_EQ(own[0], 3);
  EXPECT_EQ(own[1], 4);
}

TEST_F(GrvWire, ABadArrayCountIsRefusedBeforeAnythingIsAllocated) {
  struct Case {
    const char* what;
    uint32_t count;
    int32_t preset;
    bool ownBuffer;
    int32_t result;
  };
  // The frame holds only two 2-byte elements after its count. A nonzero preset caps the count, and
  // an own buffer needs a preset at least as large as the count.
  const Case cases[] = {
      {"more elements than the frame holds", 3, 0, false, GRV_E_DECODE},
      {"count times size wraps around 32 bits", 0x40000001, 0, false, GRV_E_DECODE},
      {"negative count", 0xFFFFFFFF, 0, false, GRV_E_DECODE},
      {"more than the caller's preset", 2, 1, false, GRV_E_ARRAY_TOO_LONG},
      {"own buffer without a preset", 1, 0, true, GRV_E_ARRAY_TOO_LONG},
      {"more than the own buffer holds", 2, 1, true, GRV_E_ARRAY_TOO_LONG},
  };
  for (const auto& k : cases) {
    Bytes payload;
    GrvPeer::Put32(payload, k.count);
    GrvPeer::Put32(payload, 0x00010002);
    peer.SendRaw(GrvPeer::Frame(5, payload));
    int32_t index = 0;
    int32_t count = k.preset;
    uint16_t own[1] = {0x5555};
    uint16_t* elements = k.ownBuffer ? own : nullptr;
    EXPECT_EQ(grv_receive(c.context, &index, "%a %2", {&count, &elements}), k.result) << k.what;
    // On refusal the pointer is unchanged and the own buffer keeps 0x5555, so nothing was
    // allocated or written.
    EXPECT_EQ(elements, k.ownBuffer ? own : nullptr) << k.what;
    EXPECT_EQ(own[0], 0x5555) << k.what;
    // Discarding drops the rest of the refused frame, so the next case starts at a frame boundary.
    EXPECT_EQ(grv_discard(c.context), 0);
  }
  // The stream is still in step after every refusal.
  peer.SendRaw(GrvPeer::Frame(5, {0, 0, 0, 9}));
  int32_t index = 0;
  int32_t value = 0;
  ASSERT_EQ(grv_receive(c.context, &index, "%4", {&value}), 1);
  EXPECT_EQ(value, 9);
}

TEST_F(GrvWire, AShortFrameFillsOnlyTheFieldsItHoldsWhole) {
  peer.SendRaw(GrvPeer::Frame(5, {0, 0, 0, 1, 0xAA, 0xBB}));
  int32_t index = 0;
  int32_t first = 0, second = -1;
  // After the first value only 2 bytes are left, which is too few for a whole second field, so it
  // keeps -1.
  EXPECT_EQ(grv_receive(c.context, &index, "%4 %4", {&first, &second}), 1);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, -1);
}

TEST_F(GrvWire, BadHeadersAreDecodeErrors) {
  struct Case {
    const char* what;
    Bytes frame;
  };
  const Case cases[] = {
      {"marker 0xB7", {0xB7, 0x05, 0x00, 0x00}},
      {"top bit of the length", {0xB6, 0x05, 0x80, 0x00}},
  };
  for (const auto& k : cases) {
    // Each bad header gets a new connection. Raw bytes go to the newest connection, and setup's
    // connection is the first, so case n waits for n + 2.
    Created fresh;
    Create(fresh, {peer.Endpoint(5)});
    ASSERT_TRUE(peer.WaitForConnections(static_cast<int>(&k - cases) + 2));
    peer.SendRaw(k.frame);
    int32_t index = 0;
    int32_t value = 0;
    EXPECT_EQ(grv_receive(fresh.context, &index, "%4", {&value}), GRV_E_DECODE) << k.what;
  }
}

TEST_F(GrvWire, AFrameOnAChannelWithoutEndpointIsAnErrorAndIsSkipped) {
  // Channels 6 and 200 have no endpoint. Each one costs a call that returns the error, and the
  // frame on channel 5 is read after them.
  peer.SendRaw(Concat({GrvPeer::Frame(6, {0, 0, 0, 1}), GrvPeer::Frame(200, {0, 0, 0, 2}),
                       GrvPeer::Frame(5, {0, 0, 0, 3})}));
  int32_t index = 0;
  int32_t value = 0;
  EXPECT_EQ(grv_receive(c.context, &index, "%4", {&value}), GRV_E_DECODE);
  EXPECT_EQ(grv_receive(c.context, &index, "%4", {&value}), GRV_E_DECODE);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(grv_receive(c.context, &index, "%4", {&value}), 1);
  EXPECT_EQ(value, 3);
}

TEST_F(GrvWire, ReceiveArgumentsAreChecked) {
  int32_t index = 0;
  int32_t value = 0;
  EXPECT_EQ(grv_receive(nullptr, &index, "%4", {&value}), GRV_E_BAD_HANDLE);
  EXPECT_EQ(grv_receive(c.context, nullptr, "%4", {&value}), GRV_E_BAD_INDEX);
  index = 1;
  // With one endpoint, index 1 is out of range.
  EXPECT_EQ(grv_receive(c.context, &index, "%4", {&value}), GRV_E_BAD_INDEX);
  index = 0;
  // The bad size is refused before any data arrives.
  EXPECT_EQ(grv_receive(c.context, &index, "%3", {&value}), GRV_E_BAD_SIZE);
  peer.SendRaw(GrvPeer::Frame(5, {0, 0, 0, 1}));
  // The null target is found only once the frame is there.
  EXPECT_EQ(grv_receive(c.context, &index, "%4", {nullptr}), GRV_E_BAD_BUFFER);
}

TEST_F(GrvWire, SilenceEndsInATimeoutAndACloseInALostConnection) {
  int32_t index = -1;
  int32_t value = 0;
  EXPECT_EQ(grv_receive(c.context, &index, "%4", {&value}), GRV_E_TIMEOUT);
  index = 0;
  EXPECT_EQ(grv_receive(c.context, &index, "%4", {&value}), GRV_E_TIMEOUT);
  // The header promises 8 bytes but only 2 arrive, so the wait times out in the middle of the
  // frame.
  peer.SendRaw({0xB6, 0x05, 0x00, 0x08, 0, 0});
  index = 0;
  EXPECT_EQ(grv_receive(c.context, &index, "%4 %4", {&value, &value}), GRV_E_TIMEOUT);
  peer.DropConnections();
  EXPECT_EQ(grv_discard(c.context), GRV_E_CONNECTION_LOST);
}

TEST_F(GrvWire, SendingToAClosedPeerFailsWithoutASignal) {
  peer.DropConnections();
  std::vector<uint8_t> data(0x7000);
  const uint8_t* elements = data.data();
  int32_t count = static_cast<int32_t>(data.size());
  int32_t result = 0;
  // The first writes may still be taken by the system before the reset arrives, later on a
  // loaded machine; keep writing until one fails or a generous bound passes.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (result >= 0 && std::chrono::steady_clock::now() < giveUp) {
    result = grv_send(c.context, 0, "%a %1", {&count, &elements});
    if (result >= 0) result = grv_flush(c.context);
    if (result >= 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_LT(result, 0);
}

// ---- request and reply ----

class GrvExchange : public ::testing::Test {
 protected:
  // Opens one endpoint per channel on the same peer, and requires every one to end up ok.
  void Open(std::vector<int> channels, uint32_t flags = 0) {
    std::vector<std::string> names;
    for (int ch : channels) names.push_back(peer.Endpoint(ch));
    Create(c, names, flags);
    ASSERT_EQ(c.result, 0);
    ASSERT_EQ(c.List(c.ok).size(), channels.size());
  }
  // Returns the send error if the request fails, otherwise the field count of the reply. Index is
  // a local copy, so the reply awaited is the one on that index.
  int32_t Identify(int32_t index, int32_t& status, int32_t& type) {
    int32_t sent = grv_send_request(c.context, index, GRV_IDENTIFY, "", {});
    if (sent < 0) return sent;
    return grv_receive_reply(c.context, &index, GRV_IDENTIFY_REPLY, "%4 %4", {&status, &type});
  }

  GrvPeer peer;
  Created c;
};

TEST_F(GrvExchange, IdentificationIsAnsweredWithStatusAndTypeOnEveryChannel) {
  peer.SetReply(1, {PeerAction::Identify, 0, 0x11});
  peer.SetReply(2, {PeerAction::Identify, -4, 0x22});
  Open({1, 2});
  // Three rounds of two requests each give six requests. A check word error count of zero means
  // the running check word matched across all of them.
  for (int round = 0; round < 3; ++round) {
    int32_t status = 99, type = 99;
    EXPECT_EQ(Identify(0, status, type), 2);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(type, 0x11);
    EXPECT_EQ(Identify(1, status, type), 2);
    EXPECT_EQ(status, -4);
    EXPECT_EQ(type, 0x22);
  }
  EXPECT_EQ(peer.CheckWordErrors(), 0);
  auto requests = peer.Requests();
  ASSERT_EQ(requests.size(), 6u);
  // Request 1 is the first round's request on index 1, which is channel 2.
  EXPECT_EQ(requests[1].channel, 2);
  EXPECT_EQ(requests[1].identifier, GRV_IDENTIFY);
  EXPECT_EQ(requests[1].flags, GRV_REQUEST_FLAGS);
  EXPECT_TRUE(requests[1].payload.empty());
}

TEST_F(GrvExchange, ABatchOfRequestsIsAnsweredInOrder) {
  std::vector<int> channels;
  for (int ch = 0; ch < 255; ++ch) {
    channels.push_back(ch);
    peer.SetReply(ch, {PeerAction::Identify, 0, ch * 3});
  }
  Open(channels);
  // All 255 channels share one connection, and every request goes out before any reply is read.
  for (int32_t i = 0; i < 255; ++i) ASSERT_EQ(grv_send_request(c.context, i, GRV_IDENTIFY, "", {}), 0);
  for (int32_t i = 0; i < 255; ++i) {
    int32_t index = i, status = -1, type = -1;
    ASSERT_EQ(grv_receive_reply(c.context, &index, GRV_IDENTIFY_REPLY, "%4 %4", {&status, &type}), 2);
    EXPECT_EQ(index, i);
    EXPECT_EQ(type, i * 3);
  }
  EXPECT_EQ(peer.CheckWordErrors(), 0);
}

TEST_F(GrvExchange, PayloadBeyondTheFormatIsNotTakenForTheNextReply) {
  Open({1});
  ASSERT_TRUE(peer.WaitForConnections(1));
  peer.SetPassive(true);
  ASSERT_EQ(grv_send_request(c.context, 0, GRV_IDENTIFY, "", {}), 0);
  ASSERT_EQ(grv_flush(c.context), 0);
  // Flags 1 mark a reply followed by a payload frame, and flags 0 one with none. The second header
  // is the peer's frame 2, after the first header and its payload.
  peer.SendRaw(Concat({ReplyHeader(1, 0, 1, GRV_IDENTIFY_REPLY), GrvPeer::Frame(1, {0, 0, 0, 5, 0, 0, 0, 6}),
                       ReplyHeader(1, 2, 0, GRV_IDENTIFY_REPLY)}));
  int32_t index = 0, status = 0;
  // Only 4 of the 8 payload bytes are read. The rest are dropped rather than read as the start of
  // the next reply.
  EXPECT_EQ(grv_receive_reply(c.context, &index, GRV_IDENTIFY_REPLY, "%4", {&status}), 1);
  EXPECT_EQ(status, 5);
  // The second reply has no payload frame: nothing to read, and no fields.
  EXPECT_EQ(grv_receive_reply(c.context, &index, GRV_IDENTIFY_REPLY, "%4", {&status}), 0);
}

TEST_F(GrvExchange, FaultyRepliesAreErrors) {
  struct Case {
    const char* what;
    PeerReply reply;
    int32_t result;
  };
  const Case cases[] = {
      {"silent", {PeerAction::Silent}, GRV_E_TIMEOUT},
      {"wrong identifier", {PeerAction::WrongIdentifier}, GRV_E_UNEXPECTED_RESPONSE},
      {"frame on an unknown channel", {PeerAction::UnknownChannel}, GRV_E_DECODE},
      {"bad marker", {PeerAction::BadMarker}, GRV_E_DECODE},
      {"bad check word", {PeerAction::BadCheckWord}, GRV_E_BAD_RESPONSE},
      {"closes in the middle of a message", {PeerAction::CloseMidMessage}, GRV_E_CONNECTION_LOST},
  };
  for (const auto& k : cases) {
    // Each fault gets its own peer and context, so a broken stream does not carry over to the next
    // case.
    GrvPeer own;
    own.SetDefaultReply(k.reply);
    Created fresh;
    Create(fresh, {own.Endpoint(3)});
    ASSERT_EQ(fresh.List(fresh.ok).size(), 1u);
    int32_t index = 0, status = 77, type = 77;
    ASSERT_EQ(grv_send_request(fresh.context, 0, GRV_IDENTIFY, "", {}), 0);
    EXPECT_EQ(grv_receive_reply(fresh.context, &index, GRV_IDENTIFY_REPLY, "%4 %4", {&status, &type}),
              k.result)
        << k.what;
    // A failed reply writes no field.
    EXPECT_EQ(type, 77) << k.what;
  }
}

TEST_F(GrvExchange, AnOversizedArrayInAReplyAllocatesNothing) {
  peer.SetDefaultReply({PeerAction::OversizedArray});
  Open({3});
  ASSERT_EQ(grv_send_request(c.context, 0, GRV_IDENTIFY, "", {}), 0);
  int32_t index = 0, count = 0;
  int32_t* elements = nullptr;
  EXPECT_EQ(grv_receive_reply(c.context, &index, GRV_IDENTIFY_REPLY, "%a %4", {&count, &elements}),
            GRV_E_DECODE);
  // The refused count leaves both the pointer and the count untouched.
  EXPECT_EQ(elements, nullptr);
  EXPECT_EQ(count, 0);
}

TEST_F(GrvExchange, OtherRepliesAreSkippedOnlyWhenTheContextSaysSo) {
  for (uint32_t flags : {0u, GRV_SKIP_UNEXPECTED}) {
    GrvPeer own;
    own.SetReply(1, {PeerAction::WrongIdentifier});
    own.SetReply(2, {PeerAction::Identify, 0, 0x42});
    Created fresh;
    Create(fresh, {own.Endpoint(1), own.Endpoint(2)}, flags);
    ASSERT_EQ(grv_send_request(fresh.context, 0, GRV_IDENTIFY, "", {}), 0);
    ASSERT_EQ(grv_send_request(fresh.context, 1, GRV_IDENTIFY, "", {}), 0);
    int32_t index = -1, status = 0, type = 0;
    // Index -1 awaits a reply on any channel. Channel 1 answers with the wrong identifier, which
    // fails the call unless GRV_SKIP_UNEXPECTED passes over it to channel 2's reply at index 1.
    int32_t result =
        grv_receive_reply(fresh.context, &index, GRV_IDENTIFY_REPLY, "%4 %4", {&status, &type});
    if (flags == 0) {
      EXPECT_EQ(result, GRV_E_UNEXPECTED_RESPONSE);
    } else {
      EXPECT_EQ(result, 2);
      EXPECT_EQ(index, 1);
      EXPECT_EQ(type, 0x42);
    }
  }
}

TEST_F(GrvExchange, AReplyOnAnotherChannelIsNotTheAwaitedOne) {
  Open({1, 2});
  ASSERT_EQ(grv_send_request(c.context, 1, GRV_IDENTIFY, "", {}), 0);
  int32_t index = 0, status = 0, type = 0;
  EXPECT_EQ(grv_receive_reply(c.context, &index, GRV_IDENTIFY_REPLY, "%4 %4", {&status, &type}),
            GRV_E_UNEXPECTED_RESPONSE);
  // The index is set to the channel the unexpected reply came on.
  EXPECT_EQ(index, 1);
}

TEST_F(GrvExchange, ABadReplyFormatIsRefusedBeforeTheReplyIsRead) {
  peer.SetDefaultReply({PeerAction::Identify, 0, 9});
  Open({1});
  ASSERT_EQ(grv_send_request(c.context, 0, GRV_IDENTIFY, "", {}), 0);
  int32_t index = 0, status = 0, type = 0;
  EXPECT_EQ(grv_receive_reply(c.context, &index, GRV_IDENTIFY_REPLY, "%4 %x", {&status, &type}),
            GRV_E_BAD_FORMAT);
  // The bad format was refused without reading, so the reply is still there to be read.
  EXPECT_EQ(grv_receive_reply(c.context, &index, GRV_IDENTIFY_REPLY, "%4 %4", {&status, &type}), 2);
  EXPECT_EQ(type, 9);
}

TEST_F(GrvExchange, RequestsAreNoOpsWhenTheContextSaysSo) {
  peer.SetPassive(true);
  Open({1}, GRV_NO_REQUESTS);
  ASSERT_TRUE(peer.WaitForConnections(1));
  int32_t index = 0;
  // With GRV_NO_REQUESTS, both calls return 0 and nothing is sent, yet a null context is still
  // refused.
  EXPECT_EQ(grv_send_request(c.context, 0, GRV_IDENTIFY, "", {}), 0);
  EXPECT_EQ(grv_receive_reply(c.context, &index, GRV_IDENTIFY_REPLY, "", {}), 0);
  EXPECT_EQ(grv_flush(c.context), 0);
  EXPECT_EQ(grv_send_request(nullptr, 0, GRV_IDENTIFY, "", {}), GRV_E_BAD_HANDLE);
  EXPECT_EQ(grv_receive_reply(nullptr, &index, GRV_IDENTIFY_REPLY, "", {}), GRV_E_BAD_HANDLE);
  EXPECT_EQ(grv_await_reply(nullptr, &index, nullptr, GRV_IDENTIFY_REPLY), GRV_E_BAD_HANDLE);
  EXPECT_TRUE(peer.Received().empty());
}
