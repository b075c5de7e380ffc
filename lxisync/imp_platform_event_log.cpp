#include "lxisync/imp_platform_event_log.h"

ImpPlatformEventLog::ImpPlatformEventLog(ImpQuarnInherent* owner) : session(owner) {}

ImpPlatformEventLog::~ImpPlatformEventLog() = default;
