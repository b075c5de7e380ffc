/*
 * The platform driver's root object. The constructor creates the capability objects, each given
 * the shared state self, and binds the Initialized, LXIDomain and SerialNumber properties to their
 * accessors. Initialize and Close pass straight to ImpQuarnInherent. ConnectNodes attaches each
 * capability to its node below the single client's base and empties the collections again on any
 * failure. ReleaseNodes must run while the capability objects still exist, which the destructor
 * ensures by calling it before DeleteCapabilities.
 */
#include "root/imp_platform.h"

#include <memory>
#include <utility>

#include "chassis_capabilities/imp_platform_board_temperature.h"
#include "dds/data_topic.h"
#include "dds/dds_client_manager.h"
#include "dds/dds_exception.h"
#include "chassis_capabilities/imp_platform_chassiss.h"
#include "lxisync/imp_platform_alarm.h"
#include "lxisync/imp_platform_arm.h"
#include "lxisync/imp_platform_event_log.h"
#include "lxisync/imp_platform_events.h"
#include "lxisync/imp_platform_time.h"
#include "lxisync/imp_platform_trigger.h"
#include "root/imp_platform_utility.h"
#include "session/imp_driver_operation.h"
#include "session/imp_platform_identity.h"
#include "session/method_frame.h"
#include "transport/pakt_client.h"

namespace {

const char* const kPlatformCardType = "platform_1_3";

// Clearing the pointer makes a second call harmless and lets the null checks in ReleaseNodes see
// objects that are already deleted.
template <class T>
void DeleteAndClear(T*& pointer) noexcept {
  delete pointer;
  pointer = nullptr;
}

}  // namespace

LibPlatform* CreateLibPlatform() { return new ImpPlatform(); }

ImpPlatform::ImpPlatform() : ImpQuarnInherent(std::make_unique<ImpPlatformState>()) {
  // If any allocation or constructor throws, the objects already made are deleted before the
  // exception continues.
  try {
    identity = new ImpPlatformIdentity(self);
    driverOperation = new ImpQuarnInherentCapabilityDriverOperation(self);
    utility = new ImpPlatformUtility(self);
    alarm = new ImpPlatformAlarm(self);
    arm = new ImpPlatformArm(self);
    chassiss = new ImpPlatformChassiss(self);
    eventLog = new ImpPlatformEventLog(self);
    events = new ImpPlatformEvents(self);
    boardTemperature = new ImpPlatformBoardTemperature(self);
    time = new ImpPlatformTime(self);
    trigger = new ImpPlatformTrigger(self);
  } catch (...) {
    DeleteCapabilities();
    throw;
  }
  Initialized.Bind<LibPlatform>(this, &LibPlatform::get_Initialized);
  LXIDomain.Bind<LibPlatform>(this, &LibPlatform::get_LXIDomain, &LibPlatform::put_LXIDomain);
  SerialNumber.Bind<LibPlatform>(this, &LibPlatform::get_SerialNumber);
}

ImpPlatform::~ImpPlatform() {
  // ReleaseNodes dereferences arm, events and trigger, so it must run before they are deleted.
  ReleaseNodes();
  DeleteCapabilities();
  // Before the transport, whose participant holds the data topic.
  ReleaseReference(readerHolder);
}

void ImpPlatform::DeleteCapabilities() noexcept {
  DeleteAndClear(driverOperation);
  DeleteAndClear(identity);
  DeleteAndClear(utility);
  DeleteAndClear(alarm);
  DeleteAndClear(arm);
  DeleteAndClear(chassiss);
  DeleteAndClear(eventLog);
  DeleteAndClear(events);
  DeleteAndClear(boardTemperature);
  DeleteAndClear(time);
  DeleteAndClear(trigger);
}

LONG ImpPlatform::Close() { return ImpQuarnInherent::Close(); }

// Same as the four-argument form with an empty option string.
LONG ImpPlatform::Initialize(const std::string& resourceName, bool idQuery, bool reset) {
  return Initialize(resourceName, idQuery, reset, std::string());
}

LONG ImpPlatform::Initialize(const std::string& resourceName, bool idQuery, bool reset,
                             const std::string& optionString) {
  return ImpQuarnInherent::Initialize(resourceName, idQuery, reset, optionString);
}

LONG ImpPlatform::get_Initialized(bool* out) { return ImpQuarnInherent::get_Initialized(out); }

LONG ImpPlatform::get_LXIDomain(int32_t* val) {
  // Reads the member "lxidomain" of platformNode, which exists only after RegisterNodes has run.
  return RunMethod(*self, "ImpPlatform::get_LXIDomain", {}, FrameVariant::Property("LXIDomain"),
                   [&] { GetMemberInt(platformNode, "lxidomain", val); });
}

LONG ImpPlatform::put_LXIDomain(int32_t val) {
  return RunMethod(*self, "ImpPlatform::put_LXIDomain", {{"val", val}},
                   FrameVariant::Property("LXIDomain"),
                   [&] { SetMemberInt(platformNode, "lxidomain", val); });
}

