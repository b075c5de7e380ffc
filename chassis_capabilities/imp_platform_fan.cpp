/*
 * Implements fans and their collection. Each fan registers its own node below the collection's
 * node when constructed, and its accessors read or write members of that node inside RunMethod
 * lambdas. Several getters accept the controller answering in another type by catching
 * pakt::BadConversion and reading again with a different reader. Speed modes are shifted between
 * the enum values and the controller's zero-based numbers. The collection's Refresh clears its
 * fans, registers "fans/" under parentNode through LoadListedNames, and makes one fan on that node
 * for each listed name.
 */
#include "chassis_capabilities/imp_platform_fan.h"

#include <deque>
#include <utility>

#include "chassis_capabilities/chassis_listing.h"
#include "session/imp_quarn_inherent.h"
#include "session/item_collection.h"
#include "session/method_frame.h"
#include "transport/pakt_client.h"

namespace {

using Fan = LibPlatformFan;

}  // namespace

ImpPlatformFan::ImpPlatformFan(std::string itemName, ImpQuarnInherent* owner, int parentNode)
    : session(owner), name(std::move(itemName)) {
  // The node is registered before any property is bound, so a registration failure throws out of
  // the constructor and leaves no fan.
  node = RegisterChildNode(*session, parentNode, name + "/");
  MaxPWMDutyCycle.Bind<Fan>(this, &Fan::get_MaxPWMDutyCycle, &Fan::put_MaxPWMDutyCycle);
  MinPWMDutyCycle.Bind<Fan>(this, &Fan::get_MinPWMDutyCycle, &Fan::put_MinPWMDutyCycle);
  Speed.Bind<Fan>(this, &Fan::get_Speed);
  SpeedLimit.Bind<Fan>(this, &Fan::get_SpeedLimit, &Fan::put_SpeedLimit);
  SpeedMode.Bind<Fan>(this, &Fan::get_SpeedMode, &Fan::put_SpeedMode);
  SpeedTarget.Bind<Fan>(this, &Fan::get_SpeedTarget, &Fan::put_SpeedTarget);
}

ImpPlatformFan::~ImpPlatformFan() = default;

namespace {

// A duty cycle: a string read as a number, else (on a second read) an integer. A string without
// a number is refused as it is, not read again.
double ReadDutyCycle(ImpQuarnInherent& session, int node, const std::string& key) {
  std::string text;
  try {
    // The text form is tried first; only BadConversion leads to the integer read, and any other
    // exception leaves the function.
    session.GetMemberString(node, key, &text);
  } catch (const pakt::BadConversion&) {
    int32_t value = 0;
    session.GetMemberInt(node, key, &value);
    return value;
  }
  // ReadTextAsReal sits outside the try block, so its failure cannot reach the integer fallback.
  return ReadTextAsReal(text);
}

}  // namespace

LONG ImpPlatformFan::get_MaxPWMDutyCycle(double* val) {
  return RunMethod(*session, "ImpPlatformFan::get_MaxPWMDutyCycle", {},
                   FrameVariant::Property("MaxPWMDutyCycle"),
                   [&] { *val = ReadDutyCycle(*session, node, "max_duty_cycle"); });
}

LONG ImpPlatformFan::put_MaxPWMDutyCycle(double val) {
  // Always written as a double, whatever type the getter found on reading.
  return RunMethod(*session, "ImpPlatformFan::put_MaxPWMDutyCycle", {{"val", val}},
                   FrameVariant::Property("MaxPWMDutyCycle"),
                   [&] { session->SetMemberDouble(node, "max_duty_cycle", val); });
}

LONG ImpPlatformFan::get_MinPWMDutyCycle(double* val) {
  return RunMethod(*session, "ImpPlatformFan::get_MinPWMDutyCycle", {},
                   FrameVariant::Property("MinPWMDutyCycle"),
                   [&] { *val = ReadDutyCycle(*session, node, "min_duty_cycle"); });
}

LONG ImpPlatformFan::put_MinPWMDutyCycle(double val) {
  return RunMethod(*session, "ImpPlatformFan::put_MinPWMDutyCycle", {{"val", val}},
                   FrameVariant::Property("MinPWMDutyCycle"),
                   [&] { session->SetMemberDouble(node, "min_duty_cycle", val); });
}

LONG ImpPlatformFan::get_Speed(double* val) {
  return RunMethod(*session, "ImpPlatformFan::get_Speed", {}, FrameVariant::Property("Speed"), [&] {
    try {
      int32_t speed = 0;
      // The integer is tried first; on BadConversion the same key is read as a double straight
      // into *val.
      session->GetMemberInt(node, "speed", &speed);
      *val = speed;
    } catch (const pakt::BadConversion&) {
      session->GetMemberDouble(node, "speed", val);
    }
  });
}

