#include "lxisync/imp_platform_events.h"

ImpPlatformEvents::ImpPlatformEvents(ImpQuarnInherent* owner) : session(owner) {}

ImpPlatformEvents::~ImpPlatformEvents() = default;

void ImpPlatformEvents::Refresh() { DeleteItems(); }

void ImpPlatformEvents::DeleteItems() { items.clear(); }
