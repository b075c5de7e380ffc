// The GRV record channel operations of ClientManager: probing and opening the channels of
// controllers whose cards cannot be listed over HTTP, entering them as clients, timing and
// closing the channel.

#include <charconv>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <boost/algorithm/string/split.hpp>

#include "transport/client_manager.h"
#include "transport/grv.h"
#include "transport/transport_session.h"

namespace {

constexpr HRESULT kNoChannel = MakeHresult(0x80044051);
// Raised when an identify reply is malformed, reports a negative status or names a type that is
// not accepted.
constexpr HRESULT kModuleNotAtSlot = MakeHresult(0x80044054);
// Applied to any duration of zero or below; 25000 ms is 25 s, the same as a fresh context's
// timeout.
constexpr int64_t kDefaultTimeoutMs = 25000;
constexpr int kProbedChannels = 255;

// Always the three-field form: host "ctl" and channel "3" give "ctl 7117 3".
std::string EndpointName(const std::string& host, const std::string& channel) {
  return host + " " + std::to_string(GRV_DEFAULT_PORT) + " " + channel;
}

// Type codes are given as texts; only those that are whole decimal integers can be matched.
std::vector<int32_t> ConvertTypeCodes(const std::deque<std::string>& texts) {
  std::vector<int32_t> codes;
  for (const auto& text : texts) {
    int32_t code = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), code);
    // from_chars refuses a leading plus and fails on overflow, so "12" and "-3" are kept, while
    // "+12", "12a", "" and "99999999999" are dropped.
    if (!text.empty() && error == std::errc() && end == text.data() + text.size()) {
      codes.push_back(code);
    }
  }
  return codes;
}

bool Accepted(const std::vector<int32_t>& codes, int32_t type) {
  for (int32_t code : codes) {
    if (code == type) return true;
  }
  return false;
}

// Empty pieces are kept: "1,,3" gives "1", "", "3", and an empty suffix gives one empty piece.
std::deque<std::string> SplitChannels(const std::string& suffix) {
  std::deque<std::string> channels;
  boost::algorithm::split(channels, suffix, [](char c) { return c == ','; });
  return channels;
}

// Destroys the manager's GRV context when the scope is left, unless kept.
class ContextScope {
 public:
  explicit ContextScope(ClientManager& manager) : manager_(manager) {}
  ContextScope(const ContextScope&) = delete;
  ContextScope& operator=(const ContextScope&) = delete;
  // CloseGrv does nothing when there is no context, so a scope whose context was never created can
  // end without effect.
  ~ContextScope() {
    if (!kept_) manager_.CloseGrv();
  }
  // Called only once the final context is complete.
  void Keep() { kept_ = true; }

 private:
  ClientManager& manager_;
  bool kept_ = false;
};

}  // namespace

grv_context* ClientManager::GetGrvContext() const { return grvContext; }

void ClientManager::CloseGrv() {
  if (grvContext == nullptr) return;
  grv_destroy(grvContext);
  grvContext = nullptr;
}

void ClientManager::SetGrvTimeout(int milliseconds) {
  SetGrvTimeoutDuration(static_cast<int64_t>(milliseconds));
}

// 1500 ms gives 1 s and 500000000 ns; 0 or -5 become 25000 and give 25 s. Without a context
// nothing is stored.
void ClientManager::SetGrvTimeoutDuration(int64_t milliseconds) {
  if (grvContext == nullptr) return;
  if (milliseconds <= 0) milliseconds = kDefaultTimeoutMs;
  int64_t seconds = milliseconds / 1000;
  int64_t nanoseconds = (milliseconds % 1000) * 1000000;
  // Seconds that do not fit the context's 32-bit field would come out as some other timeout.
  if (seconds > std::numeric_limits<int32_t>::max()) {
    session->RaiseError(transport_error::kInternal, "Failed to set GRV timeout");
  }
  grvContext->timeoutSeconds = static_cast<int32_t>(seconds);
  grvContext->timeoutNanoseconds = static_cast<int32_t>(nanoseconds);
}

