#pragma once
// The chassis-side repeated capabilities: chassis, bus, trigger line, fan, power line,
// temperature sensor, slot and route. A chassis carries the collections of its buses, fans,
// power lines, temperature sensors, slots and routes, a bus the collection of its lines; they
// answer from the node's own children as the root's collections do. The bodies find their
// implementation object again on every call: the chassis by its physical name in the
// ImpPlatform's chassis collection, a child through its chassis (a line through its bus), so a
// route removed on the controller is gone at the next call.
//
// Route nodes are the only part of the tree that changes after Initialize: Add appends one,
// Remove and RemoveAll take them out again, under the chassis's lock.

#include <string>
#include <string_view>
#include <vector>

#include "QuarnPlatform/QuarnPlatformLib.h"
#include "com/repcap/rep_cap.h"
#include "com/typelib/interface_entries.h"

class LibPlatformBus;
class LibPlatformChassis;
class LibPlatformFan;
class LibPlatformLine;
class LibPlatformPowerLine;
class LibPlatformRoute;
class LibPlatformTemperature;

class QuarnPlatformChassis : public _RepCap<QuarnPlatformChassis> {
 public:
  static constexpr ClassId kClassId = ClassId::QuarnPlatformChassis;
  static constexpr std::string_view kRepCapName = "Chassis";
  template <class Object>
  using Interfaces = QuarnPlatformChassisInterfaces<Object>;

  RepCapChildTable GetRepCapChildTable() override;
  // Simulated: the model's lists; otherwise the collections of the implementation chassis.
  HRESULT GetPhysicalNames(std::string_view className, std::vector<std::string>* names) override;

  // ---- IQuarnPlatformChassis
  HRESULT IQuarnPlatformChassis_get_BackplaneSerialNumber(BSTR* val);
  HRESULT IQuarnPlatformChassis_get_FirmwareRevision(BSTR* val);
  // Simulated: the driver's model in family LB5500, "GNT26" for any other.
  HRESULT IQuarnPlatformChassis_get_Model(BSTR* val);
  // Written only while simulating, and the remote inhibit exists only there: the put and both
  // RemoteInhibit members have PropertyNotSupported as their body.
  HRESULT IQuarnPlatformChassis_get_LinkConfiguration(QuarnPlatformLinkConfigurationEnum* val);
  HRESULT IQuarnPlatformChassis_get_Revision(BSTR* val);
  HRESULT IQuarnPlatformChassis_get_SerialNumber(BSTR* val);
  HRESULT IQuarnPlatformChassis_get_Vendor(BSTR* val);
  HRESULT IQuarnPlatformChassis_get_Buss(IQuarnPlatformBuss** val);
  HRESULT IQuarnPlatformChassis_get_Fans(IQuarnPlatformFans** val);
  HRESULT IQuarnPlatformChassis_get_PowerLines(IQuarnPlatformPowerLines** val);
  HRESULT IQuarnPlatformChassis_get_Temperatures(IQuarnPlatformTemperatures** val);
  HRESULT IQuarnPlatformChassis_get_Slots(IQuarnPlatformSlots** val);
  HRESULT IQuarnPlatformChassis_get_Routes(IQuarnPlatformRoutes** val);
  // The read buffer replaces (and frees) the caller's string; simulated it stays as it is.
  HRESULT IQuarnPlatformChassis_SMBusOperation(BSTR Name, BSTR AddressInfo,
                                               QuarnPlatformSMBusProtocolEnum Protocol,
                                               LONG Address, LONG Command,
                                               VARIANT_BOOL PacketErrorCode, BSTR WriteBuffer,
                                               BSTR* ReadBuffer);
  // The dump replaces (and frees) the caller's string; simulated, an empty text.
  HRESULT IQuarnPlatformChassis_GetEeprom(BSTR Name, BSTR AddressInfo, BSTR* Eeprom);
  HRESULT IQuarnPlatformChassis_get_CoolingAirDetected(VARIANT_BOOL* val);