LONG ImpPlatform::get_SerialNumber(std::string* val) {
  return RunMethod(*self, "ImpPlatform::get_SerialNumber", {},
                   FrameVariant::Property("SerialNumber"),
                   [&] { GetMemberString(clientManager->commonNode, "serial", val); });
}

std::deque<std::string> ImpPlatform::GetSupportedCardTypes() const { return {kPlatformCardType}; }

void ImpPlatform::OnBeforeInitialize() {}

bool ImpPlatform::UsesGrv() const { return false; }

// The platform accepts no driver setup entries: any key raises E_IVI_BAD_OPTION_NAME naming that
// key.
void ImpPlatform::HandleDriverSetupEntry(std::string key, std::string) {
  RaiseError(E_IVI_BAD_OPTION_NAME, key);
}

std::string ImpPlatform::GetDefaultModel() { return std::string(); }

bool ImpPlatform::RequiresDdsData() { return false; }

std::unique_ptr<ClientManager> ImpPlatform::CreateDdsClientManager() {
  // The debug levels are set before the manager is built.
  SetDdsDebugLevels(options.ddsDebugLevel, options.ddsTransportDebugLevel);
  return std::make_unique<DDSClientManager>(self);
}

bool ImpPlatform::IsDdsTimeout(const std::exception& failure) const {
  // Only DDSTimeoutException and the classes derived from it count as timeouts.
  return dynamic_cast<const DDSTimeoutException*>(&failure) != nullptr;
}

// An exception thrown from one handler is not caught by a sibling handler of the same try. So the
// catch-all below never sees the exceptions raised in the CheckTransfer handler, and ReleaseNodes
// runs once on each path.
void ImpPlatform::ConnectNodes(bool reset) {
  try {
    RegisterNodes(reset);
  } catch (const pakt::CheckTransfer&) {
    LONG code = 0;
    std::string message;
    try {
      // If reading the error queue itself throws, the collections are released and that exception
      // continues instead.
      static_cast<ImpQuarnInherentCapabilityUtility*>(utility)->ReadInstrumentErrorQueue(&code,
                                                                                        &message);
    } catch (...) {
      ReleaseNodes();
      throw;
    }
    ReleaseNodes();
    // An instrument error must never turn into a success code: a controller whose queue is
    // empty still reported a warning status.
    if (code == 0) RaiseError(E_IVI_INSTRUMENT_STATUS);
    throw InternalException(code, std::move(message));
  } catch (...) {
    ReleaseNodes();
    throw;
  }
}

void ImpPlatform::RegisterNodes(bool reset) {
  ClientManager& manager = *clientManager;
  // Only one module is allowed, so bases has exactly one entry from here on.
  if (manager.clients.size() > 1) RaiseError(E_QUARNPLATFORM_OPERATION_INVALID_WITH_MULTIPLE_MODULES);

  std::deque<std::string> bases;
  for (const std::string& client : manager.clients) bases.push_back(manager.NodeBase(client));

  platformNode = manager.AddNode(bases, "");
  // The reset runs after platformNode is attached and before the other nodes are added.
  if (reset) static_cast<ImpQuarnInherentCapabilityUtility*>(utility)->ResetInstrument();

  static_cast<ImpPlatformAlarm*>(alarm)->node = manager.AddNode(bases, "alarms/ALARM0/");
  static_cast<ImpPlatformArm*>(arm)->node = manager.AddNode(bases, "arm/");
  static_cast<ImpPlatformEventLog*>(eventLog)->node = manager.AddNode(bases, "event_log/");
  static_cast<ImpPlatformTime*>(time)->node = manager.AddNode(bases, "time/");
  static_cast<ImpPlatformTrigger*>(trigger)->node = manager.AddNode(bases, "trigger/");
  // Board temperature reads from the common node and has no node of its own.
  static_cast<ImpPlatformBoardTemperature*>(boardTemperature)->node = manager.commonNode;

  // Each collection is given its node before Refresh.
  auto* armSources = static_cast<ImpPlatformArmSources*>(arm->Sources);
  armSources->node = manager.AddNode(bases, "arm/sources/");
  armSources->Refresh();
  auto* eventList = static_cast<ImpPlatformEvents*>(events);
  eventList->node = manager.AddNode(bases, "events/");
  eventList->Refresh();
  auto* triggerSources = static_cast<ImpPlatformTriggerSources*>(trigger->Sources);
  triggerSources->node = manager.AddNode(bases, "trigger/sources/");
  triggerSources->Refresh();
  auto* chassisList = static_cast<ImpPlatformChassiss*>(chassiss);
  chassisList->node = manager.AddNode(bases, "chassis/");
  chassisList->Refresh();
}

// Empties the items of the arm sources, events and trigger sources. The nodes themselves stay
// assigned. The null checks cover pointers that DeleteCapabilities has already cleared.
void ImpPlatform::ReleaseNodes() {
  if (arm != nullptr && arm->Sources != nullptr) {
    static_cast<ImpPlatformArmSources*>(arm->Sources)->DeleteItems();
  }
  if (events != nullptr) static_cast<ImpPlatformEvents*>(events)->DeleteItems();
  if (trigger != nullptr && trigger->Sources != nullptr) {
    static_cast<ImpPlatformTriggerSources*>(trigger->Sources)->DeleteItems();
  }
}
