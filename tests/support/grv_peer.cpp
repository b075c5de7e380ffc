/*
 * Runs a loopback TCP server on a background thread that cuts incoming bytes into frames (marker,
 * channel, 16-bit length, payload), pairs each 8-byte header frame with the frame after it into a
 * recorded request, and writes scripted replies to identification requests. The constructor binds
 * the listener, opens a wake pipe and starts Run, which polls the pipe, the listener and every
 * connection and notifies changed_ after each round. The Wait methods block on changed_. Setters
 * and readers on the test's thread share all state with the poll thread through mutex_, and Wake
 * interrupts poll so the thread rebuilds its descriptor list or sees stop_.
 */
#include "tests/support/grv_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "transport/grv.h"

namespace grvtest {

namespace {

// Only EADDRINUSE on a fixed port is retried, every 50 ms until a minute has passed; port 0 and
// every other error throw at once.
int Listen(uint16_t port) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  for (;;) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("grv peer: socket failed");
    int one = 1;
    // SO_REUSEADDR lets a port still in TIME_WAIT from an earlier connection be bound again.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        listen(fd, 64) == 0) {
      return fd;
    }
    // errno is saved first because close may overwrite it.
    int error = errno;
    close(fd);
    if (error != EADDRINUSE || port == 0 || std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("grv peer: cannot listen on 127.0.0.1:" + std::to_string(port));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace

GrvPeer::GrvPeer(uint16_t port) {
  listener_ = Listen(port);
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  // For port 0, getsockname reports the port the kernel chose, which Port and Endpoint then give
  // out.
  getsockname(listener_, reinterpret_cast<sockaddr*>(&bound), &length);
  port_ = ntohs(bound.sin_port);
  // The pipe is non-blocking so that Wake never stalls on a full pipe and Run's drain loop ends on
  // EAGAIN instead of blocking.
  if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
    close(listener_);
    throw std::runtime_error("grv peer: pipe failed");
  }
  // The thread starts last, once listener_ and wake_ are valid, because Run polls both.
  thread_ = std::thread([this] { Run(); });
}

GrvPeer::~GrvPeer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // stop_ is set under the lock because Run reads it under the same lock at the top of each
    // round.
    stop_ = true;
  }
  // Without the wake, the thread would only notice stop_ when poll's one-second timeout ran out.
  Wake();
  thread_.join();
  // The thread has been joined, so nothing else touches connections_ any more.
  for (auto& c : connections_) CloseLocked(c);
  close(listener_);
  close(wake_[0]);
  close(wake_[1]);
}

std::string GrvPeer::Endpoint(int channel) const {
  return "127.0.0.1 " + std::to_string(port_) + " " + std::to_string(channel);
}

// Replaces any earlier reply for the channel; Answer reads it under the same lock.
void GrvPeer::SetReply(int channel, PeerReply reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  replies_[channel] = reply;
}

void GrvPeer::SetDefaultReply(PeerReply reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  defaultReply_ = reply;
}

void GrvPeer::SetPassive(bool passive) {
  std::lock_guard<std::mutex> lock(mutex_);
  passive_ = passive;
}

void GrvPeer::SendRaw(const std::vector<uint8_t>& bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Walking from the back finds the newest connection that is still open; closed ones stay in
  // connections_ with fd -1. Bytes sent here do not advance framesSent, so later reply check words
  // are unaffected.
  for (auto it = connections_.rbegin(); it != connections_.rend(); ++it) {
    if (it->fd >= 0) {
      Write(*it, bytes);
      return;
    }
  }
  throw std::runtime_error("grv peer: no connection to send on");
}

void GrvPeer::DropConnections() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Closed entries stay in the vector, so accepted_ keeps counting them; the wake makes Run drop
  // their descriptors from poll and notify the waiters.
  for (auto& c : connections_) CloseLocked(c);
  Wake();
}

bool GrvPeer::WaitForConnections(int count, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  // accepted_ counts every connection ever accepted, including those closed since.
  return changed_.wait_for(lock, timeout, [&] { return accepted_ >= count; });
}

bool GrvPeer::WaitForBytes(size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return received_.size() >= count; });
}

bool GrvPeer::WaitForRequests(size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

bool GrvPeer::WaitForOpenConnections(int count, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] {
    int open = 0;
    // Only entries with fd >= 0 count, and the match is exact, so a count of 0 is met once every
    // connection is closed.
    for (const auto& c : connections_) open += c.fd >= 0 ? 1 : 0;
    return open == count;
  });
}

int GrvPeer::Connections() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return accepted_;
}

std::vector<uint8_t> GrvPeer::Received() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

std::vector<PeerRequest> GrvPeer::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

int GrvPeer::CheckWordErrors() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return checkWordErrors_;
}

