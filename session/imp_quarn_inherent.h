#pragma once
// ImpQuarnInherent: the session of one driver object. It holds the option record, the transport
// to the controllers, the call log and self-test log, the error catalogue, the connection state
// and the per-session runtime, and offers every implementation object the services it needs:
// typed member access, node paths, and the method frame of session/method_frame.h.
//
// The concrete driver (ImpPlatform, in root/) supplies the hooks: the card types it supports,
// its DriverSetup keys, and the registration of its capability nodes at Initialize.
//
// Threads: every implementation method, Initialize and Close take `callMutex` for the whole
// call (the frame does it), so calls that reach one session through different objects run one
// after the other and the transport never sees two at once. The mutex is recursive because a
// method may call another through its property records (a reset reads Initialized).

#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/types.h"
#include "session/driver_options.h"
#include "session/error_catalog.h"
#include "session/function_logger.h"
#include "session/imp_platform.h"
#include "transport/client_manager.h"
#include "transport/pakt.h"
#include "transport/pakt_client.h"
#include "transport/session_runtime.h"
#include "transport/transport_session.h"

// What a controller's time-source text names. "PTP" anywhere wins over "NTP"; letter case
// counts.
enum class TimeSourceKind { Other = 1, Ntp = 2, Ptp = 3 };
TimeSourceKind ClassifyTimeSource(std::string_view text);

class ImpQuarnInherent : public quarnInherent, public TransportSession {
 public:
  // Takes ownership of the state. Throws what the runtime's start-up throws.
  explicit ImpQuarnInherent(std::unique_ptr<ImpPlatformState> sessionState);
  // Sends nothing to the controllers; open logs are closed by their loggers.
  ~ImpQuarnInherent() override;
  ImpQuarnInherent(const ImpQuarnInherent&) = delete;
  ImpQuarnInherent& operator=(const ImpQuarnInherent&) = delete;

  // Not connected: 0x8004701D. Releases the collection items, closes both logs and empties the
  // transport, which is kept for the next Initialize.
  LONG Close() override;
  LONG Initialize(const std::string& resourceName, bool idQuery, bool reset) override;
  // Parses the options, makes the transport on the first call, connects to the controllers named
  // by the resource name and registers every node. A failed Initialize leaves the session not
  // connected and both logs closed, ready for another Initialize.
  LONG Initialize(const std::string& resourceName, bool idQuery, bool reset,
                  const std::string& optionString) override;
  LONG get_Initialized(bool* out) override;

  // ---- Hooks of the concrete driver ----
  std::deque<std::string> GetSupportedCardTypes() const override = 0;
  virtual void OnBeforeInitialize() = 0;
  bool UsesGrv() const override;
  // Receives every DriverSetup key the option parser does not know.
  virtual void HandleDriverSetupEntry(std::string key, std::string value) = 0;
  virtual std::string GetDefaultModel();
  // Registers the capability nodes on the connected clients: the last step of Initialize.
  virtual void ConnectNodes(bool reset) = 0;
  // Deletes the items of the collections: at Close and when the root is destroyed.
  virtual void ReleaseNodes() = 0;
  virtual bool RequiresDdsData();

  // The DDS transport lives in a layer above the session; the root overrides these two. The
  // session alone makes none: a DDSControl session fails with 0x80044000 "DDS failed to
  // initialize".
  virtual std::unique_ptr<ClientManager> CreateDdsClientManager();
  // True for the DDS transport's reply time-out, which Initialize reports as "DDS not available
  // on device".
  virtual bool IsDdsTimeout(const std::exception& failure) const;

  // ---- What the transport reads of its session ----
  std::deque<std::string>& SlotList() override { return slotList; }
  std::map<std::string, std::string>& SlotMap() override { return slotMap; }
  std::string Model() const override { return options.model; }
  // Throws InternalException with the code and its catalogue text formatted with `arg`.
  [[noreturn]] void RaiseError(HRESULT code, const std::string& arg = std::string()) override;

