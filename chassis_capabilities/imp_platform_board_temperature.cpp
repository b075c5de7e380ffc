/*
 * Gives the board-temperature object its behaviour: each accessor runs its body in RunMethod under
 * a call-log name, and the read fetches Celsius from the node and converts it by the units field,
 * which only put_Units changes.
 */
#include "chassis_capabilities/imp_platform_board_temperature.h"

#include "session/imp_quarn_inherent.h"
#include "session/method_frame.h"

ImpPlatformBoardTemperature::ImpPlatformBoardTemperature(ImpQuarnInherent* owner)
    : session(owner) {
  // BoardTemperature is bound with a getter alone, so the property has no write path; Units gets
  // both.
  BoardTemperature.Bind<LibPlatformBoardTemperature>(
      this, &LibPlatformBoardTemperature::get_BoardTemperature);
  Units.Bind<LibPlatformBoardTemperature>(this, &LibPlatformBoardTemperature::get_Units,
                                          &LibPlatformBoardTemperature::put_Units);
}

ImpPlatformBoardTemperature::~ImpPlatformBoardTemperature() = default;

LONG ImpPlatformBoardTemperature::get_BoardTemperature(double* out) {
  return RunMethod(*session, "ImpPlatformBoardTemperature::get_BoardTemperature", {},
                   FrameVariant::Generic(), [&] {
                     double celsius = 0.0;
                     session->GetMemberDouble(node, "temperature", &celsius);
                     switch (units) {
                       // For example, 25 Celsius reads 77 in Fahrenheit (25 × 1.8 + 32) and 298.15
                       // in Kelvin.
                       case QuarnPlatformTemperatureUnitsFahrenheit: *out = celsius * 1.8 + 32.0; break;
                       case QuarnPlatformTemperatureUnitsKelvin: *out = celsius + 273.15; break;
                       default: *out = celsius;
                     }
                   });
}

LONG ImpPlatformBoardTemperature::get_Units(int32_t* out) {
  return RunMethod(*session, "ImpPlatformBoardTemperature::get_Units", {}, FrameVariant::Generic(),
                   [&] { *out = units; });
}

LONG ImpPlatformBoardTemperature::put_Units(int32_t value) {
  return RunMethod(*session, "ImpPlatformBoardTemperature::put_Units", {{"val", value}},
                   FrameVariant::Generic(), [&] { units = value; });
}
