/*
 * Resets through the session: a session that casts to LibPlatform and reads Initialized true gets
 * Celsius board-temperature units first; any session then has "reset" put on its client's common
 * node.
 */
#include "root/imp_platform_utility.h"

#include "chassis_capabilities/imp_platform_board_temperature.h"
#include "session/imp_quarn_inherent.h"

ImpPlatformUtility::ImpPlatformUtility(ImpQuarnInherent* owner)
    : ImpQuarnInherentCapabilityUtility(owner) {}

ImpPlatformUtility::~ImpPlatformUtility() = default;

void ImpPlatformUtility::ResetInstrument() {
  // The session of a utility made by the root is the root itself.
  if (auto* platform = dynamic_cast<LibPlatform*>(session)) {
    bool initialized = false;
    platform->Initialized.Get(&initialized);
    if (initialized && platform->boardTemperature != nullptr) {
      platform->boardTemperature->Units.Set(QuarnPlatformTemperatureUnitsCelsius);
    }
  }
  // Runs even when the cast or the Initialized check fails.
  session->clientManager->PutMember(session->clientManager->commonNode, "reset", pakt::Object());
}
