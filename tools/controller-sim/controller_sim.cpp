// The controller stand-in's HTTP server: one thread per connection, Beast's parser for requests,
// replies written by hand so that faults can cut them anywhere.

#include "tools/controller-sim/controller_sim.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#if defined(__GNUC__) && !defined(__clang__)
// With sanitizers on, GCC takes boost::optional inside Beast's parser for uninitialized; it is
// not, and the warning arises in Boost's own code.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/vector_body.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>

#include "tools/controller-sim/sim_tree.h"

namespace beast = boost::beast;
namespace http = boost::beast::http;

#ifndef QUARN_SIM_DEFAULT_TREE
// Build settings may define QUARN_SIM_DEFAULT_TREE to point DefaultTreePath elsewhere.
#define QUARN_SIM_DEFAULT_TREE "tools/controller-sim/default-tree.json"
#endif

namespace {

// Headers are limited to 64 KiB. The body limit is 16 << 20 bytes (16 MiB), and a larger body gets
// 413.
constexpr size_t kMaxHeaderBytes = 64 * 1024;
constexpr size_t kMaxBodyBytes = 16u << 20;

// A blocking socket as the synchronous read stream Beast's parser reads from.
class SocketStream {
 public:
  explicit SocketStream(int fd) : fd_(fd) {}

  // Fills at most the first non-empty buffer with one recv, retrying on EINTR. A peer close
  // reports eof and any other failure reports its errno. A sequence of only empty buffers returns
  // 0 with no error.
  template <class Buffers>
  size_t read_some(const Buffers& buffers, beast::error_code& ec) {  // NOLINT: Beast's name
    for (auto it = boost::asio::buffer_sequence_begin(buffers);
         it != boost::asio::buffer_sequence_end(buffers); ++it) {
      boost::asio::mutable_buffer buffer(*it);
      if (buffer.size() == 0) continue;
      for (;;) {
        const ssize_t got = ::recv(fd_, buffer.data(), buffer.size(), 0);
        if (got > 0) {
          ec = {};
          return static_cast<size_t>(got);
        }
        if (got == 0) {
          ec = boost::asio::error::eof;
          return 0;
        }
        if (errno == EINTR) continue;
        ec = beast::error_code(errno, boost::system::system_category());
        return 0;
      }
    }
    ec = {};
    return 0;
  }

  template <class Buffers>
  size_t read_some(const Buffers& buffers) {  // NOLINT: Beast's name
    beast::error_code ec;
    const size_t got = read_some(buffers, ec);
    if (ec) throw beast::system_error(ec);
    return got;
  }

 private:
  int fd_;
};

// Loops until every byte is out, because send may take only part of it. MSG_NOSIGNAL turns a
// closed peer into an error return rather than SIGPIPE. Returns false on any error other than
// EINTR.
bool SendAll(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    sent += static_cast<size_t>(n);
  }
  return true;
}

// Unlisted codes get the phrase "Status", so the status line stays well formed.
const char* Reason(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 413: return "Payload Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

// Compares regardless of case; each char goes through unsigned char because std::tolower needs a
// value representable as unsigned char or EOF.
bool LowerEquals(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (std::tolower(x) != std::tolower(y)) return false;
  }
  return true;
}

std::vector<uint8_t> TextBytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

bool IsLoopback(const std::string& host, sockaddr_storage& address, socklen_t& length) {
  std::memset(&address, 0, sizeof address);
  auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
  if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    length = sizeof(sockaddr_in);
    return (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
  }
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
  if (inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    length = sizeof(sockaddr_in6);
    return IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr);
  }
  return false;
}

}  // namespace

// Returns the first header whose name matches regardless of case; an absent header and an empty
// one both give "".
std::string SimRequest::Header(const std::string& name) const {
  for (const auto& header : headers) {
    if (LowerEquals(header.first, name)) return header.second;
  }
  return std::string();
}

// One reply as Answer builds it and Serve writes it; drop means nothing is sent and the request is
// recorded with status 0.
struct ControllerSim::Reply {
  int status = 200;
  std::string contentType;
  std::vector<uint8_t> body;
  std::vector<std::pair<std::string, std::string>> headers;
  bool drop = false;

  static Reply Text(int code, const std::string& text) {
    Reply reply;
    reply.status = code;
    reply.contentType = "text/plain";
    reply.body = TextBytes(text);
    return reply;
  }
  // A pakt-encoded value with the default status 200.
  static Reply Value(const pakt::Object& value) {
    Reply reply;
    reply.contentType = "application/pakt";
    reply.body = pakt::Encode(value);
    return reply;
  }
};

