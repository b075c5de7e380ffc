// Feeds arbitrary bytes to the GRV frame and payload readers as a peer's stream. The input is:
// one byte choosing the format, one byte choosing the operation and its options, then the
// stream. The stream arrives through a socket pair whose far end is closed afterwards, so every
// read ends in data or a lost connection, never a wait. Operation 3 takes its format from the
// stream instead and sends with it before reading.

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "transport/grv.h"

namespace {

const char* const kFormats[] = {
    "%4 %4", "%2 %2 %4", "%a %1", "%a %2", "%a %4", "%a %8", "%a %84",
    "%1 %a %2 %4", "%8 %84 %2", "", "%a %4 %a %1", "%4 %a %44",
};
constexpr size_t kFormatCount = sizeof kFormats / sizeof kFormats[0];
constexpr size_t kMaxStream = 60000;
constexpr size_t kSlots = 8;

void Check(bool condition) {
  if (!condition) std::abort();
}

// The positions of the array element fields of a format: their arguments hold element pointers.
std::vector<size_t> ElementFields(const std::string& format) {
  std::vector<size_t> elements;
  size_t field = 0;
  bool afterArray = false;
  for (size_t at = 0; at < format.size();) {
    if (format[at] == ' ') {
      ++at;
      continue;
    }
    size_t end = format.find(' ', at);
    std::string token = format.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? format.size() : end;
    // Only a plain field after a count holds an element pointer; the library refuses the rest.
    if (afterArray && token != "%a") elements.push_back(field);
    afterArray = token == "%a";
    ++field;
  }
  return elements;
}

struct Slots {
  alignas(16) uint8_t bytes[kSlots][16] = {};
  uint16_t own[16] = {};
  std::vector<size_t> elements;
  bool useOwn = false;

  void Prepare() {
    std::memset(bytes, 0, sizeof bytes);
    for (size_t e : elements) {
      if (e >= kSlots || e == 0) continue;
      if (useOwn) {
        int32_t capacity = sizeof own / sizeof own[0] / 4;
        std::memcpy(bytes[e - 1], &capacity, sizeof capacity);
        void* buffer = own;
        std::memcpy(bytes[e], &buffer, sizeof buffer);
      }
    }
  }
  // Arrays allocated by a successful receive are the caller's to free.
  void Release(int32_t result) {
    for (size_t e : elements) {
      if (e >= kSlots) continue;
      void* p = nullptr;
      std::memcpy(&p, bytes[e], sizeof p);
      if (result < 0 || useOwn) Check(p == nullptr || p == own);
      if (p != own) std::free(p);
    }
  }
};

grv_context* MakeContext(int socket, uint32_t flags) {
  grv_endpoint_list endpoints, ok, failed;
  grv_context* context = nullptr;
  Check(grv_create(&context, GRV_SIMULATE, &endpoints, &ok, &failed) == 0);
  context->flags = flags;
  context->timeoutSeconds = 0;
  context->timeoutNanoseconds = 0;
  auto connection = std::make_unique<grv_connection>();
  std::strcpy(connection->host.data(), "fuzz");
  connection->port = GRV_DEFAULT_PORT;
  connection->socket = socket;
  connection->channelTable.assign(8, nullptr);
  const uint8_t numbers[] = {0, 5};
  for (int32_t i = 0; i < 2; ++i) {
    auto channel = std::make_unique<grv_channel>();
    channel->connection = connection.get();
    channel->number = numbers[i];
    channel->index = i;
    connection->channelTable[numbers[i]] = channel.get();
    context->channelIndex.push_back(channel.get());
    context->channels.push_back(std::move(channel));
  }
  context->channelCount = 2;
  context->connections.push_back(std::move(connection));
  return context;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > kMaxStream) return 0;
  const uint8_t operation = data[1] & 0x03;
  std::string format = kFormats[data[0] % kFormatCount];
  const uint8_t* stream = data + 2;
  size_t streamSize = size - 2;
  if (operation == 3) {
    size_t length = std::min<size_t>(data[0] % 64, streamSize);
    format.assign(reinterpret_cast<const char*>(stream), length);
    // The library reads the format up to its first zero byte, and so must the slot layout.
    format.resize(std::strlen(format.c_str()));
    stream += length;
    streamSize -= length;
  }

  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return 0;
  fcntl(pair[0], F_SETFL, fcntl(pair[0], F_GETFL) | O_NONBLOCK);
  size_t written = 0;
  while (written < streamSize) {
    ssize_t n = write(pair[1], stream + written, streamSize - written);
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  shutdown(pair[1], SHUT_WR);

  grv_context* context = MakeContext(pair[0], (data[1] & 0x04) ? GRV_SKIP_UNEXPECTED : 0);
  Slots slots;
  slots.elements = ElementFields(format);
  slots.useOwn = (data[1] & 0x08) != 0;
  auto* s = slots.bytes;
  grv_receive_args args{s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7]};
  const int32_t anyChannel = (data[1] & 0x10) ? -1 : ((data[1] & 0x20) ? 1 : 0);

  if (operation == 3) {
    std::memset(slots.bytes, 0, sizeof slots.bytes);
    grv_send_args sendArgs{s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7]};
    int32_t sent = grv_send(context, 0, format.c_str(), sendArgs);
    Check(sent < 0 || sent <= static_cast<int32_t>(kSlots) * 128);
    grv_flush(context);
  }
  for (int round = 0; round < 16; ++round) {
    int32_t index = anyChannel;
    slots.Prepare();
    int32_t result = 0;
    switch (operation) {
      case 1:
        result = grv_receive_reply(context, &index, GRV_IDENTIFY_REPLY, format.c_str(), args);
        break;
      case 2: {
        uint16_t flags = 0;
        result = grv_await_reply(context, &index, &flags, GRV_IDENTIFY_REPLY);
        grv_discard(context);
        break;
      }
      default:
        result = grv_receive(context, &index, format.c_str(), args);
    }
    slots.Release(result);
    if (result >= 0) Check(index == 0 || index == 1);
    if (result == GRV_E_CONNECTION_LOST || result == GRV_E_TIMEOUT || result == GRV_E_BAD_SOCKET) {
      break;
    }
  }
  grv_destroy(context);
  close(pair[1]);
  return 0;
}
