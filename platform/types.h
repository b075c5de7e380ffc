#pragma once
// The 32-bit result and integer types of the driver's public interfaces. On Linux `long` is
// 64 bits wide, so these are spelled with fixed-width types and never with `long`.

#include <cstdint>

using HRESULT = int32_t;
using LONG = int32_t;

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// Writes an unsigned 32-bit code such as 0x80044000 as the HRESULT it stands for.
constexpr HRESULT MakeHresult(uint32_t code) { return static_cast<HRESULT>(code); }

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
