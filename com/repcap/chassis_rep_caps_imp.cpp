// The chassis-side bodies that reach the implementation: each finds its implementation object
// again, by the physical names of its node and of the nodes above it.

#include "chassis_capabilities/imp_platform_bus.h"
#include "chassis_capabilities/imp_platform_chassis.h"
#include "chassis_capabilities/imp_platform_chassiss.h"
#include "chassis_capabilities/imp_platform_fan.h"
#include "chassis_capabilities/imp_platform_power_line.h"
#include "chassis_capabilities/imp_platform_route.h"
#include "chassis_capabilities/imp_platform_temperature.h"
#include "com/repcap/chassis_rep_caps.h"
#include "platform/text.h"

namespace {

// Every name of an implementation collection: its Count, then Name of 1 to Count.
template <class Collection>
void AppendNames(Collection& collection, std::vector<std::string>* names) {
  // Names are taken 1-based, so a count of 3 appends Name(1), Name(2) and Name(3); a count left at
  // 0 appends nothing.
  int32_t count = 0;
  collection.Count.Get(&count);
  for (int32_t index = 1; index <= count; ++index) names->push_back(collection.Name(index));
}

const std::string& ParentName(CNode* node) {
  // A static empty string, so a node without a parent gets a reference that outlives the call
  // rather than one to a temporary.
  static const std::string none;
  CNode* parent = node->GetParent();
  return parent ? parent->GetPhysicalName() : none;
}

}  // namespace

// ---- chassis

LibPlatformChassis& QuarnPlatformChassis::FindImpChassis(LibPlatform& platform,
                                                         const std::string& name) {
  // The node's physical name is used unchanged as the key into the chassis collection.
  return *platform.chassiss->get_Item(name);
}

LibPlatformChassis& QuarnPlatformChassis::GetImpChassis(LibPlatform& platform) {
  return FindImpChassis(platform, GetPhysicalName());
}

template <class Body>
HRESULT QuarnPlatformChassis::OnChassis(Body&& body) {
  // Every chassis body runs inside Guarded and finds the implementation chassis again by name on
  // each call, so no implementation reference is kept between calls.
  return Guarded([&](LibPlatform& platform) { body(GetImpChassis(platform)); });
}

void QuarnPlatformChassis::FillImplementationNames(LibPlatform& platform,
                                                   std::string_view className,
                                                   std::vector<std::string>* names) {
  // Slot names are never filled here, since only five classes have a branch; GetPhysicalNames has
  // already refused any other class.
  LibPlatformChassis& chassis = GetImpChassis(platform);
  if (className == "QuarnPlatformBus") {
    AppendNames(*chassis.Buss, names);
  } else if (className == "QuarnPlatformFan") {
    AppendNames(*chassis.Fans, names);
  } else if (className == "QuarnPlatformPowerLine") {
    AppendNames(*chassis.PowerLines, names);
  } else if (className == "QuarnPlatformTemperature") {
    AppendNames(*chassis.Temperatures, names);
  } else if (className == "QuarnPlatformRoute") {
    // Route names come from the controller's route collection as it stands at the time of the
    // call.
    AppendNames(*chassis.Routes, names);
  }
}

HRESULT QuarnPlatformChassis::AddImpRoute(const std::string& name, const std::string& sourceBus,
                                          const std::string& destinationBus,
                                          const std::string& sourceLine,
                                          const std::string& destinationLine) {
  return OnChassis([&](LibPlatformChassis& chassis) {
    // All five strings go to the controller's collection as given; anything it throws leaves the
    // lambda and is left to Guarded.
    chassis.Routes->Add(name, sourceBus, destinationBus, sourceLine, destinationLine);
  });
}
HRESULT QuarnPlatformChassis::CheckSimulatedRouteName(const std::string& name) {
  CErrorReporter* reporter = GetErrorReporter();
  // Without an error reporter nothing can report a refusal, so the call stops as NotInitialized.
  if (!reporter) return ReportError(MessageId::NotInitialized);
  try {
    // CheckRouteName and ThrowRouteNameTaken refuse by throwing InternalException. The catch turns
    // its code and message into a QuarnException for the reporter and returns the reporter's
    // result.
    CheckRouteName(name);
    auto routes = RepCapCollections().find("QuarnPlatformRoute");
    // With no route collection no name can be taken yet, so only the character check applies.
    if (routes == RepCapCollections().end()) return S_OK;
    for (CNode* route : routes->second) {
      // Names compare without regard to letter case, so "R1" counts as taken when "r1" exists.
      if (EqualsNoCase(route->GetPhysicalName(), name)) ThrowRouteNameTaken(name);
    }
  } catch (const InternalException& refused) {
    return reporter->ReportException(Harrowline::QuarnException(refused.code, refused.message));
  }
  return S_OK;
}

