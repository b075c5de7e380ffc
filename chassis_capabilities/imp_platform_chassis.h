#pragma once
// One PXI Express chassis behind a controller, on the controller node "chassis/": its identity
// texts, cooling air and backplane link configuration, SMBus operations and the EEPROM dump, and
// the six collections of its parts, which it creates and owns. Every read goes to the controller.

#include <cstdint>
#include <string>

#include "QuarnPlatform/QuarnPlatformLibEnums.h"
#include "platform/types.h"
#include "session/imp_platform.h"

class ImpQuarnInherent;
class LibPlatformBuss;
class LibPlatformFans;
class LibPlatformPowerLines;
class LibPlatformRoutes;
class LibPlatformSlots;
class LibPlatformTemperatures;

class LibPlatformChassis {
 public:
  LibPlatformChassis() = default;
  LibPlatformChassis(const LibPlatformChassis&) = delete;
  LibPlatformChassis& operator=(const LibPlatformChassis&) = delete;
  virtual ~LibPlatformChassis() = default;

  // `protocol` is a QuarnPlatformSMBusProtocolEnum value (1000 quick command ... 1009 read
  // block), sent as it is.
  virtual LONG SMBusOperation(std::string name, std::string addressInfo, int32_t protocol,
                              int32_t address, int32_t command, bool packetErrorCode,
                              std::string writeBuffer, std::string* readBuffer) = 0;
  virtual LONG GetEeprom(std::string name, std::string addressInfo, std::string* eeprom) = 0;
  virtual LONG get_BackplaneSerialNumber(std::string* val) = 0;
  virtual LONG get_CoolingAirDetected(bool* val) = 0;
  virtual LONG get_FirmwareRevision(std::string* val) = 0;
  virtual LONG get_LinkConfiguration(int32_t* val) = 0;
  virtual LONG put_LinkConfiguration(int32_t val) = 0;
  virtual LONG get_Model(std::string* val) = 0;
  virtual LONG get_RemoteInhibit(bool* val) = 0;
  virtual LONG put_RemoteInhibit(bool val) = 0;
  virtual LONG get_Revision(std::string* val) = 0;
  virtual LONG get_SerialNumber(std::string* val) = 0;
  virtual LONG get_Vendor(std::string* val) = 0;

  // The chassis's parts; owned by the chassis.
  LibPlatformBuss* Buss = nullptr;
  LibPlatformFans* Fans = nullptr;
  LibPlatformPowerLines* PowerLines = nullptr;
  LibPlatformRoutes* Routes = nullptr;
  LibPlatformSlots* Slots = nullptr;
  LibPlatformTemperatures* Temperatures = nullptr;

  LibProperty<std::string> BackplaneSerialNumber;
  LibProperty<bool> CoolingAirDetected;
  LibProperty<std::string> FirmwareRevision;
  LibProperty<int32_t> LinkConfiguration;
  LibProperty<std::string> Model;
  LibProperty<bool> RemoteInhibit;
  LibProperty<std::string> Revision;
  LibProperty<std::string> SerialNumber;
  LibProperty<std::string> Vendor;
};

class ImpPlatformChassis : public LibPlatformChassis {
 public:
  // Creates the six collections empty; the route collection registers its node ("bus/" below
  // the chassis node) at once, and its failure leaves the constructor with nothing made.
  ImpPlatformChassis(std::string chassisName, ImpQuarnInherent* owner, int chassisNode);
  // Deletes the six collections with all their items.
  ~ImpPlatformChassis() override;

  // Reads "smbus_op/?name=..&address_info=..&protocol=..&address=..&command=..&
  // packet_error_code=0|1&write_buffer=..", fresh, never from the response cache; the reply
  // text is the read buffer. A text holding "&", "#" or a control character is refused with
  // 0x80047010 before anything is sent; other bytes that would change how the URL reads
  // (blank, "%", "+", "=", "?", "/", ...) are percent-encoded, so a caller's text can add no
  // parameter and no path.
  LONG SMBusOperation(std::string deviceName, std::string addressInfo, int32_t protocol,
                      int32_t address, int32_t command, bool packetErrorCode,
                      std::string writeBuffer, std::string* readBuffer) override;
  // Reads "dump_eeprom", fresh; name and address info only go to the call log.
  LONG GetEeprom(std::string deviceName, std::string addressInfo, std::string* eeprom) override;
  // No controller member holds it: an empty text.
  LONG get_BackplaneSerialNumber(std::string* val) override;
  LONG get_CoolingAirDetected(bool* val) override;
  LONG get_FirmwareRevision(std::string* val) override;
  // "link" 4, 2, 1 is 1000, 1001, 1002; anything else is 0x80047059.
  LONG get_LinkConfiguration(int32_t* val) override;
  // The controller's link is read only: the frame alone, nothing is sent.
  LONG put_LinkConfiguration(int32_t val) override;
  LONG get_Model(std::string* val) override;
  // No controller member holds it: false, and the setter sends nothing.
  LONG get_RemoteInhibit(bool* val) override;
  LONG put_RemoteInhibit(bool val) override;
  // "backplane_revision".
  LONG get_Revision(std::string* val) override;
  // "serial".
  LONG get_SerialNumber(std::string* val) override;
  LONG get_Vendor(std::string* val) override;

  // The chassis collection's "chassis/" node.
  int node = -1;
  ImpQuarnInherent* session;
  std::string name;

 private:
  void DeleteCollections() noexcept;
};
