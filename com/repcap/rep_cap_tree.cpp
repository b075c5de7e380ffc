/*
 * Builds the three child tables of the repeated-capability tree and keeps one creator slot per
 * class for the wrapper layer to fill. Each table entry pairs a class name with
 * CreateRepCap<Class>, which reads that slot on every call. A creator installed after the tables
 * exist therefore applies to every object made afterwards. InstallRepCapTree hands the root table
 * to the node framework.
 */
#include "com/repcap/rep_cap_tree.h"

#include <array>
#include <atomic>

#include "com/framework/quarn_platform.h"
#include "com/repcap/chassis_rep_caps.h"
#include "com/repcap/lxisync_rep_caps.h"
#include "com/repcap/rep_cap_object.h"

namespace {

// Indexed by the numeric ClassId and zero-initialised, so each class starts with no creator and
// gets the object that carries only ISupportErrorInfo. Each slot is read and written atomically.
std::array<std::atomic<RepCapCreateFunction>, kClassCount> creators{};

// No child of this driver exists whatever the instrument reports.
std::span<const std::string_view> NoFixedNames() { return {}; }

template <class Class>
const RepCapChildEntry* EntryOf() {
  // The function-local static gives one entry per Class, so any table listing a class shares the
  // same pointer.
  static const RepCapChildEntry entry{Class::ClassName(), &CreateRepCap<Class>, &NoFixedNames};
  return &entry;
}

}  // namespace

void SetRepCapClassCreator(ClassId id, RepCapCreateFunction create) {
  // id must be below kClassCount.
  creators[static_cast<size_t>(id)] = create;
}

RepCapCreateFunction GetRepCapClassCreator(ClassId id) {
  return creators[static_cast<size_t>(id)].load();
}

RepCapChildTable RootRepCapChildTable() {
  // The trailing nullptr marks the end of the list, as in the two tables below.
  static const RepCapChildEntry* const table[] = {
      EntryOf<QuarnPlatformArmAlarm>(),      EntryOf<QuarnPlatformArmSource>(),
      EntryOf<QuarnPlatformTriggerAlarm>(),  EntryOf<QuarnPlatformTriggerSource>(),
      EntryOf<QuarnPlatformEvent>(),         EntryOf<QuarnPlatformChassis>(),
      nullptr};
  return table;
}

RepCapChildTable ChassisRepCapChildTable() {
  static const RepCapChildEntry* const table[] = {
      EntryOf<QuarnPlatformBus>(),         EntryOf<QuarnPlatformFan>(),
      EntryOf<QuarnPlatformPowerLine>(),   EntryOf<QuarnPlatformTemperature>(),
      EntryOf<QuarnPlatformSlot>(),        EntryOf<QuarnPlatformRoute>(),
      nullptr};
  return table;
}

RepCapChildTable BusRepCapChildTable() {
  static const RepCapChildEntry* const table[] = {EntryOf<QuarnPlatformLine>(), nullptr};
  return table;
}

void InstallRepCapTree() { SetRootRepCapChildTable(&RootRepCapChildTable); }