HRESULT QuarnPlatformChassis::RemoveImpRoute(const std::string& name) {
  return OnChassis([&](LibPlatformChassis& chassis) { chassis.Routes->Remove(name); });
}
HRESULT QuarnPlatformChassis::RemoveAllImpRoutes() {
  return OnChassis([&](LibPlatformChassis& chassis) { chassis.Routes->RemoveAll(); });
}

HRESULT QuarnPlatformChassis::IQuarnPlatformChassis_get_BackplaneSerialNumber(BSTR* val) {
  // Each property getter reads through ReadProperty into the caller's out value on the chassis
  // found for this call.
  return OnChassis(
      [&](LibPlatformChassis& chassis) { ReadProperty(chassis.BackplaneSerialNumber, val); });
}
HRESULT QuarnPlatformChassis::IQuarnPlatformChassis_get_FirmwareRevision(BSTR* val) {
  return OnChassis(
      [&](LibPlatformChassis& chassis) { ReadProperty(chassis.FirmwareRevision, val); });
}
HRESULT QuarnPlatformChassis::IQuarnPlatformChassis_get_Model(BSTR* val) {
  if (IsSimulating()) {
    // The model text is fixed before Guarded, which here only stores it and never uses its
    // platform argument.
    const std::string model = IsModelInFamily("LB5500") ? GetInstrumentModel() : "GNT26";
    return Guarded([&](LibPlatform&) { StoreText(val, model); });
  }
  return OnChassis([&](LibPlatformChassis& chassis) { ReadProperty(chassis.Model, val); });
}
HRESULT QuarnPlatformChassis::IQuarnPlatformChassis_get_LinkConfiguration(
    QuarnPlatformLinkConfigurationEnum* val) {
  return OnChassis(
      [&](LibPlatformChassis& chassis) { ReadProperty(chassis.LinkConfiguration, val); });
}
HRESULT QuarnPlatformChassis::IQuarnPlatformChassis_get_Revision(BSTR* val) {
  return OnChassis([&](LibPlatformChassis& chassis) { ReadProperty(chassis.Revision, val); });
}
HRESULT QuarnPlatformChassis::IQuarnPlatformChassis_get_SerialNumber(BSTR* val) {
  return OnChassis([&](LibPlatformChassis& chassis) { ReadProperty(chassis.SerialNumber, val); });
}
HRESULT QuarnPlatformChassis::IQuarnPlatformChassis_get_Vendor(BSTR* val) {
  return OnChassis([&](LibPlatformChassis& chassis) { ReadProperty(chassis.Vendor, val); });
}
HRESULT QuarnPlatformChassis::IQuarnPlatformChassis_get_CoolingAirDetected(VARIANT_BOOL* val) {
  return OnChassis(
      [&](LibPlatformChassis& chassis) { ReadProperty(chassis.CoolingAirDetected, val); });
}

HRESULT QuarnPlatformChassis::IQuarnPlatformChassis_GetEeprom(BSTR Name, BSTR AddressInfo,
                                                              BSTR* Eeprom) {
  // Simulated, the caller's string becomes an empty text, and Name and AddressInfo are ignored.
  if (IsSimulating()) return Guarded([&](LibPlatform&) { ReplaceText(Eeprom, ""); });
  return OnChassis([&](LibPlatformChassis& chassis) {
    std::string dump;
    // The dump is gathered into a local string first, so the caller's BSTR is replaced only after
    // GetEeprom returns.
    chassis.GetEeprom(FromComValue(Name), FromComValue(AddressInfo), &dump);
    ReplaceText(Eeprom, dump);
  });
}