// finished is set by the connection's own thread as its last step, telling ReapFinished that the
// thread can be joined.
struct ControllerSim::Connection {
  int fd = -1;
  std::thread thread;
  std::atomic<bool> finished{false};
};

ControllerSim::ControllerSim() : tree_(std::make_unique<Tree>()) {}

// Stopping in the destructor joins every thread that captured this.
ControllerSim::~ControllerSim() { Stop(); }

// A file that cannot be opened throws before anything changes, and the new tree is built before
// the lock is taken, so the current tree is replaced only once a new one exists.
void ControllerSim::LoadTreeFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw ControllerSimError(path + ": cannot be read");
  std::ostringstream text;
  text << file.rdbuf();
  auto tree = Tree::FromJson(text.str(), path);
  std::lock_guard<std::mutex> lock(mutex_);
  tree_ = std::move(tree);
}

void ControllerSim::LoadTreeJson(const std::string& text) {
  auto tree = Tree::FromJson(text, "tree");
  std::lock_guard<std::mutex> lock(mutex_);
  tree_ = std::move(tree);
}

std::string ControllerSim::DefaultTreePath() { return QUARN_SIM_DEFAULT_TREE; }

void ControllerSim::LoadDefaultTree() { LoadTreeFile(DefaultTreePath()); }

