#pragma once
// The wrapper engine: the one call protocol through which every member of the object interface
// enters the driver. The interface entry stubs (com/typelib/interface_entries.h) call
// ComMethodWrapper<M, Object>::Call(object, args...); which steps a member takes is its row of
// kWrapperRows and what its parameters are is its row of kMembers, both generated from
// com/typelib/type_library.decl, and the body it calls is ComMethodBody<M> (generated too). In
// this order:
//
//    1  enter the object's recursive lock (held to the end; a forwarded call enters it again)
//    2  the member's method descriptor; a repeated-capability object that is detached from its
//       driver (Close, or its route removed) clears the thread's error information and ends
//       here with 0x8004701D: nothing to report through, no call context, no trace record
//    3  push the descriptor on the driver's call context (errors name this interface)
//    4  init check (row.initCheck): not initialised reports message 12 and ends, untraced
//    5  clear the thread's error information, so a success leaves none behind
//    6  null outputs, in parameter order: the first reports message 22 (method, parameter) and
//       ends, untraced; then every [out,retval] value is emptied ([in,out] ones keep theirs);
//       then a real input that is no number (NaN, an infinity), or a text input holding an
//       unpaired UTF-16 surrogate (shown as "\uD800" in the value), reports message 8 (value,
//       method, parameter) and ends, untraced: neither a controller nor a simulated store gets
//       it, and every caller, the C interface included, comes through here
//    7  one trace record per parameter, named as the type library does ("val" for a value)
//    8  the trace record begins
//    9  model gate (row.gateFamily): a model of that family reports message 44 with the method
//       name; simulated or not, the body is not called
//   10  simulation (row.simulation, only while simulating): a cached get answers the object's
//       stored value or the row's default, a cached put stores its value unchecked, a constant
//       get answers the row's value, an ignored put does nothing; all succeed
//   11  otherwise the body, with the arguments exactly as received; its HRESULT is the result
//   12  the trace record ends with the outputs and the result; 13 the context pops, the lock goes
//
// The engine catches nothing of the driver's (the bodies report their own errors), but no
// exception leaves it: memory that runs out becomes E_OUTOFMEMORY and anything else E_FAIL,
// after the trace record, the call context and the lock have ended as usual.

#include <array>
#include <cmath>
#include <cstddef>
#include <mutex>
#include <new>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "com/framework/call_context.h"
#include "com/framework/driver.h"
#include "com/framework/method_trace.h"
#include "com/framework/node.h"
#include "com/framework/traced_parameter.h"
#include "com/typelib/interface_entries.h"
#include "com/wrappers/wrapper_bodies.h"
#include "platform/bstr.h"