void GrvPeer::Put16(std::vector<uint8_t>& out, uint16_t value) {
  // For example, 0x1234 gives 0x12 then 0x34.
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}

void GrvPeer::Put32(std::vector<uint8_t>& out, uint32_t value) {
  // For example, 0x01020304 gives 01 02 03 04.
  Put16(out, static_cast<uint16_t>(value >> 16));
  Put16(out, static_cast<uint16_t>(value));
}

std::vector<uint8_t> GrvPeer::Frame(uint8_t channel, const std::vector<uint8_t>& payload,
                                    uint8_t marker) {
  // For example, channel 2 with a 3-byte payload and the default marker gives B6 02 00 03 followed
  // by the payload.
  std::vector<uint8_t> frame{marker, channel};
  Put16(frame, static_cast<uint16_t>(payload.size()));
  frame.insert(frame.end(), payload.begin(), payload.end());
  return frame;
}

void GrvPeer::Wake() {
  char byte = 1;
  // The result is ignored: a full pipe already holds a pending wake.
  [[maybe_unused]] ssize_t n = write(wake_[1], &byte, 1);
}

void GrvPeer::Write(Connection& c, const std::vector<uint8_t>& bytes) {
  size_t sent = 0;
  // EINTR retries the send; any other error or a zero send gives up and leaves the rest unsent.
  // MSG_NOSIGNAL keeps a closed socket from raising SIGPIPE.
  while (c.fd >= 0 && sent < bytes.size()) {
    ssize_t n = send(c.fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

void GrvPeer::CloseLocked(Connection& c) {
  if (c.fd >= 0) {
    close(c.fd);
    // Setting -1 makes a second close a no-op and makes the entry count as closed.
    c.fd = -1;
  }
}

void GrvPeer::Run() {
  for (;;) {
    // Slots 0 and 1 are always the wake pipe and the listener, and connections start at index 2; a
    // closed connection adds fd -1, which poll ignores.
    std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stop_) return;
      for (auto& c : connections_) fds.push_back({c.fd, POLLIN, 0});
    }
    // The one-second timeout rechecks stop_ even if no wake arrives.
    if (poll(fds.data(), fds.size(), 1000) < 0 && errno != EINTR) return;
    if (fds[0].revents) {
      char drain[64];
      // The pipe is drained so that it does not stay readable and make poll return at once on
      // every round.
      while (read(wake_[0], drain, sizeof drain) > 0) {
      }
    }
    // Accept runs outside the lock because it takes the lock itself.
    if (fds[1].revents) Accept();
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = 2; i < fds.size(); ++i) {
      // Connections are matched by descriptor, not by index, because Accept may have appended to
      // connections_ since fds was built, and DropConnections may have set an fd to -1 in the
      // meantime.
      if (fds[i].revents == 0 || fds[i].fd < 0) continue;
      for (auto& c : connections_) {
        if (c.fd == fds[i].fd && !Read(c)) CloseLocked(c);
      }
    }
    changed_.notify_all();
  }
}

void GrvPeer::Accept() {
  int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  Connection c;
  c.fd = fd;
  connections_.push_back(std::move(c));
  ++accepted_;
  changed_.notify_all();
}

bool GrvPeer::Read(Connection& c) {
  uint8_t buffer[4096];
  // MSG_DONTWAIT keeps a readiness report with nothing left to read from blocking the thread while
  // it holds the mutex. A return of 0 means the client closed, and false makes Run close the
  // connection.
  ssize_t n = recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
  if (n == 0) return false;
  if (n < 0) return errno == EAGAIN || errno == EINTR;
  received_.insert(received_.end(), buffer, buffer + n);
  // In passive mode bytes are only recorded; c.input is not fed, so no requests are recorded and
  // no replies are sent.
  if (passive_) return true;
  c.input.insert(c.input.end(), buffer, buffer + n);
  while (c.input.size() >= 4) {
    size_t length = (size_t{c.input[2]} << 8) | c.input[3];
    // A wrong marker or an oversized length returns false, and Run then closes the connection.
    if (c.input[0] != GRV_MARKER || length > GRV_MAX_PAYLOAD) return false;
    if (c.input.size() < 4 + length) break;
    std::vector<uint8_t> payload(c.input.begin() + 4, c.input.begin() + 4 + static_cast<std::ptrdiff_t>(length));
    uint8_t channel = c.input[1];
    c.input.erase(c.input.begin(), c.input.begin() + 4 + static_cast<std::ptrdiff_t>(length));
    HandleFrame(c, channel, payload);
    // HandleFrame may have closed the connection (CloseMidMessage), so the leftover input is not
    // parsed.
    if (c.fd < 0) return true;
  }
  return true;
}

