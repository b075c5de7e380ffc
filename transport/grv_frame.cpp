// GRV frames and payloads: format strings, packing into the send buffer, unpacking from the
// receive buffer, and the request and reply exchange on top.

#include <arpa/inet.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "transport/grv.h"
#include "transport/grv_socket.h"

namespace {

constexpr size_t kMaxFormatLength = 1023;
constexpr char kReplyHeaderFormat[] = "%2 %2 %4";

struct Field {
  bool array = false;
  int size = 0;
  int digit = 0;
};

// Splits a format into fields. An array count must be followed by a plain field: arrays of arrays
// are refused, which also bounds the work one format can ask for.
int32_t ParseFormat(const char* format, std::vector<Field>& fields) {
  if (format == nullptr) return GRV_E_BAD_FORMAT;
  std::string_view text(format, strnlen(format, kMaxFormatLength));
  size_t at = 0;
  while (at < text.size()) {
    if (text[at] == ' ') {
      ++at;
      continue;
    }
    size_t end = text.find(' ', at);
    std::string_view token = text.substr(at, end == std::string_view::npos ? end : end - at);
    at = end == std::string_view::npos ? text.size() : end;
    if (token.size() < 2 || token.size() > 3 || token[0] != '%') return GRV_E_BAD_FORMAT;
    Field field;
    if (token[1] == 'a' && token.size() == 2) {
      field.array = true;
      field.size = 4;
    } else if (token[1] >= '0' && token[1] <= '9') {
      field.size = token[1] - '0';
      if (token.size() == 3) {
        if (token[2] < '1' || token[2] > '9') return GRV_E_BAD_FORMAT;
        field.digit = token[2] - '0';
      }
      if (field.size != 1 && field.size != 2 && field.size != 4 && field.size != 8) {
        return GRV_E_BAD_SIZE;
      }
    } else {
      return GRV_E_BAD_FORMAT;
    }
    if (!fields.empty() && fields.back().array && field.array) return GRV_E_BAD_FORMAT;
    fields.push_back(field);
  }
  if (!fields.empty() && fields.back().array) return GRV_E_BAD_FORMAT;
  return 0;
}

template <typename Pointer>
Pointer Argument(std::initializer_list<Pointer> args, size_t i) {
  return i < args.size() ? args.begin()[i] : nullptr;
}

grv_channel* Channel(grv_context* context, int32_t index) {
  if (index < 0 || index >= context->channelCount ||
      static_cast<size_t>(index) >= context->channelIndex.size()) {
    return nullptr;
  }
  return context->channelIndex[static_cast<size_t>(index)];
}

timespec ContextTimeout(const grv_context* context) {
  timespec t{};
  t.tv_sec = context->timeoutSeconds;
  t.tv_nsec = context->timeoutNanoseconds;
  return t;
}

int32_t SendBuffered(grv_context* context) {
  timespec t = ContextTimeout(context);
  return grv_send_all(context->connections, &t);
}

// ---- sending ----

// A payload checked in full before any byte of it is written, so that a refused frame never
// leaves half a frame in the stream.
struct Payload {
  std::vector<Field> fields;
  std::vector<int32_t> counts;
  std::vector<const void*> sources;
  int64_t length = 0;
};

int32_t PreparePayload(const char* format, grv_send_args args, Payload& payload) {
  int32_t parsed = ParseFormat(format, payload.fields);
  if (parsed < 0) return parsed;
  int32_t repeat = 1;
  for (size_t i = 0; i < payload.fields.size(); ++i) {
    const Field& f = payload.fields[i];
    const void* arg = Argument(args, i);
    if (f.array) {
      if (arg == nullptr) return GRV_E_BAD_BUFFER;
      std::memcpy(&repeat, arg, sizeof repeat);
      if (repeat < 0) return GRV_E_BAD_SIZE;
      payload.counts.push_back(1);
      payload.sources.push_back(arg);
      payload.length += 4;
      continue;
    }
    const void* source = arg;
    bool element = i > 0 && payload.fields[i - 1].array;
    int32_t count = element ? repeat : 1;
    if (element && arg != nullptr) std::memcpy(&source, arg, sizeof source);
    if (count > 0 && source == nullptr) return GRV_E_BAD_BUFFER;
    payload.counts.push_back(count);
    payload.sources.push_back(source);
    payload.length += int64_t{count} * f.size;
    if (payload.length > GRV_MAX_PAYLOAD) return GRV_E_BAD_SIZE;
    repeat = 1;
  }
  return 0;
}

size_t SendRoom(const grv_connection* c) { return c->sendBuffer.size() - c->sendCount; }

int32_t grv_write_header(grv_context* context, grv_channel* channel, int64_t length) {
  if (length < 0 || length > GRV_MAX_PAYLOAD) return GRV_E_BAD_SIZE;
  grv_connection* c = channel->connection;
  if (SendRoom(c) < 5) {
    int32_t flushed = SendBuffered(context);
    if (SendRoom(c) < 4) return flushed < 0 ? flushed : GRV_E_INCONSISTENT;
  }
  uint8_t* out = c->sendBuffer.data() + c->sendCount;
  out[0] = GRV_MARKER;
  out[1] = channel->number;
  out[2] = static_cast<uint8_t>(length >> 8);
  out[3] = static_cast<uint8_t>(length);
  c->sendCount += 4;
  ++c->framesSent;
  return 0;
}

void PutElement(uint8_t* out, const uint8_t* in, int size, int digit) {
  switch (size) {
    case 2: {
      uint16_t v;
      std::memcpy(&v, in, 2);
      v = htons(v);
      std::memcpy(out, &v, 2);
      break;
    }
    case 4: {
      uint32_t v;
      std::memcpy(&v, in, 4);
      v = htonl(v);
      std::memcpy(out, &v, 4);
      break;
    }
    case 8:
      if (digit == 4) {
        PutElement(out, in, 4, 0);
        PutElement(out + 4, in + 4, 4, 0);
      } else {
        uint64_t v;
        std::memcpy(&v, in, 8);
        for (int b = 7; b >= 0; --b) {
          out[b] = static_cast<uint8_t>(v);
          v >>= 8;
        }
      }
      break;
    default:
      *out = *in;
  }
}

// Returns the bytes written, or an error when the buffer cannot be emptied in time.
int32_t grv_pack_field(grv_context* context, grv_connection* c, int32_t count, int size,
                       int digit, const void* value) {
  if (size != 1 && size != 2 && size != 4 && size != 8) return GRV_E_BAD_SIZE;
  const auto* in = static_cast<const uint8_t*>(value);
  int64_t total = int64_t{count} * size;
  int64_t written = 0;
  while (written < total) {
    if (SendRoom(c) < static_cast<size_t>(size)) {
      int32_t flushed = SendBuffered(context);
      if (SendRoom(c) < static_cast<size_t>(size)) return flushed < 0 ? flushed : GRV_E_TIMEOUT;
    }
    uint8_t* out = c->sendBuffer.data() + c->sendCount;
    if (size == 1) {
      size_t run = std::min<size_t>(SendRoom(c), static_cast<size_t>(total - written));
      std::memcpy(out, in + written, run);
      c->sendCount += run;
      written += static_cast<int64_t>(run);
      continue;
    }
    PutElement(out, in + written, size, digit);
    c->sendCount += static_cast<size_t>(size);
    written += size;
  }
  return static_cast<int32_t>(written);
}

int32_t WritePayload(grv_context* context, int32_t index, const Payload& payload) {
  grv_channel* channel = Channel(context, index);
  if (channel == nullptr) return GRV_E_BAD_INDEX;
  int32_t result = grv_write_header(context, channel, payload.length);
  if (result < 0) return result;
  grv_connection* c = channel->connection;
  for (size_t i = 0; i < payload.fields.size(); ++i) {
    const Field& f = payload.fields[i];
    result = grv_pack_field(context, c, payload.counts[i], f.size, f.digit, payload.sources[i]);
    if (result < 0) {
      // Half a frame is in the stream: nothing after it could be framed correctly any more.
      grv_socket_close(c);
      c->sendCount = 0;
      c->status = result;
      return result;
    }
  }
  context->sendPending = 1;
  return static_cast<int32_t>(payload.fields.size());
}

// ---- receiving ----

void Consume(grv_context* context, grv_connection* c, size_t bytes) {
  c->readPosition += bytes;
  c->receiveCount -= bytes;
  if (c->receiveCount == 0) c->readPosition = 0;
  c->remaining -= static_cast<int32_t>(bytes);
  if (c->remaining == 0) {
    if (context->readChannel == c->messageIndex) context->readChannel = -1;
    c->messageIndex = -1;
  }
}

// Makes at least `need` bytes (at most the buffer size) available at the read position.
int32_t Fill(grv_context* context, grv_connection* c, size_t need) {
  if (c->receiveCount >= need) return 0;
  if (c->readPosition + need > c->receiveBuffer.size()) {
    std::memmove(c->receiveBuffer.data(), c->receiveBuffer.data() + c->readPosition,
                 c->receiveCount);
    c->readPosition = 0;
  }
  timespec t = ContextTimeout(context);
  for (;;) {
    size_t end = c->readPosition + c->receiveCount;
    int32_t got = grv_socket_receive(c, c->receiveBuffer.data() + end,
                                     c->receiveBuffer.size() - end, need - c->receiveCount, &t);
    if (got < 0) return got;
    c->receiveCount += static_cast<size_t>(got);
    if (c->receiveCount >= need) return 0;
    if (got == 0) return GRV_E_TIMEOUT;
  }
}

// Skips the rest of the message in progress on the connection.
int32_t SkipRest(grv_context* context, grv_connection* c) {
  while (c->remaining > 0) {
    if (c->receiveCount == 0) {
      int32_t filled = Fill(context, c, 1);
      if (filled < 0) return filled;
    }
    Consume(context, c, std::min(c->receiveCount, static_cast<size_t>(c->remaining)));
  }
  return 0;
}

int32_t grv_read_header(grv_context* context, grv_connection* c, int32_t* index) {
  if (c->remaining > 0) {
    // What is left of a frame for a channel that nobody here owns is dropped silently; its
    // error was reported when its header arrived.
    if (c->messageIndex >= 0) return GRV_E_PARTIAL_MESSAGE;
    int32_t skipped = SkipRest(context, c);
    if (skipped < 0) return skipped;
  }
  int32_t filled = Fill(context, c, 4);
  if (filled < 0) return filled;
  const uint8_t* in = c->receiveBuffer.data() + c->readPosition;
  if (in[0] != GRV_MARKER || (in[2] & 0x80) != 0) return GRV_E_DECODE;
  uint8_t number = in[1];
  int32_t length = (in[2] << 8) | in[3];
  c->readPosition += 4;
  c->receiveCount -= 4;
  if (c->receiveCount == 0) c->readPosition = 0;
  ++c->framesReceived;
  grv_channel* channel = number < c->channelTable.size() ? c->channelTable[number] : nullptr;
  c->remaining = length;
  if (channel == nullptr) {
    // Never taken for the awaited message: it belongs to no endpoint of this context.
    c->messageIndex = -1;
    int32_t skipped = SkipRest(context, c);
    return skipped < 0 ? skipped : GRV_E_DECODE;
  }
  // An empty frame is over as soon as its header is read.
  c->messageIndex = length > 0 ? channel->index : -1;
  context->readChannel = c->messageIndex;
  *index = channel->index;
  return 0;
}

void GetElement(uint8_t* out, const uint8_t* in, int size, int digit) {
  switch (size) {
    case 2: {
      uint16_t v;
      std::memcpy(&v, in, 2);
      v = ntohs(v);
      std::memcpy(out, &v, 2);
      break;
    }
    case 4: {
      uint32_t v;
      std::memcpy(&v, in, 4);
      v = ntohl(v);
      std::memcpy(out, &v, 4);
      break;
    }
    case 8:
      if (digit == 4) {
        GetElement(out, in, 4, 0);
        GetElement(out + 4, in + 4, 4, 0);
      } else {
        uint64_t v = 0;
        for (int b = 0; b < 8; ++b) v = (v << 8) | in[b];
        std::memcpy(out, &v, 8);
      }
      break;
    default:
      *out = *in;
  }
}

// Reads count elements of `size` bytes from the message (size 0 skips without copying). The
// caller has made sure that the message holds them all.
int32_t grv_unpack_field(grv_context* context, grv_connection* c, int32_t count, int size,
                         int digit, void* destination) {
  if (size != 0 && size != 1 && size != 2 && size != 4 && size != 8) return GRV_E_BAD_SIZE;
  size_t total = static_cast<size_t>(count) * static_cast<size_t>(size == 0 ? 1 : size);
  total = std::min(total, static_cast<size_t>(c->remaining));
  if (total > 0 && size != 0 && destination == nullptr) return GRV_E_BAD_BUFFER;
  auto* out = static_cast<uint8_t*>(destination);
  size_t done = 0;
  while (done < total) {
    size_t step = size <= 1 ? 1 : static_cast<size_t>(size);
    int32_t filled = Fill(context, c, step);
    if (filled < 0) return filled;
    const uint8_t* in = c->receiveBuffer.data() + c->readPosition;
    size_t take;
    if (size <= 1) {
      take = std::min(c->receiveCount, total - done);
      if (size == 1) std::memcpy(out + done, in, take);
    } else {
      size_t elements = std::min(c->receiveCount, total - done) / step;
      take = elements * step;
      for (size_t e = 0; e < elements; ++e) GetElement(out + done + e * step, in + e * step, size, digit);
    }
    Consume(context, c, take);
    done += take;
  }
  return static_cast<int32_t>(done);
}

// Unpacks the fields of one receive. A field is processed only when the message holds all of
// it; the count of whole fields is returned. Arrays allocated here are freed again on failure.
int32_t UnpackFields(grv_context* context, grv_connection* c, const std::vector<Field>& fields,
                     grv_receive_args args) {
  std::vector<void**> allocated;
  auto fail = [&allocated](int32_t error) {
    for (void** p : allocated) {
      std::free(*p);
      *p = nullptr;
    }
    return error;
  };

  int32_t processed = 0;
  for (size_t i = 0; i < fields.size(); ++i) {
    const Field& f = fields[i];
    void* arg = Argument(args, i);
    if (!f.array) {
      if (c->remaining < f.size) break;
      int32_t r = grv_unpack_field(context, c, 1, f.size, f.digit, arg);
      if (r < 0) return fail(r);
      ++processed;
      continue;
    }

    const Field& element = fields[i + 1];
    void* elementArg = Argument(args, i + 1);
    if (arg == nullptr) return fail(GRV_E_BAD_BUFFER);
    if (c->remaining < 4) break;
    int32_t count = 0;
    int32_t r = grv_unpack_field(context, c, 1, 4, 0, &count);
    if (r < 0) return fail(r);
    // The peer chose the count: it must fit in what is left of this frame before anything is
    // allocated for it.
    if (count < 0 || int64_t{count} * element.size > c->remaining) return fail(GRV_E_DECODE);
    int32_t preset = 0;
    std::memcpy(&preset, arg, sizeof preset);
    void* elements = nullptr;
    if (elementArg != nullptr) std::memcpy(&elements, elementArg, sizeof elements);
    // A caller's own buffer holds exactly the preset count; with no preset it holds nothing.
    int32_t capacity = preset > 0 ? preset : 0;
    if ((elements != nullptr || preset > 0) && count > capacity) {
      return fail(GRV_E_ARRAY_TOO_LONG);
    }
    if (count > 0) {
      if (elementArg == nullptr) return fail(GRV_E_BAD_BUFFER);
      if (elements == nullptr) {
        elements = std::malloc(static_cast<size_t>(count) * static_cast<size_t>(element.size));
        if (elements == nullptr) return fail(GRV_E_NO_MEMORY);
        std::memcpy(elementArg, &elements, sizeof elements);
        allocated.push_back(static_cast<void**>(elementArg));
      }
      r = grv_unpack_field(context, c, count, element.size, element.digit, elements);
      if (r < 0) return fail(r);
    }
    std::memcpy(arg, &count, sizeof count);
    processed += 2;
    ++i;
  }
  return processed;
}


// One receive: picks the connection, reads a header unless a message is in progress, unpacks.
// With `required` at 0 or above, a message of any other endpoint is refused before unpacking.
int32_t ReceiveFields(grv_context* context, int32_t* index, const std::vector<Field>& fields,
                      grv_receive_args args, int32_t required) {
  int32_t flushed = grv_flush(context);
  if (flushed < 0) return flushed;

  grv_connection* c = nullptr;
  if (*index < 0) {
    grv_channel* reading = Channel(context, context->readChannel);
    if (reading != nullptr) {
      c = reading->connection;
      *index = context->readChannel;
    } else {
      timespec t = ContextTimeout(context);
      c = grv_wait_readable(context->connections, &t);
      if (c == nullptr) return GRV_E_TIMEOUT;
    }
  } else {
    grv_channel* channel = Channel(context, *index);
    if (channel == nullptr) return GRV_E_BAD_INDEX;
    c = channel->connection;
  }

  if (c->remaining > 0 && c->messageIndex >= 0) {
    *index = c->messageIndex;
    context->readChannel = c->messageIndex;
  } else {
    int32_t header = grv_read_header(context, c, index);
    if (header < 0) return header;
  }
  if (required >= 0 && *index != required) {
    grv_discard(context);
    return GRV_E_BAD_RESPONSE;
  }
  return UnpackFields(context, c, fields, args);
}
}  // namespace

