// The type library's metadata against the tables of the driver's interfaces, written out again
// here from the interface maps and the member tables, so that a row missed, moved or cross-wired
// in the declarations shows.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "com/typelib/type_library.h"
#include "platform/bstr.h"
#include "platform/com_ptr.h"
#include "platform/guid.h"
#include "platform/registry.h"
#include "tests/support/registry_folder.h"

namespace {

// Restates the driver's type-library metadata as literal tables of interfaces, enumerations, error
// codes and classes, and compares kLibraries, kInterfaces, kMembers, kEnums and kClasses with them
// row by row. Lookups go through FindInterface, FindMember, FindClass and TableMembers, and
// CarrierOf finds the class that lists an interface. Later tests load the built library with
// LoadDriverTypeLib, check its type descriptions, and register and unregister it in a private
// registry folder. The counts recur across tests: 29 own and 20 imported interfaces, 341 table
// entries for 332 wrappers, 14 classes and 55 type descriptions.
struct InterfaceRow {
  const char* name;
  const char* iid;
  const char* carrier;  // the class whose objects carry it
  size_t entries;       // table entries after IUnknown, the base's included
  const char* first;    // first and last entry
  const char* last;
  DISPID lastDispId;  // kNoDispId for the imported interfaces
};

// One row per kInterfaces entry. entries includes base members, so IIviDriverIdentity's 11 include
// IIviComponentIdentity's 3 and IQuarnPlatform's 17 include IIviDriver's 6.
constexpr InterfaceRow kInterfaceRows[] = {
    {"IIviDriver", "{47ED5184-A398-11D4-BA58-000064657374}", "QuarnPlatform", 6,
     "get_DriverOperation", "Close", kNoDispId},
    {"IIviDriverOperation", "{47ED5188-A398-11D4-BA58-000064657374}", "QuarnPlatform", 20,
     "get_LogicalName", "GetNextCoercionRecord", kNoDispId},
    {"IIviComponentIdentity", "{47ED5185-A398-11D4-BA58-000064657374}", "QuarnPlatform", 3,
     "get_Description", "get_Vendor", kNoDispId},
    {"IIviDriverIdentity", "{47ED5186-A398-11D4-BA58-000064657374}", "QuarnPlatform", 11,
     "get_Description", "get_GroupCapabilities", kNoDispId},
    {"IIviDriverUtility", "{47ED5189-A398-11D4-BA58-000064657374}", "QuarnPlatform", 7, "Reset",
     "UnlockObject", kNoDispId},
    {"IIviLxiSync", "{47ED5346-A398-11D4-BA58-000064657374}", "QuarnPlatform", 5, "get_Arm",
     "get_Trigger", kNoDispId},
    {"IIviLxiSyncArm", "{47ED5347-A398-11D4-BA58-000064657374}", "QuarnPlatform", 6, "get_Sources",
     "get_Alarms", kNoDispId},
    {"IIviLxiSyncArmSources", "{47ED534B-A398-11D4-BA58-000064657374}", "QuarnPlatform", 9, "Add",
     "put_OrEnabled", kNoDispId},
    {"IIviLxiSyncArmAlarms", "{47ED5349-A398-11D4-BA58-000064657374}", "QuarnPlatform", 7,
     "DisableAll", "get_Name", kNoDispId},
    {"IIviLxiSyncEventLog", "{47ED534D-A398-11D4-BA58-000064657374}", "QuarnPlatform", 5, "Clear",
     "put_Enabled", kNoDispId},
    {"IIviLxiSyncEvents", "{47ED534E-A398-11D4-BA58-000064657374}", "QuarnPlatform", 9,
     "DisableAll", "put_WiredOrBiasMode", kNoDispId},
    {"IIviLxiSyncTime", "{47ED534F-A398-11D4-BA58-000064657374}", "QuarnPlatform", 3,
     "GetSystemTime", "get_IsSynchronized", kNoDispId},
    {"IIviLxiSyncTrigger", "{47ED5350-A398-11D4-BA58-000064657374}", "QuarnPlatform", 6,
     "get_Sources", "put_TriggerSource", kNoDispId},
    {"IIviLxiSyncTriggerSources", "{47ED5354-A398-11D4-BA58-000064657374}", "QuarnPlatform", 6,
     "Add", "get_Name", kNoDispId},
    {"IIviLxiSyncTriggerAlarms", "{47ED5352-A398-11D4-BA58-000064657374}", "QuarnPlatform", 7,
     "Add", "get_Name", kNoDispId},
    {"IIviLxiSyncArmAlarm", "{47ED5348-A398-11D4-BA58-000064657374}", "QuarnPlatformArmAlarm", 11,
     "Configure", "put_Enabled", kNoDispId},
    {"IIviLxiSyncTriggerAlarm", "{47ED5351-A398-11D4-BA58-000064657374}",
     "QuarnPlatformTriggerAlarm", 11, "Configure", "put_Enabled", kNoDispId},
    {"IIviLxiSyncArmSource", "{47ED534A-A398-11D4-BA58-000064657374}", "QuarnPlatformArmSource", 9,
     "Configure", "put_EventId", kNoDispId},
    {"IIviLxiSyncTriggerSource", "{47ED5353-A398-11D4-BA58-000064657374}",
     "QuarnPlatformTriggerSource", 9, "Configure", "put_Filter", kNoDispId},
    {"IIviLxiSyncEvent", "{47ED534C-A398-11D4-BA58-000064657374}", "QuarnPlatformEvent", 9,
     "Configure", "put_DriveMode", kNoDispId},
    {"IQuarnPlatform", "{8CD9690C-6D54-4C31-9917-091DF0AF2607}", "QuarnPlatform", 17,
     "get_DriverOperation", "get_SerialNumber", 0x6002000A},
    {"IQuarnPlatformArm", "{C2298DC5-2BB3-47A7-A558-4D7A9E98B941}", "QuarnPlatform", 4,
     "SendSoftwareArm", "put_Lines", 0x60010002},
    {"IQuarnPlatformArmSources", "{BE9D0175-C13C-44A5-85F5-47B1CBE7E84D}", "QuarnPlatform", 4,
     "DisableAll", "get_Name", 0x60010003},
    {"IQuarnPlatformArmSource", "{38FABE86-019B-4A1D-815B-3E0D62C7902C}", "QuarnPlatformArmSource",
     9, "Configure", "put_Filter", 0x60010007},
    {"IQuarnPlatformTrigger", "{25547411-3017-49DC-8430-B62CA52BCF05}", "QuarnPlatform", 6,
     "SendSoftwareTrigger", "put_Lines", 0x60010004},
    {"IQuarnPlatformTriggerSources", "{7AFEA18B-F4CB-4FE7-8017-32F231749EC5}", "QuarnPlatform", 3,
     "get_Count", "get_Name", 0x60010002},
    {"IQuarnPlatformTriggerSource", "{BD06DB57-F8C0-4DCF-875B-CE6ADB922EC2}",
     "QuarnPlatformTriggerSource", 9, "Configure", "put_Delay", 0x60010007},
    {"IQuarnPlatformEvents", "{B8F93F7D-27BC-49B3-A987-CCA84E9C5BCF}", "QuarnPlatform", 8,
     "DisableAll", "get_ListOfSources", 0x60010007},
    {"IQuarnPlatformEvent", "{C3F9F148-EA9B-403C-A339-EEF553651938}", "QuarnPlatformEvent", 9,
     "Configure", "put_DriveMode", 0x60010007},
    {"IQuarnPlatformEventLog", "{87ACB8F4-CAF4-4C5D-90CB-D77D762C47E5}", "QuarnPlatform", 7,
     "GetNextEntry", "put_OverflowMode", 0x60010005},
    {"IQuarnPlatformTime", "{71678FBA-425D-486F-BAE1-2C1573FCDBBB}", "QuarnPlatform", 12,
     "GetSystemTime", "get_SystemTimeSource", 0x6001000B},
    {"IQuarnPlatformAlarm", "{37137A72-0A38-4425-A0AE-630B9537BB27}", "QuarnPlatform", 11,
     "Configure", "put_TimeSeconds", 0x60010009},
    {"IQuarnPlatformChassiss", "{7CC68345-7CDF-4E9C-BE42-DFADA49EEE02}", "QuarnPlatform", 3,
     "get_Count", "get_Item", 0x60010002},
    {"IQuarnPlatformChassis", "{3DE3A60B-83E3-4603-89C8-B8B1AD0966B3}", "QuarnPlatformChassis", 19,
     "GetEeprom", "get_CoolingAirDetected", 0x60010012},
    {"IQuarnPlatformBuss", "{45361D48-E58D-49AB-935C-3CFBD4955BAD}", "QuarnPlatformChassis", 3,
     "get_Count", "get_Item", 0x60010002},
    {"IQuarnPlatformBus", "{DA1CF873-9246-495D-9C08-737E91567EF9}", "QuarnPlatformBus", 1,
     "get_Lines", "get_Lines", 0x60010000},
    {"IQuarnPlatformLines", "{0D34CC0D-E193-430E-A185-A673BBCDB1CC}", "QuarnPlatformBus", 3,
     "get_Count", "get_Item", 0x60010002},
    {"IQuarnPlatformLine", "{7F80CB02-A7B3-42AE-B9AA-D1416EF3838C}", "QuarnPlatformLine", 2,
     "get_Reserved", "put_Reserved", 0x60010000},
    {"IQuarnPlatformFans", "{A875C13A-985D-43AD-ACC1-996B7871BDFE}", "QuarnPlatformChassis", 3,
     "get_Count", "get_Item", 0x60010002},
    {"IQuarnPlatformFan", "{3C18729C-E674-4ED7-AABA-326F02C03853}", "QuarnPlatformFan", 11,
     "get_MaxPWMDutyCycle", "put_SpeedMode", 0x60010009},
    {"IQuarnPlatformPowerLines", "{9D0B266C-5A32-4064-86AE-91852442B90B}", "QuarnPlatformChassis",
     3, "get_Count", "get_Item", 0x60010002},
    {"IQuarnPlatformPowerLine", "{F20AC2CA-69DF-4B67-B3E7-9921D8493ED1}", "QuarnPlatformPowerLine",
     6, "get_Voltage", "get_Current", 0x60010005},
    {"IQuarnPlatformTemperatures", "{D216E439-5714-456B-B27F-46ECDC528493}", "QuarnPlatformChassis",
     3, "get_Count", "get_Item", 0x60010002},
    {"IQuarnPlatformTemperature", "{BD893D92-BFD8-4446-BA3E-C7223CF551D2}",
     "QuarnPlatformTemperature", 5, "get_Limit", "get_Temperature", 0x60010004},
    {"IQuarnPlatformSlots", "{740A6E66-60FA-46A5-B279-0A0A4FFD81B2}", "QuarnPlatformChassis", 3,
     "get_Count", "get_Item", 0x60010002},
    {"IQuarnPlatformSlot", "{5BCCDCE1-1A4F-496E-AF00-B8E2A62C6FC6}", "QuarnPlatformSlot", 5,
     "get_FirmwareRevision", "get_SerialNumber", 0x60010004},
    {"IQuarnPlatformRoutes", "{9100A4BA-9370-4735-9403-4CD865FF4505}", "QuarnPlatformChassis", 6,
     "RemoveAll", "get_Item", 0x60010005},
    {"IQuarnPlatformRoute", "{BFB5FE2E-C7D5-461C-B178-F18D9AC4DB17}", "QuarnPlatformRoute", 4,
     "get_DestinationBus", "get_SourceLine", 0x60010003},
    {"IQuarnPlatformTemperature2", "{396BCF9A-748D-4DAC-AC6B-DE71E096A374}", "QuarnPlatform", 3,
     "get_BoardTemperature", "put_Units", 0x60010001},
};

// Returns the first class in kClasses order whose interface list holds this exact metadata row,
// compared by address, or nullptr when no class lists it.
const ClassInfo* CarrierOf(const InterfaceInfo& interface) {
  for (const ClassInfo& info : kClasses)
    for (uint16_t index : info.interfaces)
      if (&kInterfaces[index] == &interface) return &info;
  return nullptr;
}

TEST(TypeLibrary, LibraryIsQuarnPlatformLib116ImportingTheTwoIviLibraries) {
  const LibraryInfo& library = DriverLibrary();
  EXPECT_EQ(library.name, "QuarnPlatformLib");
  ASSERT_NE(library.libid, nullptr);
  EXPECT_EQ(GuidToString(*library.libid), "{8BBD216C-7444-448E-BD94-2A4491E6E30A}");
  EXPECT_EQ(library.majorVersion, 1);
  EXPECT_EQ(library.minorVersion, 16);
  EXPECT_EQ(library.lcid, 0x409u);
  EXPECT_EQ(library.help, "IVI QuarnPlatform 1.16 Type Library");
  EXPECT_EQ(library.helpFile, "QuarnPlatform.chm");

  std::set<std::string> imported;
  size_t ownInterfaces = 0;
  // Interfaces are counted by address against DriverLibrary's row, so the count relies on
  // DriverLibrary returning a row of kLibraries itself.
  for (const LibraryInfo& other : kLibraries)
    if (other.imported) imported.insert(std::string(other.name));
  for (const InterfaceInfo& interface : kInterfaces)
    if (&kLibraries[interface.libraryIndex] == &library) ++ownInterfaces;
  EXPECT_EQ(imported, (std::set<std::string>{"IviDriverTypeLib", "IviLxiSyncTypeLib"}));
  // 55 type descriptions: 12 enumerations, 29 interfaces, 14 classes; 20 interfaces imported.
  EXPECT_EQ(std::size(kEnums), 12u);
  EXPECT_EQ(ownInterfaces, 29u);
  EXPECT_EQ(kClassCount, 14u);
  EXPECT_EQ(kInterfaceCount - ownInterfaces, 20u);
}

TEST(TypeLibrary, EveryInterfaceHasItsIdentifierEntriesOrderAndCarrier) {
  // The row count must equal kInterfaceCount, so a missing or extra row fails before the loop.
  ASSERT_EQ(std::size(kInterfaceRows), kInterfaceCount);
  for (const InterfaceRow& row : kInterfaceRows) {
    SCOPED_TRACE(row.name);
    const InterfaceInfo* interface = FindInterface(row.name);
    ASSERT_NE(interface, nullptr);
    EXPECT_EQ(GuidToString(*interface->iid), row.iid);
    // Looking up by identifier must find the same row as by name, so two rows sharing an
    // identifier would show here.
    EXPECT_EQ(FindInterface(*interface->iid), interface);
    auto members = TableMembers(*interface);
    ASSERT_EQ(members.size(), row.entries);
    EXPECT_EQ(members.front()->name, row.first);
    EXPECT_EQ(members.back()->name, row.last);
    // Only the last entry's DISPID is checked; imported interfaces carry kNoDispId throughout.
    EXPECT_EQ(members.back()->dispId, row.lastDispId);
    const ClassInfo* carrier = CarrierOf(*interface);
    ASSERT_NE(carrier, nullptr);
    EXPECT_EQ(carrier->name, row.carrier);
  }
}

TEST(TypeLibrary, InheritedEntriesComeFirstAndOwnMembersFollowInSlotOrder) {
  const InterfaceInfo& platform = Interface(InterfaceId::IQuarnPlatform);
  ASSERT_GE(platform.baseIndex, 0);
  EXPECT_EQ(kInterfaces[platform.baseIndex].name, "IIviDriver");
  // Arm is the tenth entry: IUnknown's three, IIviDriver's six, then IQuarnPlatform's own.
  EXPECT_EQ(platform.members.front().name, "get_Arm");
  EXPECT_EQ(platform.members.front().slot, 9);
  // Members are numbered from 0x60020000 rather than 0x60010000 because IQuarnPlatform has a base,
  // as the DISPID test below requires of every derived interface.
  EXPECT_EQ(platform.members.front().dispId, 0x60020000);

  const InterfaceInfo& identity = Interface(InterfaceId::IIviDriverIdentity);
  EXPECT_EQ(kInterfaces[identity.baseIndex].name, "IIviComponentIdentity");
  EXPECT_EQ(identity.members.front().name, "get_InstrumentManufacturer");
  // Slot 6 is IUnknown's 3 slots plus IIviComponentIdentity's 3 entries.
  EXPECT_EQ(identity.members.front().slot, 6);

  for (const InterfaceInfo& interface : kInterfaces) {
    SCOPED_TRACE(interface.name);
    auto members = TableMembers(interface);
    // Slots must run contiguously from 3, so a table of n entries fills slots 3 through n + 2 with
    // no gap.
    for (size_t i = 0; i < members.size(); ++i) EXPECT_EQ(size_t{members[i]->slot}, 3 + i);
    if (interface.baseIndex < 0) {
      EXPECT_EQ(interface.firstOwnSlot, 3);
    }
  }
  // 332 wrappers reached through 341 entries: the six IIviDriver and three
  // IIviComponentIdentity members sit in two tables each.
  EXPECT_EQ(kComMethodCount, 332u);
  size_t entries = 0;
  // Summing every table counts a base's members once in the base and again in each derived table:
  // 332 + 6 + 3 = 341.
  for (const InterfaceInfo& interface : kInterfaces) entries += TableMembers(interface).size();
  EXPECT_EQ(entries, 341u);
}

TEST(TypeLibrary, DispIdsCountEntriesAndAPutSharesItsGetsNumber) {
  for (const InterfaceInfo& interface : kInterfaces) {
    SCOPED_TRACE(interface.name);
    if (kLibraries[interface.libraryIndex].imported) {
      for (const MemberInfo& member : interface.members) EXPECT_EQ(member.dispId, kNoDispId);
      continue;
    }
    // Own interfaces number members from 0x60010000, or from 0x60020000 when they have a base. A
    // get or method at index i gets first + i, so index 5 of a base-less interface is 0x60010005.
    const DISPID first = interface.baseIndex < 0 ? 0x60010000 : 0x60020000;
    for (size_t i = 0; i < interface.members.size(); ++i) {
      const MemberInfo& member = interface.members[i];
      SCOPED_TRACE(member.name);
      if (member.kind == MemberKind::Put) {
        // A put needs a get named get_<property> in the same interface, and it takes that get's
        // DISPID and help string.
        const MemberInfo* get = FindMember(interface.name, "get_" + std::string(member.property));
        ASSERT_NE(get, nullptr);
        EXPECT_EQ(member.dispId, get->dispId);
        EXPECT_EQ(member.help, get->help);
      } else {
        EXPECT_EQ(member.dispId, first + static_cast<DISPID>(i));
      }
    }
  }
  // The chassis skips 0x60010006 and 0x60010008 after its two writable properties.
  EXPECT_EQ(FindMember("IQuarnPlatformChassis", "put_LinkConfiguration")->dispId, 0x60010005);
  EXPECT_EQ(FindMember("IQuarnPlatformChassis", "get_RemoteInhibit")->dispId, 0x60010007);
  EXPECT_EQ(FindMember("IQuarnPlatformChassis", "get_Revision")->dispId, 0x60010009);
}

TEST(TypeLibrary, GetsEndInTheirValueAndPutsTakeOneUnnamedValue) {
  for (const MemberInfo& member : kMembers) {
    SCOPED_TRACE(std::string(kInterfaces[member.interfaceIndex].name) +
                 "::" + std::string(member.name));
    // A get ends in an Out parameter named Val, and its property is the name minus the 4-character
    // "get_", so get_Count gives Count.
    if (member.kind == MemberKind::Get) {
      ASSERT_FALSE(member.params.empty());
      EXPECT_EQ(member.params.back().direction, Direction::Out);
      EXPECT_EQ(member.params.back().name, "Val");
      EXPECT_EQ(member.property, member.name.substr(4));
    } else if (member.kind == MemberKind::Put) {
      // A put has exactly one In parameter, and that parameter has an empty name.
      ASSERT_EQ(member.params.size(), 1u);
      EXPECT_EQ(member.params[0].direction, Direction::In);
      EXPECT_TRUE(member.params[0].name.empty());
    }
  }
  // In/out values are the ones the wrappers test but do not reset.
  struct InOut {
    const char* interface;
    const char* member;
    std::set<std::string> names;
  };
  // Every member with InOut parameters must match a row here by its full set of names. The final
  // count check makes each row match some member.
  const InOut inOuts[] = {
      {"IIviDriverUtility", "SelfTest", {"TestResult", "TestMessage"}},
      {"IIviDriverUtility", "ErrorQuery", {"ErrorCode", "ErrorMessage"}},
      {"IIviLxiSyncTime", "GetSystemTime", {"TimeSeconds", "TimeFractional"}},
      {"IQuarnPlatformTime", "GetSystemTime", {"TimeSeconds", "TimeFractional"}},
      {"IQuarnPlatformChassis", "GetEeprom", {"Eeprom"}},
      {"IQuarnPlatformChassis", "SMBusOperation", {"ReadBuffer"}},
  };
  size_t found = 0;
  for (const MemberInfo& member : kMembers) {
    std::set<std::string> names;
    for (const ParamInfo& param : member.params)
      if (param.direction == Direction::InOut) names.insert(std::string(param.name));
    if (names.empty()) continue;
    ++found;
    bool listed = false;
    for (const InOut& row : inOuts)
      if (kInterfaces[member.interfaceIndex].name == row.interface && member.name == row.member)
        listed = names == row.names;
    EXPECT_TRUE(listed) << kInterfaces[member.interfaceIndex].name << "::" << member.name;
  }
  EXPECT_EQ(found, std::size(inOuts));
}

TEST(TypeLibrary, ParametersCarryTheTypesTheMembersDeclare) {
  const MemberInfo& smbus = *FindMember("IQuarnPlatformChassis", "SMBusOperation");
  // SMBusOperation's eight parameters are typed by position, and an Enum parameter's typeIndex
  // selects its enumeration in kEnums.
  ASSERT_EQ(smbus.params.size(), 8u);
  const ValueType types[] = {ValueType::String, ValueType::String, ValueType::Enum,
                             ValueType::Long,   ValueType::Long,   ValueType::Bool,
                             ValueType::String, ValueType::String};
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(smbus.params[i].type, types[i]) << i;
  EXPECT_EQ(kEnums[smbus.params[2].typeIndex].name, "QuarnPlatformSMBusProtocolEnum");
  EXPECT_EQ(smbus.params[7].direction, Direction::InOut);

  const MemberInfo& item = *FindMember("IQuarnPlatformFans", "get_Item");
  EXPECT_EQ(item.params[0].name, "Name");
  EXPECT_EQ(item.params[1].type, ValueType::Interface);
  // For an Interface parameter, typeIndex indexes kInterfaces instead.
  EXPECT_EQ(kInterfaces[item.params[1].typeIndex].name, "IQuarnPlatformFan");

  const MemberInfo& initialize = *FindMember("IIviDriver", "Initialize");
  const char* names[] = {"ResourceName", "IdQuery", "Reset", "OptionString"};
  ASSERT_EQ(initialize.params.size(), 4u);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(initialize.params[i].name, names[i]);
  // The imported interface types Detection as Long, while the driver's own interface types the
  // same property as Enum.
  EXPECT_EQ(FindMember("IIviLxiSyncArmSource", "put_Detection")->params[0].type, ValueType::Long);
  EXPECT_EQ(FindMember("IQuarnPlatformArmSource", "put_Detection")->params[0].type,
            ValueType::Enum);
}

TEST(TypeLibrary, HelpStringsAreKeptWithinTheirLimitAndOnlyTheDriversLibraryHasThem) {
  for (const InterfaceInfo& interface : kInterfaces) {
    SCOPED_TRACE(interface.name);
    const bool imported = kLibraries[interface.libraryIndex].imported;
    // help is empty exactly for imported interfaces and their members. Own members may carry help
    // of up to 255 characters.
    EXPECT_EQ(interface.help.empty(), imported);
    for (const MemberInfo& member : interface.members) {
      EXPECT_LE(member.help.size(), 255u) << member.name;
      if (imported) {
        EXPECT_TRUE(member.help.empty()) << member.name;
      }
    }
  }
  EXPECT_EQ(Interface(InterfaceId::IQuarnPlatformEvents).help,
            "LxiSync repeated capability interface containing methods and properties that apply "
            "to all events defined for the device.  A particular event can be accessed using the "
            "Item property.");
  EXPECT_EQ(FindMember("IQuarnPlatform", "put_LXIDomain")->help,
            "The system's LXI domain identifier.");
  EXPECT_EQ(FindMember("IQuarnPlatformFan", "get_SpeedLimit")->help,
            "Specifies a fan speed lower limit in RPM. The user can configure a LAN event when "
            "this limit is exceeded. See Event source.");
}

struct EnumRow {
  const char* name;
  const char* guid;
  size_t count;
  const char* firstName;
  int32_t first;
};

// first is the value of firstName, and the rest must follow one apart; SMBusProtocol runs 1000 to
// 1009 over its 10 values.
constexpr EnumRow kEnumRows[] = {
    {"QuarnPlatformArmSourceDetectionEnum", "{45727181-C2FA-41EC-A7F1-125DCBE4B49B}", 4,
     "QuarnPlatformArmSourceDetectionRise", 0},
    {"QuarnPlatformEventLogOverflowModeEnum", "{86666C15-BC0D-4EAB-8B3D-625631CB9C3D}", 2,
     "QuarnPlatformEventLogOverflowModeStop", 1000},
    {"QuarnPlatformSourceSlopeEnum", "{90C186FB-CA02-46FF-A9D5-F53EE8E10D65}", 2,
     "QuarnPlatformSourceSlopeRise", 0},
    {"QuarnPlatformTriggerSourceDetectionEnum", "{EB37248D-4269-4C79-8B2F-9C7B4CBDC562}", 2,
     "QuarnPlatformTriggerSourceDetectionRise", 0},
    {"QuarnPlatformEventDriveModeEnum", "{33142BEF-BB72-4367-A8B1-03238C53C20E}", 3,
     "QuarnPlatformEventDriveModeDriven", 0},
    {"QuarnPlatformLinkConfigurationEnum", "{D8A1E1FA-7607-4C98-916F-180F696F0DCA}", 3,
     "QuarnPlatformLinkConfiguration4Links", 1000},
    {"QuarnPlatformSMBusProtocolEnum", "{FE510CB2-155F-4940-A452-0D9A12D2E0AB}", 10,
     "QuarnPlatformSMBusProtocolQuickCommand", 1000},
    {"QuarnPlatformSlotTypeEnum", "{DFAD4F9C-0980-47EE-8D5E-5E890EEB3B77}", 4,
     "QuarnPlatformSlotTypePXI", 1000},
    {"QuarnPlatformFanSpeedModeEnum", "{E802E694-BBFC-437D-8514-150988493DE9}", 4,
     "QuarnPlatformFanSpeedModeAuto", 1000},
    {"QuarnPlatformTemperatureUnitsEnum", "{CA22CA96-BD72-4EBD-87D3-7A86E6D84DC1}", 3,
     "QuarnPlatformTemperatureUnitsCelsius", 1000},
    {"QuarnPlatformSystemTimeSourceEnum", "{B46BFB1F-8F9B-4BDE-9594-DCDC8CB3128E}", 3,
     "QuarnPlatformSystemTimeSourceManual", 1000},
};

TEST(TypeLibrary, EnumerationsCountUpFromTheirFirstValue) {
  for (const EnumRow& row : kEnumRows) {
    SCOPED_TRACE(row.name);
    const EnumInfo* found = nullptr;
    for (const EnumInfo& info : kEnums)
      if (info.name == row.name) found = &info;
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(GuidToString(found->guid), row.guid);
    EXPECT_FALSE(found->help.empty());
    ASSERT_EQ(found->values.size(), row.count);
    EXPECT_EQ(found->values[0].name, row.firstName);
    for (size_t i = 0; i < row.count; ++i)
      EXPECT_EQ(found->values[i].value, row.first + static_cast<int32_t>(i));
  }
  // The public header's constants are the same values.
  static_assert(QuarnPlatformEventDriveModeOff == 1 && QuarnPlatformSMBusProtocolReadBlock == 1009);
  static_assert(QuarnPlatformLinkConfiguration1Link == 1002 &&
                QuarnPlatformSystemTimeSourcePTP == 1002);
  // Four bytes, the width of the 32-bit values the enumeration rows hold.
  static_assert(sizeof(QuarnPlatformFanSpeedModeEnum) == 4);
}

struct ErrorRow {
  const char* name;
  uint32_t code;
};

// The rows follow the order the enumeration holds its values, not the order of the codes, and the
// test compares them index by index.
constexpr ErrorRow kErrorRows[] = {
    {"E_QUARNPLATFORM_IO_GENERAL", 0x800440FD},
    {"E_QUARNPLATFORM_IO_TIMEOUT", 0x800440FE},
    {"E_QUARNPLATFORM_MODEL_NOT_SUPPORTED", 0x80044013},
    {"E_QUARNPLATFORM_ALREADY_STREAMING", 0x80044010},
    {"E_QUARNPLATFORM_ASYNC_ERROR", 0x80044011},
    {"E_QUARNPLATFORM_CONFIGURATION_BEYOND_INSTRUMENT_CAPABILITIES", 0x80044018},
    {"E_QUARNPLATFORM_CONFIGURATION_CONFLICT", 0x80044017},
    {"E_QUARNPLATFORM_ERROR_QUEUE_EMPTY", 0x80044005},
    {"E_QUARNPLATFORM_FIFO_OVERFLOW", 0x8004400D},
    {"E_QUARNPLATFORM_FLASH", 0x80044008},
    {"E_QUARNPLATFORM_INCONSISTENT_FILE_STATE", 0x80044007},
    {"E_QUARNPLATFORM_INTERNAL", 0x80044000},
    {"E_QUARNPLATFORM_INVALID_CALIBRATION", 0x80044015},
    {"E_QUARNPLATFORM_INVALID_VRT_DATA", 0x8004400E},
    {"E_QUARNPLATFORM_MAX_SIZE_EXCEEDED", 0x80044006},
    {"E_QUARNPLATFORM_NET_ERROR", 0x80044001},
    {"E_QUARNPLATFORM_NOT_STREAMING", 0x80044014},
    {"E_QUARNPLATFORM_OPERATION_INVALID_WHILE_CALIBRATION_RUNNING", 0x80044009},
    {"E_QUARNPLATFORM_OPERATION_INVALID_WHILE_TRIGGER_MODEL_NOT_IDLE", 0x8004400A},
    {"E_QUARNPLATFORM_OPERATION_INVALID_WITH_MULTIPLE_MODULES", 0x80044016},
    {"E_QUARNPLATFORM_REPEATED_CAPABILITY_IDENTIFIER_EXISTS", 0x80044002},
    {"E_QUARNPLATFORM_START_REQUIRED", 0x8004400F},
    {"E_QUARNPLATFORM_START_SOURCE_NOT_SOFTWARE", 0x8004400C},
    {"E_QUARNPLATFORM_SYNC_SOURCE_NOT_SOFTWARE", 0x80044012},
    {"E_QUARNPLATFORM_SYNCHRONIZATION_ERROR", 0x80044019},
    {"E_QUARNPLATFORM_TEDS", 0x8004400B},
    {"E_QUARNPLATFORM_TIMEOUT", 0x80044003},
    {"E_QUARNPLATFORM_UPGRADE_FAILED", 0x80044004},
    {"S_QUARNPLATFORM_FIFO_OVERFLOW_OCCURRED", 0x00044000},
    {"S_QUARNPLATFORM_NEWER_REVISION_DETECTED", 0x00044001},
    {"S_QUARNPLATFORM_PCIE_NOT_AVAILABLE", 0x00044002},
    {"S_QUARNPLATFORM_READ_TIMEOUT", 0x00044003},
    {"E_QUARNPLATFORM_CONFLICTING_ROUTE", 0x80044301},
    {"E_QUARNPLATFORM_LINE_ALREADY_RESERVED", 0x80044302},
    {"E_QUARNPLATFORM_LINE_NOT_RESERVED", 0x80044303},
    {"E_QUARNPLATFORM_INVALID_ROUTE", 0x80044304},
    {"E_QUARNPLATFORM_VIRTUAL_INSTRUMENT_NOT_CONSISTENT", 0x80044050},
    {"E_QUARNPLATFORM_NO_MODULES_INITIALIZED", 0x80044051},
    {"E_QUARNPLATFORM_LOG_FILE_ALREADY_OPEN", 0x80044052},
    {"E_QUARNPLATFORM_INVALID_LOG_FILE_ACCESS_MODE", 0x80044053},
    {"E_QUARNPLATFORM_SPECIFIED_MODULE_DOES_NOT_EXIST_AT_SPECIFIED_SLOT", 0x80044054},
    {"E_QUARNPLATFORM_FILE_WRITE", 0x8004401A},
    {"E_QUARNPLATFORM_DATA_READER_DISABLED", 0x8004401B},
};

TEST(TypeLibrary, ErrorCodesAreTheDriversHresultsInMessageOrder) {
  // The error-code enumeration is expected as the last entry of kEnums.
  const EnumInfo& codes = kEnums[std::size(kEnums) - 1];
  EXPECT_EQ(codes.name, "QuarnPlatformErrorCodesEnum");
  EXPECT_EQ(GuidToString(codes.guid), "{393F937D-A7FA-4BC1-BBB5-EB2ED69F2BFF}");
  EXPECT_TRUE(codes.help.empty());
  EXPECT_EQ(codes.firstMessageId, 42);  // so the last code is message 84
  ASSERT_EQ(codes.values.size(), std::size(kErrorRows));
  size_t warnings = 0;
  for (size_t i = 0; i < codes.values.size(); ++i) {
    EXPECT_EQ(codes.values[i].name, kErrorRows[i].name);
    EXPECT_EQ(static_cast<uint32_t>(codes.values[i].value), kErrorRows[i].code)
        << kErrorRows[i].name;
    // SUCCEEDED accepts any non-negative value, so the four S_ codes, whose top bit is clear,
    // count as warnings.
    if (SUCCEEDED(codes.values[i].value)) ++warnings;
  }
  EXPECT_EQ(warnings, 4u);
  // The constants fit an HRESULT as they are, negative for the errors.
  static_assert(E_QUARNPLATFORM_INVALID_ROUTE == -2147204348);
  static_assert(SUCCEEDED(S_QUARNPLATFORM_READ_TIMEOUT) && FAILED(E_QUARNPLATFORM_INTERNAL));
  constexpr HRESULT asResult = E_QUARNPLATFORM_MODEL_NOT_SUPPORTED;
  EXPECT_EQ(static_cast<uint32_t>(asResult), 0x80044013u);
}

struct ClassRow {
  const char* name;
  const char* clsid;
  const char* defaultInterface;
  size_t interfaces;
};

// interfaces counts the class's list, whose first entry is its default. The chassis's 7 are
// IQuarnPlatformChassis plus the six collection interfaces its objects carry.
constexpr ClassRow kClassRows[] = {
    {"QuarnPlatform", "{3562D53C-AAB8-4058-A3F0-ED5D14983A55}", "IQuarnPlatform", 26},
    {"QuarnPlatformArmAlarm", "{F09F67C9-9DAB-4AD0-9DB3-7CE44830E832}", "IIviLxiSyncArmAlarm", 1},
    {"QuarnPlatformArmSource", "{8B348555-4E25-45AE-BBF3-2CFD1A8EA9BC}", "IQuarnPlatformArmSource",
     2},
    {"QuarnPlatformTriggerAlarm", "{653A848A-F53B-4C3F-837E-F1B0BB9756BD}",
     "IIviLxiSyncTriggerAlarm", 1},
    {"QuarnPlatformTriggerSource", "{E600BD14-4C52-4BE1-91BD-274ADE2B2467}",
     "IQuarnPlatformTriggerSource", 2},
    {"QuarnPlatformEvent", "{6A643E8D-B260-4283-8321-6AE408A2C8B7}", "IQuarnPlatformEvent", 2},
    {"QuarnPlatformChassis", "{4E45A99B-7A8F-417E-BA9C-A4844B55709D}", "IQuarnPlatformChassis", 7},
    {"QuarnPlatformBus", "{D26F679C-C544-43EF-9FE7-93988D9BDABA}", "IQuarnPlatformBus", 2},
    {"QuarnPlatformLine", "{2ABDBD40-5120-4947-BAE1-8FE8E090A0C5}", "IQuarnPlatformLine", 1},
    {"QuarnPlatformFan", "{7EF42BAE-2237-45D3-A84D-2E3B7BBF24C2}", "IQuarnPlatformFan", 1},
    {"QuarnPlatformPowerLine", "{068ADED4-7B69-4CFD-8930-57DA308DD659}", "IQuarnPlatformPowerLine",
     1},
    {"QuarnPlatformTemperature", "{E23CB2C0-4145-4ED2-A03A-3A872B1430E9}",
     "IQuarnPlatformTemperature", 1},
    {"QuarnPlatformSlot", "{130A049B-2A39-485E-A56D-514436DDD8E8}", "IQuarnPlatformSlot", 1},
    {"QuarnPlatformRoute", "{BBA8CBDF-B9D6-49BE-93FA-3263791C260E}", "IQuarnPlatformRoute", 1},
};

TEST(TypeLibrary, ClassesHaveTheirIdentifiersAndDefaultInterfaces) {
  ASSERT_EQ(std::size(kClassRows), kClassCount);
  for (const ClassRow& row : kClassRows) {
    SCOPED_TRACE(row.name);
    const ClassInfo* info = FindClass(row.name);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(GuidToString(*info->clsid), row.clsid);
    ASSERT_EQ(info->interfaces.size(), row.interfaces);
    EXPECT_EQ(kInterfaces[info->interfaces[0]].name, row.defaultInterface);
    // Only the root class provides class information.
    EXPECT_EQ(info->providesClassInfo, info == &Class(ClassId::QuarnPlatform));
  }
  EXPECT_TRUE(CLSID_QuarnPlatform == *Class(ClassId::QuarnPlatform).clsid);
}

TEST(TypeLibrary, TheLoadedLibraryDescribesItsEnumerationsInterfacesAndClasses) {
  ComPtr<ITypeLib> library;
  ASSERT_EQ(LoadDriverTypeLib(library.Receive()), S_OK);
  // 55 = 12 enumerations + 29 own interfaces + 14 classes; the 20 imported interfaces are
  // described elsewhere.
  EXPECT_EQ(library->GetTypeInfoCount(), 55u);
  TLIBATTR* lib = nullptr;
  ASSERT_EQ(library->GetLibAttr(&lib), S_OK);
  EXPECT_TRUE(lib->guid == LIBID_QuarnPlatformLib);
  EXPECT_EQ(lib->syskind, SYS_WIN32);
  library->ReleaseTLibAttr(lib);

  struct Expected {
    const GUID* guid;
    TYPEKIND kind;
    WORD flags;
    WORD functions;
    WORD implemented;
    const char* help;
  };
  // The slot-type enumeration is found by name, since this test does not fix its place in kEnums.
  const GUID* slotType = nullptr;
  for (const EnumInfo& info : kEnums)
    if (info.name == "QuarnPlatformSlotTypeEnum") slotType = &info.guid;
  ASSERT_NE(slotType, nullptr);
  // functions counts own members only, so IQuarnPlatform has 11 functions though its table has 17
  // entries. The chassis class implements 7 interfaces and declares no functions.
  const Expected rows[] = {
      {&IID_IQuarnPlatformChassis, TKIND_INTERFACE, TYPEFLAG_FOLEAUTOMATION, 19, 1,
       "IQuarnPlatformChassis interface."},
      {&IID_IQuarnPlatform, TKIND_INTERFACE, TYPEFLAG_FOLEAUTOMATION, 11, 1,
       "IQuarnPlatform interface."},
      {&CLSID_QuarnPlatformChassis, TKIND_COCLASS, TYPEFLAG_FCANCREATE, 0, 7, ""},
      {&kEnums[0].guid, TKIND_ENUM, 0, 0, 0,
       "Defined values for the style of arm source detection."},
      {slotType, TKIND_ENUM, 0, 0, 0,
       "The PXIExpress slot type, as defined in PXI-6 PXI Express Software Specification"},
  };
  for (const Expected& row : rows) {
    SCOPED_TRACE(GuidToString(*row.guid));
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(library->GetTypeInfoOfGuid(*row.guid, info.Receive()), S_OK);
    TYPEATTR* attributes = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attributes), S_OK);
    EXPECT_EQ(attributes->typekind, row.kind);
    EXPECT_EQ(attributes->wTypeFlags, row.flags);
    EXPECT_EQ(attributes->cFuncs, row.functions);
    EXPECT_EQ(attributes->cImplTypes, row.implemented);
    info->ReleaseTypeAttr(attributes);
    Bstr help;
    ASSERT_EQ(info->GetDocumentation(MEMBERID_NIL, nullptr, help.Receive(), nullptr, nullptr),
              S_OK);
    EXPECT_EQ(help.Utf8(), row.help);
  }
  // The IVI interfaces are their own libraries'.
  ComPtr<ITypeInfo> imported;
  EXPECT_EQ(library->GetTypeInfoOfGuid(IID_IIviDriver, imported.Receive()), TYPE_E_ELEMENTNOTFOUND);
}

