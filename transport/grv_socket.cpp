/*
 * Implements a TCP client transport over POSIX sockets. Errors are mapped from errno to Windows
 * Sockets numbers and then to GRV_E_ result codes. Each grv_connection carries its shared state:
 * socket (-1 when closed), status, and the send buffer with its count. grv_socket_connect or
 * grv_connect_all opens non-blocking sockets that the receive, wait and send calls then drive with
 * poll. Waits run in slices of at most GRV_SLICE_MS, and each caller's timespec is read as a
 * budget and written back with the time left.
 */
#include "transport/grv_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <vector>

namespace {

// Windows Sockets error numbers that the result table is written in.
constexpr int WSA_NOT_ENOUGH_MEMORY = 8;
constexpr int WSAEACCES = 10013;
constexpr int WSAEFAULT = 10014;
constexpr int WSAEINVAL = 10022;
constexpr int WSAEMFILE = 10024;
constexpr int WSAEWOULDBLOCK = 10035;
constexpr int WSAEALREADY = 10037;
constexpr int WSAENOTSOCK = 10038;
constexpr int WSAEPROTONOSUPPORT = 10043;
constexpr int WSAEAFNOSUPPORT = 10047;
constexpr int WSAEADDRINUSE = 10048;
constexpr int WSAEADDRNOTAVAIL = 10049;
constexpr int WSAENETDOWN = 10050;
constexpr int WSAENETUNREACH = 10051;
constexpr int WSAENETRESET = 10052;
constexpr int WSAECONNABORTED = 10053;
constexpr int WSAECONNRESET = 10054;
constexpr int WSAENOBUFS = 10055;
constexpr int WSAEISCONN = 10056;
constexpr int WSAENOTCONN = 10057;
constexpr int WSAESHUTDOWN = 10058;
constexpr int WSAETIMEDOUT = 10060;
constexpr int WSAECONNREFUSED = 10061;
constexpr int WSAEHOSTDOWN = 10064;
constexpr int WSAEHOSTUNREACH = 10065;
constexpr int WSANOTINITIALISED = 10093;

constexpr int64_t kNanosPerMilli = 1000000;
constexpr int64_t kNanosPerSecond = 1000000000;

// A null timeout counts as zero, so the caller does not wait at all, and negative totals clamp to
// 0; for example {1 s, 500000000 ns} gives 1500000000.
int64_t ToNanos(const timespec* t) {
  if (t == nullptr) return 0;
  int64_t n = static_cast<int64_t>(t->tv_sec) * kNanosPerSecond + t->tv_nsec;
  return n > 0 ? n : 0;
}

// Writes the leftover budget back, clamped at zero; for example 1500000000 becomes tv_sec 1 and
// tv_nsec 500000000.
void FromNanos(int64_t n, timespec* t) {
  if (t == nullptr) return;
  if (n < 0) n = 0;
  t->tv_sec = static_cast<time_t>(n / kNanosPerSecond);
  t->tv_nsec = static_cast<decltype(t->tv_nsec)>(n % kNanosPerSecond);
}

// One wait slice, never longer than what is left; rounded up so that a few nanoseconds still
// wait a millisecond rather than spin.
int SliceMs(int64_t remainingNanos) {
  // For example, 1 ns rounds up to 1 ms and 2500000 ns to 3 ms, then the result is capped at
  // GRV_SLICE_MS.
  int64_t ms = (remainingNanos + kNanosPerMilli - 1) / kNanosPerMilli;
  return static_cast<int>(std::min<int64_t>(ms, GRV_SLICE_MS));
}

// A slice in which nothing happened is charged as a full GRV_SLICE_MS, even when poll returned
// early or SliceMs shortened it, and the result never drops below zero.
int64_t AfterEmptySlice(int64_t remainingNanos) {
  return std::max<int64_t>(0, remainingNanos - int64_t{GRV_SLICE_MS} * kNanosPerMilli);
}

}  // namespace