int32_t grv_send(grv_context* context, int32_t index, const char* format, grv_send_args args) {
  if (context == nullptr) return GRV_E_BAD_HANDLE;
  try {
    Payload payload;
    int32_t prepared = PreparePayload(format, args, payload);
    if (prepared < 0) return prepared;
    return WritePayload(context, index, payload);
  } catch (const std::bad_alloc&) {
    return GRV_E_NO_MEMORY;
  }
}

int32_t grv_flush(grv_context* context) {
  if (context == nullptr) return GRV_E_BAD_HANDLE;
  if (!context->sendPending) return 0;
  context->sendPending = 0;
  return SendBuffered(context);
}

int32_t grv_receive(grv_context* context, int32_t* index, const char* format,
                    grv_receive_args args) {
  if (context == nullptr) return GRV_E_BAD_HANDLE;
  if (index == nullptr) return GRV_E_BAD_INDEX;
  if (context->connections.empty()) return GRV_E_NOTHING_TO_DO;
  try {
    std::vector<Field> fields;
    int32_t parsed = ParseFormat(format, fields);
    if (parsed < 0) return parsed;
    return ReceiveFields(context, index, fields, args, -1);
  } catch (const std::bad_alloc&) {
    return GRV_E_NO_MEMORY;
  }
}

