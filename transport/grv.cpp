// GRV endpoint lists and contexts: naming endpoints, sharing connections, connecting.

#include "transport/grv.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "transport/grv_socket.h"

namespace {

// host views the endpoint's name, so it is valid only while that name is.
struct EndpointAddress {
  std::string_view host;
  int32_t port = GRV_DEFAULT_PORT;
  int32_t channel = 0;
};

// The whole text must be one decimal int32: "" and "3x" fail, while "-1" passes.
bool ParseNumber(std::string_view text, int32_t& value) {
  if (text.empty()) return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

// "host port channel" or "host channel", separated by single blanks; anything else, or a channel
// outside 0..255, is not an address.
bool ParseEndpoint(std::string_view name, EndpointAddress& out) {
  std::string_view fields[3];
  size_t count = 0;
  size_t start = 0;
  for (;;) {
    size_t blank = name.find(' ', start);
    // Checked before storing, so a fourth field is refused without overflowing the array.
    if (count == 3) return false;
    fields[count++] = name.substr(start, blank == std::string_view::npos ? blank : blank - start);
    if (blank == std::string_view::npos) break;
    start = blank + 1;
  }
  // "ctl 7117 3" gives three fields, and "ctl 3" gives two with the port left at 7117; "ctl  3"
  // gives an empty middle field that fails as a port.
  if (count < 2 || fields[0].empty()) return false;
  out.host = fields[0];
  if (count == 3 && !ParseNumber(fields[1], out.port)) return false;
  // The channel is the last field in both forms.
  if (!ParseNumber(fields[count - 1], out.channel)) return false;
  return out.channel >= 0 && out.channel <= 255;
}

grv_connection* FindConnection(grv_context& context, const EndpointAddress& address) {
  // Only the very same host text shares a connection: "10.0.0.1" must not join "10.0.0.10".
  if ((context.flags & GRV_NO_SHARING) == 0) {
    for (auto& c : context.connections) {
      if (c->port == address.port && std::string_view(c->host.data()) == address.host) {
        return c.get();
      }
    }
  }
  auto connection = std::make_unique<grv_connection>();
  // The copy is bounded by GRV_MAX_NAME, so the terminator always fits in the array.
  size_t length = std::min(address.host.size(), GRV_MAX_NAME);
  std::memcpy(connection->host.data(), address.host.data(), length);
  connection->host[length] = '\0';
  connection->port = address.port;
  context.connections.push_back(std::move(connection));
  return context.connections.back().get();
}

// Numbers every endpoint, builds a channel and a shared connection for each good address,
// connects, then fails duplicates and endpoints whose connection reports an error. It returns 0
// even when some endpoints failed; only the failed list shows them.
int32_t CreateContext(grv_context* context, grv_endpoint_list* endpoints, grv_endpoint_list* ok,
                      grv_endpoint_list* failed) {
  // Indices are fixed and pointers kept before any entry moves, because moving an entry unlinks it
  // from endpoints and would break iteration over that list.
  std::vector<grv_endpoint*> numbered;
  int32_t next = 0;
  for (auto& e : endpoints->entries) {
    e.index = next++;
    numbered.push_back(&e);
  }

  for (grv_endpoint* e : numbered) {
    e->status = GRV_E_NOT_INITIALIZED;
    size_t length = strnlen(e->name.data(), e->name.size());
    if (length > GRV_MAX_NAME) {
      e->status = GRV_E_BAD_ADDRESS;
      grv_endpoint_move(e, failed);
      continue;
    }
    // An empty name is sorted into ok but gets no channel, so its channelIndex entry stays null.
    if (length == 0) {
      e->status = 0;
      grv_endpoint_move(e, ok);
      continue;
    }
    EndpointAddress address;
    if (!ParseEndpoint(std::string_view(e->name.data(), length), address)) {
      e->status = GRV_E_BAD_ADDRESS;
      grv_endpoint_move(e, failed);
      continue;
    }
    try {
      auto channel = std::make_unique<grv_channel>();
      channel->connection = FindConnection(*context, address);
      channel->number = static_cast<uint8_t>(address.channel);
      channel->index = e->index;
      context->channels.push_back(std::move(channel));
    } catch (const std::bad_alloc&) {
      e->status = GRV_E_NO_MEMORY;
      grv_endpoint_move(e, failed);
      continue;
    }
    grv_endpoint_move(e, ok);
  }

  context->channelCount = next;
  // Sized to every endpoint, failed ones included, so any endpoint index can be looked up.
  context->channelIndex.assign(static_cast<size_t>(next), nullptr);
  for (auto& ch : context->channels) context->channelIndex[static_cast<size_t>(ch->index)] = ch.get();

  int32_t connected = grv_connect_all(context->connections);
  if (connected < 0) return connected;

  for (auto& ch : context->channels) {
    auto& table = ch->connection->channelTable;
    // Channels 3 and 7 on one connection size its table to 8.
    table.resize(std::max<size_t>(table.size(), size_t{ch->number} + 1), nullptr);
  }
  std::vector<grv_channel*> channels;
  // Copied because grv_close_channel removes entries from context->channels during the loop.
  for (auto& ch : context->channels) channels.push_back(ch.get());
  for (grv_channel* ch : channels) {
    grv_channel*& slot = ch->connection->channelTable[ch->number];
    // For the same channel number on one connection, the first endpoint keeps the slot and later
    // ones fail as duplicates. Closing them leaves that slot alone, since it is not theirs.
    if (slot != nullptr) {
      grv_endpoint* e = numbered[static_cast<size_t>(ch->index)];
      e->status = GRV_E_DUPLICATE;
      grv_endpoint_move(e, failed);
      grv_close_channel(context, ch->index);
      continue;
    }
    slot = ch;
  }

  channels.clear();
  for (auto& ch : context->channels) channels.push_back(ch.get());
  for (grv_channel* ch : channels) {
    grv_endpoint* e = numbered[static_cast<size_t>(ch->index)];
    // Each endpoint takes the status of its connection. A channel with a nonzero status is closed,
    // and the connection is closed with the last of its channels.
    e->status = ch->connection->status;
    if (e->status != 0) {
      grv_endpoint_move(e, failed);
      grv_close_channel(context, ch->index);
    }
  }
  return 0;
}

}  // namespace

// Frees only the entries still in this list.
grv_endpoint_list::~grv_endpoint_list() { grv_endpoint_free_all(this); }

grv_endpoint* grv_endpoint_append(grv_endpoint_list* list, const char* name) {
  if (list == nullptr || name == nullptr) return nullptr;
  // Reading at most one byte past the limit detects an over-long name without scanning all of it.
  size_t length = strnlen(name, GRV_MAX_NAME + 1);
  if (length > GRV_MAX_NAME) return nullptr;
  auto* entry = new (std::nothrow) grv_endpoint();
  if (entry == nullptr) return nullptr;
  std::memcpy(entry->name.data(), name, length);
  entry->name[length] = '\0';
  list->entries.push_back(*entry);
  return entry;
}

// auto_unlink lets the entry leave whichever list holds it; that hook needs
// constant_time_size<false>.
int32_t grv_endpoint_move(grv_endpoint* entry, grv_endpoint_list* list) {
  if (entry == nullptr || list == nullptr) return GRV_E_BAD_HANDLE;
  entry->unlink();
  list->entries.push_back(*entry);
  return 0;
}

// Returns how many entries were freed; a null list gives 0.
int32_t grv_endpoint_free_all(grv_endpoint_list* list) {
  if (list == nullptr) return 0;
  int32_t freed = 0;
  list->entries.clear_and_dispose([&freed](grv_endpoint* e) {
    delete e;
    ++freed;
  });
  return freed;
}

int32_t grv_create(grv_context** context, uint32_t flags, grv_endpoint_list* endpoints,
                   grv_endpoint_list* ok, grv_endpoint_list* failed) {
  if (context == nullptr || endpoints == nullptr || ok == nullptr || failed == nullptr) {
    return GRV_E_BAD_HANDLE;
  }
  *context = nullptr;
  auto* created = new (std::nothrow) grv_context();
  if (created == nullptr) return GRV_E_NO_MEMORY;
  // Entries from an earlier call are freed first, so ok and failed hold only this call's results.
  grv_endpoint_free_all(ok);
  grv_endpoint_free_all(failed);
  created->flags = flags;
  // Simulation returns before numbering: endpoints stay where they are and the context has no
  // channels.
  if (flags & GRV_SIMULATE) {
    *context = created;
    return 0;
  }
  int32_t result = 0;
  try {
    result = CreateContext(created, endpoints, ok, failed);
  } catch (const std::bad_alloc&) {
    result = GRV_E_NO_MEMORY;
  }
  if (result < 0) {
    // Endpoints already sorted stay in ok or failed, and *context stays null.
    grv_destroy(created);
    return result;
  }
  *context = created;
  return 0;
}

int32_t grv_destroy(grv_context* context) {
  if (context == nullptr) return GRV_E_BAD_HANDLE;
  // Sockets are closed first; deleting the context then frees the channels and connections through
  // their owning pointers.
  for (auto& c : context->connections) grv_socket_close(c.get());
  delete context;
  return 0;
}

int32_t grv_close_channel(grv_context* context, int32_t index) {
  if (context == nullptr) return GRV_E_BAD_HANDLE;
  if (index < 0 || index >= context->channelCount ||
      static_cast<size_t>(index) >= context->channelIndex.size() ||
      context->channelIndex[static_cast<size_t>(index)] == nullptr) {
    return GRV_E_BAD_INDEX;
  }
  grv_channel* channel = context->channelIndex[static_cast<size_t>(index)];
  grv_connection* connection = channel->connection;
  // Cleared only if the slot belongs to this channel, so closing a duplicate leaves the original
  // reachable.
  if (channel->number < connection->channelTable.size() &&
      connection->channelTable[channel->number] == channel) {
    connection->channelTable[channel->number] = nullptr;
  }
  context->channelIndex[static_cast<size_t>(index)] = nullptr;
  if (context->readChannel == index) context->readChannel = -1;
  // The rest of a message for this channel becomes an orphan, skipped before the next header.
  if (connection->messageIndex == index) connection->messageIndex = -1;
  // The channel is freed here; after this only its pointer value is compared.
  context->channels.remove_if([channel](const auto& c) { return c.get() == channel; });

  bool used = std::any_of(context->channels.begin(), context->channels.end(),
                          [connection](const auto& c) { return c->connection == connection; });
  // The connection is closed and freed once no channel uses it.
  if (!used) {
    grv_socket_close(connection);
    context->connections.remove_if([connection](const auto& c) { return c.get() == connection; });
  }
  return 0;
}