int64_t ClientManager::GetGrvTimeoutDuration() const {
  if (grvContext == nullptr) return 0;
  return int64_t{grvContext->timeoutSeconds} * 1000 + grvContext->timeoutNanoseconds / 1000000;
}

int ClientManager::GetGrvTimeout() const { return static_cast<int>(GetGrvTimeoutDuration()); }

// Checks the listed channels in a temporary context: one identify request each, and every reply is
// matched against the accepted types. The scope is never kept, so the context is closed
// afterwards.
void ClientManager::OpenGrvChannels(std::string host, const std::deque<std::string>& channels,
                                    std::deque<std::string> typeCodes) {
  // A context left from before would otherwise be dropped without being closed.
  CloseGrv();
  if (channels.empty()) session->RaiseError(kNoChannel);

  // The temporary context is closed on every way out, the failures included.
  ContextScope scope(*this);
  {
    // Entries left here, or sorted into ok and failed, are freed when the block ends.
    grv_endpoint_list endpoints, ok, failed;
    for (const auto& channel : channels) {
      // A name that does not fit would shift every later endpoint index.
      if (grv_endpoint_append(&endpoints, EndpointName(host, channel).c_str()) == nullptr) {
        session->RaiseError(transport_error::kInternal, "GRV Client init failed");
      }
    }
    // Endpoints are numbered in append order, so endpoint i is channels[i]. With flags 0, a reply
    // from another channel is not skipped.
    if (grv_create(&grvContext, 0, &endpoints, &ok, &failed) < 0) {
      session->RaiseError(transport_error::kInternal, "GRV Client init failed");
    }
  }
  std::vector<int32_t> codes = ConvertTypeCodes(typeCodes);
  auto count = static_cast<int32_t>(channels.size());
  // All requests go out together; the replies are then read in channel order.
  for (int32_t i = 0; i < count; ++i) grv_send_request(grvContext, i, GRV_IDENTIFY, "", {});
  for (int32_t i = 0; i < count; ++i) {
    int32_t index = i;
    int32_t status = 0;
    int32_t type = 0;
    int32_t fields =
        grv_receive_reply(grvContext, &index, GRV_IDENTIFY_REPLY, "%4 %4", {&status, &type});
    // Zero fields is a reply without payload, which leaves type at 0. Two means status and type
    // were both read. One, from a payload that ends after status, is refused.
    if (fields < 0 || (fields != 0 && fields != 2) || status < 0 || !Accepted(codes, type)) {
      session->RaiseError(kModuleNotAtSlot, "");
    }
  }
}

// Identifies channels 0..254 in a temporary context and returns, as text, the accepted numbers
// found before the first bad reply. The context is closed on return.
std::deque<std::string> ClientManager::ProbeGrvChannels(std::string host,
                                                        std::deque<std::string> typeCodes) {
  CloseGrv();
  ContextScope scope(*this);
  {
    grv_endpoint_list endpoints, ok, failed;
    for (int n = 0; n < kProbedChannels; ++n) {
      if (grv_endpoint_append(&endpoints, EndpointName(host, std::to_string(n)).c_str()) ==
          nullptr) {
        session->RaiseError(transport_error::kInternal, "GRV Client init failed");
      }
    }
    if (grv_create(&grvContext, 0, &endpoints, &ok, &failed) < 0) {
      session->RaiseError(transport_error::kInternal, "GRV Client init failed");
    }
  }
  for (int32_t n = 0; n < kProbedChannels; ++n) {
    grv_send_request(grvContext, n, GRV_IDENTIFY, "", {});
  }
  std::vector<int32_t> codes = ConvertTypeCodes(typeCodes);

  std::deque<std::string> found;
  for (int32_t n = 0; n < kProbedChannels; ++n) {
    int32_t index = n;
    int32_t status = 0;
    // Starting at -1 lets a reply without payload pass without matching, unless "-1" is an
    // accepted code; a type of -2 stops the probe.
    int32_t type = -1;
    int32_t fields =
        grv_receive_reply(grvContext, &index, GRV_IDENTIFY_REPLY, "%4 %4", {&status, &type});
    // The first channel that does not answer properly ends the probe: the cards of a
    // controller sit on the lowest channels.
    if (fields < 0 || (fields != 0 && fields != 2) || status < 0 || type == -2) break;
    if (Accepted(codes, type)) found.push_back(std::to_string(n));
  }
  if (found.empty()) session->RaiseError(kNoChannel);
  return found;
}

