#include "lxisync/imp_platform_time.h"

ImpPlatformTime::ImpPlatformTime(ImpQuarnInherent* owner) : session(owner) {}

ImpPlatformTime::~ImpPlatformTime() = default;
