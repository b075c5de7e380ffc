#include "chassis_capabilities/imp_platform_board_temperature.h"

#include "session/method_frame.h"

ImpPlatformBoardTemperature::ImpPlatformBoardTemperature(ImpQuarnInherent* owner)
    : session(owner) {
  Units.Bind<LibPlatformBoardTemperature>(this, &LibPlatformBoardTemperature::get_Units,
                                          &LibPlatformBoardTemperature::put_Units);
}

ImpPlatformBoardTemperature::~ImpPlatformBoardTemperature() = default;

LONG ImpPlatformBoardTemperature::get_Units(int32_t* out) {
  return RunMethod(*session, "ImpPlatformBoardTemperature::get_Units", {}, FrameVariant::Generic(),
                   [&] { *out = units; });
}

LONG ImpPlatformBoardTemperature::put_Units(int32_t value) {
  return RunMethod(*session, "ImpPlatformBoardTemperature::put_Units", {{"val", value}},
                   FrameVariant::Generic(), [&] { units = value; });
}
