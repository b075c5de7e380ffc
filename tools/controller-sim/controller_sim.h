#pragma once
// ControllerSim: a stand-in for the chassis controller, serving a tree of nodes and members over
// HTTP/1.1 with pakt bodies on a loopback address. Tests run it in-process; the controller-sim
// program serves it to demos.
//
//   ControllerSim sim;
//   sim.LoadDefaultTree();                 // or LoadTreeFile(path) / LoadTreeJson(text)
//   sim.Start();                           // 127.0.0.1, ephemeral port
//   std::string base = sim.BaseUrl();      // "127.0.0.1:PORT", as the driver writes hosts
//   ... requests to base + "/card/slot0_1/common/model" ...
//   sim.Requests();                        // what arrived, in order
//
// The tree. A node is a JSON object; its keys are the names of its children. A key ending in "/"
// names a child node (its value is again an object); any other key names a member holding a
// value. GET of a node path ending in "/" (the member "" of the node) answers its listing: a pakt
// array of the child names in file order, nodes with their trailing "/". GET of a member answers
// its value; PUT of a member stores the decoded body. Repeated "/" in a path count as one.
// Unknown paths answer 404 with a text body; a node asked without its trailing "/" is unknown.
//
// Member values in JSON: integer -> pakt integer, real -> real, true/false -> boolean, string ->
// string, array -> array, null -> undefined, object -> object (members converted the same way).
// A member written as an object with "$"-keys is annotated instead:
//   {"$value": <value>, "$volatile": true}   replies carry "Cache-Control: no-cache"
//   {"$command": true}                       PUT runs the command hook and stores nothing; GET
//                                            answers 405
// "$value" holds the value verbatim (an object there is a pakt object even with "$"-keys).
//
// Threads: the server answers each connection on its own thread. Every public method may be
// called from any thread, hooks included, except Start and Stop, which the owner calls.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "transport/pakt.h"

// Bad tree files, unknown paths given to the accessors, failures to start.
class ControllerSimError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Thrown by a write hook to refuse the value written: the member keeps its earlier value and the
// reply is a text body with this status.
struct SimRefusal {
  int status;
  std::string text;
};

// What a member access by another face than HTTP (the DDS face) came to: the status, and the
// value read or the text of a refusal. Status 0: the access was dropped and gets no answer.
struct SimAccess {
  int status = 0;
  pakt::Object value;
  std::string text;
};

// One request as it arrived.
struct SimRequest {
  std::string method;                                       // "GET", "PUT", ...
  std::string target;                                       // path and query as sent
  std::string path;                                         // tree path: no leading "/" or query
  std::vector<std::pair<std::string, std::string>> headers;  // in order, as sent
  std::vector<uint8_t> body;
  bool bodyDecoded = false;                                 // body held one whole pakt value
  pakt::Object value;                                       // that value
  int status = 0;                                           // status answered (0: dropped)
  uint16_t remotePort = 0;                                  // tells connections apart

  // The first header of that name (any letter case), or "".
  std::string Header(const std::string& name) const;
};

// What to do instead of, or on top of, the normal reply. Fields left at their defaults change
// nothing. Applied in this order: delay, drop, status, bodies, content type, headers.
struct SimFault {
  std::string method{};                     // "GET" or "PUT" only; "" for every method
  int count = -1;                           // requests it applies to, then it is gone; -1: all
  int delayMs = 0;                          // wait before answering (Stop cuts it short)
  bool drop = false;                        // close the connection without any reply
  int status = 0;                           // answer this status (204 and 304 send no body)
  std::optional<std::string> textBody{};    // answer "text/plain" with this body
  std::optional<std::vector<uint8_t>> rawBody{};  // send these bytes as the body
  std::optional<std::string> contentType{}; // replace Content-Type; "" leaves the header out
  bool truncated = false;                   // cut the body short (Content-Length matches the cut)
  bool malformed = false;                   // a body whose first byte starts no pakt value
  std::string cacheControl{};               // "Cache-Control" header value
  std::string invalidate{};                 // "X-Cache-Invalidate" header value
};

class ControllerSim {
 public:
  // Runs for a PUT of the member; for a member that is not a command the value is stored first.
  // The hook may throw SimRefusal.
  using WriteHook = std::function<void(const pakt::Object& value)>;
  // Answers a GET of the member in place of its stored value; the member's volatile flag still
  // applies to the reply.
  using ReadHook = std::function<pakt::Object()>;
  // The same, for a reply that depends on the request itself (its query, its headers).
  using RequestReadHook = std::function<pakt::Object(const SimRequest& request)>;

  ControllerSim();
  ~ControllerSim();
  ControllerSim(const ControllerSim&) = delete;
  ControllerSim& operator=(const ControllerSim&) = delete;

