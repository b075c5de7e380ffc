#pragma once
// Whether the calling thread is in an apartment, asked as any program can ask the COM runtime:
// inside one a further initialisation is counted (S_FALSE) or refused for the other model
// (RPC_E_CHANGED_MODE); what the question counted is undone.

#include "QuarnPlatform/com_runtime.h"

inline bool ThreadInApartment() {
  HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (SUCCEEDED(hr)) CoUninitialize();
  return hr != S_OK;
}
