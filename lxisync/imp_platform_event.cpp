/*
 * Implements one LxiSync event as a wrapper around its controller node "events/<name>/". The
 * constructor registers that node under the collection's node and binds the four properties to
 * their getters and setters. Each call runs through RunMethod and reads or writes members of the
 * node, and Configure sends all four members in one PutMembers call. ValidateSource is the only
 * check; Configure and put_Source run it before they write, to turn away a list of sources.
 */
#include "lxisync/imp_platform_event.h"

#include <deque>
#include <utility>

#include "session/imp_quarn_inherent.h"
#include "session/method_frame.h"

ImpPlatformEvent::ImpPlatformEvent(std::string itemName, ImpQuarnInherent* owner, int parentNode)
    : session(owner), name(std::move(itemName)) {
  ClientManager& manager = *session->clientManager;
  // The handle of the new child node is kept in `node`, and every later read and write addresses
  // it.
  node = manager.AddChildNode(parentNode, name + "/");
  DestinationPath.Bind<LibPlatformEvent>(this, &LibPlatformEvent::get_DestinationPath,
                                         &LibPlatformEvent::put_DestinationPath);
  DriveMode.Bind<LibPlatformEvent>(this, &LibPlatformEvent::get_DriveMode,
                                   &LibPlatformEvent::put_DriveMode);
  Slope.Bind<LibPlatformEvent>(this, &LibPlatformEvent::get_Slope, &LibPlatformEvent::put_Slope);
  Source.Bind<LibPlatformEvent>(this, &LibPlatformEvent::get_Source,
                                &LibPlatformEvent::put_Source);
}

ImpPlatformEvent::~ImpPlatformEvent() = default;

void ImpPlatformEvent::ValidateSource(const std::string& source) {
  // For example, "LAN0" passes and "LAN0,LAN1" raises the error; an empty source also passes,
  // because only a comma is looked for.
  if (source.find(',') != std::string::npos) {
    session->RaiseError(E_IVILXISYNC_EVENT_SOURCE_INVALID);
  }
}

LONG ImpPlatformEvent::Configure(int32_t driveMode, std::string source,
                                 std::string destinationPath, int32_t slope) {
  return RunMethod(*session, "ImpPlatformEvent::Configure",
                   {{"drive_mode", driveMode},
                    {"source", source},
                    {"destination_path", destinationPath},
                    {"slope", slope}},
                   FrameVariant::Method("Configure"), [&] {
                     // The check runs inside the RunMethod body ahead of the write, so the error
                     // is raised within this method's frame.
                     ValidateSource(source);
                     // Keys and values pair by position, so both lists must keep the same order
                     // and length; the two integers are widened to int64_t.
                     const std::deque<std::string> keys{"drive_mode", "source",
                                                        "destination_path", "slope"};
                     const std::deque<pakt::Object> values{
                         pakt::Object(static_cast<int64_t>(driveMode)), pakt::Object(source),
                         pakt::Object(destinationPath), pakt::Object(static_cast<int64_t>(slope))};
                     session->clientManager->PutMembers(node, keys, values);
                   });
}

LONG ImpPlatformEvent::get_DestinationPath(std::string* val) {
  return RunMethod(*session, "ImpPlatformEvent::get_DestinationPath", {},
                   FrameVariant::Property("DestinationPath"),
                   [&] { session->GetMemberString(node, "destination_path", val); });
}

LONG ImpPlatformEvent::put_DestinationPath(std::string val) {
  return RunMethod(*session, "ImpPlatformEvent::put_DestinationPath", {{"val", val}},
                   FrameVariant::Property("DestinationPath"),
                   [&] { session->SetMemberString(node, "destination_path", val); });
}

LONG ImpPlatformEvent::get_DriveMode(int32_t* val) {
  return RunMethod(*session, "ImpPlatformEvent::get_DriveMode", {},
                   FrameVariant::Property("DriveMode"), [&] {
                     // The value is read into a local and copied afterwards, so if the read
                     // throws, *val is left as it was.
                     int32_t value = 0;
                     session->GetMemberInt(node, "drive_mode", &value);
                     *val = value;
                   });
}

LONG ImpPlatformEvent::put_DriveMode(int32_t val) {
  return RunMethod(*session, "ImpPlatformEvent::put_DriveMode", {{"val", val}},
                   FrameVariant::Property("DriveMode"),
                   [&] { session->SetMemberInt(node, "drive_mode", val); });
}

LONG ImpPlatformEvent::get_Slope(int32_t* val) {
  return RunMethod(*session, "ImpPlatformEvent::get_Slope", {}, FrameVariant::Property("Slope"),
                   [&] {
                     int32_t value = 0;
                     session->GetMemberInt(node, "slope", &value);
                     *val = value;
                   });
}

LONG ImpPlatformEvent::put_Slope(int32_t val) {
  return RunMethod(*session, "ImpPlatformEvent::put_Slope", {{"val", val}},
                   FrameVariant::Property("Slope"),
                   [&] { session->SetMemberInt(node, "slope", val); });
}

LONG ImpPlatformEvent::get_Source(std::string* val) {
  return RunMethod(*session, "ImpPlatformEvent::get_Source", {}, FrameVariant::Property("Source"),
                   [&] { session->GetMemberString(node, "source", val); });
}

LONG ImpPlatformEvent::put_Source(std::string val) {
  return RunMethod(*session, "ImpPlatformEvent::put_Source", {{"val", val}},
                   FrameVariant::Property("Source"), [&] {
                     // The same rule as Configure applies, so a source set on its own cannot hold
                     // a comma either.
                     ValidateSource(val);
                     session->SetMemberString(node, "source", val);
                   });
}
