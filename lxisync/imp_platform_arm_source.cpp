/*
 * Implements one arm source as a thin wrapper around its controller node. The constructor
 * registers the child node "<name>/" under the collection's node and binds each property to its
 * virtual getter and setter, so property access and direct calls take the same path. Every method
 * runs through RunMethod, which gets the method name, the arguments to record and the frame, and
 * then makes one read or write on that node.
 */
#include "lxisync/imp_platform_arm_source.h"

#include <utility>

#include "session/imp_quarn_inherent.h"
#include "session/method_frame.h"

ImpPlatformArmSource::ImpPlatformArmSource(std::string itemName, ImpQuarnInherent* owner,
                                           int parentNode)
    : session(owner), name(std::move(itemName)) {
  // `session` must be non-null with its clientManager set; the handle of the child node becomes
  // `node`, and every later read and write uses it.
  ClientManager& manager = *session->clientManager;
  node = manager.AddChildNode(parentNode, name + "/");
  Detection.Bind<LibPlatformArmSource>(this, &LibPlatformArmSource::get_Detection,
                                       &LibPlatformArmSource::put_Detection);
  Enabled.Bind<LibPlatformArmSource>(this, &LibPlatformArmSource::get_Enabled,
                                     &LibPlatformArmSource::put_Enabled);
  EventId.Bind<LibPlatformArmSource>(this, &LibPlatformArmSource::get_EventId,
                                     &LibPlatformArmSource::put_EventId);
  Filter.Bind<LibPlatformArmSource>(this, &LibPlatformArmSource::get_Filter,
                                    &LibPlatformArmSource::put_Filter);
}

ImpPlatformArmSource::~ImpPlatformArmSource() = default;

LONG ImpPlatformArmSource::Configure(bool enabled, int32_t detection) {
  return RunMethod(*session, "ImpPlatformArmSource::Configure",
                   {{"enabled", enabled}, {"detection", detection}},
                   FrameVariant::Method("Configure"), [&] {
                     // Both settings go into one object written to "configure", so the controller
                     // gets them in a single transfer instead of two property writes; detection is
                     // widened to int64_t.
                     pakt::Object settings;
                     settings.Member("enabled") = pakt::Object(enabled);
                     settings.Member("detection") = pakt::Object(static_cast<int64_t>(detection));
                     session->clientManager->PutMember(node, "configure", settings);
                   });
}

LONG ImpPlatformArmSource::get_Detection(int32_t* val) {
  return RunMethod(*session, "ImpPlatformArmSource::get_Detection", {},
                   FrameVariant::Property("Detection"), [&] {
                     // The value is read into a zeroed local and copied afterwards, so if the read
                     // throws, *val keeps what it held; get_Enabled and the string getters pass
                     // `val` straight to the session instead.
                     int32_t value = 0;
                     session->GetMemberInt(node, "detection", &value);
                     *val = value;
                   });
}

LONG ImpPlatformArmSource::put_Detection(int32_t val) {
  return RunMethod(*session, "ImpPlatformArmSource::put_Detection", {{"val", val}},
                   FrameVariant::Property("Detection"),
                   [&] { session->SetMemberInt(node, "detection", val); });
}

LONG ImpPlatformArmSource::get_Enabled(bool* val) {
  return RunMethod(*session, "ImpPlatformArmSource::get_Enabled", {},
                   FrameVariant::Property("Enabled"),
                   [&] { session->GetMemberBool(node, "enabled", val); });
}

LONG ImpPlatformArmSource::put_Enabled(bool val) {
  return RunMethod(*session, "ImpPlatformArmSource::put_Enabled", {{"val", val}},
                   FrameVariant::Property("Enabled"),
                   [&] { session->SetMemberBool(node, "enabled", val); });
}

LONG ImpPlatformArmSource::get_Filter(std::string* val) {
  return RunMethod(*session, "ImpPlatformArmSource::get_Filter", {},
                   FrameVariant::Property("Filter"),
                   [&] { session->GetMemberString(node, "filter", val); });
}

LONG ImpPlatformArmSource::put_Filter(std::string val) {
  return RunMethod(*session, "ImpPlatformArmSource::put_Filter", {{"val", val}},
                   FrameVariant::Property("Filter"),
                   [&] { session->SetMemberString(node, "filter", val); });
}

LONG ImpPlatformArmSource::get_EventId(std::string* val) {
  return RunMethod(*session, "ImpPlatformArmSource::get_EventId", {},
                   FrameVariant::Property("EventId"),
                   [&] { session->GetMemberString(node, "event_id", val); });
}

LONG ImpPlatformArmSource::put_EventId(std::string val) {
  return RunMethod(*session, "ImpPlatformArmSource::put_EventId", {{"val", val}},
                   FrameVariant::Property("EventId"),
                   [&] { session->SetMemberString(node, "event_id", val); });
}
