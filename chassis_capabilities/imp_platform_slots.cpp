/*
 * Only constructs the slot collection under its name; nothing adds slots.
 */
#include "chassis_capabilities/imp_platform_slots.h"

ImpPlatformSlots::ImpPlatformSlots(ImpQuarnInherent* owner)
    : ImpItemCollection(owner, "ImpPlatformSlots") {}

ImpPlatformSlots::~ImpPlatformSlots() = default;
