#include "session/imp_platform_identity.h"

ImpQuarnInherentCapabilityIdentity::ImpQuarnInherentCapabilityIdentity(ImpQuarnInherent* owner)
    : session(owner) {}

ImpQuarnInherentCapabilityIdentity::~ImpQuarnInherentCapabilityIdentity() = default;

ImpPlatformIdentity::ImpPlatformIdentity(ImpQuarnInherent* owner)
    : ImpQuarnInherentCapabilityIdentity(owner) {}

ImpPlatformIdentity::~ImpPlatformIdentity() = default;
