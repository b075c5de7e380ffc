/*
 * Implements one trigger source, a child of the trigger-source collection. The constructor
 * registers the child node "<name>/" under the collection's node and binds the four read-write
 * properties. Each getter or setter then reads or writes one member of that child node through the
 * session, inside RunMethod. Configure sets delay and detection together, in one put of a
 * structured value to the "configure" member, rather than in two property writes.
 */
#include "lxisync/imp_platform_trigger_source.h"

#include <utility>

#include "session/imp_quarn_inherent.h"
#include "session/method_frame.h"

ImpPlatformTriggerSource::ImpPlatformTriggerSource(std::string itemName, ImpQuarnInherent* owner,
                                                   int parentNode)
    : session(owner), name(std::move(itemName)) {
  ClientManager& manager = *session->clientManager;
  // AddChildNode runs at construction, so each Refresh that recreates the items registers their
  // nodes again. An item named "LAN0" gets a node for "LAN0/" under the collection's node.
  node = manager.AddChildNode(parentNode, name + "/");
  // The binds follow the node registration, so every property access already has a valid child
  // node to address.
  Delay.Bind<LibPlatformTriggerSource>(this, &LibPlatformTriggerSource::get_Delay,
                                       &LibPlatformTriggerSource::put_Delay);
  Detection.Bind<LibPlatformTriggerSource>(this, &LibPlatformTriggerSource::get_Detection,
                                           &LibPlatformTriggerSource::put_Detection);
  EventId.Bind<LibPlatformTriggerSource>(this, &LibPlatformTriggerSource::get_EventId,
                                         &LibPlatformTriggerSource::put_EventId);
  Filter.Bind<LibPlatformTriggerSource>(this, &LibPlatformTriggerSource::get_Filter,
                                        &LibPlatformTriggerSource::put_Filter);
}

ImpPlatformTriggerSource::~ImpPlatformTriggerSource() = default;

LONG ImpPlatformTriggerSource::Configure(double delay, int32_t detection) {
  return RunMethod(*session, "ImpPlatformTriggerSource::Configure",
                   {{"delay", delay}, {"detection", detection}},
                   FrameVariant::Method("Configure"), [&] {
                     // Both values travel in one object, so the controller receives delay and
                     // detection in a single request.
                     pakt::Object settings;
                     settings.Member("delay") = pakt::Object(delay);
                     // detection is widened to int64_t for the pakt::Object integer, while delay
                     // stays a real.
                     settings.Member("detection") = pakt::Object(static_cast<int64_t>(detection));
                     session->clientManager->PutMember(node, "configure", settings);
                   });
}

LONG ImpPlatformTriggerSource::get_Delay(double* val) {
  return RunMethod(*session, "ImpPlatformTriggerSource::get_Delay", {},
                   FrameVariant::Property("Delay"),
                   [&] { session->GetMemberDouble(node, "delay", val); });
}

LONG ImpPlatformTriggerSource::put_Delay(double val) {
  // The double is written as given; no range or unit conversion happens here.
  return RunMethod(*session, "ImpPlatformTriggerSource::put_Delay", {{"val", val}},
                   FrameVariant::Property("Delay"),
                   [&] { session->SetMemberDouble(node, "delay", val); });
}

LONG ImpPlatformTriggerSource::get_Detection(int32_t* val) {
  return RunMethod(*session, "ImpPlatformTriggerSource::get_Detection", {},
                   FrameVariant::Property("Detection"), [&] {
                     // The value is read into a local first, so *val changes only after
                     // GetMemberInt returns.
                     int32_t value = 0;
                     session->GetMemberInt(node, "detection", &value);
                     *val = value;
                   });
}

LONG ImpPlatformTriggerSource::put_Detection(int32_t val) {
  // No range check on detection; the controller judges the value.
  return RunMethod(*session, "ImpPlatformTriggerSource::put_Detection", {{"val", val}},
                   FrameVariant::Property("Detection"),
                   [&] { session->SetMemberInt(node, "detection", val); });
}

LONG ImpPlatformTriggerSource::get_EventId(std::string* val) {
  return RunMethod(*session, "ImpPlatformTriggerSource::get_EventId", {},
                   FrameVariant::Property("EventId"),
                   [&] { session->GetMemberString(node, "event_id", val); });
}

LONG ImpPlatformTriggerSource::put_EventId(std::string val) {
  // The event id text is passed through unchanged.
  return RunMethod(*session, "ImpPlatformTriggerSource::put_EventId", {{"val", val}},
                   FrameVariant::Property("EventId"),
                   [&] { session->SetMemberString(node, "event_id", val); });
}

LONG ImpPlatformTriggerSource::get_Filter(std::string* val) {
  return RunMethod(*session, "ImpPlatformTriggerSource::get_Filter", {},
                   FrameVariant::Property("Filter"),
                   [&] { session->GetMemberString(node, "filter", val); });
}

LONG ImpPlatformTriggerSource::put_Filter(std::string val) {
  // The filter text is written unchanged; its format is left to the controller.
  return RunMethod(*session, "ImpPlatformTriggerSource::put_Filter", {{"val", val}},
                   FrameVariant::Property("Filter"),
                   [&] { session->SetMemberString(node, "filter", val); });
}
