/*
 * Implements the event log as calls on its controller node. Each method runs through RunMethod and
 * reads or writes one member. GetNextEntry alone bypasses the response cache, collects one reply
 * per address and returns them joined into one string.
 */
#include "lxisync/imp_platform_event_log.h"

#include <deque>

#include "session/imp_quarn_inherent.h"
#include "session/method_frame.h"

ImpPlatformEventLog::ImpPlatformEventLog(ImpQuarnInherent* owner) : session(owner) {
  Enabled.Bind<LibPlatformEventLog>(this, &LibPlatformEventLog::get_Enabled,
                                    &LibPlatformEventLog::put_Enabled);
  EntryCount.Bind<LibPlatformEventLog>(this, &LibPlatformEventLog::get_EntryCount);
  OverflowMode.Bind<LibPlatformEventLog>(this, &LibPlatformEventLog::get_OverflowMode,
                                         &LibPlatformEventLog::put_OverflowMode);
}

ImpPlatformEventLog::~ImpPlatformEventLog() = default;

LONG ImpPlatformEventLog::Clear() {
  return RunMethod(*session, "ImpPlatformEventLog::Clear", {}, FrameVariant::Method("Clear"),
                   [&] { session->clientManager->PutMember(node, "clear", pakt::Object()); });
}

std::string ImpPlatformEventLog::GetNextEntry() {
  return RunMethod(
      *session, "ImpPlatformEventLog::GetNextEntry", {}, FrameVariant::Method("GetNextEntry"),
      [&] {
        std::deque<pakt::Object> replies;
        // The read is uncached, since a cached reply would repeat an entry the controller has
        // already handed out instead of giving the next one.
        session->GetMemberUncached(node, "next_entry", replies);
        // No reply at all must not read as an empty log.
        session->FirstReply(replies);
        std::string entries;
        for (const pakt::Object& reply : replies) {
          // The first reply is found by comparing addresses: replies "A" and "B" give "A, B", and
          // an empty entry still adds its separator, so "" and "B" give ", B".
          if (&reply != &replies.front()) entries += ", ";
          entries += reply.StringRef();
        }
        return entries;
      },
      FrameOptions{.finalCheck = false});
}

LONG ImpPlatformEventLog::get_Enabled(bool* val) {
  return RunMethod(*session, "ImpPlatformEventLog::get_Enabled", {},
                   FrameVariant::Property("Enabled"),
                   [&] { session->GetMemberBool(node, "enabled", val); });
}

LONG ImpPlatformEventLog::put_Enabled(bool val) {
  return RunMethod(*session, "ImpPlatformEventLog::put_Enabled", {{"val", val}},
                   FrameVariant::Property("Enabled"),
                   [&] { session->SetMemberBool(node, "enabled", val); });
}

LONG ImpPlatformEventLog::get_EntryCount(int32_t* val) {
  return RunMethod(*session, "ImpPlatformEventLog::get_EntryCount", {},
                   FrameVariant::Property("EntryCount"),
                   [&] { session->GetMemberInt(node, "count", val); });
}

LONG ImpPlatformEventLog::get_OverflowMode(int32_t* val) {
  return RunMethod(*session, "ImpPlatformEventLog::get_OverflowMode", {},
                   FrameVariant::Property("OverflowMode"),
                   [&] { session->GetMemberInt(node, "overflow_mode", val); });
}

LONG ImpPlatformEventLog::put_OverflowMode(int32_t val) {
  return RunMethod(*session, "ImpPlatformEventLog::put_OverflowMode", {{"val", val}},
                   FrameVariant::Property("OverflowMode"),
                   [&] { session->SetMemberInt(node, "overflow_mode", val); });
}
