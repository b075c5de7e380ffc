#pragma once
// The controller board temperature, read from the controller's "common/" node. Units is kept
// by the object and sent nowhere: 1000 Celsius, 1001 Fahrenheit, 1002 Kelvin.

#include <cstdint>

#include "platform/types.h"
#include "session/imp_platform.h"

class ImpQuarnInherent;

class LibPlatformBoardTemperature {
 public:
  LibPlatformBoardTemperature() = default;
  LibPlatformBoardTemperature(const LibPlatformBoardTemperature&) = delete;
  LibPlatformBoardTemperature& operator=(const LibPlatformBoardTemperature&) = delete;
  virtual ~LibPlatformBoardTemperature() = default;

  virtual LONG get_Units(int32_t* out) = 0;
  virtual LONG put_Units(int32_t value) = 0;

  LibProperty<int32_t> Units;
};

class ImpPlatformBoardTemperature : public LibPlatformBoardTemperature {
 public:
  explicit ImpPlatformBoardTemperature(ImpQuarnInherent* session);
  ~ImpPlatformBoardTemperature() override;

  // Both need a connected session, although neither reaches the controller.
  LONG get_Units(int32_t* out) override;
  LONG put_Units(int32_t value) override;

  // The client manager's "common/" node; -1 until the first Initialize.
  int node = -1;
  ImpQuarnInherent* session;
  int32_t units = 1000;
};