// Refuses a second start and any non-loopback host; "localhost" is bound as 127.0.0.1.
void ControllerSim::Start(const std::string& host, uint16_t port) {
  if (running_) throw ControllerSimError("the stand-in is already running");
  const std::string bindHost = host == "localhost" ? "127.0.0.1" : host;
  sockaddr_storage address;
  socklen_t length = 0;
  if (!IsLoopback(bindHost, address, length)) {
    throw ControllerSimError(host + ": not a loopback address");
  }
  if (address.ss_family == AF_INET) {
    reinterpret_cast<sockaddr_in*>(&address)->sin_port = htons(port);
  } else {
    reinterpret_cast<sockaddr_in6*>(&address)->sin6_port = htons(port);
  }
  const int fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw ControllerSimError(std::string("socket: ") + std::strerror(errno));
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // On failure the socket is closed before throwing, and errno's text is captured first because
  // close may change errno.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, 128) != 0) {
    const std::string why = std::strerror(errno);
    ::close(fd);
    throw ControllerSimError(bindHost + ":" + std::to_string(port) + ": " + why);
  }
  sockaddr_storage bound;
  socklen_t boundLength = sizeof bound;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &boundLength);
  // Read back from the socket, so that port 0, which lets the kernel choose a free port, reports
  // the port actually bound.
  port_ = ntohs(bound.ss_family == AF_INET ? reinterpret_cast<sockaddr_in*>(&bound)->sin_port
                                           : reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
  host_ = bindHost;
  listener_ = fd;
  {
    std::lock_guard<std::mutex> lock(stopMutex_);
    // Cleared so that Wait delays after a restart do not end at once because of an earlier Stop.
    stopping_ = false;
  }
  // Set before the acceptor starts, since AcceptLoop exits as soon as it reads running_ as false.
  running_ = true;
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

void ControllerSim::Stop() {
  // An acceptor that never started or was already joined makes Stop return at once, so a second
  // call or the destructor's call does nothing.
  if (!acceptor_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(stopMutex_);
    // stopping_ together with the notify wakes every Wait, so delayed faults end at once and their
    // replies are dropped.
    stopping_ = true;
  }
  stopped_.notify_all();
  // Shutting down the listener wakes the blocked accept4, so the acceptor sees running_ as false
  // and ends.
  running_ = false;
  ::shutdown(listener_, SHUT_RDWR);
  acceptor_.join();
  ::close(listener_);
  listener_ = -1;

  // Taken after the acceptor is joined, so no connection can be added behind it. Each socket is
  // shut down first so that every blocked recv returns, then its thread is joined before the
  // descriptor is closed.
  std::vector<std::shared_ptr<Connection>> open;
  {
    std::lock_guard<std::mutex> lock(connectionsMutex_);
    open.swap(open_);
  }
  for (auto& connection : open) ::shutdown(connection->fd, SHUT_RDWR);
  for (auto& connection : open) {
    connection->thread.join();
    ::close(connection->fd);
  }
}

std::string ControllerSim::BaseUrl() const {
  // IPv6 hosts are bracketed: ::1 on port 8080 gives "[::1]:8080".
  const std::string host = host_.find(':') != std::string::npos ? "[" + host_ + "]" : host_;
  return host + ":" + std::to_string(port_);
}

// Called by the acceptor on each new connection. It joins threads that have marked themselves
// finished and only then closes their descriptors, so a descriptor number is not reused while its
// thread may still use it.
void ControllerSim::ReapFinished() {
  std::vector<std::shared_ptr<Connection>> done;
  {
    std::lock_guard<std::mutex> lock(connectionsMutex_);
    for (auto it = open_.begin(); it != open_.end();) {
      if ((*it)->finished) {
        done.push_back(*it);
        it = open_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& connection : done) {
    connection->thread.join();
    ::close(connection->fd);
  }
}

void ControllerSim::AcceptLoop() {
  while (running_) {
    // SOCK_CLOEXEC keeps accepted sockets out of child processes.
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // EINTR and an aborted connection are retried at once; other errors end the loop only once
      // Stop has cleared running_.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (!running_) break;
      // Out of descriptors and the like: give the open connections time to end.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    // A connection accepted while stopping is closed without being served.
    if (!running_) {
      ::close(fd);
      break;
    }
    // TCP_NODELAY sends small replies without Nagle's delay.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // Counts every accepted connection, including ones whose request later fails to parse.
    ++connections_;
    ReapFinished();
    auto connection = std::make_shared<Connection>();
    connection->fd = fd;
    // The thread is assigned while the lock is held, so Stop, which swaps open_ under the same
    // lock, never finds a connection without its thread to join.
    std::lock_guard<std::mutex> lock(connectionsMutex_);
    open_.push_back(connection);
    connection->thread = std::thread([this, connection] { Serve(connection); });
  }
}

// Returns true when the full time has passed and false as soon as Stop sets stopping_; wait_for
// with a predicate returns the predicate's value, which is negated here.
bool ControllerSim::Wait(int milliseconds) {
  std::unique_lock<std::mutex> lock(stopMutex_);
  return !stopped_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                            [this] { return stopping_; });
}

void ControllerSim::Serve(const std::shared_ptr<Connection>& connection) {
  const int fd = connection->fd;
  SocketStream stream(fd);
  // One buffer serves the whole connection, so bytes read past one request, as with pipelining,
  // feed the next.
  beast::flat_buffer buffer;
  sockaddr_storage peer;
  socklen_t peerLength = sizeof peer;
  uint16_t remotePort = 0;
  // The peer's port tags each recorded request; it stays 0 when getpeername fails.
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0) {
    remotePort = ntohs(peer.ss_family == AF_INET ? reinterpret_cast<sockaddr_in*>(&peer)->sin_port
                                                 : reinterpret_cast<sockaddr_in6*>(&peer)->sin6_port);
  }

  for (;;) {
    // Beast's parser reads a single message, so each request gets a fresh parser with its limits
    // set again.
    http::request_parser<http::vector_body<uint8_t>> parser;
    parser.header_limit(kMaxHeaderBytes);
    parser.body_limit(kMaxBodyBytes);
    beast::error_code ec;
    http::read_header(stream, buffer, parser, ec);
    if (ec) {
      // A connection that ends partway through a header counts as incomplete, while a clean close
      // before any byte does not. Only errors other than end of stream get a 400.
      if (parser.got_some() || buffer.size() > 0) ++incomplete_;
      if (ec != http::error::end_of_stream && ec != boost::asio::error::eof) {
        SendAll(fd, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      }
      break;
    }
    // An Expect: 100-continue header is answered before the body is read, since such a client may
    // wait for it before sending the body.
    if (LowerEquals(std::string(parser.get()[http::field::expect]), "100-continue")) {
      SendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n");
    }
    http::read(stream, buffer, parser, ec);
    if (ec) {
      ++incomplete_;
      // A body over kMaxBodyBytes gets 413, any other body error gets 400, and the connection
      // closes.
      const int status = ec == http::error::body_limit ? 413 : 400;
      SendAll(fd, "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) +
                      "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      break;
    }
    const auto& message = parser.get();
    const bool keepAlive = message.keep_alive();

    SimRequest request;
    request.method = std::string(message.method_string());
    request.target = std::string(message.target());
    request.path = sim::TreePath(request.target);
    for (const auto& field : message) {
      request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    request.body = message.body();
    request.remotePort = remotePort;
    // The body is decoded only when one pakt value takes all of it; otherwise bodyDecoded stays
    // false and a PUT answers 400.
    if (!request.body.empty()) {
      size_t consumed = 0;
      pakt::Object value;
      if (pakt::Decode(request.body.data(), request.body.size(), value, &consumed) &&
          consumed == request.body.size()) {
        request.bodyDecoded = true;
        request.value = std::move(value);
      }
    }

    // Tracks the most requests answered at once. compare_exchange_weak reloads peak on failure, so
    // with peak 3 and now 4 the loop stores 4, and it stops as soon as another thread has stored a
    // value at least as large.
    const int now = ++active_;
    int peak = peak_.load();
    while (now > peak && !peak_.compare_exchange_weak(peak, now)) {
    }
    size_t index;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Recorded before answering, so a request whose reply is delayed or dropped is still listed.
      index = requests_.size();
      requests_.push_back(request);
    }

    Reply reply = Answer(request);

    {
      std::lock_guard<std::mutex> lock(mutex_);
      // ClearRequests may have run meanwhile; then this request is no longer listed.
      if (index < requests_.size() && requests_[index].remotePort == remotePort &&
          requests_[index].target == request.target) {
        // A dropped reply is recorded as status 0. The port and target check keeps this status off
        // a different request that took the same index after ClearRequests.
        requests_[index].status = reply.drop ? 0 : reply.status;
      }
    }

    bool sent = false;
    if (!reply.drop) {
      std::string bytes = "HTTP/1.1 " + std::to_string(reply.status) + " " +
                          Reason(reply.status) + "\r\n";
      if (!reply.contentType.empty()) bytes += "Content-Type: " + reply.contentType + "\r\n";
      for (const auto& header : reply.headers) {
        bytes += header.first + ": " + header.second + "\r\n";
      }
      // 1xx, 204 and 304 replies carry neither Content-Length nor a body.
      const bool bodyless = reply.status == 204 || reply.status == 304 || reply.status < 200;
      if (!bodyless) bytes += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
      if (!keepAlive) bytes += "Connection: close\r\n";
      bytes += "\r\n";
      if (!bodyless) bytes.append(reply.body.begin(), reply.body.end());
      sent = SendAll(fd, bytes);
    }
    --active_;
    // A failed send or a request without keep-alive ends the connection; a dropped reply ends it
    // too, because sent stays false.
    if (!sent || !keepAlive) break;
  }
  ::shutdown(fd, SHUT_RDWR);
  // The descriptor is only shut down here; ReapFinished or Stop closes it after joining this
  // thread.
  connection->finished = true;
}

// The first registered fault that matches the path and method wins. A pattern ending in '*'
// matches any path starting with the text before the '*', so "*" alone matches every path; an
// empty method matches every method. A positive count is used up, and the fault is removed when it
// reaches 0; a count of 0 or less never runs out.
std::optional<SimFault> ControllerSim::TakeFault(const std::string& method,
                                                 const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    const std::string& pattern = it->first;
    const bool matches =
        pattern == path ||
        (!pattern.empty() && pattern.back() == '*' &&
         path.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0);
    if (!matches) continue;
    if (!it->second.method.empty() && it->second.method != method) continue;
    SimFault fault = it->second;
    if (it->second.count > 0 && --it->second.count == 0) faults_.erase(it);
    return fault;
  }
  return std::nullopt;
}

// Applies a matching fault around the normal answer: first its delay, then a drop, and after the
// answer its status, body and header changes.
ControllerSim::Reply ControllerSim::Answer(SimRequest& request) {
  const std::string& path = request.path;
  const std::optional<SimFault> fault = TakeFault(request.method, path);
  // A delay cut short by Stop drops the reply instead of answering.
  if (fault && fault->delayMs > 0 && !Wait(fault->delayMs)) {
    Reply reply;
    reply.drop = true;
    return reply;
  }
  if (fault && fault->drop) {
    Reply reply;
    reply.drop = true;
    return reply;
  }

  Reply reply;
  // An empty path or one ending in '/' names a node, which is answered with its listing.
  const bool listing = path.empty() || path.back() == '/';
  if (request.method == "GET") {
    ReadHook readHook;
    bool isVolatile = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto hook = readHooks_.find(path);
      if (hook != readHooks_.end()) readHook = hook->second;
      // A request-aware hook on the same path replaces a plain one; the wrapper holds request by
      // reference, which stays valid until Answer returns.
      if (auto asked = requestReadHooks_.find(path); asked != requestReadHooks_.end()) {
        readHook = [hook = asked->second, &request] { return hook(request); };
      }
      if (readHook) {
        const sim::Entry* member = tree_->FindMember(path);
        // When a hook answers, the tree is consulted only for the member's volatile flag.
        isVolatile = member != nullptr && member->isVolatile;
      } else {
        if (listing) {
          const sim::Entry* node = tree_->FindNode(sim::Split(path));
          reply = node ? Reply::Value(node->Listing()) : Reply::Text(404, "no such node: " + path);
        } else if (const sim::Entry* member = tree_->FindMember(path)) {
          // Command members are write only, so reads of them get 405.
          if (member->command) {
            reply = Reply::Text(405, "command, write only: " + path);
          } else {
            reply = Reply::Value(member->value);
            isVolatile = member->isVolatile;
          }
        } else {
          reply = Reply::Text(404, "no such member: " + path);
        }
      }
    }
    // Hooks run after mutex_ is released, so they may call SetValue, GetValue and the other
    // locking methods.
    if (readHook) reply = Reply::Value(readHook());
    // Volatile members get Cache-Control: no-cache whether the tree or a hook answers.
    if (isVolatile) reply.headers.emplace_back("Cache-Control", "no-cache");
  } else if (request.method == "PUT") {
    // A body that did not decode as one pakt value is refused before the path is looked at.
    if (!request.bodyDecoded) {
      reply = Reply::Text(400, "body is no pakt value");
    } else if (listing) {
      reply = Reply::Text(405, "a node takes no value: " + path);
    } else {
      WriteHook writeHook;
      bool found = true;
      std::optional<pakt::Object> previous;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        auto hook = writeHooks_.find(path);
        if (hook != writeHooks_.end()) writeHook = hook->second;
        sim::Entry* member = tree_->FindMember(path);
        if (member && !member->command) {
          // The new value is stored before the hook runs; the old one is kept only when a hook may
          // refuse the write.
          if (writeHook) previous = member->value;
          member->value = request.value;
        }
        // A hook on a path with no member still accepts writes; command members store nothing and
        // leave the value to their hook.
        found = member != nullptr || writeHook != nullptr;
      }
      if (!found) {
        reply = Reply::Text(404, "no such member: " + path);
      } else if (writeHook) {
        // Only SimRefusal becomes a reply, after the value saved above is restored; other
        // exceptions propagate out of Answer.
        try {
          writeHook(request.value);
        } catch (const SimRefusal& refusal) {
          if (previous) {
            std::lock_guard<std::mutex> lock(mutex_);
            if (sim::Entry* member = tree_->FindMember(path)) member->value = *previous;
          }
          reply = Reply::Text(refusal.status, refusal.text);
        }
      }
    }
  } else {
    // Methods other than GET and PUT get 405.
    reply = Reply::Text(405, "method not allowed");
  }

  if (!fault) return reply;
  if (fault->status != 0) {
    reply.status = fault->status;
    // 204 and 304 replies must have no body, so the body and its type are cleared.
    if (fault->status == 204 || fault->status == 304) {
      reply.body.clear();
      reply.contentType.clear();
    }
  }
  if (fault->textBody) {
    reply.contentType = "text/plain";
    reply.body = TextBytes(*fault->textBody);
  }
  // rawBody is applied after textBody, so with both set the raw bytes win, while the text/plain
  // type stays unless contentType is also set.
  if (fault->rawBody) reply.body = *fault->rawBody;
  if (fault->contentType) reply.contentType = *fault->contentType;
  // malformed forces the first body byte to 0x00, adding that byte to an empty body.
  if (fault->malformed) {
    if (reply.body.empty()) reply.body.push_back(0x00);
    reply.body[0] = 0x00;
  }
  // Halving rounds down: a 10-byte body keeps 5 bytes, and a 1-byte body becomes empty.
  if (fault->truncated) reply.body.resize(reply.body.size() / 2);
  if (!fault->cacheControl.empty()) reply.headers.emplace_back("Cache-Control", fault->cacheControl);
  if (!fault->invalidate.empty()) reply.headers.emplace_back("X-Cache-Invalidate", fault->invalidate);
  return reply;
}