// Any errno not listed returns -1, which grv_map_socket_error's default turns into GRV_E_NETWORK.
int grv_winsock_error(int posixError) {
  switch (posixError) {
    case 0: return 0;
    case ENOMEM: return WSA_NOT_ENOUGH_MEMORY;
    case EACCES:
    case EPERM: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE:
    case ENFILE: return WSAEMFILE;
    // A non-blocking connect that has not finished yet is "would block" on Windows.
    case EINPROGRESS:
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
      return WSAEWOULDBLOCK;
    case EALREADY: return WSAEALREADY;
    // A closed or invalid descriptor is reported the same way as a non-socket.
    case EBADF:
    case ENOTSOCK: return WSAENOTSOCK;
    case EPROTONOSUPPORT:
    case ESOCKTNOSUPPORT: return WSAEPROTONOSUPPORT;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ENETRESET: return WSAENETRESET;
    case ECONNABORTED: return WSAECONNABORTED;
    // Writing to a connection that the peer has closed.
    case EPIPE:
    case ECONNRESET: return WSAECONNRESET;
    case ENOBUFS: return WSAENOBUFS;
    case EISCONN: return WSAEISCONN;
    case ENOTCONN: return WSAENOTCONN;
    case ESHUTDOWN: return WSAESHUTDOWN;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case EHOSTDOWN: return WSAEHOSTDOWN;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    default: return -1;
  }
}

// WSAEHOSTDOWN has no case of its own here, so it falls through to GRV_E_NETWORK.
int32_t grv_map_socket_error(int winsockError) {
  switch (winsockError) {
    case 0: return 0;
    case WSA_NOT_ENOUGH_MEMORY:
    case WSAEMFILE:
    case WSAENOBUFS: return GRV_E_NO_RESOURCES;
    case WSAEACCES: return GRV_E_PERMISSION;
    case WSAEFAULT: return GRV_E_BAD_BUFFER;
    case WSAEINVAL: return GRV_E_INVALID_CALL;
    case WSAEWOULDBLOCK: return GRV_E_WOULD_BLOCK;
    case WSAEALREADY: return GRV_E_IN_PROGRESS;
    case WSAENOTSOCK:
    case WSAENOTCONN:
    case WSAESHUTDOWN: return GRV_E_BAD_SOCKET;
    case WSAEPROTONOSUPPORT:
    case WSAEAFNOSUPPORT: return GRV_E_TCP_UNSUPPORTED;
    case WSAEADDRINUSE: return GRV_E_ADDRESS_IN_USE;
    case WSAEADDRNOTAVAIL: return GRV_E_ADDRESS_UNAVAILABLE;
    case WSAENETDOWN: return GRV_E_NETWORK_DOWN;
    case WSAENETUNREACH: return GRV_E_NETWORK_UNREACHABLE;
    case WSAENETRESET:
    case WSAECONNABORTED:
    case WSAECONNRESET: return GRV_E_CONNECTION_LOST;
    case WSAEISCONN: return GRV_E_ALREADY_CONNECTED;
    case WSAETIMEDOUT: return GRV_E_CONNECT_TIMEOUT;
    case WSAECONNREFUSED: return GRV_E_REFUSED;
    case WSAEHOSTUNREACH: return GRV_E_HOST_UNREACHABLE;
    case WSANOTINITIALISED: return GRV_E_NOT_INITIALIZED;
    default: return GRV_E_NETWORK;
  }
}

// For example, ECONNREFUSED becomes 10061 and then GRV_E_REFUSED.
int32_t grv_map_errno(int posixError) {
  return grv_map_socket_error(grv_winsock_error(posixError));
}

