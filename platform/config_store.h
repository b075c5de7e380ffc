#pragma once
// The IVI configuration store: driver sessions, logical names, software modules, hardware
// assets, virtual names with ranges, physical names and data components (String, Integer,
// Real, Boolean, Structure, APIReference and any other type name, which answers only
// IIviDataComponent). Create CLSID_IviConfigStore (built in), read a location and Deserialize
// it; everything below is read-only.
//
//   ProcessDefaultLocation  the file named by the environment variable QUARN_IVI_CONFIG_STORE,
//                           or empty;
//   MasterLocation          "<IviStandardRootDir>/Data/IviConfigurationStore.json", the root
//                           being the registry value IviStandardRootDir of HKLM "SOFTWARE\IVI";
//                           empty without it.
//
// The file is JSON (at most 16 MiB, structures nested at most 32 deep):
//   {"softwareModules": [{"name": "QuarnPlatform", "dataComponents": [COMPONENT...],
//                         "physicalNames": [{"name": "A", "rcName": "B"}]}],
//    "hardwareAssets": [{"name": "Asset", "ioResourceDescriptor": "TCPIP::host"}],
//    "driverSessions": [{"name": "S", "softwareModule": "QuarnPlatform", "hardwareAsset": "Asset",
//                        "driverSetup": "Model=X", "cache": true, "interchangeCheck": false,
//                        "queryInstrStatus": false, "rangeCheck": true,
//                        "recordCoercions": false, "simulate": false,
//                        "virtualNames": [{"name": "ch", "mapTo": "CH",
//                                          "ranges": [{"min": 1, "max": 3,
//                                                      "startingPhysicalIndex": 0}]}],
//                        "dataComponents": [COMPONENT...]}],
//    "logicalNames": [{"name": "Scope", "session": "S"}]}
//   COMPONENT = {"name": "n", "type": "String"|"Integer"|"Real"|"Boolean"|"Structure"|...,
//                "value": text|32-bit integer|number|boolean, "dataComponents": [...]}
// Every member may be left out (booleans are then false, texts empty). A file that breaks these
// rules is refused whole with HRESULT_FROM_WIN32(ERROR_INVALID_DATA); a missing file gives
// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND).
//
// Collections take a VARIANT: a name (VT_BSTR, compared exactly) or a position counted from 1
// (VT_I4 or VT_I2); anything else, or no such item, gives E_INVALIDARG. Getters of an object
// that an entry does not name (a session without hardware asset) answer S_OK and null.

#include "platform/builtin_classes.h"
#include "platform/com.h"

constexpr const char* kConfigStoreVariable = "QUARN_IVI_CONFIG_STORE";

QUARN_DEFINE_GUID(IID_IIviConfigStore, 0xCB1A5E7B, 0x4E70, 0x4967, 0xB8, 0xB8, 0xF4, 0x90, 0xCA, 0xCA,
                  0xC9, 0x1E);
QUARN_DEFINE_GUID(IID_IIviSoftwareModuleCollection, 0xD97EEC1E, 0x9906, 0x48F9, 0x84, 0x14, 0x65,
                  0x74, 0xAA, 0x9F, 0x03, 0x77);
QUARN_DEFINE_GUID(IID_IIviDriverSession, 0x3221CA37, 0x4D77, 0x46A1, 0x93, 0x6C, 0x60, 0xA9, 0xE7,
                  0xD6, 0x84, 0x76);
QUARN_DEFINE_GUID(IID_IIviDriverSession2, 0x3FB118A4, 0xFDB1, 0x4CE3, 0x84, 0xFE, 0x13, 0x15, 0xFB,
                  0x02, 0x6C, 0x33);
QUARN_DEFINE_GUID(IID_IIviHardwareAsset, 0x49E73D41, 0xFA90, 0x4B68, 0xB0, 0x1A, 0xCE, 0x65, 0x5A,
                  0xF6, 0xC2, 0x38);
QUARN_DEFINE_GUID(IID_IIviSoftwareModule, 0xF0172C7A, 0x620C, 0x44BC, 0xAA, 0x10, 0x28, 0x89, 0x01,
                  0x80, 0x81, 0x28);
