#pragma once
// One LxiSync event, an item of the event collection: the controller node "events/<name>/". The
// object keeps no setting of its own; every read and write goes to the controllers.

#include <cstdint>
#include <string>

#include "platform/types.h"
#include "session/imp_platform.h"

class ImpQuarnInherent;

class LibPlatformEvent {
 public:
  virtual ~LibPlatformEvent() = default;
  // One write of the four members "drive_mode", "source", "destination_path" and "slope".
  virtual LONG Configure(int32_t driveMode, std::string source, std::string destinationPath,
                         int32_t slope) = 0;
  virtual LONG get_DestinationPath(std::string* val) = 0;
  virtual LONG put_DestinationPath(std::string val) = 0;
  virtual LONG get_DriveMode(int32_t* val) = 0;
  virtual LONG put_DriveMode(int32_t val) = 0;
  virtual LONG get_Slope(int32_t* val) = 0;
  virtual LONG put_Slope(int32_t val) = 0;
  virtual LONG get_Source(std::string* val) = 0;
  virtual LONG put_Source(std::string val) = 0;

  LibProperty<std::string> DestinationPath;
  LibProperty<int32_t> DriveMode;
  LibProperty<int32_t> Slope;
  LibProperty<std::string> Source;
};

class ImpPlatformEvent : public LibPlatformEvent {
 public:
  // Registers "<name>/" below every address of the parent node; reads and writes nothing.
  // Throws what ClientManager::GetAddressGroup or AddNode throws.
  ImpPlatformEvent(std::string itemName, ImpQuarnInherent* owner, int parentNode);
  // Leaves the item's node registered: the transport drops it when the session clears it.
  ~ImpPlatformEvent() override;
  ImpPlatformEvent(const ImpPlatformEvent&) = delete;
  ImpPlatformEvent& operator=(const ImpPlatformEvent&) = delete;

  LONG Configure(int32_t driveMode, std::string source, std::string destinationPath,
                 int32_t slope) override;
  LONG get_DestinationPath(std::string* val) override;
  LONG put_DestinationPath(std::string val) override;
  LONG get_DriveMode(int32_t* val) override;
  LONG put_DriveMode(int32_t val) override;
  LONG get_Slope(int32_t* val) override;
  LONG put_Slope(int32_t val) override;
  LONG get_Source(std::string* val) override;
  LONG put_Source(std::string val) override;

  // An event has one source: a "," anywhere is 0x80043006. Nothing else is checked.
  void ValidateSource(const std::string& source);

  int node = -1;
  ImpQuarnInherent* session;
  // As the collection listed it, without the trailing "/".
  std::string name;
};