  // Replace the whole tree. Throw ControllerSimError naming the place of the first problem.
  void LoadTreeFile(const std::string& path);
  void LoadTreeJson(const std::string& text);
  void LoadDefaultTree();
  // tools/controller-sim/default-tree.json of the source tree.
  static std::string DefaultTreePath();

  // Binds a loopback address only (127.0.0.0/8 or ::1); port 0 picks a free one.
  void Start(const std::string& host = "127.0.0.1", uint16_t port = 0);
  // Closes every connection and waits for the server threads. Safe to call twice.
  void Stop();
  bool Running() const { return running_.load(); }
  uint16_t Port() const { return port_; }
  // "HOST:PORT" (an IPv6 host in brackets).
  std::string BaseUrl() const;

  // Tree paths have no leading "/": "card/slot0_1/common/model".
  // Sets a member, creating missing nodes and the member itself; keeps its flags.
  void SetValue(const std::string& path, const pakt::Object& value);
  // The member's value, or nothing when no such member exists.
  std::optional<pakt::Object> GetValue(const std::string& path) const;
  // Creates an empty node ("a/b/") and the nodes above it.
  void AddNode(const std::string& path);
  // The names in a node's listing ("card/" -> {"slot0_1/"}); empty when no such node exists.
  std::vector<std::string> ChildNames(const std::string& path) const;
  // Removes a member ("a/b") or a node with everything below it ("a/b/"). False when absent.
  bool Remove(const std::string& path);
  void SetVolatile(const std::string& path, bool isVolatile);

  // True when the path ("a/b" or "a/b/") names a node of the tree.
  bool HasNode(const std::string& path) const;

  // A member access that arrived by another face (the DDS face), answered from the same tree,
  // hooks and faults as an HTTP request and listed in Requests() with its tree path as target
  // and the pakt encoding of its value as body.
  // `method` is "GET" or "PUT"; a PUT carries `value`. A node's listing names its child nodes
  // with their trailing "/", as over HTTP. Of a fault, the delay, the drop and the status apply.
  SimAccess Access(const std::string& method, const std::string& path,
                   const pakt::Object* value = nullptr);

  // Hooks by exact member path. A write hook on a path that the tree lacks makes PUTs of that
  // path succeed as a command.
  void OnWrite(const std::string& path, WriteHook hook);
  void OnRead(const std::string& path, ReadHook hook);
  // Takes precedence over an OnRead hook of the same path. The path may name a node ("a/b/"): a
  // GET of "a/b/?x=1" is a read of "a/b/" whose target carries the query.
  void OnReadRequest(const std::string& path, RequestReadHook hook);
  void ClearHooks();

  // Faults by path: an exact path, a prefix followed by "*", or "*" for every path. The first
  // matching fault in the order set applies.
  void SetFault(const std::string& path, const SimFault& fault);
  void ClearFaults();

  std::vector<SimRequest> Requests() const;
  size_t RequestCount() const;
  // Forgets the requests and the peak concurrency.
  void ClearRequests();
  // Most requests being answered at the same moment since the last ClearRequests.
  int PeakConcurrency() const { return peak_.load(); }
  // Connections accepted since Start.
  int ConnectionCount() const { return connections_.load(); }
  // Requests since Start that began to arrive and never arrived whole (the peer stopped or
  // closed within them, or sent what is no HTTP request); they are not in Requests().
  int IncompleteRequestCount() const { return incomplete_.load(); }

 private:
  struct Tree;
  struct Reply;
  struct Connection;

  void AcceptLoop();
  void Serve(const std::shared_ptr<Connection>& connection);
  Reply Answer(SimRequest& request);
  std::optional<SimFault> TakeFault(const std::string& method, const std::string& path);
  bool Wait(int milliseconds);
  void ReapFinished();

  mutable std::mutex mutex_;
  std::unique_ptr<Tree> tree_;
  std::map<std::string, WriteHook> writeHooks_;
  std::map<std::string, ReadHook> readHooks_;
  std::map<std::string, RequestReadHook> requestReadHooks_;
  std::vector<std::pair<std::string, SimFault>> faults_;
  std::vector<SimRequest> requests_;

  std::atomic<bool> running_{false};
  std::atomic<int> active_{0};
  std::atomic<int> peak_{0};
  std::atomic<int> connections_{0};
  std::atomic<int> incomplete_{0};
  uint16_t port_ = 0;
  std::string host_;
  int listener_ = -1;
  std::thread acceptor_;
  std::mutex connectionsMutex_;
  std::vector<std::shared_ptr<Connection>> open_;
  std::mutex stopMutex_;
  std::condition_variable stopped_;
  bool stopping_ = false;
};
