#pragma once
// GRV: a binary request and reply record channel over TCP. Many logical channels (one per card,
// numbered 0 to 255) share one connection per controller host and port. Every function returns
// a signed 32-bit result: 0 or a non-negative count on success, or a negative GRV_E_* code. The
// library throws nothing and takes no lock; a context belongs to one thread at a time.
//
// On the wire each frame is: marker 0xB6, channel number, 16-bit payload length (top bit 0),
// payload; numbers are in network byte order. Payloads are described by format strings of
// blank-separated fields: "%1", "%2", "%4", "%8" (element size; "%84" is two 32-bit numbers),
// optionally with a second digit 1..9, and "%a", a 32-bit count that repeats the next field.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <list>
#include <memory>
#include <vector>

#include <boost/intrusive/list.hpp>

#include "platform/types.h"

// Result codes.
constexpr int32_t GRV_E_NO_MEMORY = MakeHresult(0xBAAD0002);
constexpr int32_t GRV_E_INCONSISTENT = MakeHresult(0xBAAD0003);
constexpr int32_t GRV_E_NETWORK = MakeHresult(0xBAAD0004);
constexpr int32_t GRV_E_NOT_INITIALIZED = MakeHresult(0xBAAD0005);
constexpr int32_t GRV_E_TCP_UNSUPPORTED = MakeHresult(0xBAAD0007);
constexpr int32_t GRV_E_ADDRESS_IN_USE = MakeHresult(0xBAAD0008);
constexpr int32_t GRV_E_ADDRESS_UNAVAILABLE = MakeHresult(0xBAAD0009);
constexpr int32_t GRV_E_NO_RESOURCES = MakeHresult(0xBAAD000A);
constexpr int32_t GRV_E_NETWORK_DOWN = MakeHresult(0xBAAD000B);
constexpr int32_t GRV_E_NETWORK_UNREACHABLE = MakeHresult(0xBAAD000C);
constexpr int32_t GRV_E_HOST_UNREACHABLE = MakeHresult(0xBAAD000D);
constexpr int32_t GRV_E_ALREADY_CONNECTED = MakeHresult(0xBAAD000E);
constexpr int32_t GRV_E_REFUSED = MakeHresult(0xBAAD000F);
constexpr int32_t GRV_E_CONNECT_TIMEOUT = MakeHresult(0xBAAD0010);
constexpr int32_t GRV_E_CONNECTION_LOST = MakeHresult(0xBAAD0011);
constexpr int32_t GRV_E_WOULD_BLOCK = MakeHresult(0xBAAD0012);
constexpr int32_t GRV_E_IN_PROGRESS = MakeHresult(0xBAAD0013);
constexpr int32_t GRV_E_INVALID_CALL = MakeHresult(0xBAAD0014);
constexpr int32_t GRV_E_NOT_SENT = MakeHresult(0xBAAD0015);
constexpr int32_t GRV_E_PARTLY_SENT = MakeHresult(0xBAAD0016);
constexpr int32_t GRV_E_PARTIAL_MESSAGE = MakeHresult(0xBAAD0017);
constexpr int32_t GRV_E_NOTHING_TO_DO = MakeHresult(0xBAAD0019);
constexpr int32_t GRV_E_TIMEOUT = MakeHresult(0xBAAD001A);
constexpr int32_t GRV_E_CHECK_NODES = MakeHresult(0xBAAD001B);
constexpr int32_t GRV_E_DUPLICATE = MakeHresult(0xBAAD001C);
constexpr int32_t GRV_E_BAD_HANDLE = MakeHresult(0xBAAD001D);
constexpr int32_t GRV_E_BAD_INDEX = MakeHresult(0xBAAD001E);
constexpr int32_t GRV_E_BAD_ADDRESS = MakeHresult(0xBAAD001F);
constexpr int32_t GRV_E_BAD_SOCKET = MakeHresult(0xBAAD0020);
constexpr int32_t GRV_E_BAD_BUFFER = MakeHresult(0xBAAD0021);
constexpr int32_t GRV_E_DECODE = MakeHresult(0xBAAD0022);
constexpr int32_t GRV_E_BAD_SIZE = MakeHresult(0xBAAD0023);
constexpr int32_t GRV_E_BAD_FORMAT = MakeHresult(0xBAAD0024);
constexpr int32_t GRV_E_BAD_RESPONSE = MakeHresult(0xBAAD0025);
constexpr int32_t GRV_E_UNEXPECTED_RESPONSE = MakeHresult(0xBAAD0026);
constexpr int32_t GRV_E_ARRAY_TOO_LONG = MakeHresult(0xBAAD002B);
constexpr int32_t GRV_E_BAD_ARGUMENTS = MakeHresult(0xBAAD002C);
constexpr int32_t GRV_E_PERMISSION = MakeHresult(0xBAAD002D);

// Context flags.
constexpr uint32_t GRV_SIMULATE = 0x01;         // no connections are made
constexpr uint32_t GRV_NO_SHARING = 0x02;       // every endpoint gets its own connection
constexpr uint32_t GRV_NO_REQUESTS = 0x10;      // requests and replies do nothing
constexpr uint32_t GRV_SKIP_UNEXPECTED = 0x20;  // a reply wait passes over other replies