// Answers a request in-process, without a socket, and records it as Serve does; the path is
// normalised with TreePath and the target rebuilt with a leading '/'.
SimAccess ControllerSim::Access(const std::string& method, const std::string& path,
                                const pakt::Object* value) {
  SimRequest request;
  request.method = method;
  request.path = sim::TreePath(path);
  request.target = "/" + request.path;
  if (value != nullptr) {
    request.body = pakt::Encode(*value);
    request.bodyDecoded = true;
    request.value = *value;
  }
  size_t index;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    index = requests_.size();
    requests_.push_back(request);
  }
  const Reply reply = Answer(request);
  SimAccess access;
  // A dropped reply gives status 0.
  access.status = reply.drop ? 0 : reply.status;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (index < requests_.size() && requests_[index].target == request.target) {
      requests_[index].status = access.status;
    }
  }
  size_t consumed = 0;
  // value is set only when a pakt reply decodes completely; any other reply leaves value empty and
  // puts the body in text.
  if (reply.contentType == "application/pakt" &&
      pakt::Decode(reply.body.data(), reply.body.size(), access.value, &consumed) &&
      consumed == reply.body.size()) {
    return access;
  }
  access.value = pakt::Object();
  access.text.assign(reply.body.begin(), reply.body.end());
  return access;
}