// Registration into a private registry folder, as the server's registration will do it.
using TypeLibraryRegistration = RegistryFolderTest;

TEST_F(TypeLibraryRegistration, WritesTheLibraryAndItsTwentyNineInterfacesAndRemovesThemAgain) {
  ComPtr<ITypeLib> library;
  ASSERT_EQ(LoadDriverTypeLib(library.Receive()), S_OK);
  ASSERT_EQ(RegisterTypeLib(library.Get(), u"/opt/quarn/libQuarnPlatform.so", u"/opt/quarn/doc"),
            S_OK);
  // The registry writes versions in hexadecimal: 1.16 is "1.10".
  const std::string version = "TypeLib\\{8BBD216C-7444-448E-BD94-2A4491E6E30A}\\1.10";
  EXPECT_EQ(Text(RegistryHive::ClassesRoot, version), "IVI QuarnPlatform 1.16 Type Library");
  EXPECT_EQ(Text(RegistryHive::ClassesRoot, version + "\\409\\win32"),
            "/opt/quarn/libQuarnPlatform.so");
  EXPECT_EQ(Text(RegistryHive::ClassesRoot, version + "\\HELPDIR"), "/opt/quarn/doc");

  std::set<std::string> registered;
  // Each subkey of Interface is read back as its default value, the interface name, so registered
  // can be compared by name with the 29 own interfaces in kInterfaces.
  for (const std::string& iid : RegistrySubKeys(RegistryHive::ClassesRoot, "Interface"))
    registered.insert(Text(RegistryHive::ClassesRoot, "Interface\\" + iid));
  std::set<std::string> own;
  for (const InterfaceInfo& interface : kInterfaces)
    if (!kLibraries[interface.libraryIndex].imported) own.insert(std::string(interface.name));
  EXPECT_EQ(registered, own);
  EXPECT_EQ(registered.size(), 29u);
  const std::string alarm = "Interface\\{37137A72-0A38-4425-A0AE-630B9537BB27}\\TypeLib";
  EXPECT_EQ(Text(RegistryHive::ClassesRoot, alarm), "{8BBD216C-7444-448E-BD94-2A4491E6E30A}");

  const LibraryInfo& info = DriverLibrary();
  // Unregistration takes the library's version numbers 1 and 16, not the hexadecimal key text.
  // Afterwards both Interface and TypeLib must be left with no subkeys.
  ASSERT_EQ(
      UnRegisterTypeLib(*info.libid, info.majorVersion, info.minorVersion, info.lcid, SYS_WIN32),
      S_OK);
  EXPECT_TRUE(RegistrySubKeys(RegistryHive::ClassesRoot, "Interface").empty());
  EXPECT_TRUE(RegistrySubKeys(RegistryHive::ClassesRoot, "TypeLib").empty());
}

}  // namespace
