/*
 * Builds the VARIANT that each TracedParameter holds. Inputs get a typed copy of the value through
 * Input, and outputs get a VT_BYREF VARIANT aimed at the caller's variable through ByReference.
 * Arrays keep an empty VARIANT beside a separate pointer field. Each factory hands its VARIANT to
 * the constructor, which takes it over, and the destructor clears only that VARIANT with
 * VariantClear, never the array pointers. The move constructor empties the source, so only one
 * record ever clears a copied string.
 */
#include "com/framework/traced_parameter.h"

#include <new>

namespace {
// Zeroing llVal clears the whole 8-byte value area, so a VT_BOOL or VT_I4 that later sets only its
// narrower member leaves no stray bytes behind it.
VARIANT Holding(VARTYPE type) {
  VARIANT value;
  VariantInit(&value);
  value.vt = type;
  value.llVal = 0;
  return value;
}
}  // namespace

template <class T>
VARIANT TracedParameter::Input(VARTYPE type, T VARIANT::*field, T value) {
  // The member pointer picks the union field: InLong writes lVal and InDouble writes dblVal over
  // the zeroed value.
  VARIANT held = Holding(type);
  held.*field = value;
  return held;
}

VARIANT TracedParameter::ByReference(VARTYPE type, void* variable) {
  VARIANT value = Holding(static_cast<VARTYPE>(type | VT_BYREF));
  value.byref = variable;
  return value;
}

TracedParameter::TracedParameter(std::string_view name, VARIANT value, int32_t direction)
    : name_(name), value_(value), direction_(direction) {}

TracedParameter::TracedParameter(TracedParameter&& other) noexcept
    : name_(std::move(other.name_)),
      value_(other.value_),
      array_(other.array_),
      arrayReference_(other.arrayReference_),
      direction_(other.direction_) {
  // Reset so the moved-from record's destructor clears an empty VARIANT instead of freeing the
  // BSTR that this record now owns.
  VariantInit(&other.value_);
}

TracedParameter::~TracedParameter() { VariantClear(&value_); }

TracedParameter TracedParameter::InBool(std::string_view name, VARIANT_BOOL value) {
  return TracedParameter(name, Input(VT_BOOL, &VARIANT::boolVal, value), kTraceIn);
}

TracedParameter TracedParameter::OutBool(std::string_view name, VARIANT_BOOL* variable) {
  return TracedParameter(name, ByReference(VT_BOOL, variable), kTraceOut);
}

TracedParameter TracedParameter::InLong(std::string_view name, LONG value) {
  return TracedParameter(name, Input(VT_I4, &VARIANT::lVal, value), kTraceIn);
}

TracedParameter TracedParameter::OutLong(std::string_view name, LONG* variable) {
  return TracedParameter(name, ByReference(VT_I4, variable), kTraceOut);
}

TracedParameter TracedParameter::InDouble(std::string_view name, double value) {
  return TracedParameter(name, Input(VT_R8, &VARIANT::dblVal, value), kTraceIn);
}

TracedParameter TracedParameter::OutDouble(std::string_view name, double* variable) {
  return TracedParameter(name, ByReference(VT_R8, variable), kTraceOut);
}

TracedParameter TracedParameter::InString(std::string_view name, BSTR value) {
  TracedParameter record(name, Holding(VT_BSTR), kTraceIn);
  record.value_.bstrVal = SysAllocString(value);
  // A null input gives a null copy without error, so only a failed copy of a non-null string
  // throws; the record's destructor then clears a VT_BSTR whose bstrVal is null.
  if (value && !record.value_.bstrVal) throw std::bad_alloc();
  return record;
}

TracedParameter TracedParameter::OutByRef(std::string_view name, BSTR* variable) {
  return TracedParameter(name, ByReference(VT_BSTR, variable), kTraceOut);
}

TracedParameter TracedParameter::InArray(std::string_view name, SAFEARRAY* array) {
  TracedParameter record(name, Holding(VT_EMPTY), kTraceIn);
  record.array_ = array;
  return record;
}

TracedParameter TracedParameter::OutArray(std::string_view name, SAFEARRAY** variable) {
  TracedParameter record(name, Holding(VT_EMPTY), kTraceOut);
  record.arrayReference_ = variable;
  return record;
}