  // ---- Typed member access ----
  // One read per address of the node; every reply must be equal (else 0x80044050, also when
  // there is none) and of the wanted type (else pakt::BadConversion). `out` is written only on
  // success. Transport failures pass unchanged. A Fresh read never comes from the transport's
  // response cache: actions whose reply is the outcome of doing something read that way.
  void GetMemberInt(int node, std::string key, int32_t* out,
                    pakt::Freshness freshness = pakt::Freshness::MayBeCached);
  void GetMemberBool(int node, std::string key, bool* out,
                     pakt::Freshness freshness = pakt::Freshness::MayBeCached);
  void GetMemberDouble(int node, std::string key, double* out,
                       pakt::Freshness freshness = pakt::Freshness::MayBeCached);
  void GetMemberString(int node, std::string key, std::string* out,
                       pakt::Freshness freshness = pakt::Freshness::MayBeCached);
  // One write of the value to every address of the node.
  void SetMemberInt(int node, std::string key, int32_t value);
  void SetMemberBool(int node, std::string key, bool value);
  void SetMemberDouble(int node, std::string key, double value);
  void SetMemberString(int node, std::string key, std::string value);
  // The agreement and type rule of the getters, for replies fetched by the caller. An integer
  // gives its low 32 bits.
  void ExtractReplyValue(std::deque<pakt::Object> replies, int32_t* out);
  void ExtractReplyValue(std::deque<pakt::Object> replies, bool* out);
  void ExtractReplyValue(std::deque<pakt::Object> replies, double* out);
  void ExtractReplyValue(std::deque<pakt::Object> replies, std::string* out);

  // The first of a node's replies, for reads that take it alone; no reply at all is 0x80044050,
  // as for the getters.
  const pakt::Object& FirstReply(const std::deque<pakt::Object>& replies);

  // Empties the transport's response cache (as switching it off would) and reads the member of
  // every address of the node fresh (ClientManager::GetMemberFresh), for members whose reply must
  // be the controller's state now (a popped entry, the time source). The use-cache flag stays as
  // it was. Transport failures pass unchanged.
  void GetMemberUncached(int node, const std::string& key, std::deque<pakt::Object>& replies);

  // The time source of the connected controllers, read afresh from "time/source" of the platform
  // group: 3 PTP, 2 NTP, 1 anything else or a read refused with 404 among its codes, 0 when the
  // controllers disagree. No call line, no connection check: failures leave as raised (no reply at
  // all is 0x80044050, a text that is no string pakt::BadConversion, no transport yet 0x8004701D).
  int QueryTimeSource();

  // The time limit of one exchange with a device: the transport's request time-out. A LAN
  // event's connect waits no longer either.
  std::chrono::milliseconds IoTimeout() const;

  // The path trimmed of blanks; with exactly one client and no "!" in it, prefixed by the
  // client's slot number and "!" ("301!routes/a/").
  std::string ResolveNodePath(std::string path);

  // ---- Steps of Initialize ----
  // Registers the platform paths of every discovered card as one group, `platformGroup`.
  void RegisterPlatformPaths();
  // The platform directory of the controller that holds the client ("<host>/card/slot0_1/
  // platform/"), or "<host>/card/" when its card listing names none.
  std::string FindPlatformPath(const std::string& client);
  // How many connected controllers answer "/dds/enabled" with true; 404 counts as false.
  int QueryDdsEnabled();
  // The value of a process environment variable, or "" when it is not set.
  static std::string ReadEnvironmentVariable(const std::string& name);

  // Closes the call log (pending text flushed) and the self-test log; failures are not reported.
  void CloseLogs();

  std::recursive_mutex callMutex;
  // Before the catalogue, which writes its error lines to it.
  FunctionLogger functionLogger;
  ErrorCatalog errorCatalog;
  SelfTestLogger selfTestLogger;
  DriverOptions options;
  // Made by the first Initialize and kept until the session is destroyed.
  std::unique_ptr<ClientManager> clientManager;
  std::unique_ptr<ImpPlatformState> state;
  std::unique_ptr<SessionRuntime> runtime;
  // The platform paths of all connected controllers; read for "time/source".
  int platformGroup = -1;
  std::deque<std::string> slotList;
  std::map<std::string, std::string> slotMap;
  // The pointer handed to every implementation object.
  ImpQuarnInherent* self;

 private:
  void RunInitialize(const std::string& resourceName, bool idQuery, bool reset,
                     const std::string& optionString, bool& ownsLogs);
  void ConnectAndRegister(bool reset);
  template <typename T>
  void GetMemberAs(int node, const std::string& key, T* out, pakt::Freshness freshness);
};