QUARN_DEFINE_GUID(IID_IIviDataComponentCollection, 0x9C8C5AF3, 0x308F, 0x4D0C, 0xBB, 0x47, 0x1B, 0x07,
                  0x3C, 0xBA, 0x76, 0x0E);
QUARN_DEFINE_GUID(IID_IIviStructure, 0x52272C89, 0x903E, 0x11D5, 0x8F, 0x90, 0x00, 0x60, 0xB0, 0xFC,
                  0x93, 0x26);
QUARN_DEFINE_GUID(IID_IIviDataComponent, 0xE3042EA2, 0x1718, 0x4216, 0x9C, 0x06, 0x1D, 0xDA, 0xBF,
                  0x12, 0x4B, 0xB3);
QUARN_DEFINE_GUID(IID_IIviString, 0xE15B3F72, 0x90FA, 0x11D5, 0x8F, 0x90, 0x00, 0x60, 0xB0, 0xFC, 0x93,
                  0x26);
QUARN_DEFINE_GUID(IID_IIviInteger, 0xE15B3F70, 0x90FA, 0x11D5, 0x8F, 0x90, 0x00, 0x60, 0xB0, 0xFC,
                  0x93, 0x26);
QUARN_DEFINE_GUID(IID_IIviReal, 0xE15B3F6E, 0x90FA, 0x11D5, 0x8F, 0x90, 0x00, 0x60, 0xB0, 0xFC, 0x93,
                  0x26);
QUARN_DEFINE_GUID(IID_IIviBoolean, 0xE15B3F6A, 0x90FA, 0x11D5, 0x8F, 0x90, 0x00, 0x60, 0xB0, 0xFC,
                  0x93, 0x26);
QUARN_DEFINE_GUID(IID_IIviVirtualNameCollection, 0x409C4FF6, 0x25DB, 0x4C89, 0x86, 0x7E, 0x0D, 0x79,
                  0x4A, 0x6E, 0xB1, 0xB3);
QUARN_DEFINE_GUID(IID_IIviVirtualName, 0xB106D7AB, 0x1D5B, 0x4857, 0xAD, 0xBB, 0x22, 0xC8, 0xC5, 0xB7,
                  0x30, 0x7C);
QUARN_DEFINE_GUID(IID_IIviVirtualRangeCollection, 0x8F44407B, 0x8DD1, 0x11D5, 0x8F, 0x8F, 0x00, 0x60,
                  0xB0, 0xFC, 0x93, 0x26);
QUARN_DEFINE_GUID(IID_IIviVirtualRange, 0x8F44405B, 0x8DD1, 0x11D5, 0x8F, 0x8F, 0x00, 0x60, 0xB0,
                  0xFC, 0x93, 0x26);
QUARN_DEFINE_GUID(IID_IIviPhysicalNameCollection, 0x273B5A6E, 0x2D37, 0x4C1F, 0x85, 0xBA, 0xAF, 0x1C,
                  0x4F, 0x8D, 0x65, 0xE0);
QUARN_DEFINE_GUID(IID_IIviPhysicalName, 0xC9A9FAE4, 0x7B99, 0x4DE2, 0xB9, 0x21, 0xAB, 0xDA, 0x91, 0x4C,
                  0x2F, 0xBD);

#define QUARN_IVI_INTERFACE_END(name) \
 protected:                           \
  ~name() = default;

template <class Item>
struct IIviCollectionOf : IUnknown {
  virtual HRESULT get_Count(LONG* count) = 0;
  virtual HRESULT get_Item(VARIANT nameOrPosition, Item** item) = 0;
  QUARN_IVI_INTERFACE_END(IIviCollectionOf)
};

struct IIviDataComponent : IUnknown {
  virtual HRESULT get_Name(BSTR* name) = 0;
  virtual HRESULT get_Type(BSTR* typeName) = 0;
  QUARN_IVI_INTERFACE_END(IIviDataComponent)
};
using IIviDataComponentCollection = IIviCollectionOf<IIviDataComponent>;