bool ControllerSim::HasNode(const std::string& path) const {
  std::string nodePath = sim::TreePath(path);
  // Appends '/' so that "card" and "card/" both test the same node.
  if (!nodePath.empty() && nodePath.back() != '/') nodePath += '/';
  std::lock_guard<std::mutex> lock(mutex_);
  return tree_->FindNode(sim::Split(nodePath)) != nullptr;
}

void ControllerSim::SetValue(const std::string& path, const pakt::Object& value) {
  std::lock_guard<std::mutex> lock(mutex_);
  tree_->MakeMember(path).value = value;
}

std::optional<pakt::Object> ControllerSim::GetValue(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const sim::Entry* member = tree_->FindMember(path);
  if (!member) return std::nullopt;
  return member->value;
}

void ControllerSim::AddNode(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  tree_->MakeNode(path);
}

std::vector<std::string> ControllerSim::ChildNames(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> names;
  const sim::SplitPath split = sim::Split(path);
  // A path that names a member has no children and gives an empty list; child names come back as
  // the tree stores them.
  if (!split.member.empty()) return names;
  if (const sim::Entry* node = tree_->FindNode(split)) {
    for (const auto& child : node->children) names.push_back(child.first);
  }
  return names;
}

bool ControllerSim::Remove(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  return tree_->Remove(path);
}

