#pragma once
// Building pakt values in tests.

#include <cstdint>
#include <initializer_list>

#include "transport/pakt.h"

// An array holding copies of the elements, built element by element (the general form).
inline pakt::Object ArrayOf(std::initializer_list<pakt::Object> elements) {
  pakt::Object array;
  array.ResizeArray(0);
  uint32_t i = 0;
  for (const pakt::Object& e : elements) array.Element(i++) = e;
  return array;
}
