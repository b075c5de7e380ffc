/*
 * Implements the session root: Initialize parses the option string, creates the transport once,
 * connects it and registers the platform address group, and Close releases the nodes, logs and
 * transport connection. callMutex serialises Initialize and QueryTimeSource, and state->connected
 * is set only at the end of a fully successful Initialize and cleared by Close. The typed
 * GetMember and SetMember helpers turn a node and key into transport reads and writes. Typed reads
 * pass through AgreedReply, so every controller must return the same value of the expected type.
 */
#include "session/imp_quarn_inherent.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "session/method_frame.h"
#include "transport/http_client_manager.h"
#include "transport/pakt_client.h"
#include "transport/path_segment.h"
#include "transport/resource_string.h"

namespace {

// Consulted only when DDSControl is on and the options name no network interface.
const char* const kEnvironmentInterface = "QUARN_DDS_NetworkInterface";

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool Contains(const std::deque<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// The strings of a listing reply; anything else is a pakt access error.
std::deque<std::string> ListingNames(const pakt::Object& reply) {
  // A reply that is not an array, or an element that is not a string, throws from the pakt
  // accessors; that leaves FindPlatformPath and is swallowed by RegisterPlatformPaths.
  const uint32_t count = reply.ArraySize();
  std::deque<std::string> names;
  for (uint32_t i = 0; i < count; ++i) names.push_back(reply.ElementAt(i).AsString());
  return names;
}

// Both options are reported as "True", since this is raised only when both are set.
[[noreturn]] void RaiseConflict(const char* name, const char* otherName) {
  throw InternalException(E_QUARNPLATFORM_CONFIGURATION_CONFLICT,
                          ErrorCatalog::FormatErrorMessage(E_QUARNPLATFORM_CONFIGURATION_CONFLICT,
                                                           name, "True", otherName, "True"));
}

}  // namespace

ImpQuarnInherent::ImpQuarnInherent(std::unique_ptr<ImpPlatformState> sessionState)
    : errorCatalog(functionLogger),
      state(std::move(sessionState)),
      runtime(std::make_unique<SessionRuntime>(&errorCatalog, nullptr)),
      self(this) {}

ImpQuarnInherent::~ImpQuarnInherent() = default;

// Base answers: GRV in use, no default model, no DDS data; the option parse reaches
// GetDefaultModel through the target built in RunInitialize.
bool ImpQuarnInherent::UsesGrv() const { return true; }
std::string ImpQuarnInherent::GetDefaultModel() { return std::string(); }
bool ImpQuarnInherent::RequiresDdsData() { return false; }

std::unique_ptr<ClientManager> ImpQuarnInherent::CreateDdsClientManager() {
  // In this class, choosing DDSControl always ends Initialize with this error.
  throw InternalException(E_QUARNPLATFORM_INTERNAL,
                          ErrorCatalog::FormatErrorMessage(E_QUARNPLATFORM_INTERNAL,
                                                           "DDS failed to initialize"));
}

// With this answer, ConnectAndRegister rethrows every exception from Connect other than the two
// range errors unchanged.
bool ImpQuarnInherent::IsDdsTimeout(const std::exception&) const { return false; }

void ImpQuarnInherent::RaiseError(HRESULT code, const std::string& arg) {
  throw InternalException(code, ErrorCatalog::FormatErrorMessage(code, arg));
}

void ImpQuarnInherent::CloseLogs() {
  functionLogger.closeFile();
  selfTestLogger.closeFile();
}

// ---- Initialize and Close ----

LONG ImpQuarnInherent::Initialize(const std::string& resourceName, bool idQuery, bool reset) {
  // The short form is the long one with an empty option string.
  return Initialize(resourceName, idQuery, reset, std::string());
}

LONG ImpQuarnInherent::Initialize(const std::string& resourceName, bool idQuery, bool reset,
                                  const std::string& optionString) {
  // Recursive, so a thread already holding the lock can re-enter; QueryTimeSource takes the same
  // lock.
  std::lock_guard<std::recursive_mutex> lock(callMutex);
  // Until the connected check has passed, the open logs belong to the connected session.
  bool ownsLogs = false;
  try {
    // callLine is off because RunInitialize writes the call line itself, after the option string
    // has had its chance to open the logs.
    return RunMethod(
        *this, "ImpQuarnInherent::Initialize", {}, FrameVariant::Generic(),
        [&] { RunInitialize(resourceName, idQuery, reset, optionString, ownsLogs); },
        FrameOptions{.callLine = false, .connectionCheck = false});
  } catch (...) {
    // A log left open by a failed Initialize would make the next one that names it fail with
    // "Log file already open.".
    if (ownsLogs) CloseLogs();
    throw;
  }
}

void ImpQuarnInherent::RunInitialize(const std::string& resourceName, bool idQuery, bool reset,
                                     const std::string& optionString, bool& ownsLogs) {
  // Raised before ownsLogs is set, so a second Initialize on a connected session never closes the
  // logs that session is using.
  if (state->connected) RaiseError(E_IVI_ALREADY_INITIALIZED);
  ownsLogs = true;
  OnBeforeInitialize();
  // The session's error queues start empty for each Initialize.
  errorCatalog.Clear();
  options.idQuery = idQuery;
  options.reset = reset;
  options.resourceName = resourceName;

  // The parse writes into options and the slot tables, routes driver-setup entries to
  // HandleDriverSetupEntry and is handed both loggers.
  OptionParseTarget target{
      options,
      slotList,
      slotMap,
      [this](std::string key, std::string value) {
        HandleDriverSetupEntry(std::move(key), std::move(value));
      },
      [this] { return GetDefaultModel(); },
      &functionLogger,
      &selfTestLogger};
  ParseOptionString(target, optionString);

  // Conflicts are checked after the whole string is parsed, so the order of options in the string
  // does not matter.
  if (options.ddsControl && options.preferPcieConnection) {
    RaiseConflict("DDSControl", "PreferPCIeConnection");
  }
  if (options.ddsControl && options.simulate) RaiseConflict("DDSControl", "Simulate");
  if (options.ddsData) RaiseError(E_QUARNPLATFORM_INTERNAL, "DDSData is currently not supported");

  // Only the first Initialize makes the transport; later ones reuse it whatever DDSControl now
  // says.
  if (!clientManager) {
    if (options.ddsControl) {
      if (options.ddsNetworkInterface.empty()) {
        // Order of choice: the option, then the environment variable, then the local address; a
        // variable that is set but empty counts as unset.
        std::string interfaceName = ReadEnvironmentVariable(kEnvironmentInterface);
        if (interfaceName.empty()) interfaceName = GetLocalAddress();
        options.ddsNetworkInterface = std::move(interfaceName);
      }
      clientManager = CreateDdsClientManager();
    } else {
      auto http = std::make_unique<HTTPClientManager>();
      // The HTTP transport gets a back pointer to this session.
      http->session = this;
      clientManager = std::move(http);
    }
  }
  // Drops the previous connection's state whether the transport is new or reused.
  clientManager->Clear();
  if (auto* http = dynamic_cast<HTTPClientManager*>(clientManager.get())) {
    // Switching caching off also empties the response cache.
    http->client.SetUseCache(options.cache);
  }
  runtime->preferPcieConnection = options.preferPcieConnection ? 1 : 0;

  // Logged only now, after the parse, so the line reaches a log the option string opened.
  functionLogger.logCall("ImpQuarnInherent::Initialize", {{"resourceName", resourceName},
                                                          {"idQuery", idQuery},
                                                          {"reset", reset},
                                                          {"optionString", optionString}});
  // Set before connecting, so Connect already knows whether to simulate.
  clientManager->simulate = options.simulate;

  // Only InternalException is caught here; any other exception still reaches Initialize's handler,
  // which closes the logs because ownsLogs is true by now.
  try {
    ConnectAndRegister(reset);
  } catch (const InternalException&) {
    // The failure's "Error:  " line is not written to a log that this Initialize cannot keep.
    CloseLogs();
    throw;
  }
  // Reached only when every step succeeded, so a failed Initialize leaves the session unconnected.
  state->connected = true;
}

void ImpQuarnInherent::ConnectAndRegister(bool reset) {
  try {
    // SplitResourceList turns a resource name that may list several resources into the list
    // Connect takes.
    clientManager->Connect(SplitResourceList(options.resourceName));
    RegisterPlatformPaths();
  } catch (const std::invalid_argument&) {
    // A slot number in the resource name that is not a number.
    RaiseError(E_IVI_RESOURCE_UNKNOWN);
  } catch (const std::out_of_range&) {
    RaiseError(E_IVI_RESOURCE_UNKNOWN);
  } catch (const std::exception& e) {
    if (IsDdsTimeout(e)) RaiseError(E_QUARNPLATFORM_INTERNAL, "DDS not available on device");
    throw;
  }
  // A non-404 transfer error or a non-boolean reply here aborts Initialize.
  QueryDdsEnabled();
  // A zero or negative timeout leaves the GRV timeout as it was.
  if (options.lb6600Timeout > 0) clientManager->SetGrvTimeout(options.lb6600Timeout);
  ConnectNodes(reset);
}

LONG ImpQuarnInherent::Close() {
  return RunMethod(*this, "ImpQuarnInherent::Close", {}, FrameVariant::Generic(), [&] {
    try {
      ReleaseNodes();
    } catch (...) {
      // Close goes on whatever the collections say.
    }
    // These steps run even when ReleaseNodes threw.
    CloseLogs();
    clientManager->CloseGrv();
    clientManager->Clear();
    state->connected = false;
  });
}

LONG ImpQuarnInherent::get_Initialized(bool* out) {
  // Every frame check is off, so the flag can be read at any time.
  return RunMethod(
      *this, "ImpQuarnInherent::get_Initialized", {}, FrameVariant::Generic(),
      [&] { *out = state->connected; },
      FrameOptions{.connectionCheck = false, .guarded = false, .finalCheck = false});
}

void ImpQuarnInherent::RegisterPlatformPaths() {
  std::deque<std::string> paths;
  for (const std::string& client : clientManager->clients) {
    // Only clients that have a card id are searched for a platform directory.
    if (clientManager->cardIds.count(client) == 0) continue;
    try {
      std::string path = FindPlatformPath(client);
      // Several clients under one card can yield the same path; it is added once, and an empty
      // path not at all.
      if (!path.empty() && !Contains(paths, path)) paths.push_back(std::move(path));
    } catch (...) {
      // A controller without a readable platform directory adds no path.
    }
  }
  // The group is made even when no path was found, from an empty list.
  platformGroup = clientManager->AddAddressGroup(paths);
}

std::string ImpQuarnInherent::FindPlatformPath(const std::string& client) {
  const size_t card = client.find("card/");
  const std::string prefix = client.substr(0, card) + "card/";
  const std::string cardId = client.find("inst0") != std::string::npos ? "inst0" : "slot0_1";

  std::deque<pakt::Object> replies;
  // Every reply's listing is merged, so names from all addresses of the prefix are searched in
  // reply order.
  clientManager->GetUrlResults(prefix, replies);
  std::deque<std::string> names;
  for (const pakt::Object& reply : replies) {
    for (std::string& name : ListingNames(reply)) names.push_back(std::move(name));
  }

  size_t probed = 0;
  for (const std::string& name : names) {
    // The first matching name in listing order decides: a directory whose "platform/" subdirectory
    // can be listed, or a plain name containing "_platform".
    if (name.size() > 1 && name.back() == '/') {
      // A card name is one URL segment; a dot segment or a "/" inside would leave the card, and
      // every address below it would repeat a long one.
      const std::string_view directory = std::string_view(name).substr(0, name.size() - 1);
      // Directories filtered out here do not count toward the probe limit.
      if (!IsPathSegment(directory) || directory.size() > kMaxListedNameLength) continue;
      // Each directory costs a request: no more of them than a card listing may bring.
      if (++probed > kMaxListedNames) {
        RaiseError(E_QUARNPLATFORM_INTERNAL, TooManyListedNamesText(prefix));
      }
      const std::string candidate = prefix + name + "platform/";
      try {
        std::deque<pakt::Object> listing;
        clientManager->GetUrlResults(candidate, listing);
        // Only that the listing succeeds matters; its contents are discarded.
        return candidate;
      } catch (...) {
        // Not this card; try the next directory.
      }
    } else if (name.find("_platform") != std::string::npos) {
      // Such a name points at the fixed card directory: "inst0" when the client's address contains
      // it, else "slot0_1".
      return prefix + cardId + "/platform/";
    }
  }
  // With no match the card prefix itself is returned, which RegisterPlatformPaths then adds as a
  // path.
  return prefix;
}

int ImpQuarnInherent::QueryDdsEnabled() {
  int enabled = 0;
  for (const std::string& resource : clientManager->resources) {
    // Resources that are also hosts are not asked.
    if (Contains(clientManager->hosts, resource)) continue;
    pakt::Object reply;
    try {
      clientManager->GetUrl(resource + "/dds/enabled", reply);
    } catch (const pakt::BadTransfer& e) {
      // A controller without DDS does not know the path.
      if (e.Codes().count(404) != 0) continue;
      throw;
    }
    // A reply of the wrong type is a conversion error, not a count of zero.
    if (reply.GetType() != pakt::Type::Boolean) {
      throw pakt::BadConversion(reply.GetType(), pakt::Type::Boolean);
    }
    if (reply.AsBool()) ++enabled;
  }
  return enabled;
}

std::string ImpQuarnInherent::ReadEnvironmentVariable(const std::string& name) {
  // An unset variable and an empty one both give an empty string.
  const char* value = std::getenv(name.c_str());
  return value != nullptr ? std::string(value) : std::string();
}

// ---- Typed member access ----

template <typename T>
void ImpQuarnInherent::GetMemberAs(int node, const std::string& key, T* out,
                                   pakt::Freshness freshness) {
  std::deque<pakt::Object> replies;
  // Only Fresh goes to GetMemberFresh; every other freshness reads through GetMember.
  if (freshness == pakt::Freshness::Fresh) {
    clientManager->GetMemberFresh(node, key, replies);
  } else {
    clientManager->GetMember(node, key, replies);
  }
  // Overload resolution on T picks the ExtractReplyValue that checks the matching pakt type.
  ExtractReplyValue(std::move(replies), out);
}

void ImpQuarnInherent::GetMemberInt(int node, std::string key, int32_t* out,
                                    pakt::Freshness freshness) {
  GetMemberAs(node, key, out, freshness);
}
void ImpQuarnInherent::GetMemberBool(int node, std::string key, bool* out,
                                     pakt::Freshness freshness) {
  GetMemberAs(node, key, out, freshness);
}
void ImpQuarnInherent::GetMemberDouble(int node, std::string key, double* out,
                                       pakt::Freshness freshness) {
  GetMemberAs(node, key, out, freshness);
}
void ImpQuarnInherent::GetMemberString(int node, std::string key, std::string* out,
                                       pakt::Freshness freshness) {
  GetMemberAs(node, key, out, freshness);
}

void ImpQuarnInherent::SetMemberInt(int node, std::string key, int32_t value) {
  // Widened to 64 bits for the pakt object; reads narrow it back in ExtractReplyValue.
  clientManager->PutMember(node, key, pakt::Object(static_cast<int64_t>(value)));
}
void ImpQuarnInherent::SetMemberBool(int node, std::string key, bool value) {
  clientManager->PutMember(node, key, pakt::Object(value));
}
void ImpQuarnInherent::SetMemberDouble(int node, std::string key, double value) {
  clientManager->PutMember(node, key, pakt::Object(value));
}
void ImpQuarnInherent::SetMemberString(int node, std::string key, std::string value) {
  clientManager->PutMember(node, key, pakt::Object(value));
}

const pakt::Object& ImpQuarnInherent::FirstReply(const std::deque<pakt::Object>& replies) {
  // A read with no replies is reported as inconsistent rather than as a missing value.
  if (replies.empty()) RaiseError(E_QUARNPLATFORM_VIRTUAL_INSTRUMENT_NOT_CONSISTENT);
  return replies.front();
}

namespace {

// The agreed reply of a read; every reply must equal the first. No reply at all cannot agree.
const pakt::Object& AgreedReply(ImpQuarnInherent& session, const std::deque<pakt::Object>& replies,
                                pakt::Type wanted) {
  const pakt::Object& first = session.FirstReply(replies);
  for (const pakt::Object& reply : replies) {
    // Agreement is checked before type, so differing replies report inconsistency even when their
    // type is also wrong.
    if (!reply.Equals(first)) session.RaiseError(E_QUARNPLATFORM_VIRTUAL_INSTRUMENT_NOT_CONSISTENT);
  }
  if (first.GetType() != wanted) throw pakt::BadConversion(first.GetType(), wanted);
  return first;
}

}  // namespace

void ImpQuarnInherent::ExtractReplyValue(std::deque<pakt::Object> replies, int32_t* out) {
  // Keeps the low 32 bits as two's complement: 4294967301 (2^32 + 5) becomes 5 and -1 stays -1.
  const int64_t value = AgreedReply(*this, replies, pakt::Type::Integer).AsInt64();
  *out = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

void ImpQuarnInherent::ExtractReplyValue(std::deque<pakt::Object> replies, bool* out) {
  *out = AgreedReply(*this, replies, pakt::Type::Boolean).AsBool();
}

void ImpQuarnInherent::ExtractReplyValue(std::deque<pakt::Object> replies, double* out) {
  *out = AgreedReply(*this, replies, pakt::Type::Real).AsReal();
}

void ImpQuarnInherent::ExtractReplyValue(std::deque<pakt::Object> replies, std::string* out) {
  *out = AgreedReply(*this, replies, pakt::Type::String).StringRef();
}

void ImpQuarnInherent::GetMemberUncached(int node, const std::string& key,
                                         std::deque<pakt::Object>& replies) {
  // What is cached goes, as switching the cache off drops it; the read itself is a fresh one, so
  // the use-cache flag never changes. The DDS transport keeps no responses.
  auto* http = dynamic_cast<HTTPClientManager*>(clientManager.get());
  // Skipped when caching is off, since then nothing is cached to drop.
  if (http != nullptr && http->client.UseCache()) {
    http->client.SetUseCache(false);
    http->client.SetUseCache(true);
  }
  clientManager->GetMemberFresh(node, key, replies);
}

TimeSourceKind ClassifyTimeSource(std::string_view text) {
  // PTP is tested first, so text naming both counts as PTP; both are substring matches anywhere in
  // the text.
  if (text.find("PTP") != std::string_view::npos) return TimeSourceKind::Ptp;
  if (text.find("NTP") != std::string_view::npos) return TimeSourceKind::Ntp;
  return TimeSourceKind::Other;
}

int ImpQuarnInherent::QueryTimeSource() {
  std::lock_guard<std::recursive_mutex> lock(callMutex);
  // Before the first Initialize there is no transport to ask.
  if (!clientManager) RaiseError(E_IVI_NOT_INITIALIZED);
  std::deque<pakt::Object> replies;
  try {
    // Read from the platform address group registered by Initialize, uncached so each call sees
    // the current source.
    GetMemberUncached(platformGroup, "time/source", replies);
  } catch (const pakt::BadTransfer& e) {
    // A controller that does not know the member has no time source of its own to report.
    if (e.Codes().count(404) != 0) return static_cast<int>(TimeSourceKind::Other);
    throw;
  }
  // No replies at all raise the inconsistency error through FirstReply.
  const pakt::Object& first = FirstReply(replies);
  for (const pakt::Object& reply : replies) {
    // Controllers that disagree name no one source.
    if (!reply.Equals(first)) return 0;
  }
  // Replies that agree are classified from the first one's text.
  return static_cast<int>(ClassifyTimeSource(first.StringRef()));
}

std::chrono::milliseconds ImpQuarnInherent::IoTimeout() const {
  // Before any Initialize, the pakt client's default timeout is reported.
  return clientManager ? clientManager->RequestTimeout() : pakt::Client::kDefaultTimeout;
}

std::string ImpQuarnInherent::ResolveNodePath(std::string path) {
  const auto first = std::find_if_not(path.begin(), path.end(), IsBlank);
  const auto last = std::find_if_not(path.rbegin(), path.rend(), IsBlank).base();
  // For an all-blank path first reaches the end and last the start, so the comparison fails and
  // the result is empty.
  std::string trimmed = first < last ? std::string(first, last) : std::string();
  // A path that already carries '!' is taken as routed and kept as it is.
  if (trimmed.empty() || trimmed.find('!') != std::string::npos) return trimmed;
  // A routing prefix is added only with exactly one client; with none or several the trimmed path
  // is returned unrouted.
  if (!clientManager || clientManager->clients.size() != 1) return trimmed;
  auto record = clientManager->slotInfo.find(clientManager->clients.front());
  // A client without a slot record has no number to route by.
  if (record == clientManager->slotInfo.end()) return trimmed;
  // With one client whose slot record has number 3, "  trigger/ " becomes "3!trigger/".
  return std::to_string(record->second.number) + "!" + trimmed;
}
