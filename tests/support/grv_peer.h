#pragma once
// A GRV controller stand-in for tests: a TCP server on 127.0.0.1 that reads request frames,
// checks their check words, and answers the identification request as it has been told to per
// channel (properly, or in one of the ways a faulty controller would). It can also stay passive
// and only record what arrives, and send raw bytes of the test's own making.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace grvtest {

enum class PeerAction {
  Identify,          // 0x8000FFFC with the payload "%4 %4": status and type code
  Silent,            // reads the request and answers nothing
  WrongIdentifier,   // a proper reply that carries `identifier` instead
  UnknownChannel,    // a proper reply, but on channel `channel`
  BadMarker,         // the reply's first frame starts with 0xB7
  BadCheckWord,      // the reply's check word is off
  OversizedArray,    // payload "%a %4" whose count is `arrayCount`, with one element only
  CloseMidMessage,   // the reply header, half the payload frame, then the connection closes
};

struct PeerReply {
  PeerAction action = PeerAction::Identify;
  int32_t status = 0;
  int32_t typeCode = 0;
  uint32_t identifier = 0x8000FFFD;
  uint8_t channel = 255;
  int32_t arrayCount = 0x40000001;
};

struct PeerRequest {
  uint8_t channel = 0;
  uint32_t identifier = 0;
  uint16_t flags = 0;
  std::vector<uint8_t> payload;
};

class GrvPeer {
 public:
  // Port 0 takes an ephemeral port. A fixed port that is busy (another test process holding the
  // same one) is retried for up to a minute.
  explicit GrvPeer(uint16_t port = 0);
  ~GrvPeer();
  GrvPeer(const GrvPeer&) = delete;
  GrvPeer& operator=(const GrvPeer&) = delete;

  uint16_t Port() const { return port_; }
  // "127.0.0.1 PORT CHANNEL"
  std::string Endpoint(int channel) const;

  // Channels without a reply of their own get the default one: Identify, status 0, type 0.
  void SetReply(int channel, PeerReply reply);
  void SetDefaultReply(PeerReply reply);
  // Passive: record the bytes, answer nothing.
  void SetPassive(bool passive);

  // Sends bytes as they are on the most recent connection; they do not count as frames.
  void SendRaw(const std::vector<uint8_t>& bytes);
  // Closes every accepted connection.
  void DropConnections();

  bool WaitForConnections(int count, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  bool WaitForBytes(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  bool WaitForRequests(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Until exactly `count` accepted connections are still open (the client has not closed them).
  bool WaitForOpenConnections(int count,
                              std::chrono::milliseconds timeout = std::chrono::seconds(5));

  int Connections() const;
  std::vector<uint8_t> Received() const;
  std::vector<PeerRequest> Requests() const;
  int CheckWordErrors() const;

  // A frame: marker, channel, 16-bit length, payload.
  static std::vector<uint8_t> Frame(uint8_t channel, const std::vector<uint8_t>& payload,
                                    uint8_t marker = 0xB6);
  // The big-endian bytes of a 16- or 32-bit number.
  static void Put16(std::vector<uint8_t>& out, uint16_t value);
  static void Put32(std::vector<uint8_t>& out, uint32_t value);

 private:
  struct Connection {
    int fd = -1;
    std::vector<uint8_t> input;
    uint32_t framesReceived = 0;
    uint32_t framesSent = 0;
    bool havePendingHeader = false;
    PeerRequest pending;
  };

  void Run();
  void Accept();
  bool Read(Connection& c);
  void HandleFrame(Connection& c, uint8_t channel, const std::vector<uint8_t>& payload);
  void Answer(Connection& c, const PeerRequest& request);
  void Write(Connection& c, const std::vector<uint8_t>& bytes);
  void CloseLocked(Connection& c);
  void Wake();

  uint16_t port_ = 0;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  bool stop_ = false;
  bool passive_ = false;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Connection> connections_;
  int accepted_ = 0;
  std::map<int, PeerReply> replies_;
  PeerReply defaultReply_;
  std::vector<uint8_t> received_;
  std::vector<PeerRequest> requests_;
  int checkWordErrors_ = 0;
  std::thread thread_;
};

}  // namespace grvtest
