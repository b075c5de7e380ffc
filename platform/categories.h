#pragma once
// Component categories: a class implements a category when the class view of the registry has
// the key "CLSID\{class}\Implemented Categories\{category}" (and requires one under "Required
// Categories"). The category manager (CLSID_StdComponentCategoriesMgr, built in) writes those
// keys for ICatRegister and answers ICatInformation::EnumClassesOfCategories from them: a class
// qualifies when it implements one of the given categories (any class for a count of
// (ULONG)-1) and every category it requires is among the given required ones (not checked for a
// count of (ULONG)-1). The enumerator is a snapshot taken at that call, in registry order.

#include "platform/builtin_classes.h"
#include "platform/com.h"

QUARN_DEFINE_GUID(IID_IEnumGUID, 0x0002E000, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00,
                  0x00, 0x46);
QUARN_DEFINE_GUID(IID_ICatRegister, 0x0002E012, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00,
                  0x00, 0x46);
QUARN_DEFINE_GUID(IID_ICatInformation, 0x0002E013, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00,
                  0x00, 0x00, 0x46);
#define IID_IEnumCLSID IID_IEnumGUID

struct IEnumGUID : IUnknown {
  // Up to `count` identifiers into `items`; S_OK when all were there, S_FALSE when fewer.
  virtual HRESULT Next(ULONG count, GUID* items, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumGUID** copy) = 0;

 protected:
  ~IEnumGUID() = default;
};
using IEnumCLSID = IEnumGUID;

struct ICatRegister : IUnknown {
  virtual HRESULT RegisterClassImplCategories(REFCLSID clsid, ULONG count, CATID categories[]) = 0;
  virtual HRESULT UnRegisterClassImplCategories(REFCLSID clsid, ULONG count,
                                                CATID categories[]) = 0;

 protected:
  ~ICatRegister() = default;
};

struct ICatInformation : IUnknown {
  virtual HRESULT EnumClassesOfCategories(ULONG implementedCount, const CATID implemented[],
                                          ULONG requiredCount, const CATID required[],
                                          IEnumGUID** classes) = 0;

 protected:
  ~ICatInformation() = default;
};
