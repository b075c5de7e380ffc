#pragma once
// The 32-bit result and integer types of the driver's interfaces (see
// QuarnPlatform/com_base.h for the whole set). On Linux `long` is 64 bits wide, so these are
// spelled with fixed-width types and never with `long`.

#include <cstdint>

#include "QuarnPlatform/com_base.h"

// Writes an unsigned 32-bit code such as 0x80044000 as the HRESULT it stands for.
constexpr HRESULT MakeHresult(uint32_t code) { return static_cast<HRESULT>(code); }
