#pragma once
// The positions of a driver class's interface set that are not entry stubs: ISupportErrorInfo
// and, on the root class, IProvideClassInfo2. The generated <Class>Interfaces templates
// (com/typelib/interface_entries.h) put them in front of the entry classes and give the class
// its interface map, so a class needs only the platform's object root:
//
//   class QuarnPlatformFan : public CRepCap..., public ComObjectRoot<QuarnPlatformFan>,
//                            public QuarnPlatformFanInterfaces<QuarnPlatformFan> { ... };
//   ComObject<QuarnPlatformFan>::Create(&fan);   // QueryInterface, AddRef, Release

#include "com/typelib/type_library.h"
#include "platform/com_object.h"

template <ClassId C>
class SupportErrorInfoEntries : public ISupportErrorInfo {
 public:
  HRESULT InterfaceSupportsErrorInfo(REFIID iid) override {
    for (const IID* supported : Class(C).errorInfoIids)
      if (*supported == iid) return S_OK;
    return S_FALSE;
  }

 protected:
  SupportErrorInfoEntries() = default;
  ~SupportErrorInfoEntries() = default;
};

template <ClassId C>
class ProvideClassInfo2Entries : public IProvideClassInfo2 {
 public:
  HRESULT GetClassInfo(ITypeInfo** info) override { return GetClassTypeInfo(C, info); }

  // The class declares no source interface, so there is no default source to name.
  HRESULT GetGUID(DWORD kind, GUID* guid) override {
    if (!guid) return E_POINTER;
    *guid = GUID_NULL;
    return kind == GUIDKIND_DEFAULT_SOURCE_DISP_IID ? E_FAIL : E_INVALIDARG;
  }

 protected:
  ProvideClassInfo2Entries() = default;
  ~ProvideClassInfo2Entries() = default;
};
