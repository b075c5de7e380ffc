#include "lxisync/imp_platform_trigger.h"

ImpPlatformTriggerSources::ImpPlatformTriggerSources(ImpQuarnInherent* owner) : session(owner) {}

ImpPlatformTriggerSources::~ImpPlatformTriggerSources() = default;

void ImpPlatformTriggerSources::Refresh() { DeleteItems(); }

void ImpPlatformTriggerSources::DeleteItems() { items.clear(); }

ImpPlatformTrigger::ImpPlatformTrigger(ImpQuarnInherent* owner) : session(owner) {
  Sources = new ImpPlatformTriggerSources(owner);
}

ImpPlatformTrigger::~ImpPlatformTrigger() { delete Sources; }