HRESULT QuarnPlatformChassis::IQuarnPlatformChassis_SMBusOperation(
    BSTR Name, BSTR AddressInfo, QuarnPlatformSMBusProtocolEnum Protocol, LONG Address,
    LONG Command, VARIANT_BOOL PacketErrorCode, BSTR WriteBuffer, BSTR* ReadBuffer) {
  // Simulated, this returns S_OK without entering Guarded, so the read buffer and every argument
  // stay as they came.
  if (IsSimulating()) return S_OK;
  return OnChassis([&](LibPlatformChassis& chassis) {
    std::string read;
    chassis.SMBusOperation(FromComValue(Name), FromComValue(AddressInfo), FromComValue(Protocol),
                           Address, Command, FromComValue(PacketErrorCode),
                           FromComValue(WriteBuffer), &read);
    // As with GetEeprom, ReadBuffer changes only once the operation has returned.
    ReplaceText(ReadBuffer, read);
  });
}

// ---- bus and line

LibPlatformBus& QuarnPlatformBus::FindImpBus(LibPlatform& platform, const std::string& chassis,
                                             const std::string& bus) {
  // The chassis is found by the name the caller passes, and the bus below it by its own name.
  return *QuarnPlatformChassis::FindImpChassis(platform, chassis).Buss->Item(bus);
}

void QuarnPlatformBus::FillImplementationNames(LibPlatform& platform,
                                               std::vector<std::string>* names) {
  // A bus's chassis is its parent node, so the parent's physical name picks the implementation
  // chassis.
  AppendNames(*FindImpBus(platform, ParentName(this), GetPhysicalName()).Lines, names);
}

LibPlatformLine& QuarnPlatformLine::GetImpLine(LibPlatform& platform) {
  CNode* bus = GetParent();
  // Without a bus (detached) neither name is there; Guarded has refused such a call already.
  const std::string& chassis = bus ? ParentName(bus) : ParentName(this);
  // FindImpBus does the chassis and bus lookups; the line is then taken from that bus's Lines by
  // this node's physical name.
  return *QuarnPlatformBus::FindImpBus(platform, chassis, ParentName(this))
              .Lines->Item(GetPhysicalName());
}

HRESULT QuarnPlatformLine::IQuarnPlatformLine_get_Reserved(VARIANT_BOOL* val) {
  // Both Reserved members find the line again through the chassis, bus and line names on every
  // call.
  return Guarded([&](LibPlatform& platform) { ReadProperty(GetImpLine(platform).Reserved, val); });
}
HRESULT QuarnPlatformLine::IQuarnPlatformLine_put_Reserved(VARIANT_BOOL val) {
  return Guarded([&](LibPlatform& platform) { WriteProperty(GetImpLine(platform).Reserved, val); });
}

// ---- the chassis's direct children: found through the chassis of the parent's name

#define QUARN_CHASSIS_CHILD(Class, ItemType, Collection, Locate, On)                      \
  ItemType& Class::Locate(LibPlatform& platform) {                                       \
    return *QuarnPlatformChassis::FindImpChassis(platform, ParentName(this))             \
                .Collection->Item(GetPhysicalName());                                     \
  }                                                                                      \
  template <class Body>                                                                  \
  HRESULT Class::On(Body&& body) {                                                       \
    return Guarded([&](LibPlatform& platform) { body(Locate(platform)); });              \
  }

// Each expansion gives the class a locator that reaches its item through the chassis named by the
// node's parent and the collection entry of its own physical name. It also adds an On wrapper that
// runs a body on that item inside Guarded.
QUARN_CHASSIS_CHILD(QuarnPlatformFan, LibPlatformFan, Fans, GetImpFan, OnFan)
QUARN_CHASSIS_CHILD(QuarnPlatformPowerLine, LibPlatformPowerLine, PowerLines, GetImpPowerLine,
                    OnPowerLine)
