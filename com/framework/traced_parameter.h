#pragma once
// One argument of a COM call as the method trace records it: its name, its direction and its
// value in a VARIANT. An input holds a copy of the value taken before the body runs (a string as
// its own SysAllocString copy, so it ends at an embedded NUL); an output holds a by-reference
// VARIANT pointing at the caller's variable, so the trace shows what the body left there when
// the call ends. An [in,out] argument is recorded as an output. The record owns its name and
// its VARIANT, never what an output points to.
//
//   VARIANT_BOOL* val = ...;
//   TracedParameter records[] = {TracedParameter::InLong("Index", index),
//                                TracedParameter::OutBool("val", val)};
//   CMethodTrace trace(session, "IQuarnPlatformLines", "get_Item", &hr, records);
//
// Making a string copy that memory does not allow throws std::bad_alloc.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/types.h"

enum TraceDirection : int32_t { kTraceIn = 0, kTraceOut = 1, kTraceInOut = 2 };

class TracedParameter {
 public:
  static TracedParameter InBool(std::string_view name, VARIANT_BOOL value);
  static TracedParameter OutBool(std::string_view name, VARIANT_BOOL* variable);
  // Enumeration inputs are recorded as long too.
  static TracedParameter InLong(std::string_view name, LONG value);
  static TracedParameter OutLong(std::string_view name, LONG* variable);
  static TracedParameter InDouble(std::string_view name, double value);
  static TracedParameter OutDouble(std::string_view name, double* variable);
  static TracedParameter InString(std::string_view name, BSTR value);
  static TracedParameter OutByRef(std::string_view name, BSTR* variable);
  // Enumeration outputs: the variable is read as a 32-bit integer.
  template <class Enum>
  static TracedParameter OutEnum(std::string_view name, Enum* variable) {
    static_assert(sizeof(Enum) == sizeof(LONG));
    return OutLong(name, reinterpret_cast<LONG*>(variable));
  }
  // Interface outputs: no reference is added or released for the pointer.
  template <class Interface>
  static TracedParameter OutInterface(std::string_view name, Interface** variable) {
    return TracedParameter(name, ByReference(VT_UNKNOWN, variable), kTraceOut);
  }
  static TracedParameter InArray(std::string_view name, SAFEARRAY* array);
  static TracedParameter OutArray(std::string_view name, SAFEARRAY** variable);

  // Takes over `value`.
  TracedParameter(std::string_view name, VARIANT value, int32_t direction);
  TracedParameter(TracedParameter&& other) noexcept;
  TracedParameter& operator=(TracedParameter&&) = delete;
  TracedParameter(const TracedParameter&) = delete;
  ~TracedParameter();

  const std::string& Name() const { return name_; }
  const VARIANT& Value() const { return value_; }
  int32_t Direction() const { return direction_; }
  SAFEARRAY* Array() const { return array_; }
  SAFEARRAY** ArrayReference() const { return arrayReference_; }

 private:
  template <class T>
  static VARIANT Input(VARTYPE type, T VARIANT::*field, T value);
  static VARIANT ByReference(VARTYPE type, void* variable);

  std::string name_;
  VARIANT value_;
  SAFEARRAY* array_ = nullptr;
  SAFEARRAY** arrayReference_ = nullptr;
  int32_t direction_;
};