void GrvPeer::HandleFrame(Connection& c, uint8_t channel, const std::vector<uint8_t>& payload) {
  // index counts every frame on this connection from 0, headers and payloads alike. A header from
  // the client must start with index XOR GRV_PEER_CHECK; a mismatch is counted, but the header is
  // still used.
  uint32_t index = c.framesReceived++;
  if (c.havePendingHeader) {
    c.havePendingHeader = false;
    c.pending.payload = payload;
    requests_.push_back(c.pending);
    Answer(c, c.pending);
    return;
  }
  // A header of the wrong size is counted and dropped, so the next frame is read as a header too.
  if (payload.size() != 8) {
    ++checkWordErrors_;
    return;
  }
  uint16_t check = static_cast<uint16_t>((payload[0] << 8) | payload[1]);
  if (check != (static_cast<uint16_t>(index) ^ GRV_PEER_CHECK)) ++checkWordErrors_;
  c.pending = PeerRequest{};
  c.pending.channel = channel;
  // The layout after the check word is 16-bit flags then a 32-bit identifier, both big-endian.
  c.pending.flags = static_cast<uint16_t>((payload[2] << 8) | payload[3]);
  c.pending.identifier = (uint32_t{payload[4]} << 24) | (uint32_t{payload[5]} << 16) |
                         (uint32_t{payload[6]} << 8) | payload[7];
  c.havePendingHeader = true;
}

void GrvPeer::Answer(Connection& c, const PeerRequest& request) {
  // Only identification requests are answered; others are only recorded. A channel's own reply
  // wins over defaultReply_.
  if (request.identifier != GRV_IDENTIFY) return;
  auto found = replies_.find(request.channel);
  const PeerReply& reply = found != replies_.end() ? found->second : defaultReply_;
  if (reply.action == PeerAction::Silent) return;

  std::vector<uint8_t> out;
  auto header = [&](uint8_t channel, uint32_t identifier, uint16_t checkFlip, uint8_t marker) {
    std::vector<uint8_t> payload;
    // Each reply header frame and body frame advances framesSent, so the check word follows the
    // frame count as HandleFrame expects from the client; a non-zero checkFlip spoils it.
    Put16(payload, static_cast<uint16_t>(c.framesSent++ ^ GRV_PEER_CHECK ^ checkFlip));
    Put16(payload, GRV_REPLY_HAS_PAYLOAD);
    Put32(payload, identifier);
    auto frame = Frame(channel, payload, marker);
    out.insert(out.end(), frame.begin(), frame.end());
  };
  auto body = [&](uint8_t channel, uint32_t first, uint32_t second) {
    std::vector<uint8_t> payload;
    Put32(payload, first);
    Put32(payload, second);
    auto frame = Frame(channel, payload);
    ++c.framesSent;
    out.insert(out.end(), frame.begin(), frame.end());
  };
  auto status = static_cast<uint32_t>(reply.status);
  auto type = static_cast<uint32_t>(reply.typeCode);

  switch (reply.action) {
    case PeerAction::Identify:
      header(request.channel, GRV_IDENTIFY_REPLY, 0, GRV_MARKER);
      body(request.channel, status, type);
      break;
    case PeerAction::WrongIdentifier:
      header(request.channel, reply.identifier, 0, GRV_MARKER);
      body(request.channel, status, type);
      break;
    case PeerAction::UnknownChannel:
      header(reply.channel, GRV_IDENTIFY_REPLY, 0, GRV_MARKER);
      body(reply.channel, status, type);
      break;
    case PeerAction::BadMarker:
      // Only the header is sent, with marker 0xB7 and no body.
      header(request.channel, GRV_IDENTIFY_REPLY, 0, 0xB7);
      break;
    case PeerAction::BadCheckWord:
      header(request.channel, GRV_IDENTIFY_REPLY, 0x0101, GRV_MARKER);
      body(request.channel, status, type);
      break;
    case PeerAction::OversizedArray:
      header(request.channel, GRV_IDENTIFY_REPLY, 0, GRV_MARKER);
      // The first body word carries arrayCount in place of the status.
      body(request.channel, static_cast<uint32_t>(reply.arrayCount), type);
      break;
    case PeerAction::CloseMidMessage:
      header(request.channel, GRV_IDENTIFY_REPLY, 0, GRV_MARKER);
      body(request.channel, status, type);
      // The body frame is 12 bytes (a 4-byte frame header and 8 payload bytes); dropping 6 leaves
      // its header and 2 payload bytes. These bytes are written before the close.
      out.resize(out.size() - 6);
      Write(c, out);
      CloseLocked(c);
      return;
    // This case has already returned above; it is listed so that the switch names every action.
    case PeerAction::Silent:
      return;
  }
  Write(c, out);
}

}  // namespace grvtest
