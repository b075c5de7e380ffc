#pragma once
// The parts of a driver class's interface set that are not entry stubs: QueryInterface over the
// class's interface map, and the ISupportErrorInfo and IProvideClassInfo2 positions. The
// generated <Class>Interfaces templates (com/typelib/interface_entries.h) put them together:
//
//   class QuarnPlatformFan : public CRepCap..., public QuarnPlatformFanInterfaces<QuarnPlatformFan> {
//     HRESULT QueryInterface(REFIID iid, void** out) override {
//       return QueryInterfaceOf(this, iid, out);
//     }
//     ...
//   };

#include "com/typelib/type_info.h"
#include "com/typelib/type_library.h"

// QueryInterface of every driver class. `position` turns a position index of the class (see
// ClassInfo::positions) into that position's pointer on `object`. IUnknown is answered by the
// first position, which is so the object's identity; any other identifier by the first map entry
// that holds it. The pointer handed out carries a reference added through it.
template <class Object>
HRESULT QueryInterfaceFromMap(const ClassInfo& info, Object* object,
                              IUnknown* (*position)(Object*, size_t), REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  IUnknown* found = nullptr;
  if (iid == IID_IUnknown) {
    found = position(object, 0);
  } else {
    for (const InterfaceMapEntryInfo& entry : info.interfaceMap) {
      if (*entry.iid == iid) {
        found = position(object, entry.position);
        break;
      }
    }
  }
  if (!found) return E_NOINTERFACE;
  found->AddRef();
  *out = found;
  return S_OK;
}

template <ClassId C>
class SupportErrorInfoEntries : public ISupportErrorInfo {
 public:
  HRESULT InterfaceSupportsErrorInfo(REFIID iid) override {
    for (const IID* supported : kClasses[static_cast<size_t>(C)].errorInfoIids)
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