int32_t grv_discard(grv_context* context) {
  if (context == nullptr) return GRV_E_BAD_HANDLE;
  grv_channel* reading = Channel(context, context->readChannel);
  if (reading == nullptr) return 0;
  grv_connection* c = reading->connection;
  int32_t skipped = SkipRest(context, c);
  if (skipped < 0) return skipped;
  c->status = 0;
  return 0;
}

int32_t grv_send_request(grv_context* context, int32_t index, uint32_t request,
                         const char* format, grv_send_args args) {
  if (context == nullptr) return GRV_E_BAD_HANDLE;
  if (context->flags & GRV_NO_REQUESTS) return 0;
  grv_channel* channel = Channel(context, index);
  if (channel == nullptr) return GRV_E_BAD_INDEX;
  try {
    Payload payload;
    int32_t prepared = PreparePayload(format, args, payload);
    if (prepared < 0) return prepared;
    uint16_t check = static_cast<uint16_t>(channel->connection->framesSent) ^ GRV_PEER_CHECK;
    uint16_t flags = GRV_REQUEST_FLAGS;
    Payload header;
    PreparePayload(kReplyHeaderFormat, {&check, &flags, &request}, header);
    int32_t result = WritePayload(context, index, header);
    if (result < 0) return result;
    return WritePayload(context, index, payload);
  } catch (const std::bad_alloc&) {
    return GRV_E_NO_MEMORY;
  }
}

