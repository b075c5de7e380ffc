#include "lxisync/imp_platform_arm.h"

ImpPlatformArmSources::ImpPlatformArmSources(ImpQuarnInherent* owner) : session(owner) {}

ImpPlatformArmSources::~ImpPlatformArmSources() = default;

void ImpPlatformArmSources::Refresh() { DeleteItems(); }

void ImpPlatformArmSources::DeleteItems() { items.clear(); }

ImpPlatformArm::ImpPlatformArm(ImpQuarnInherent* owner) : session(owner) {
  Sources = new ImpPlatformArmSources(owner);
}

ImpPlatformArm::~ImpPlatformArm() { delete Sources; }