// Returns 0 if the connect finishes at once and GRV_E_WOULD_BLOCK while it is still pending, with
// the socket left open in connection->socket; any other failure leaves the connection with no
// socket.
int32_t grv_socket_connect(grv_connection* connection) {
  if (connection->port <= 0 || connection->port > 65535) return GRV_E_BAD_ADDRESS;

  addrinfo* found = nullptr;
  // With null hints every address family comes back, so the loop below keeps the first IPv4 entry
  // and ignores the rest.
  if (getaddrinfo(connection->host.data(), nullptr, nullptr, &found) != 0) return GRV_E_BAD_ADDRESS;
  sockaddr_in address{};
  bool haveAddress = false;
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in)) {
      std::memcpy(&address, a->ai_addr, sizeof address);
      haveAddress = true;
      break;
    }
  }
  // The address was copied out before the list is freed, so nothing reads freed memory.
  freeaddrinfo(found);
  if (!haveAddress) return GRV_E_BAD_ADDRESS;
  address.sin_port = htons(static_cast<uint16_t>(connection->port));

  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return grv_map_errno(errno);
  int one = 1;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  // The zeroed port together with INADDR_ANY lets the system choose the local port.
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  int flags = 0;
  if (setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0 ||
      bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
      (flags = fcntl(fd, F_GETFL)) < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
    // errno is saved before close, because close may overwrite it.
    int error = errno;
    close(fd);
    return grv_map_errno(error);
  }
  // The socket is stored before connect so that a pending connect can later be polled through the
  // connection, and grv_socket_close can reset it to -1 on failure.
  connection->socket = fd;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return 0;
  int32_t result = grv_map_errno(errno);
  if (result != GRV_E_WOULD_BLOCK) grv_socket_close(connection);
  return result;
}