namespace wrapper_engine {

// The result of a call on a detached repeated-capability object.
inline constexpr HRESULT kNotInitialized = static_cast<HRESULT>(0x8004701D);

template <class T>
inline constexpr bool kIsInterfaceOutput =
    std::is_pointer_v<T> && std::is_pointer_v<std::remove_pointer_t<T>> &&
    std::is_class_v<std::remove_pointer_t<std::remove_pointer_t<T>>>;

// The name a parameter is reported and traced under: a property's value is "val".
constexpr std::string_view ParameterName(const ParamInfo& param) {
  return param.name.empty() || param.name == "Val" ? std::string_view("val") : param.name;
}

template <class T>
TracedParameter Record(std::string_view name, T value) {
  if constexpr (std::is_same_v<T, VARIANT_BOOL>) {
    return TracedParameter::InBool(name, value);
  } else if constexpr (std::is_same_v<T, LONG> || std::is_enum_v<T>) {
    return TracedParameter::InLong(name, static_cast<LONG>(value));
  } else if constexpr (std::is_same_v<T, DOUBLE>) {
    return TracedParameter::InDouble(name, value);
  } else if constexpr (std::is_same_v<T, BSTR>) {
    return TracedParameter::InString(name, value);
  } else if constexpr (std::is_same_v<T, VARIANT_BOOL*>) {
    return TracedParameter::OutBool(name, value);
  } else if constexpr (std::is_same_v<T, LONG*>) {
    return TracedParameter::OutLong(name, value);
  } else if constexpr (std::is_same_v<T, DOUBLE*>) {
    return TracedParameter::OutDouble(name, value);
  } else if constexpr (std::is_same_v<T, BSTR*>) {
    return TracedParameter::OutByRef(name, value);
  } else if constexpr (std::is_pointer_v<T> && std::is_enum_v<std::remove_pointer_t<T>>) {
    return TracedParameter::OutEnum(name, value);
  } else {
    static_assert(kIsInterfaceOutput<T>, "a parameter type the type library does not have");
    return TracedParameter::OutInterface(name, value);
  }
}

template <ComMethod M, class... Args, size_t... I>
std::array<TracedParameter, sizeof...(Args)> Records(std::index_sequence<I...>, Args... args) {
  constexpr const MemberInfo& member = Member(M);
  static_assert(member.params.size() == sizeof...(Args), "the entry and the metadata disagree");
  return {Record(ParameterName(member.params[I]), args)...};
}

// Step 6: S_OK, or the report of the first null output.
template <ComMethod M, class... Args, size_t... I>
HRESULT CheckOutputs(CNode* object, std::index_sequence<I...>, Args... args) {
  constexpr const MemberInfo& member = Member(M);
  std::string_view missing;
  [[maybe_unused]] auto check = [&](const ParamInfo& param, auto arg) {
    if constexpr (std::is_pointer_v<decltype(arg)> && !std::is_same_v<decltype(arg), BSTR>) {
      if (missing.empty() && param.direction != Direction::In && !arg)
        missing = ParameterName(param);
    }
  };
  (check(member.params[I], args), ...);
  if (!missing.empty()) return object->ReportError(MessageId::NullPointer, {member.name, missing});
  [[maybe_unused]] auto empty = [](const ParamInfo& param, auto arg) {
    if constexpr (std::is_pointer_v<decltype(arg)> && !std::is_same_v<decltype(arg), BSTR>) {
      if (param.direction == Direction::Out) *arg = {};
    }
  };
  (empty(member.params[I], args), ...);
  return S_OK;
}

// Step 6, the inputs: S_OK, or the report of the first input that holds no value: a real that is
// not finite, or a text with an unpaired surrogate (which would otherwise go on as U+FFFD).
template <ComMethod M, class... Args, size_t... I>
HRESULT CheckInputs(CNode* object, std::index_sequence<I...>, Args... args) {
  constexpr const MemberInfo& member = Member(M);
  HRESULT refused = S_OK;
  [[maybe_unused]] auto check = [&](const ParamInfo& param, auto arg) {
    if (refused != S_OK || param.direction != Direction::In) return;
    [[maybe_unused]] auto refuse = [&](std::string_view value) {
      refused = object->ReportError(MessageId::InvalidValue,
                                    {value, member.name, ParameterName(param)});
    };
    if constexpr (std::is_same_v<decltype(arg), DOUBLE>) {
      if (!std::isfinite(arg)) refuse(CErrorReporter::DoubleValueText(arg, "%g"));
    } else if constexpr (std::is_same_v<decltype(arg), BSTR>) {
      const std::u16string_view text = ViewOfBstr(arg);
      if (HasUnpairedSurrogate(text)) refuse(Utf8ShowingUnpairedSurrogates(text));
    }
  };
  (check(member.params[I], args), ...);
  return refused;
}

// A row's simulated value as a value of the output's type; a text is a new BSTR.
template <class T>
T SimulatedAs(const SimulatedValue& value) {
  if constexpr (std::is_same_v<T, BSTR>) {
    BSTR text = BstrFromUtf8(value.text);
    if (!text) throw std::bad_alloc();
    return text;
  } else if constexpr (std::is_same_v<T, DOUBLE>) {
    return value.real;
  } else {
    return static_cast<T>(value.integer);
  }
}

template <class... Args>
auto LastOf(Args... args) {
  return std::get<sizeof...(Args) - 1>(std::tuple<Args...>(args...));
}

// Step 10 for a get or a put (a property's only argument, or a get's [out,retval] value last).
template <ComMethod M, class... Args>
void Simulate(CNode* object, const MethodDescriptor& method, Args... args) {
  constexpr const WrapperRow& row = kWrapperRows[static_cast<size_t>(M)];
  constexpr MemberKind kind = Member(M).kind;
  if constexpr (row.simulation == Simulation::Ignored) {
    return;
  } else if constexpr (kind == MemberKind::Put) {
    using T = std::remove_cvref_t<decltype(LastOf(args...))>;
    object->GetCacheEntry<T>(method.QualifiedName())->Store(LastOf(args...));
  } else {
    auto* out = LastOf(args...);
    using T = std::remove_pointer_t<decltype(out)>;
    if constexpr (row.simulation == Simulation::Cached) {
      if (object->GetCacheEntry<T>(method.QualifiedName())->GetValue(out)) return;
    }
    *out = SimulatedAs<T>(row.simulated);
  }
}

// Steps 7 to 12, after the checks.
template <ComMethod M, class Body, class... Args>
HRESULT TracedCall(CNode* object, const MethodDescriptor& method, Body& body, Args... args) {
  constexpr const WrapperRow& row = kWrapperRows[static_cast<size_t>(M)];
  HRESULT result = S_OK;
  auto records = Records<M>(std::index_sequence_for<Args...>{}, args...);
  CMethodTrace trace(object->GetTraceSession(), method.InterfaceName(), method.MethodName(),
                     &result, records);
  try {
    if (!row.gateFamily.empty() && object->IsModelInFamily(row.gateFamily)) {
      result = object->ReportError(MessageId::ModelNotSupported, {method.MethodName()});
    } else if (row.simulation != Simulation::None && object->IsSimulating()) {
      if constexpr (row.simulation != Simulation::None) Simulate<M>(object, method, args...);
    } else {
      result = body();
    }
  } catch (const std::bad_alloc&) {
    result = E_OUTOFMEMORY;
  } catch (...) {
    result = E_FAIL;
  }
  return result;
}

template <ComMethod M, class Body, class... Args>
HRESULT Run(CNode* object, Body&& body, Args... args) {
  constexpr const WrapperRow& row = kWrapperRows[static_cast<size_t>(M)];
  std::lock_guard lock(object->NodeLock());
  try {
    const MethodDescriptor& method = DescriptorOf(M);
    CDriver* driver = object->GetDriverNode();
    if (!driver) {
      SetErrorInfo(0, nullptr);
      return kNotInitialized;
    }
    CallContextScope context(driver->CallContext(), method);
    if (row.initCheck && !object->IsInitialized())
      return object->ReportError(MessageId::NotInitialized);
    SetErrorInfo(0, nullptr);
    HRESULT checked = CheckOutputs<M>(object, std::index_sequence_for<Args...>{}, args...);
    if (FAILED(checked)) return checked;
    checked = CheckInputs<M>(object, std::index_sequence_for<Args...>{}, args...);
    if (FAILED(checked)) return checked;
    return TracedCall<M>(object, method, body, args...);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

}  // namespace wrapper_engine

template <ComMethod M, class Object>
struct ComMethodWrapper {
  template <class... Args>
  static HRESULT Call(Object* object, Args... args) {
    auto body = [&] { return ComMethodBody<M>::Call(object, args...); };
    return wrapper_engine::Run<M>(static_cast<CNode*>(object), body, args...);
  }
};
