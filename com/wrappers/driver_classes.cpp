#include "com/wrappers/driver_classes.h"

#include "com/framework/module.h"
#include "com/repcap/rep_cap_tree.h"
#include "session/imp_platform_identity.h"

namespace {

// The simulated chassis and slot vendor is the driver's own vendor name; the rows declare it as
// text, so a change of the one has to be made to the other.
constexpr bool SimulatesTheDriversVendor(ComMethod method) {
  return kWrapperRows[static_cast<size_t>(method)].simulated.text ==
         std::string_view(kDriverVendorName);
}
static_assert(SimulatesTheDriversVendor(ComMethod::IQuarnPlatformChassis_get_Vendor));
static_assert(SimulatesTheDriversVendor(ComMethod::IQuarnPlatformSlot_get_Vendor));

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