LONG ImpPlatformFan::get_SpeedLimit(double* val) {
  return RunMethod(*session, "ImpPlatformFan::get_SpeedLimit", {},
                   FrameVariant::Property("SpeedLimit"), [&] {
                     try {
                       std::deque<pakt::Object> replies;
                       // The raw replies are fetched once and the first reply's type picks the
                       // extraction: a Real goes straight to *val, and anything else, including an
                       // empty reply list, goes through an int32_t.
                       session->clientManager->GetMember(node, "speed_limit", replies);
                       if (!replies.empty() && replies.front().GetType() == pakt::Type::Real) {
                         session->ExtractReplyValue(std::move(replies), val);
                       } else {
                         int32_t limit = 0;
                         session->ExtractReplyValue(std::move(replies), &limit);
                         *val = limit;
                       }
                     } catch (const pakt::BadConversion&) {
                       // A BadConversion from either extraction lands here, and the key is read
                       // again as text and parsed as a number.
                       std::string text;
                       session->GetMemberString(node, "speed_limit", &text);
                       *val = ReadTextAsReal(text);
                     }
                   });
}

LONG ImpPlatformFan::put_SpeedLimit(double val) {
  return RunMethod(*session, "ImpPlatformFan::put_SpeedLimit", {{"val", val}},
                   FrameVariant::Property("SpeedLimit"),
                   [&] { session->SetMemberDouble(node, "speed_limit", val); });
}

LONG ImpPlatformFan::get_SpeedMode(int32_t* val) {
  return RunMethod(*session, "ImpPlatformFan::get_SpeedMode", {},
                   FrameVariant::Property("SpeedMode"), [&] {
                     int32_t mode = 0;
                     session->GetMemberInt(node, "speed_mode", &mode);
                     // The range is the span from Auto to Off. Example: a reply of 2 gives Auto +
                     // 2, while 4 or -1 throws E_IVI_UNEXPECTED_RESPONSE with the raw number in
                     // the message.
                     if (mode < 0 || mode > QuarnPlatformFanSpeedModeOff - QuarnPlatformFanSpeedModeAuto) {
                       throw InternalException(E_IVI_UNEXPECTED_RESPONSE,
                                               ErrorCatalog::FormatErrorMessage(
                                                   E_IVI_UNEXPECTED_RESPONSE, std::to_string(mode),
                                                   "ImpPlatformFan::get_SpeedMode", "val"));
                     }
                     *val = QuarnPlatformFanSpeedModeAuto + mode;
                   });
}

LONG ImpPlatformFan::put_SpeedMode(int32_t val) {
  return RunMethod(*session, "ImpPlatformFan::put_SpeedMode", {{"val", val}},
                   FrameVariant::Property("SpeedMode"), [&] {
                     const bool known = val >= QuarnPlatformFanSpeedModeAuto && val <= QuarnPlatformFanSpeedModeOff;
                     // Example: Auto + 1 is sent as 1; a value outside Auto..Off, such as 7, is
                     // sent unchanged.
                     const int32_t sent = known ? val - QuarnPlatformFanSpeedModeAuto : val;
                     session->SetMemberInt(node, "speed_mode", sent);
                   });
}

LONG ImpPlatformFan::get_SpeedTarget(double* val) {
  // A constant answer with no controller read; the setter's empty lambda likewise sends nothing.
  return RunMethod(*session, "ImpPlatformFan::get_SpeedTarget", {},
                   FrameVariant::Property("SpeedTarget"), [&] { *val = 0.0; });
}

LONG ImpPlatformFan::put_SpeedTarget(double val) {
  return RunMethod(*session, "ImpPlatformFan::put_SpeedTarget", {{"val", val}},
                   FrameVariant::Property("SpeedTarget"), [] {});
}

// ---- The collection ----

ImpPlatformFans::ImpPlatformFans(ImpQuarnInherent* owner)
    : ImpItemCollection(owner, "ImpPlatformFans") {}

ImpPlatformFans::~ImpPlatformFans() = default;

void ImpPlatformFans::Refresh(ChassisTreeTally* tree) {
  // Dropping the old fans first is what invalidates fan pointers handed out before this call.
  items.clear();
  // The register lambda stores the "fans/" handle in node, and the item callback builds each fan
  // on that node; "chassis/fans/" and tree, which may be null, go to LoadListedNames as its
  // options.
  LoadListedNames(
      *session, [this] { return node = RegisterChildNode(*session, parentNode, "fans/"); }, "",
      {"chassis/fans/", {}, tree}, [this](std::string name) {
        items.push_back(std::make_unique<ImpPlatformFan>(std::move(name), session, node));
      });
}