constexpr int32_t GRV_DEFAULT_PORT = 7117;
constexpr uint8_t GRV_MARKER = 0xB6;
constexpr int32_t GRV_MAX_PAYLOAD = 0x7FFF;
constexpr size_t GRV_BUFFER_SIZE = 4096;
constexpr size_t GRV_MAX_NAME = 127;
// Both ends mix this into every check word, so that a stray stream is not taken for a peer.
constexpr uint16_t GRV_PEER_CHECK = 0x6B5D;
// The request flags word; bit 0 of a reply's flags word announces a payload frame.
constexpr uint16_t GRV_REQUEST_FLAGS = 1;
constexpr uint16_t GRV_REPLY_HAS_PAYLOAD = 1;

constexpr uint32_t GRV_IDENTIFY = 0x7FFF0003;
constexpr uint32_t GRV_IDENTIFY_REPLY = 0x8000FFFC;

// One endpoint, "host port channel" or "host channel" (port 7117); an empty name gets no channel.
struct grv_endpoint
    : boost::intrusive::list_base_hook<boost::intrusive::link_mode<boost::intrusive::auto_unlink>> {
  std::array<char, GRV_MAX_NAME + 1> name{};
  int32_t index = -1;
  int32_t status = 0;
  int32_t reserved = 0;
};

// Owns its entries: they are freed with the list unless moved elsewhere first.
struct grv_endpoint_list {
  grv_endpoint_list() = default;
  grv_endpoint_list(const grv_endpoint_list&) = delete;
  grv_endpoint_list& operator=(const grv_endpoint_list&) = delete;
  ~grv_endpoint_list();

  boost::intrusive::list<grv_endpoint, boost::intrusive::constant_time_size<false>> entries;
};

struct grv_connection;

struct grv_channel {
  grv_connection* connection = nullptr;
  uint8_t number = 0;
  int32_t index = -1;
};

// One TCP connection per host and port, shared by the channels on it.
struct grv_connection {
  std::array<char, GRV_MAX_NAME + 1> host{};
  int32_t port = 0;
  int socket = -1;
  std::array<uint8_t, GRV_BUFFER_SIZE> sendBuffer{};
  size_t sendCount = 0;
  std::array<uint8_t, GRV_BUFFER_SIZE> receiveBuffer{};
  size_t readPosition = 0;
  size_t receiveCount = 0;
  uint32_t framesSent = 0;
  // The first received frame brings it to 0, the index that the peer's first check word carries.
  int32_t framesReceived = -1;
  int32_t fairness = 10;
  // Unread payload bytes of the message in progress, and whose message it is.
  int32_t remaining = 0;
  int32_t messageIndex = -1;
  int32_t status = 0;
  // Indexed by channel number; sized to the highest channel number used here plus one.
  std::vector<grv_channel*> channelTable;
};

struct grv_context {
  uint32_t flags = 0;
  std::list<std::unique_ptr<grv_channel>> channels;
  // Indexed by endpoint index; null where the endpoint got no channel.
  std::vector<grv_channel*> channelIndex;
  int32_t channelCount = 0;
  int32_t sendPending = 0;
  int32_t readChannel = -1;
  int32_t timeoutSeconds = 25;
  int32_t timeoutNanoseconds = 0;
  std::list<std::unique_ptr<grv_connection>> connections;
};

// Field arguments, one per format field: a pointer to the value; for "%a" a pointer to the
// 32-bit count, and for the field after it a pointer to the element pointer. A missing argument
// counts as a null pointer.
using grv_send_args = std::initializer_list<const void*>;
using grv_receive_args = std::initializer_list<void*>;

// Endpoint lists.
grv_endpoint* grv_endpoint_append(grv_endpoint_list* list, const char* name);
int32_t grv_endpoint_move(grv_endpoint* entry, grv_endpoint_list* list);
int32_t grv_endpoint_free_all(grv_endpoint_list* list);

// Numbers the endpoints, connects, and sorts every endpoint into `ok` or `failed` with its status.
// On failure *context is left null.
int32_t grv_create(grv_context** context, uint32_t flags, grv_endpoint_list* endpoints,
                   grv_endpoint_list* ok, grv_endpoint_list* failed);
int32_t grv_destroy(grv_context* context);
int32_t grv_close_channel(grv_context* context, int32_t index);

// Frames: grv_send gathers one frame in the connection's send buffer; grv_flush (or the next
// receive) sends it.
int32_t grv_send(grv_context* context, int32_t index, const char* format, grv_send_args args);
int32_t grv_flush(grv_context* context);
// *index below 0 reads from any channel; it receives the channel of the message read. An array
// received into a null element pointer is allocated with malloc and is the caller's to free().
int32_t grv_receive(grv_context* context, int32_t* index, const char* format,
                    grv_receive_args args);
int32_t grv_discard(grv_context* context);

// Request and reply.
int32_t grv_send_request(grv_context* context, int32_t index, uint32_t request,
                         const char* format, grv_send_args args);
int32_t grv_await_reply(grv_context* context, int32_t* index, uint16_t* flags, uint32_t expected);
int32_t grv_receive_reply(grv_context* context, int32_t* index, uint32_t expected,
                          const char* format, grv_receive_args args);