struct IIviStructure : IUnknown {
  virtual HRESULT get_DataComponents(IIviDataComponentCollection** components) = 0;
  QUARN_IVI_INTERFACE_END(IIviStructure)
};
struct IIviString : IUnknown {
  virtual HRESULT get_Value(BSTR* value) = 0;
  QUARN_IVI_INTERFACE_END(IIviString)
};
struct IIviInteger : IUnknown {
  virtual HRESULT get_Value(LONG* value) = 0;
  QUARN_IVI_INTERFACE_END(IIviInteger)
};
struct IIviReal : IUnknown {
  virtual HRESULT get_Value(DOUBLE* value) = 0;
  QUARN_IVI_INTERFACE_END(IIviReal)
};
struct IIviBoolean : IUnknown {
  virtual HRESULT get_Value(VARIANT_BOOL* value) = 0;
  QUARN_IVI_INTERFACE_END(IIviBoolean)
};

struct IIviVirtualRange : IUnknown {
  virtual HRESULT get_Min(LONG* value) = 0;
  virtual HRESULT get_Max(LONG* value) = 0;
  virtual HRESULT get_StartingPhysicalIndex(LONG* value) = 0;
  QUARN_IVI_INTERFACE_END(IIviVirtualRange)
};
using IIviVirtualRangeCollection = IIviCollectionOf<IIviVirtualRange>;

struct IIviVirtualName : IUnknown {
  virtual HRESULT get_Name(BSTR* name) = 0;
  virtual HRESULT get_MapTo(BSTR* name) = 0;
  virtual HRESULT get_VirtualRanges(IIviVirtualRangeCollection** ranges) = 0;
  QUARN_IVI_INTERFACE_END(IIviVirtualName)
};
using IIviVirtualNameCollection = IIviCollectionOf<IIviVirtualName>;

struct IIviPhysicalName : IUnknown {
  virtual HRESULT get_Name(BSTR* name) = 0;
  virtual HRESULT get_RCName(BSTR* name) = 0;
  QUARN_IVI_INTERFACE_END(IIviPhysicalName)
};
using IIviPhysicalNameCollection = IIviCollectionOf<IIviPhysicalName>;

struct IIviHardwareAsset : IUnknown {
  virtual HRESULT get_IOResourceDescriptor(BSTR* descriptor) = 0;
  QUARN_IVI_INTERFACE_END(IIviHardwareAsset)
};

struct IIviSoftwareModule : IUnknown {
  virtual HRESULT get_DataComponents(IIviDataComponentCollection** components) = 0;
  virtual HRESULT get_PhysicalNames(IIviPhysicalNameCollection** names) = 0;
  QUARN_IVI_INTERFACE_END(IIviSoftwareModule)
};
using IIviSoftwareModuleCollection = IIviCollectionOf<IIviSoftwareModule>;

struct IIviDriverSession : IUnknown {
  virtual HRESULT get_DataComponents(IIviDataComponentCollection** components) = 0;
  virtual HRESULT get_HardwareAsset(IIviHardwareAsset** asset) = 0;
  virtual HRESULT get_VirtualNames(IIviVirtualNameCollection** names) = 0;
  virtual HRESULT get_SoftwareModule(IIviSoftwareModule** module) = 0;
  virtual HRESULT get_DriverSetup(BSTR* driverSetup) = 0;
  virtual HRESULT get_Cache(VARIANT_BOOL* value) = 0;
  virtual HRESULT get_InterchangeCheck(VARIANT_BOOL* value) = 0;
  virtual HRESULT get_QueryInstrStatus(VARIANT_BOOL* value) = 0;
  virtual HRESULT get_RangeCheck(VARIANT_BOOL* value) = 0;
  virtual HRESULT get_RecordCoercions(VARIANT_BOOL* value) = 0;
  virtual HRESULT get_Simulate(VARIANT_BOOL* value) = 0;
  QUARN_IVI_INTERFACE_END(IIviDriverSession)
};

struct IIviConfigStore : IUnknown {
  virtual HRESULT get_ProcessDefaultLocation(BSTR* location) = 0;
  virtual HRESULT get_MasterLocation(BSTR* location) = 0;
  virtual HRESULT Deserialize(BSTR location) = 0;
  // The driver session of that name, or of the logical name that leads to one.
  virtual HRESULT GetDriverSession(BSTR name, IIviDriverSession** session) = 0;
  virtual HRESULT get_SoftwareModules(IIviSoftwareModuleCollection** modules) = 0;
  QUARN_IVI_INTERFACE_END(IIviConfigStore)
};