// The return value counts only connections finished during the wait; those that connected at once
// get status 0 but are not counted. A poll failure returns its mapped error, and sockets still
// pending stay open with status GRV_E_WOULD_BLOCK.
int32_t grv_connect_all(grv_connection_list& connections) {
  std::vector<grv_connection*> pending;
  for (auto& c : connections) {
    if (c->socket >= 0) continue;
    c->status = grv_socket_connect(c.get());
    if (c->status == GRV_E_WOULD_BLOCK) pending.push_back(c.get());
  }

  int32_t completed = 0;
  // For example, with 150 pending sockets and a limit of 64, the batches are [0,64), [64,128) and
  // [128,150).
  for (size_t first = 0; first < pending.size(); first += GRV_MAX_WAIT_SOCKETS) {
    size_t last = std::min(pending.size(), first + GRV_MAX_WAIT_SOCKETS);
    std::vector<pollfd> fds;
    std::vector<grv_connection*> round;
    for (size_t i = first; i < last; ++i) {
      fds.push_back({pending[i]->socket, POLLOUT, 0});
      round.push_back(pending[i]);
    }
    // No time limit of our own: the system gives up on an unanswered connect by itself.
    while (!fds.empty()) {
      int n = poll(fds.data(), fds.size(), GRV_SLICE_MS);
      if (n < 0) {
        if (errno == EINTR) continue;
        return grv_map_errno(errno);
      }
      for (size_t i = 0; i < fds.size();) {
        if (fds[i].revents == 0) {
          ++i;
          continue;
        }
        grv_connection* c = round[i];
        int error = 0;
        socklen_t length = sizeof error;
        // SO_ERROR holds the outcome of the non-blocking connect; if getsockopt itself fails, its
        // errno is used instead.
        if (getsockopt(c->socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
        c->status = grv_map_errno(error);
        if (c->status == 0) {
          ++completed;
        } else {
          grv_socket_close(c);
        }
        // Both vectors are erased at the same index so they stay aligned; i is not advanced
        // because the next entry shifts into place.
        fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(i));
        round.erase(round.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
  }
  return completed;
}

// Calling this twice is harmless, since the second call finds socket already -1; it always returns
// 0.
int32_t grv_socket_close(grv_connection* connection) {
  if (connection->socket >= 0) {
    close(connection->socket);
    connection->socket = -1;
  }
  return 0;
}

// Reads greedily up to capacity and stops once at least wanted bytes have arrived and the socket
// would block, or once the budget runs out. It returns the byte count, an error, or 0 when time
// ran out with nothing read; a zero or null timeout returns only what is already available.
int32_t grv_socket_receive(grv_connection* connection, uint8_t* buffer, size_t capacity,
                           size_t wanted, timespec* timeout) {
  if (connection->socket < 0) return GRV_E_BAD_SOCKET;
  int64_t remaining = ToNanos(timeout);
  size_t got = 0;
  int32_t result = 0;
  while (got < capacity) {
    ssize_t n = recv(connection->socket, buffer + got, capacity - got, 0);
    if (n > 0) {
      got += static_cast<size_t>(n);
      continue;
    }
    if (n == 0) {
      connection->status = GRV_E_CONNECTION_LOST;
      result = GRV_E_CONNECTION_LOST;
      break;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      connection->status = grv_map_errno(errno);
      result = connection->status;
      break;
    }
    // For example, with wanted 10, 4 bytes read and remaining 0, the loop stops and 4 is returned.
    if (got >= wanted || remaining <= 0) break;
    pollfd p{connection->socket, POLLIN, 0};
    int ready = poll(&p, 1, SliceMs(remaining));
    // A poll failure is reported through the result but is not stored in the connection's status.
    if (ready < 0 && errno != EINTR) {
      result = grv_map_errno(errno);
      break;
    }
    // An interrupted poll is charged as an empty slice too.
    if (ready <= 0) remaining = AfterEmptySlice(remaining);
  }
  FromNanos(remaining, timeout);
  // Bytes that arrived before a close or an error are still handed over; the error shows in
  // the connection's status.
  if (got > 0) return static_cast<int32_t>(got);
  return result;
}

// A connection that already holds received bytes is returned without polling. Otherwise this polls
// up to GRV_MAX_WAIT_SOCKETS open sockets from the front of the list. It returns null, with the
// timeout set to zero, on timeout, when no socket is open, or when poll fails.
grv_connection* grv_wait_readable(grv_connection_list& connections, timespec* timeout) {
  for (auto& c : connections) {
    if (c->receiveCount > 0) return c.get();
  }
  int64_t remaining = ToNanos(timeout);
  for (;;) {
    std::vector<pollfd> fds;
    std::vector<grv_connection_list::iterator> polled;
    for (auto it = connections.begin();
         it != connections.end() && fds.size() < GRV_MAX_WAIT_SOCKETS; ++it) {
      if ((*it)->socket < 0) continue;
      fds.push_back({(*it)->socket, POLLIN, 0});
      polled.push_back(it);
    }
    if (fds.empty()) break;
    // A zero budget still polls once without waiting.
    int n = poll(fds.data(), fds.size(), remaining > 0 ? SliceMs(remaining) : 0);
    if (n < 0 && errno != EINTR) break;
    for (size_t i = 0; n > 0 && i < fds.size(); ++i) {
      // revents also reports errors and hangups, so a connection closed by its peer is returned
      // and the next receive can report the loss.
      if (fds[i].revents == 0) continue;
      auto it = polled[i];
      grv_connection* c = it->get();
      // Each pick lowers fairness; at zero it is reset to 10 and the connection moves to the back,
      // so others come first in later scans. The std::list splice keeps the iterators in polled
      // valid.
      if (--c->fairness <= 0) {
        c->fairness = 10;
        connections.splice(connections.end(), connections, it);
      }
      FromNanos(remaining, timeout);
      return c;
    }
    // Sockets beyond the first 64 get their turn in the next slice.
    if (connections.size() > fds.size()) {
      for (auto it : polled) connections.splice(connections.end(), connections, it);
    }
    if (remaining <= 0) break;
    remaining = AfterEmptySlice(remaining);
    if (remaining <= 0) break;
  }
  FromNanos(0, timeout);
  return nullptr;
}

// Each pending connection ends with status 0 if all its bytes went out, GRV_E_PARTLY_SENT,
// GRV_E_NOT_SENT, or an error. The call returns 0, GRV_E_TIMEOUT, GRV_E_CONNECTION_LOST, a mapped
// poll error, or GRV_E_CHECK_NODES if any status is nonzero.
int32_t grv_send_all(grv_connection_list& connections, timespec* timeout) {
  int64_t remaining = ToNanos(timeout);
  std::vector<grv_connection*> pending;
  for (auto& c : connections) {
    if (c->sendCount > 0) pending.push_back(c.get());
  }

  int32_t result = 0;
  for (size_t first = 0; first < pending.size(); first += GRV_MAX_WAIT_SOCKETS) {
    size_t last = std::min(pending.size(), first + GRV_MAX_WAIT_SOCKETS);
    std::vector<grv_connection*> round;
    for (size_t i = first; i < last; ++i) {
      grv_connection* c = pending[i];
      // Connections without a socket keep GRV_E_NOT_SENT, which later makes the call return
      // GRV_E_CHECK_NODES.
      c->status = GRV_E_NOT_SENT;
      if (c->socket < 0) continue;
      round.push_back(c);
    }
    std::vector<size_t> sent(round.size(), 0);
    // What was sent leaves the buffer on every way out, so that nothing goes out twice.
    auto settle = [&] {
      for (size_t i = 0; i < round.size(); ++i) {
        grv_connection* c = round[i];
        // For example, with sendCount 100 and 60 sent, the last 40 bytes move to the front,
        // sendCount becomes 40 and the status becomes GRV_E_PARTLY_SENT.
        std::memmove(c->sendBuffer.data(), c->sendBuffer.data() + sent[i], c->sendCount - sent[i]);
        c->sendCount -= sent[i];
        if (c->status == GRV_E_NOT_SENT) {
          if (c->sendCount == 0) {
            c->status = 0;
          } else if (sent[i] > 0) {
            c->status = GRV_E_PARTLY_SENT;
          }
        }
        // Clearing sent keeps a second settle from removing the same bytes again.
        sent[i] = 0;
      }
    };

    // Keeps sending while the peer keeps taking bytes; only slices in which no socket became
    // writable count against the timeout.
    bool timedOut = false;
    for (;;) {
      std::vector<pollfd> fds;
      std::vector<size_t> which;
      for (size_t i = 0; i < round.size(); ++i) {
        if (sent[i] < round[i]->sendCount) {
          fds.push_back({round[i]->socket, POLLOUT, 0});
          which.push_back(i);
        }
      }
      if (fds.empty()) break;
      int n = poll(fds.data(), fds.size(), remaining > 0 ? SliceMs(remaining) : 0);
      if (n < 0) {
        if (errno == EINTR) continue;
        settle();
        return grv_map_errno(errno);
      }
      bool progressed = false;
      for (size_t k = 0; k < fds.size(); ++k) {
        if (fds[k].revents == 0) continue;
        size_t i = which[k];
        grv_connection* c = round[i];
        while (sent[i] < c->sendCount) {
          // MSG_NOSIGNAL stops a closed peer from raising SIGPIPE, so the failure comes back as
          // EPIPE instead.
          ssize_t w = send(c->socket, c->sendBuffer.data() + sent[i], c->sendCount - sent[i],
                           MSG_NOSIGNAL);
          if (w > 0) {
            sent[i] += static_cast<size_t>(w);
            progressed = true;
            continue;
          }
          if (w < 0 && errno == EINTR) continue;
          if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
          // A send that returns 0 is treated as a lost connection.
          c->status = w < 0 ? grv_map_errno(errno) : GRV_E_CONNECTION_LOST;
          settle();
          // This returns at once, so connections in later batches are not tried and keep the
          // status they had.
          return GRV_E_CONNECTION_LOST;
        }
      }
      // A slice that moved bytes is not charged against the budget.
      if (progressed) continue;
      if (remaining <= 0) {
        timedOut = true;
        break;
      }
      remaining = AfterEmptySlice(remaining);
      if (remaining <= 0) {
        timedOut = true;
        break;
      }
    }

    settle();
    // Later batches still run after a timeout, but with a zero budget they poll only once without
    // waiting.
    if (timedOut) result = GRV_E_TIMEOUT;
  }
  FromNanos(remaining, timeout);
  // GRV_E_TIMEOUT or a failure takes precedence over GRV_E_CHECK_NODES.
  if (result != 0) return result;
  for (grv_connection* c : pending) {
    if (c->status != 0) return GRV_E_CHECK_NODES;
  }
  return 0;
}
