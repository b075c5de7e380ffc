#pragma once
// The exception that leaves a driver call, for tests that check its code and text.

#include <gtest/gtest.h>

#include "session/internal_exception.h"

namespace quarn_test {

template <class Call>
Harrowline::QuarnException Failure(Call&& call) {
  try {
    call();
  } catch (const Harrowline::QuarnException& e) {
    return e;
  }
  ADD_FAILURE() << "the call did not fail";
  return Harrowline::QuarnException(0, "");
}

}  // namespace quarn_test
