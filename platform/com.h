#pragma once
// The COM runtime as the driver sees it: the public declarations of libQuarnCom
// (QuarnPlatform/com_runtime.h, where its behaviour is described) and the process's global
// interface table, which only the driver uses.
//
//   Global table CLSID_StdGlobalInterfaceTable: one table per process, guarded by one mutex;
//                registering adds a reference, revoking releases it, getting answers the
//                registered object's QueryInterface; a cookie that is not registered gives
//                E_INVALIDARG. Cookies are non-zero and not reused while registered.

#include <cstddef>

#include "QuarnPlatform/com_runtime.h"

QUARN_DEFINE_GUID(IID_IGlobalInterfaceTable, 0x00000146, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00,
                  0x00, 0x00, 0x00, 0x46);
QUARN_DEFINE_GUID(CLSID_StdGlobalInterfaceTable, 0x00000323, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00,
                  0x00, 0x00, 0x00, 0x46);

struct IGlobalInterfaceTable : IUnknown {
  virtual HRESULT RegisterInterfaceInGlobal(IUnknown* object, REFIID riid, DWORD* cookie) = 0;
  virtual HRESULT RevokeInterfaceFromGlobal(DWORD cookie) = 0;
  virtual HRESULT GetInterfaceFromGlobal(DWORD cookie, REFIID riid, void** object) = 0;

 protected:
  ~IGlobalInterfaceTable() = default;
};
