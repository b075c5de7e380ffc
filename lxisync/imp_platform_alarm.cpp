/*
 * Implements an alarm's settings (enable flag, start time as whole seconds plus fraction, period,
 * repeat count) as getter/setter pairs and one Configure method. Every call goes through RunMethod
 * with the session, a trace name, its named arguments, a frame and a lambda. Each lambda reads or
 * writes one member of `node`, through the session helpers or, in Configure, the session's client
 * manager. Every method dereferences `session`, so it must stay valid while the object is in use.
 */
#include "lxisync/imp_platform_alarm.h"

#include "session/imp_quarn_inherent.h"
#include "session/method_frame.h"

// Binds each of the five properties to its getter/setter pair on this object. The getter and
// setter of a property share one FrameVariant::Property name.
ImpPlatformAlarm::ImpPlatformAlarm(ImpQuarnInherent* owner) : session(owner) {
  Enabled.Bind<LibPlatformAlarm>(this, &LibPlatformAlarm::get_Enabled,
                                 &LibPlatformAlarm::put_Enabled);
  Period.Bind<LibPlatformAlarm>(this, &LibPlatformAlarm::get_Period, &LibPlatformAlarm::put_Period);
  RepeatCount.Bind<LibPlatformAlarm>(this, &LibPlatformAlarm::get_RepeatCount,
                                     &LibPlatformAlarm::put_RepeatCount);
  TimeSeconds.Bind<LibPlatformAlarm>(this, &LibPlatformAlarm::get_TimeSeconds,
                                     &LibPlatformAlarm::put_TimeSeconds);
  TimeFraction.Bind<LibPlatformAlarm>(this, &LibPlatformAlarm::get_TimeFraction,
                                      &LibPlatformAlarm::put_TimeFraction);
}

ImpPlatformAlarm::~ImpPlatformAlarm() = default;

LONG ImpPlatformAlarm::Configure(bool enabled, double timeSeconds, double timeFraction,
                                 double period, int32_t repeatCount) {
  // Named arguments are listed in a different order than the parameters. The names match the
  // member names written below.
  return RunMethod(*session, "ImpPlatformAlarm::Configure",
                   {{"enabled", enabled},
                    {"period", period},
                    {"repeat_count", repeatCount},
                    {"time_seconds", timeSeconds},
                    {"time_fraction", timeFraction}},
                   FrameVariant::Method("Configure"), [&] {
                     // Writes happen in three steps: alarm off, timing written, then the requested
                     // enable state. So Configure(false, ...) still leaves the alarm disabled, and
                     // Configure(true, ...) arms it only after all four timing members hold their
                     // new values.
                     ClientManager& manager = *session->clientManager;
                     // Disabled first, so the alarm never goes off on half-written timing.
                     manager.PutMember(node, "enabled", pakt::Object(false));
                     // Names and values are paired by position, so reordering one list means
                     // reordering the other. repeatCount is widened to int64_t here, while
                     // get_RepeatCount and put_RepeatCount use the int32_t helpers.
                     manager.PutMembers(
                         node, {"time_seconds", "time_fraction", "period", "repeat_count"},
                         {pakt::Object(timeSeconds), pakt::Object(timeFraction),
                          pakt::Object(period), pakt::Object(static_cast<int64_t>(repeatCount))});
                     manager.PutMember(node, "enabled", pakt::Object(enabled));
                   });
}

// Getters pass no named arguments. The result reaches `val` only through the session helper inside
// the lambda.
LONG ImpPlatformAlarm::get_Enabled(bool* val) {
  return RunMethod(*session, "ImpPlatformAlarm::get_Enabled", {}, FrameVariant::Property("Enabled"),
                   [&] { session->GetMemberBool(node, "enabled", val); });
}

// A single-member write; unlike Configure, it leaves the timing members untouched.
LONG ImpPlatformAlarm::put_Enabled(bool val) {
  return RunMethod(*session, "ImpPlatformAlarm::put_Enabled", {{"val", val}},
                   FrameVariant::Property("Enabled"),
                   [&] { session->SetMemberBool(node, "enabled", val); });
}

LONG ImpPlatformAlarm::get_Period(double* val) {
  return RunMethod(*session, "ImpPlatformAlarm::get_Period", {}, FrameVariant::Property("Period"),
                   [&] { session->GetMemberDouble(node, "period", val); });
}

LONG ImpPlatformAlarm::put_Period(double val) {
  return RunMethod(*session, "ImpPlatformAlarm::put_Period", {{"val", val}},
                   FrameVariant::Property("Period"),
                   [&] { session->SetMemberDouble(node, "period", val); });
}

LONG ImpPlatformAlarm::get_RepeatCount(int32_t* val) {
  return RunMethod(*session, "ImpPlatformAlarm::get_RepeatCount", {},
                   FrameVariant::Property("RepeatCount"),
                   [&] { session->GetMemberInt(node, "repeat_count", val); });
}

LONG ImpPlatformAlarm::put_RepeatCount(int32_t val) {
  return RunMethod(*session, "ImpPlatformAlarm::put_RepeatCount", {{"val", val}},
                   FrameVariant::Property("RepeatCount"),
                   [&] { session->SetMemberInt(node, "repeat_count", val); });
}

LONG ImpPlatformAlarm::get_TimeSeconds(double* val) {
  return RunMethod(*session, "ImpPlatformAlarm::get_TimeSeconds", {},
                   FrameVariant::Property("TimeSeconds"),
                   [&] { session->GetMemberDouble(node, "time_seconds", val); });
}

// Changing the start time this way while the alarm is enabled updates one member at a time.
// Configure is the path that disables the alarm first.
LONG ImpPlatformAlarm::put_TimeSeconds(double val) {
  return RunMethod(*session, "ImpPlatformAlarm::put_TimeSeconds", {{"val", val}},
                   FrameVariant::Property("TimeSeconds"),
                   [&] { session->SetMemberDouble(node, "time_seconds", val); });
}

LONG ImpPlatformAlarm::get_TimeFraction(double* val) {
  return RunMethod(*session, "ImpPlatformAlarm::get_TimeFraction", {},
                   FrameVariant::Property("TimeFraction"),
                   [&] { session->GetMemberDouble(node, "time_fraction", val); });
}

LONG ImpPlatformAlarm::put_TimeFraction(double val) {
  return RunMethod(*session, "ImpPlatformAlarm::put_TimeFraction", {{"val", val}},
                   FrameVariant::Property("TimeFraction"),
                   [&] { session->SetMemberDouble(node, "time_fraction", val); });
}
