#include "com/wrappers/driver_classes.h"

#include "com/framework/module.h"
#include "com/repcap/rep_cap_tree.h"

namespace {

template <class Class>
void UseRepCapClass() {
  SetRepCapClassCreator(Class::kClassId, &CreateRepCapObject<RepCapComObject<Class>>);
}

}  // namespace

void RegisterDriverClasses() {
  SetRootClassCreator(&CreateComInstance<QuarnPlatformComObject>);
  InstallRepCapTree();
  UseRepCapClass<QuarnPlatformArmAlarm>();
  UseRepCapClass<QuarnPlatformArmSource>();
  UseRepCapClass<QuarnPlatformTriggerAlarm>();
  UseRepCapClass<QuarnPlatformTriggerSource>();
  UseRepCapClass<QuarnPlatformEvent>();
  UseRepCapClass<QuarnPlatformChassis>();
  UseRepCapClass<QuarnPlatformBus>();
  UseRepCapClass<QuarnPlatformLine>();
  UseRepCapClass<QuarnPlatformFan>();
  UseRepCapClass<QuarnPlatformPowerLine>();
  UseRepCapClass<QuarnPlatformTemperature>();
  UseRepCapClass<QuarnPlatformSlot>();
  UseRepCapClass<QuarnPlatformRoute>();
}

namespace {
// The library's load; the flag only keeps the call.
[[maybe_unused]] const bool registered = (RegisterDriverClasses(), true);
}  // namespace