// Hosts pass through a std::map, so they are handled in sorted order and a host given twice keeps
// its last suffix. Simulated hosts are SIM0, SIM1 and so on, so SIM10 sorts before SIM2.
void ClientManager::InitGrv(const std::deque<std::string>& grvHosts,
                            const std::deque<std::string>& suffixes) {
  CloseGrv();
  std::map<std::string, std::string> suffixByHost;
  if (!simulate) {
    if (grvHosts.size() != suffixes.size()) {
      session->RaiseError(transport_error::kInternal, "GRV client init failed");
    }
    for (size_t i = 0; i < grvHosts.size(); ++i) suffixByHost[grvHosts[i]] = suffixes[i];
  } else {
    const auto& slots = session->SlotList();
    for (size_t i = 0; i < slots.size(); ++i) suffixByHost["SIM" + std::to_string(i)] = slots[i];
  }

  grv_endpoint_list endpoints, ok, failed;
  // Matches the indices grv_create assigns in append order: host A with channels 1,2 and host B
  // with channel 3 give 0, 1, control 2, then 3, control 4.
  int32_t next = 0;
  auto append = [&](const std::string& host, const std::string& channel) {
    if (grv_endpoint_append(&endpoints, EndpointName(host, channel).c_str()) == nullptr) {
      session->RaiseError(transport_error::kInternal, "GRV client init failed");
    }
    return next++;
  };

  for (const auto& [host, suffix] : suffixByHost) {
    std::deque<std::string> channels;
    // An empty suffix means probing. A given list is checked first, and a mismatch raises before
    // anything is recorded.
    if (simulate) {
      channels = SplitChannels(suffix);
    } else if (suffix.empty()) {
      channels = ProbeGrvChannels(host, session->GetSupportedCardTypes());
    } else {
      channels = SplitChannels(suffix);
      OpenGrvChannels(host, channels, session->GetSupportedCardTypes());
    }

    std::vector<std::string> paths;
    for (const auto& channel : channels) {
      std::string path = host + "/" + channel + "/";
      NormalizePath(path);
      int32_t index = append(host, channel);
      grvClients[path] = channel;
      grvChannelIndex[path] = index;
      clients.push_back(path);
      paths.push_back(path);
    }
    // One control endpoint on channel 0 per host, shared by all of that host's paths.
    int32_t control = append(host, "0");
    for (const auto& path : paths) grvControlIndex[path] = control;
  }

  // grvContext is null here, because the probes and checks above closed their temporary contexts;
  // from here on a raised error closes the final one.
  ContextScope scope(*this);
  // Simulation makes no connections and turns requests into no-ops.
  uint32_t flags = simulate ? GRV_SIMULATE | GRV_NO_REQUESTS | GRV_SKIP_UNEXPECTED
                            : GRV_SKIP_UNEXPECTED;
  if (grv_create(&grvContext, flags, &endpoints, &ok, &failed) < 0) {
    session->RaiseError(transport_error::kInternal, "GRV client init failed");
  }
  // A simulated create sorts nothing, so failed stays empty.
  if (!failed.entries.empty()) {
    session->RaiseError(transport_error::kInternal, "Guaranteed-right list of OK nodes was wrong");
  }
  scope.Keep();
}