  // ---- the collections of the chassis's children
  HRESULT IQuarnPlatformBuss_get_Count(LONG* val);
  HRESULT IQuarnPlatformBuss_get_Item(BSTR Name, IQuarnPlatformBus** val);
  HRESULT IQuarnPlatformBuss_get_Name(LONG Index, BSTR* val);
  HRESULT IQuarnPlatformFans_get_Count(LONG* val);
  HRESULT IQuarnPlatformFans_get_Item(BSTR Name, IQuarnPlatformFan** val);
  HRESULT IQuarnPlatformFans_get_Name(LONG Index, BSTR* val);
  HRESULT IQuarnPlatformPowerLines_get_Count(LONG* val);
  HRESULT IQuarnPlatformPowerLines_get_Item(BSTR Name, IQuarnPlatformPowerLine** val);
  HRESULT IQuarnPlatformPowerLines_get_Name(LONG Index, BSTR* val);
  HRESULT IQuarnPlatformTemperatures_get_Count(LONG* val);
  HRESULT IQuarnPlatformTemperatures_get_Item(BSTR Name, IQuarnPlatformTemperature** val);
  HRESULT IQuarnPlatformTemperatures_get_Name(LONG Index, BSTR* val);
  HRESULT IQuarnPlatformSlots_get_Count(LONG* val);
  HRESULT IQuarnPlatformSlots_get_Item(BSTR Name, IQuarnPlatformSlot** val);
  HRESULT IQuarnPlatformSlots_get_Name(LONG Index, BSTR* val);
  HRESULT IQuarnPlatformRoutes_get_Count(LONG* val);
  HRESULT IQuarnPlatformRoutes_get_Item(BSTR Name, IQuarnPlatformRoute** val);
  HRESULT IQuarnPlatformRoutes_get_Name(LONG Index, BSTR* val);
  // The controller's route first (unless simulating), then its node.
  HRESULT IQuarnPlatformRoutes_Add(BSTR RouteName, BSTR SourceBus, BSTR DestinationBus,
                                   BSTR SourceLine, BSTR DestinationLine);
  HRESULT IQuarnPlatformRoutes_Remove(BSTR RouteName);
  // Every route node goes, those found at Initialize too, the last first.
  HRESULT IQuarnPlatformRoutes_RemoveAll();

  // A route node of that physical name (unchanged: no trimming, no virtual-name mapping) at the
  // end of the route children, built below this chassis.
  HRESULT AddRouteNode(std::string_view name);
  // The first route node whose physical name matches the mapped name without regard to letter
  // case is released; the routes behind it move forward. Message 36 when none matches.
  HRESULT RemoveRouteNode(std::string_view name);

  // The implementation chassis of this node's physical name.
  LibPlatformChassis& GetImpChassis(LibPlatform& platform);
  static LibPlatformChassis& FindImpChassis(LibPlatform& platform, const std::string& name);

 private:
  HRESULT FillSimulatedNames(std::string_view className, std::vector<std::string>* names);
  void FillImplementationNames(LibPlatform& platform, std::string_view className,
                               std::vector<std::string>* names);
  // The implementation's route collection: validation, the controller request, the route.
  // While simulating nothing else keeps the routes, so the route nodes are checked as the
  // controller's collection checks its own: the name's characters, then a name already taken.
  HRESULT CheckSimulatedRouteName(const std::string& name);
  HRESULT AddImpRoute(const std::string& name, const std::string& sourceBus,
                      const std::string& destinationBus, const std::string& sourceLine,
                      const std::string& destinationLine);
  HRESULT RemoveImpRoute(const std::string& name);
  HRESULT RemoveAllImpRoutes();
  template <class Body>
  HRESULT OnChassis(Body&& body);
};

class QuarnPlatformBus : public _RepCap<QuarnPlatformBus> {
 public:
  static constexpr ClassId kClassId = ClassId::QuarnPlatformBus;
  static constexpr std::string_view kRepCapName = "Bus";
  template <class Object>
  using Interfaces = QuarnPlatformBusInterfaces<Object>;

  RepCapChildTable GetRepCapChildTable() override;
  // Simulated: "PXI0" to "PXI7" except in family LB5500; otherwise the implementation bus's
  // lines.
  HRESULT GetPhysicalNames(std::string_view className, std::vector<std::string>* names) override;

  HRESULT IQuarnPlatformLines_get_Count(LONG* val);
  HRESULT IQuarnPlatformLines_get_Item(BSTR Name, IQuarnPlatformLine** val);
  HRESULT IQuarnPlatformLines_get_Name(LONG Index, BSTR* val);
  HRESULT IQuarnPlatformBus_get_Lines(IQuarnPlatformLines** val);

  // The implementation bus: the chassis of the parent's name, its bus of this node's name.
  static LibPlatformBus& FindImpBus(LibPlatform& platform, const std::string& chassis,
                                    const std::string& bus);

 private:
  void FillImplementationNames(LibPlatform& platform, std::vector<std::string>* names);
};

class QuarnPlatformLine : public _RepCap<QuarnPlatformLine> {
 public:
  static constexpr ClassId kClassId = ClassId::QuarnPlatformLine;
  static constexpr std::string_view kRepCapName = "Line";
  template <class Object>
  using Interfaces = QuarnPlatformLineInterfaces<Object>;
  RepCapChildTable GetRepCapChildTable() override { return {}; }

  HRESULT IQuarnPlatformLine_get_Reserved(VARIANT_BOOL* val);
  HRESULT IQuarnPlatformLine_put_Reserved(VARIANT_BOOL val);

  // The chassis of the grandparent's name, its bus of the parent's, that bus's line.
  LibPlatformLine& GetImpLine(LibPlatform& platform);
};

class QuarnPlatformFan : public _RepCap<QuarnPlatformFan> {
 public:
  static constexpr ClassId kClassId = ClassId::QuarnPlatformFan;
  static constexpr std::string_view kRepCapName = "Fan";
  template <class Object>
  using Interfaces = QuarnPlatformFanInterfaces<Object>;
  RepCapChildTable GetRepCapChildTable() override { return {}; }

