#pragma once
// The controller board temperature, read from the member "temperature" (degrees Celsius) of the
// controller's "common/" node on every read and converted to the units the object keeps: 1000
// Celsius, 1001 Fahrenheit, 1002 Kelvin. The units are sent nowhere and outlast Close.

#include <cstdint>

#include "QuarnPlatform/QuarnPlatformLibEnums.h"
#include "platform/types.h"
#include "session/imp_platform.h"

class ImpQuarnInherent;

class LibPlatformBoardTemperature {
 public:
  LibPlatformBoardTemperature() = default;
  LibPlatformBoardTemperature(const LibPlatformBoardTemperature&) = delete;
  LibPlatformBoardTemperature& operator=(const LibPlatformBoardTemperature&) = delete;
  virtual ~LibPlatformBoardTemperature() = default;

  virtual LONG get_BoardTemperature(double* out) = 0;
  virtual LONG get_Units(int32_t* out) = 0;
  virtual LONG put_Units(int32_t value) = 0;

  LibProperty<double> BoardTemperature;
  LibProperty<int32_t> Units;
};

class ImpPlatformBoardTemperature : public LibPlatformBoardTemperature {
 public:
  explicit ImpPlatformBoardTemperature(ImpQuarnInherent* session);
  ~ImpPlatformBoardTemperature() override;

  // A real in degrees Celsius from the controller, in the stored units; units other than
  // Fahrenheit and Kelvin give Celsius.
  LONG get_BoardTemperature(double* out) override;
  // Both need a connected session, although neither reaches the controller; any value is kept.
  LONG get_Units(int32_t* out) override;
  LONG put_Units(int32_t value) override;

  // The client manager's "common/" node; -1 until the first Initialize.
  int node = -1;
  ImpQuarnInherent* session;
  int32_t units = QuarnPlatformTemperatureUnitsCelsius;
};
