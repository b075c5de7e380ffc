#pragma once
// The exceptions of the implementation layer. None derives from std::exception: a handler for
// std::exception never swallows them by accident, and each carries an HRESULT and its final text.

#include <string>
#include <utility>

#include "platform/types.h"

// Thrown inside the implementation layer; reported once through the error catalogue.
class InternalException {
 public:
  InternalException(HRESULT c, std::string m) : code(c), message(std::move(m)) {}
  HRESULT code;
  std::string message;
};

namespace Harrowline {
// The only exception that leaves the implementation layer towards the COM and C layers.
class QuarnException {
 public:
  QuarnException(HRESULT c, std::string m) : code(c), message(std::move(m)) {}
  HRESULT code;
  std::string message;
};
}  // namespace Harrowline

// Base of the streaming runtime's exceptions; never thrown as such.
class QuarnStreamException {
 public:
  QuarnStreamException(HRESULT c, std::string m) : code(c), message(std::move(m)) {}
  HRESULT code;
  std::string message;
};
