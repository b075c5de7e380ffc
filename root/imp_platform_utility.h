#pragma once
// The platform's utility capability: the inherent utility with the platform's reset step, which
// needs the root's Initialized property and its board temperature.

#include "session/imp_platform_utility.h"

class ImpPlatformUtility : public ImpQuarnInherentCapabilityUtility {
 public:
  explicit ImpPlatformUtility(ImpQuarnInherent* session);
  ~ImpPlatformUtility() override;

  // When the root answers Initialized true, puts the board temperature's units back to Celsius;
  // then sends the controller's "reset" command on "common/". Runs inside the caller's frame.
  void ResetInstrument() override;
};
