#include "lxisync/imp_platform_alarm.h"

ImpPlatformAlarm::ImpPlatformAlarm(ImpQuarnInherent* owner) : session(owner) {}

ImpPlatformAlarm::~ImpPlatformAlarm() = default;
