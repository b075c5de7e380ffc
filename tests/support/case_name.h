#pragma once
// Readable names for the cases of parameterised tests. Left to itself GoogleTest names a case by
// its index and shows its parameter as raw bytes ("72-byte object <40-63 3C-C1 ...>"); a case
// table gives its suite a name generator from here and its case type a PrintTo.

#include <string>
#include <string_view>

namespace quarn_test {

// "a slot range of one slot" -> "a_slot_range_of_one_slot": letters and digits are kept and
// every other run of characters becomes one "_". An empty text is named "empty".
inline std::string CaseName(std::string_view text) {
  std::string name;
  bool gap = false;
  for (const char c : text) {
    const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!word) {
      gap = !name.empty();
      continue;
    }
    if (gap) name += '_';
    gap = false;
    name += c;
  }
  return name.empty() ? "empty" : name;
}

// Names each case of a suite by its `behaviour` text.
struct BehaviourName {
  template <class Info>
  std::string operator()(const Info& info) const {
    return CaseName(info.param.behaviour);
  }
};

}  // namespace quarn_test
