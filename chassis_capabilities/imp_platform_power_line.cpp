/*
 * Implements power lines and their collection in the same shape as the fans. Each line registers
 * "<name>/" below the collection's "power/" node when constructed. Its getters read through
 * ReadFirstReplyAsReal, and its setters write with SetMemberDouble, inside RunMethod. Voltage and
 * Current have getters only; the limit and the target have both. Refresh clears the lines,
 * registers "power/" below parentNode and makes one line for each listed name.
 */
#include "chassis_capabilities/imp_platform_power_line.h"

#include <utility>

#include "chassis_capabilities/chassis_listing.h"
#include "session/imp_quarn_inherent.h"
#include "session/item_collection.h"
#include "session/method_frame.h"

namespace {

using Line = LibPlatformPowerLine;

}  // namespace

ImpPlatformPowerLine::ImpPlatformPowerLine(std::string itemName, ImpQuarnInherent* owner,
                                           int parentNode)
    : session(owner), name(std::move(itemName)) {
  // Registration comes before binding, so a failure here throws from the constructor with no
  // property wired.
  node = RegisterChildNode(*session, parentNode, name + "/");
  Voltage.Bind<Line>(this, &Line::get_Voltage);
  VoltageLimit.Bind<Line>(this, &Line::get_VoltageLimit, &Line::put_VoltageLimit);
  VoltageTarget.Bind<Line>(this, &Line::get_VoltageTarget, &Line::put_VoltageTarget);
  Current.Bind<Line>(this, &Line::get_Current);
}

ImpPlatformPowerLine::~ImpPlatformPowerLine() = default;

// Each getter takes its number from the first reply to its key, so every reading follows the same
// conversion rules.
LONG ImpPlatformPowerLine::get_Voltage(double* val) {
  return RunMethod(*session, "ImpPlatformPowerLine::get_Voltage", {},
                   FrameVariant::Property("Voltage"),
                   [&] { *val = ReadFirstReplyAsReal(*session, node, "voltage"); });
}

LONG ImpPlatformPowerLine::get_VoltageLimit(double* val) {
  return RunMethod(*session, "ImpPlatformPowerLine::get_VoltageLimit", {},
                   FrameVariant::Property("VoltageLimit"),
                   [&] { *val = ReadFirstReplyAsReal(*session, node, "voltage_limit"); });
}

LONG ImpPlatformPowerLine::put_VoltageLimit(double val) {
  // Written as a double under the same key the getter reads, so a write is visible on the next
  // read of VoltageLimit.
  return RunMethod(*session, "ImpPlatformPowerLine::put_VoltageLimit", {{"val", val}},
                   FrameVariant::Property("VoltageLimit"),
                   [&] { session->SetMemberDouble(node, "voltage_limit", val); });
}

LONG ImpPlatformPowerLine::get_VoltageTarget(double* val) {
  return RunMethod(*session, "ImpPlatformPowerLine::get_VoltageTarget", {},
                   FrameVariant::Property("VoltageTarget"),
                   [&] { *val = ReadFirstReplyAsReal(*session, node, "voltage_target"); });
}

LONG ImpPlatformPowerLine::put_VoltageTarget(double val) {
  return RunMethod(*session, "ImpPlatformPowerLine::put_VoltageTarget", {{"val", val}},
                   FrameVariant::Property("VoltageTarget"),
                   [&] { session->SetMemberDouble(node, "voltage_target", val); });
}

LONG ImpPlatformPowerLine::get_Current(double* val) {
  return RunMethod(*session, "ImpPlatformPowerLine::get_Current", {},
                   FrameVariant::Property("Current"),
                   [&] { *val = ReadFirstReplyAsReal(*session, node, "current"); });
}

// ---- The collection ----

ImpPlatformPowerLines::ImpPlatformPowerLines(ImpQuarnInherent* owner)
    : ImpItemCollection(owner, "ImpPlatformPowerLines") {}

ImpPlatformPowerLines::~ImpPlatformPowerLines() = default;

void ImpPlatformPowerLines::Refresh(ChassisTreeTally* tree) {
  // Clearing first frees every earlier line, so pointers taken from an earlier Refresh no longer
  // hold.
  items.clear();
  // As with the fans, the register lambda stores the "power/" handle in node, which the item
  // callback passes to each new line; tree may be null.
  LoadListedNames(
      *session, [this] { return node = RegisterChildNode(*session, parentNode, "power/"); }, "",
      {"chassis/power/", {}, tree}, [this](std::string name) {
        items.push_back(std::make_unique<ImpPlatformPowerLine>(std::move(name), session, node));
      });
}
