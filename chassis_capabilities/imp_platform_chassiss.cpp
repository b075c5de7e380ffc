#include "chassis_capabilities/imp_platform_chassiss.h"

ImpPlatformChassiss::ImpPlatformChassiss(ImpQuarnInherent* owner) : session(owner) {}

ImpPlatformChassiss::~ImpPlatformChassiss() = default;

void ImpPlatformChassiss::Refresh() { chassis.clear(); }
