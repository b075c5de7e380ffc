/*
 * Maps each interface type of the driver's type libraries to its IID at compile time, so code such
 * as the selector resolvers can call QueryInterface with IidOf<C>() from a type parameter alone.
 * Each QUARN_CAPI_IID line adds one specialization of InterfaceIdOf, and IidOf reads its value.
 */
#pragma once
// IidOf<I>(): the interface id of each interface of the driver's type libraries, so that the
// C side can ask for an interface by its type (GetSessionInterface<IIviDriverUtility>).

#include "QuarnPlatform/QuarnPlatformLib.h"

// Declared but never defined, so IidOf on a type without a line below fails to compile instead of
// yielding some other id.
template <class I>
struct InterfaceIdOf;

// name must be both the interface type and the suffix of its IID_ constant from
// QuarnPlatformLib.h; value is a reference to that constant, not a copy.
#define QUARN_CAPI_IID(name)                            \
  template <>                                           \
  struct InterfaceIdOf<name> {                          \
    static constexpr const IID& value = IID_##name;     \
  };
// An interface used with IidOf needs one line here.
QUARN_CAPI_IID(IIviDriver)
QUARN_CAPI_IID(IIviDriverOperation)
QUARN_CAPI_IID(IIviComponentIdentity)
QUARN_CAPI_IID(IIviDriverIdentity)
QUARN_CAPI_IID(IIviDriverUtility)
QUARN_CAPI_IID(IIviLxiSync)
QUARN_CAPI_IID(IIviLxiSyncArm)
QUARN_CAPI_IID(IIviLxiSyncArmSources)
QUARN_CAPI_IID(IIviLxiSyncArmAlarms)
QUARN_CAPI_IID(IIviLxiSyncEventLog)
QUARN_CAPI_IID(IIviLxiSyncEvents)
QUARN_CAPI_IID(IIviLxiSyncTime)
QUARN_CAPI_IID(IIviLxiSyncTrigger)
QUARN_CAPI_IID(IIviLxiSyncTriggerSources)
QUARN_CAPI_IID(IIviLxiSyncTriggerAlarms)
QUARN_CAPI_IID(IIviLxiSyncArmAlarm)
QUARN_CAPI_IID(IIviLxiSyncTriggerAlarm)
QUARN_CAPI_IID(IIviLxiSyncArmSource)
QUARN_CAPI_IID(IIviLxiSyncTriggerSource)
QUARN_CAPI_IID(IIviLxiSyncEvent)
QUARN_CAPI_IID(IQuarnPlatform)
QUARN_CAPI_IID(IQuarnPlatformArm)
QUARN_CAPI_IID(IQuarnPlatformArmSources)
QUARN_CAPI_IID(IQuarnPlatformArmSource)
QUARN_CAPI_IID(IQuarnPlatformTrigger)
QUARN_CAPI_IID(IQuarnPlatformTriggerSources)
QUARN_CAPI_IID(IQuarnPlatformTriggerSource)
QUARN_CAPI_IID(IQuarnPlatformEvents)
QUARN_CAPI_IID(IQuarnPlatformEvent)
QUARN_CAPI_IID(IQuarnPlatformEventLog)
QUARN_CAPI_IID(IQuarnPlatformTime)
QUARN_CAPI_IID(IQuarnPlatformAlarm)
QUARN_CAPI_IID(IQuarnPlatformChassiss)
QUARN_CAPI_IID(IQuarnPlatformChassis)
QUARN_CAPI_IID(IQuarnPlatformBuss)
QUARN_CAPI_IID(IQuarnPlatformBus)
QUARN_CAPI_IID(IQuarnPlatformLines)
QUARN_CAPI_IID(IQuarnPlatformLine)
QUARN_CAPI_IID(IQuarnPlatformSlots)
QUARN_CAPI_IID(IQuarnPlatformSlot)
QUARN_CAPI_IID(IQuarnPlatformFans)
QUARN_CAPI_IID(IQuarnPlatformFan)
QUARN_CAPI_IID(IQuarnPlatformPowerLines)
QUARN_CAPI_IID(IQuarnPlatformPowerLine)
QUARN_CAPI_IID(IQuarnPlatformTemperatures)
QUARN_CAPI_IID(IQuarnPlatformTemperature)
QUARN_CAPI_IID(IQuarnPlatformRoutes)
QUARN_CAPI_IID(IQuarnPlatformRoute)
QUARN_CAPI_IID(IQuarnPlatformTemperature2)
QUARN_CAPI_IID(IUnknown)
#undef QUARN_CAPI_IID

template <class I>
constexpr const IID& IidOf() {
  // Returns the reference held by the specialization.
  return InterfaceIdOf<I>::value;
}
