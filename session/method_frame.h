#pragma once
// The frame in which every implementation method runs:
//
//   LONG ImpPlatform::put_LXIDomain(int32_t val) {
//     return RunMethod(*self, "ImpPlatform::put_LXIDomain", {{"val", val}},
//                      FrameVariant::Property("LXIDomain"),
//                      [&] { self->SetMemberInt(platformNode, "lxidomain", val); });
//   }
//
// In order:
//   1. the session's call mutex is taken for the whole call (see session/imp_quarn_inherent.h);
//   2. the parameters and the call line go to the call log, also when not connected;
//   3. guarded: the connection check (0x8004701D), then the body;
//   4. the status is ErrorCatalog::ThrowIfAsyncErrors(), called outside the guard.
// A failure in 3 is mapped and reported once through the error catalogue ("Error:  " line, then
// Harrowline::QuarnException):
//   pakt::CheckTransfer          0x80047001, thrown at once without an "Error:  " line
//   pakt::EmptyTransfer          the variant's not-supported error
//   pakt::BadTransfer {404}/{405} the variant's not-supported error, property and method only
//   pakt::BadTransfer, other     0x80044001 with its text
//   pakt::BadAccess/BadConversion 0x80044000 with its text
//   QuarnStreamException         its own code, its message as the argument
//   InternalException            as it is
// Anything else (an allocation failure, Harrowline::QuarnException of a nested call) leaves
// unchanged. A body that needs handlers of its own (a second read after a BadConversion) catches
// inside itself; what it lets through meets this mapping.
//
// A body that returns a value makes the frame return that value; one that returns nothing makes
// it return the status.

#include <initializer_list>
#include <mutex>
#include <string_view>
#include <type_traits>

#include "platform/types.h"
#include "session/error_catalog.h"
#include "session/function_logger.h"
#include "session/imp_quarn_inherent.h"

// How a method maps the failures that mean "the controller does not support this".
struct FrameVariant {
  HRESULT notSupportedCode;
  std::string_view notSupportedArgument;
  // A transfer refused with only 404 or only 405 is "not supported" too.
  bool refusalIsNotSupported;

  // Property accessors of the LxiSync objects, the chassis and the root.
  static constexpr FrameVariant Property(std::string_view propertyName) {
    return {E_IVI_ATTRIBUTE_NOT_SUPPORTED, propertyName, true};
  }
  // Methods that send a command or a query.
  static constexpr FrameVariant Method(std::string_view methodName) {
    return {E_IVI_FUNCTION_NOT_SUPPORTED, methodName, true};
  }
  // Initialize, Close, the inherent capabilities, collection accessors and the chassis-side
  // collections and the board temperature: an empty transfer is an internal error, a refusal a
  // network error.
  static constexpr FrameVariant Generic() {
    return {E_QUARNPLATFORM_INTERNAL, "Operation Not Supported", false};
  }
  // Generic, except that an empty transfer names a method (the error query).
  static constexpr FrameVariant GenericEmptyAsMethod(std::string_view methodName) {
    return {E_IVI_FUNCTION_NOT_SUPPORTED, methodName, false};
  }
};

struct FrameOptions {
  // Off only for Initialize, which writes its call line itself once the options are parsed.
  bool callLine = true;
  bool connectionCheck = true;
  // Off: no connection check and no mapping; the body's failures leave as they are.
  bool guarded = true;
  // Off: the status is 0 without the async-error check (the error query, item lookups).
  bool finalCheck = true;
};

// Throws InternalException 0x8004701D with its catalogue text.
[[noreturn]] void ThrowNotConnected();

// Called inside a catch handler: maps the exception being handled as the table above says and
// reports it through the session's catalogue; rethrows what it does not map.
[[noreturn]] void ReportFrameFailure(ImpQuarnInherent& session, const FrameVariant& variant);

template <class Body>
auto RunMethod(ImpQuarnInherent& session, std::string_view traceName,
               std::initializer_list<CallParameter> parameters, const FrameVariant& variant,
               Body&& body, const FrameOptions& options = FrameOptions()) {
  using Result = std::invoke_result_t<Body&>;
  std::lock_guard<std::recursive_mutex> lock(session.callMutex);
  if (options.callLine) session.functionLogger.logCall(traceName, parameters);

  auto guardedBody = [&]() -> Result {
    if (!options.guarded) return body();
    try {
      if (options.connectionCheck && !session.state->connected) ThrowNotConnected();
      return body();
    } catch (...) {
      ReportFrameFailure(session, variant);
    }
  };

  if constexpr (std::is_void_v<Result>) {
    guardedBody();
    return options.finalCheck ? session.errorCatalog.ThrowIfAsyncErrors() : S_OK;
  } else {
    Result result = guardedBody();
    if (options.finalCheck) session.errorCatalog.ThrowIfAsyncErrors();
    return result;
  }
}
