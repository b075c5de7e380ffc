// The root's repeated-capability children: the child table the repeated-capability layer hands
// in, and the physical names of each class, from the implementation's collections or, simulated,
// from the model's lists.

#include <atomic>

#include "com/framework/quarn_platform.h"
#include "chassis_capabilities/imp_platform_chassiss.h"
#include "lxisync/imp_platform_arm.h"
#include "lxisync/imp_platform_events.h"
#include "lxisync/imp_platform_trigger.h"
#include "session/internal_exception.h"

namespace {

// Set through SetRootRepCapChildTable and read through GetRepCapChildTable. Because the pointer is
// atomic, the reader always sees a whole pointer even when another thread sets it.
std::atomic<RepCapChildTable (*)()> rootTable{nullptr};

// Every name of an implementation collection: its Count, then Name of 1 to Count.
template <class Collection>
void AppendCollectionNames(Collection& collection, std::vector<std::string>* names) {
  int32_t count = 0;
  // count starts at 0 and positions are 1-based. Names are appended after anything the vector
  // already holds.
  collection.Count.Get(&count);
  for (int32_t index = 1; index <= count; ++index) names->push_back(collection.Name(index));
}

}  // namespace

void SetRootRepCapChildTable(RepCapChildTable (*table)()) { rootTable = table; }

RepCapChildTable QuarnPlatform::GetRepCapChildTable() {
  RepCapChildTable (*table)() = rootTable.load();
  // When no table has been set, an empty table is returned.
  return table ? table() : RepCapChildTable{};
}

HRESULT QuarnPlatform::GetPhysicalNames(std::string_view className,
                                        std::vector<std::string>* names) {
  const bool simulating = IsSimulating();
  const bool hq = IsModelInFamily("HQ");
  // The alarm classes never list any physical names.
  if (className == "QuarnPlatformArmAlarm" || className == "QuarnPlatformTriggerAlarm") {
    return S_OK;
  }
  if (className == "QuarnPlatformArmSource") {
    // Simulated arm sources list no names, while simulated trigger sources do on HQ-family models.
    if (simulating) return S_OK;
    return Guarded([&] { AppendCollectionNames(*implementation_->arm->Sources, names); });
  }
  if (className == "QuarnPlatformTriggerSource") {
    if (!simulating)
      return Guarded([&] { AppendCollectionNames(*implementation_->trigger->Sources, names); });
    if (hq) {
      // Simulated HQ-family models list ALARM0 and EXT, then the LAN names from
      // AppendNumberedNames, then Software. Other simulated models list nothing.
      names->insert(names->end(), {"ALARM0", "EXT"});
      AppendNumberedNames("LAN", "", 0, 8, names);
      names->push_back("Software");
    }
    return S_OK;
  }
  if (className == "QuarnPlatformEvent") {
    if (!simulating)
      return Guarded([&] { AppendCollectionNames(*implementation_->events, names); });
    if (hq) {
      // Simulated HQ-family models list EXT, then the numbered LAN and PXI names. Other simulated
      // models list nothing.
      names->push_back("EXT");
      AppendNumberedNames("LAN", "", 0, 8, names);
      AppendNumberedNames("PXI", "", 0, 8, names);
    }
    return S_OK;
  }
  if (className == "QuarnPlatformChassis") {
    if (simulating) {
      // A simulated model always has a single chassis, named CHASSIS.
      names->push_back("CHASSIS");
      return S_OK;
    }
    return Guarded([&] { AppendCollectionNames(*implementation_->chassiss, names); });
  }
  // Any other class name is reported as an unknown physical selector.
  return ReportError(MessageId::UnknownPhysicalSelector);
}