void ControllerSim::SetVolatile(const std::string& path, bool isVolatile) {
  std::lock_guard<std::mutex> lock(mutex_);
  sim::Entry* member = tree_->FindMember(path);
  // Throws for a path with no member rather than creating one.
  if (!member) throw ControllerSimError(path + ": no such member");
  member->isVolatile = isVolatile;
}

void ControllerSim::OnWrite(const std::string& path, WriteHook hook) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Paths are normalised with TreePath, and a second hook on the same path replaces the first.
  writeHooks_[sim::TreePath(path)] = std::move(hook);
}

void ControllerSim::OnRead(const std::string& path, ReadHook hook) {
  std::lock_guard<std::mutex> lock(mutex_);
  readHooks_[sim::TreePath(path)] = std::move(hook);
}

void ControllerSim::OnReadRequest(const std::string& path, RequestReadHook hook) {
  std::lock_guard<std::mutex> lock(mutex_);
  requestReadHooks_[sim::TreePath(path)] = std::move(hook);
}

// Leaves the tree, its values and the volatile flags as they are.
void ControllerSim::ClearHooks() {
  std::lock_guard<std::mutex> lock(mutex_);
  writeHooks_.clear();
  readHooks_.clear();
  requestReadHooks_.clear();
}

void ControllerSim::SetFault(const std::string& path, const SimFault& fault) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The bare "*" pattern skips TreePath so that it stays the match-all pattern; other paths are
  // normalised like request paths. Faults are kept in the order they were set, which decides which
  // one matches first.
  faults_.emplace_back(path == "*" ? path : sim::TreePath(path), fault);
}

void ControllerSim::ClearFaults() {
  std::lock_guard<std::mutex> lock(mutex_);
  faults_.clear();
}

std::vector<SimRequest> ControllerSim::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Returns a copy; each entry's status is filled in once its reply is known.
  return requests_;
}

size_t ControllerSim::RequestCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_.size();
}

void ControllerSim::ClearRequests() {
  std::lock_guard<std::mutex> lock(mutex_);
  requests_.clear();
  // The peak restarts from the number of requests being answered now rather than from 0.
  peak_ = active_.load();
}
