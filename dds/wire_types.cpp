/*
 * Out-of-line wire-structure helpers: the DDSException text for a value over its bound, and
 * replacing an unbounded string with a NUL-ended dds_alloc copy.
 */
#include "dds/wire_types.h"

#include "dds/dds_exception.h"

void ThrowBoundExceeded(std::string_view member, size_t count, size_t bound, const char* unit) {
  throw DDSException(std::string(member) + ": " + std::to_string(count) + " " + unit +
                     " exceed its bound of " + std::to_string(bound));
}

void SetString(char*& field, std::string_view text) {
  auto* copy = static_cast<char*>(dds_alloc(text.size() + 1));
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  // The old text is freed only after the copy is made, so text may point into it.
  dds_free(field);
  field = copy;
}