QUARN_CHASSIS_CHILD(QuarnPlatformTemperature, LibPlatformTemperature, Temperatures,
                    GetImpTemperature, OnTemperature)
QUARN_CHASSIS_CHILD(QuarnPlatformRoute, LibPlatformRoute, Routes, GetImpRoute, OnRoute)

#undef QUARN_CHASSIS_CHILD

// A property of the located item read into, or written from, the COM value.
#define QUARN_GET(Class, On, ItemType, Interface, Property, Type)                    \
  HRESULT Class::Interface##_get_##Property(Type* val) {                             \
    return On([&](ItemType& item) { ReadProperty(item.Property, val); });            \
  }
#define QUARN_PUT(Class, On, ItemType, Interface, Property, Type)                    \
  HRESULT Class::Interface##_put_##Property(Type val) {                              \
    return On([&](ItemType& item) { WriteProperty(item.Property, val); });           \
  }
#define QUARN_FAN(Kind, Property, Type) \
  QUARN_##Kind(QuarnPlatformFan, OnFan, LibPlatformFan, IQuarnPlatformFan, Property, Type)
#define QUARN_POWER_LINE(Kind, Property, Type)                                            \
  QUARN_##Kind(QuarnPlatformPowerLine, OnPowerLine, LibPlatformPowerLine, IQuarnPlatformPowerLine, \
               Property, Type)
#define QUARN_TEMPERATURE(Kind, Property, Type)                                        \
  QUARN_##Kind(QuarnPlatformTemperature, OnTemperature, LibPlatformTemperature,        \
               IQuarnPlatformTemperature, Property, Type)
#define QUARN_ROUTE(Kind, Property, Type) \
  QUARN_##Kind(QuarnPlatformRoute, OnRoute, LibPlatformRoute, IQuarnPlatformRoute, Property, Type)

QUARN_FAN(GET, MaxPWMDutyCycle, DOUBLE)
QUARN_FAN(PUT, MaxPWMDutyCycle, DOUBLE)
QUARN_FAN(GET, MinPWMDutyCycle, DOUBLE)
QUARN_FAN(PUT, MinPWMDutyCycle, DOUBLE)
QUARN_FAN(GET, Speed, DOUBLE)
QUARN_FAN(GET, SpeedLimit, DOUBLE)
QUARN_FAN(PUT, SpeedLimit, DOUBLE)
// The implementation's getter produces no value: the property's 0.0 is what is read.
QUARN_FAN(GET, SpeedTarget, DOUBLE)
QUARN_FAN(GET, SpeedMode, QuarnPlatformFanSpeedModeEnum)
QUARN_FAN(PUT, SpeedMode, QuarnPlatformFanSpeedModeEnum)

QUARN_POWER_LINE(GET, Voltage, DOUBLE)
QUARN_POWER_LINE(GET, VoltageLimit, DOUBLE)
QUARN_POWER_LINE(PUT, VoltageLimit, DOUBLE)
QUARN_POWER_LINE(GET, VoltageTarget, DOUBLE)
QUARN_POWER_LINE(PUT, VoltageTarget, DOUBLE)
QUARN_POWER_LINE(GET, Current, DOUBLE)

QUARN_TEMPERATURE(GET, Limit, DOUBLE)
QUARN_TEMPERATURE(PUT, Limit, DOUBLE)
QUARN_TEMPERATURE(GET, Target, DOUBLE)
QUARN_TEMPERATURE(PUT, Target, DOUBLE)
QUARN_TEMPERATURE(GET, Temperature, DOUBLE)

QUARN_ROUTE(GET, DestinationBus, BSTR)
QUARN_ROUTE(GET, DestinationLine, BSTR)
QUARN_ROUTE(GET, SourceBus, BSTR)
QUARN_ROUTE(GET, SourceLine, BSTR)

#undef QUARN_ROUTE
#undef QUARN_TEMPERATURE
#undef QUARN_POWER_LINE
#undef QUARN_FAN
#undef QUARN_PUT
#undef QUARN_GET
