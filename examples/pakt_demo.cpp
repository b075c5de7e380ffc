// Builds a few pakt values and prints each one's text form and its encoding in hexadecimal.

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "transport/pakt.h"

namespace {

// Prints the value's text form, then each byte of its encoding as " XX"; the four-byte buffer
// holds the space, two hex digits and the NUL.
void Show(const char* what, const pakt::Object& value) {
  std::cout << what << "\n  text:  " << pakt::ToText(value) << "\n  bytes:";
  for (uint8_t byte : pakt::Encode(value)) {
    char hex[4];
    std::snprintf(hex, sizeof hex, " %02X", byte);
    std::cout << hex;
  }
  std::cout << "\n";
}

}  // namespace

int main() {
  Show("a boolean", pakt::Object(true));
  Show("an integer", pakt::Object(int64_t{5}));
  Show("a real", pakt::Object(1.5));
  Show("a string", pakt::Object("abc"));

  pakt::Object integers;
  integers.Element(0) = pakt::Object(1);
  integers.Element(1) = pakt::Object(2);
  Show("an array of integers (a run)", integers);

  pakt::Object mixed;
  mixed.Element(0) = pakt::Object("x");
  mixed.Element(1) = pakt::Object(1);
  mixed.Element(2) = pakt::Object(true);
  mixed.Element(3) = pakt::Object();
  Show("a mixed array", mixed);

  pakt::Object trigger;
  trigger.Member("enabled") = pakt::Object(true);
  trigger.Member("delay") = pakt::Object(0.25);
  trigger.Member("sources") = integers;
  Show("an object (members in key order)", trigger);

  // Decoding the bytes back gives the same value.
  const std::vector<uint8_t> bytes = pakt::Encode(trigger);
  pakt::Object decoded;
  // Decoding the bytes of the trigger object is the round trip the demo checks, comparing the
  // result with the original.
  const bool ok = pakt::Decode(bytes.data(), bytes.size(), decoded);
  std::cout << "decoded again: " << pakt::ToText(decoded)
            << (ok && decoded == trigger ? " (equal)" : " (DIFFERENT)") << "\n";
  // The exit status is 0 only when Decode reports success and the decoded value equals trigger; a
  // failed decode or any difference gives 1.
  return ok && decoded == trigger ? 0 : 1;
}