int32_t grv_await_reply(grv_context* context, int32_t* index, uint16_t* flags, uint32_t expected) {
  if (context == nullptr) return GRV_E_BAD_HANDLE;
  int32_t requested = index != nullptr && *index >= 0 ? *index : -1;
  for (;;) {
    int32_t received = requested;
    uint16_t check = 0;
    uint16_t replyFlags = 0;
    uint32_t identifier = 0;
    int32_t fields = grv_receive(context, &received, kReplyHeaderFormat,
                                 {&check, &replyFlags, &identifier});
    if (fields < 0) return fields;
    if (index != nullptr) *index = received;
    if (flags != nullptr) *flags = replyFlags;

    grv_channel* channel = Channel(context, received);
    if (channel == nullptr) return GRV_E_BAD_RESPONSE;
    grv_connection* c = channel->connection;
    uint16_t expectedCheck = static_cast<uint16_t>(c->framesReceived) ^ GRV_PEER_CHECK;
    // A reply header of any other length would let its tail pass for the payload.
    if (fields != 3 || check != expectedCheck || c->remaining != 0) {
      grv_discard(context);
      return GRV_E_BAD_RESPONSE;
    }
    if (identifier == expected && (requested < 0 || received == requested)) return 0;

    if (replyFlags & GRV_REPLY_HAS_PAYLOAD) {
      int32_t payloadIndex = received;
      int32_t header = grv_read_header(context, c, &payloadIndex);
      if (header < 0) return header;
      int32_t skipped = grv_discard(context);
      if (skipped < 0) return skipped;
    }
    if ((context->flags & GRV_SKIP_UNEXPECTED) == 0) return GRV_E_UNEXPECTED_RESPONSE;
  }
}

int32_t grv_receive_reply(grv_context* context, int32_t* index, uint32_t expected,
                          const char* format, grv_receive_args args) {
  if (context == nullptr) return GRV_E_BAD_HANDLE;
  if (context->flags & GRV_NO_REQUESTS) return 0;
  try {
    // A format that cannot be read is refused before the reply is taken off the wire.
    std::vector<Field> fields;
    int32_t parsed = ParseFormat(format, fields);
    if (parsed < 0) return parsed;

    int32_t replyIndex = index != nullptr ? *index : -1;
    uint16_t flags = 0;
    int32_t result = grv_await_reply(context, &replyIndex, &flags, expected);
    if (index != nullptr) *index = replyIndex;
    if (result < 0 || (flags & GRV_REPLY_HAS_PAYLOAD) == 0) return result;

    int32_t payloadIndex = replyIndex;
    result = ReceiveFields(context, &payloadIndex, fields, args, replyIndex);
    // Whatever the caller did not ask for (or could not take) is not left to pass for the next
    // reply. The fields already taken stand even if that fails: the next read meets the fault.
    grv_discard(context);
    return result;
  } catch (const std::bad_alloc&) {
    return GRV_E_NO_MEMORY;
  }
}