  HRESULT IQuarnPlatformFan_get_MaxPWMDutyCycle(DOUBLE* val);
  HRESULT IQuarnPlatformFan_put_MaxPWMDutyCycle(DOUBLE val);
  HRESULT IQuarnPlatformFan_get_MinPWMDutyCycle(DOUBLE* val);
  HRESULT IQuarnPlatformFan_put_MinPWMDutyCycle(DOUBLE val);
  HRESULT IQuarnPlatformFan_get_Speed(DOUBLE* val);
  HRESULT IQuarnPlatformFan_get_SpeedLimit(DOUBLE* val);
  HRESULT IQuarnPlatformFan_put_SpeedLimit(DOUBLE val);
  // The controller has no target speed: the read answers 0.0, and the write is not supported
  // (PropertyNotSupported), since nothing would keep the value.
  HRESULT IQuarnPlatformFan_get_SpeedTarget(DOUBLE* val);
  HRESULT IQuarnPlatformFan_get_SpeedMode(QuarnPlatformFanSpeedModeEnum* val);
  HRESULT IQuarnPlatformFan_put_SpeedMode(QuarnPlatformFanSpeedModeEnum val);

  LibPlatformFan& GetImpFan(LibPlatform& platform);

 private:
  template <class Body>
  HRESULT OnFan(Body&& body);
};

class QuarnPlatformPowerLine : public _RepCap<QuarnPlatformPowerLine> {
 public:
  static constexpr ClassId kClassId = ClassId::QuarnPlatformPowerLine;
  static constexpr std::string_view kRepCapName = "PowerLine";
  template <class Object>
  using Interfaces = QuarnPlatformPowerLineInterfaces<Object>;
  RepCapChildTable GetRepCapChildTable() override { return {}; }

  HRESULT IQuarnPlatformPowerLine_get_Voltage(DOUBLE* val);
  HRESULT IQuarnPlatformPowerLine_get_VoltageLimit(DOUBLE* val);
  HRESULT IQuarnPlatformPowerLine_put_VoltageLimit(DOUBLE val);
  HRESULT IQuarnPlatformPowerLine_get_VoltageTarget(DOUBLE* val);
  HRESULT IQuarnPlatformPowerLine_put_VoltageTarget(DOUBLE val);
  HRESULT IQuarnPlatformPowerLine_get_Current(DOUBLE* val);

  LibPlatformPowerLine& GetImpPowerLine(LibPlatform& platform);

 private:
  template <class Body>
  HRESULT OnPowerLine(Body&& body);
};

class QuarnPlatformTemperature : public _RepCap<QuarnPlatformTemperature> {
 public:
  static constexpr ClassId kClassId = ClassId::QuarnPlatformTemperature;
  static constexpr std::string_view kRepCapName = "Temperature";
  template <class Object>
  using Interfaces = QuarnPlatformTemperatureInterfaces<Object>;
  RepCapChildTable GetRepCapChildTable() override { return {}; }

  HRESULT IQuarnPlatformTemperature_get_Limit(DOUBLE* val);
  HRESULT IQuarnPlatformTemperature_put_Limit(DOUBLE val);
  HRESULT IQuarnPlatformTemperature_get_Target(DOUBLE* val);
  HRESULT IQuarnPlatformTemperature_put_Target(DOUBLE val);
  HRESULT IQuarnPlatformTemperature_get_Temperature(DOUBLE* val);

  LibPlatformTemperature& GetImpTemperature(LibPlatform& platform);

 private:
  template <class Body>
  HRESULT OnTemperature(Body&& body);
};

class QuarnPlatformSlot : public _RepCap<QuarnPlatformSlot> {
 public:
  static constexpr ClassId kClassId = ClassId::QuarnPlatformSlot;
  static constexpr std::string_view kRepCapName = "Slot";
  template <class Object>
  using Interfaces = QuarnPlatformSlotInterfaces<Object>;
  RepCapChildTable GetRepCapChildTable() override { return {}; }

  // The one body of the five slot members: no slot has anything to say, so E_NOTIMPL without
  // an error object.
  HRESULT NotImplemented() { return E_NOTIMPL; }
};

class QuarnPlatformRoute : public _RepCap<QuarnPlatformRoute> {
 public:
  static constexpr ClassId kClassId = ClassId::QuarnPlatformRoute;
  static constexpr std::string_view kRepCapName = "Route";
  template <class Object>
  using Interfaces = QuarnPlatformRouteInterfaces<Object>;
  RepCapChildTable GetRepCapChildTable() override { return {}; }

  HRESULT IQuarnPlatformRoute_get_DestinationBus(BSTR* val);
  HRESULT IQuarnPlatformRoute_get_DestinationLine(BSTR* val);
  HRESULT IQuarnPlatformRoute_get_SourceBus(BSTR* val);
  HRESULT IQuarnPlatformRoute_get_SourceLine(BSTR* val);

  LibPlatformRoute& GetImpRoute(LibPlatform& platform);

 private:
  template <class Body>
  HRESULT OnRoute(Body&& body);
};
