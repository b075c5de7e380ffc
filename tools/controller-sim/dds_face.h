#pragma once
// ControllerDdsFace: the controller stand-in's DDS face. It joins a DDS domain as one controller
// node, named by its node id, and serves the tree of a ControllerSim, the same one (with its hooks
// and faults) that the HTTP face serves:
//
//   ControllerSim sim;
//   sim.LoadDefaultTree();
//   sim.Start();                                         // HTTP, optional
//   ControllerDdsFace face(sim, 20, sim.BaseUrl());      // node id "127.0.0.1:PORT"
//   face.Start();
//   ... a session with "DriverSetup=DDSControl=true, DDSDomainId=20,
//       DDSNetworkInterface=127.0.0.1" on the resource "127.0.0.1:PORT" ...
//
// The node id is both the name the driver knows the node by (its resource host) and the host part
// of every path it asks for; it must differ from the driver's own id (its network interface).
//
// The topic "Message": a "COMMAND_PELK_RESET" addressed to the node id is answered
// "REPLY_SUCCESS" under the node id, addressed to the command's source.
//
// The topic "PelkConfiguration": a request whose hosts is the node id is answered with one
// response of the same sequence number under the node id. Each path is "<node id>/<tree path>";
// a request to several nodes carries the paths of all of them, and each node answers for its own
// paths only. A read (one value of kind ConfigurationTypeGet) answers one value per own path; a
// path naming a node, with or without its trailing "/", answers its listing, the names of child
// nodes without their trailing "/" (the form DDS card discovery reads; what a read hook lists goes
// as it is). Such names cannot mark a card's "platform/" directory, so the listing of "card/" adds
// the entry "has_platform" when a card has one: the session takes an entry containing
// "_platform" for it. A write pairs paths and
// values as the HTTP client does (m values per path in order, or one value for m paths) and
// answers no value; the first refused path ends it. A refused access answers an error value with
// its status as the code (404 unknown, 405 a command read or a node written, others as the hooks
// refuse) and the refusal's text.
//
// Values go out as booleans, integers, reals and strings; an array of strings that holds no ","
// as sequence text "a,b"; other arrays and objects as JSON text (a JSON integer carries 32 bits:
// one in [2^31, 2^32), such as a queued HRESULT, goes as its signed 32-bit form, a wider one as a
// real). Written values come in as the driver converts replies, except that sequence text that
// is a JSON array is read as one.
//
// Faults (DdsFault) script what a misbehaving node does. SimFaults set on the ControllerSim apply
// as well: a status becomes an error value, a drop means no reply, a delay delays it.
//
// Threads: the face answers on a thread of its own; every public method may be called from any
// thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/controller-sim/controller_sim.h"
#include "transport/pakt.h"

// How the node answers "COMMAND_PELK_RESET".
struct DdsResetAnswer {
  bool silent = false;
  std::string body = "REPLY_SUCCESS";
  // The reply's source; "" for the node id.
  std::string source{};
  int copies = 1;
};

// A reply value as it goes on the wire, compressed already: the kind of text its zstd frame holds.
struct DdsCompressedValue {
  uint32_t kind = 0;
  std::vector<uint8_t> frame{};
};

// What the node does with the configuration requests it applies to.
struct DdsFault {
  enum class Malformed { None, Json, Kind, Zstd };

  // An exact tree path, a prefix followed by "*", or "*": the fault applies to a request with a
  // path that matches. The first matching fault in the order set applies.
  std::string path = "*";
  int count = -1;                       // requests it applies to, then it is gone; -1: all
  bool silent = false;                  // no reply at all
  bool doubleReply = false;             // a second reply follows, its values one error value
  std::string replyHost{};              // the reply's hosts instead of the node id
  int64_t sequenceOffset = 0;           // added to the reply's sequence number
  int delayMs = 0;                      // before replying (Stop cuts it short)
  std::optional<int32_t> errorCode{};   // one error value with this code and errorText
  std::string errorText{};
  bool zstd = false;                    // sequence, string and JSON text sent zstd-compressed
  Malformed malformed = Malformed::None;  // every value replaced by one the driver cannot read
  std::vector<DdsCompressedValue> compressedValues{};  // the reply's values replaced by these
};

// One request as the node received it.
struct DdsFaceRequest {
  std::string hosts;
  std::vector<std::string> paths;
  std::vector<uint32_t> kinds;          // the discriminator of each value
  std::vector<pakt::Object> values;     // each value converted (undefined for a read's)
  uint32_t sequenceNum = 0;
};

// One command as the node received it.
struct DdsFaceCommand {
  std::string source;
  std::string target;
  std::string body;
};

class ControllerDdsFace {
 public:
  // Joins the domain on the loopback interface (or the one given); nothing is served before
  // Start. Throws ControllerSimError when DDS cannot start.
  ControllerDdsFace(ControllerSim& sim, int32_t domainId, std::string nodeId,
                    const std::string& interfaceAddress = "127.0.0.1");
  ~ControllerDdsFace();
  ControllerDdsFace(const ControllerDdsFace&) = delete;
  ControllerDdsFace& operator=(const ControllerDdsFace&) = delete;

  void Start();
  // Stops answering and waits for the face's thread. Safe to call twice.
  void Stop();
  const std::string& NodeId() const;

  void SetResetAnswer(const DdsResetAnswer& answer);
  void SetFault(const DdsFault& fault);
  void ClearFaults();

  std::vector<DdsFaceRequest> Requests() const;
  std::vector<DdsFaceCommand> Commands() const;
  void ClearRequests();

 private:
  struct State;
  std::unique_ptr<State> state_;
};
