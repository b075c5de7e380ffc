#pragma once
// GuardExport: the body of every extern "C" export runs inside it, so that no C++ exception ever
// reaches a C caller. An exception becomes a status with a text on the session:
//   NotUtf8Text             0xBFFA0010 "Invalid value (text that is not UTF-8) for parameter P."
//   std::bad_alloc          0xBFFA0056 "Could not allocate necessary memory."
//   any other exception     0xBFFA0000 with its what() (or "Failure cannot recover.")
//
//   extern "C" ViStatus QuarnPlatform_reset(ViSession vi) {
//     return GuardExport(vi, [&] { ... return status; });
//   }

#include <exception>
#include <new>
#include <string>

#include "QuarnPlatform/ivi_c_types.h"
#include "capi/c_values.h"
#include "capi/status_map.h"

template <class Body>
ViStatus GuardExport(ViSession vi, Body&& body) noexcept {
  try {
    return body();
  } catch (const NotUtf8Text& refused) {
    try {
      const std::string text =
          std::string("Invalid value (text that is not UTF-8) for parameter ") +
          refused.parameter + ".";
      return SetSessionError(vi, capi_status::kInvalidValue, text.c_str());
    } catch (...) {
      return SetSessionError(vi, capi_status::kInvalidValue, nullptr);
    }
  } catch (const std::bad_alloc&) {
    return SetSessionError(vi, capi_status::kOutOfMemory, "Could not allocate necessary memory.");
  } catch (const std::exception& failure) {
    return SetSessionError(vi, capi_status::kCannotRecover, failure.what());
  } catch (...) {
    return SetSessionError(vi, capi_status::kCannotRecover, "Failure cannot recover.");
  }
}
