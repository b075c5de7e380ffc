/*
 * Walks the text one encoded character at a time. The lead byte gives the length and payload bits,
 * and each continuation byte shifts in six more bits.
 */
#include "capi/c_values.h"

#include <cstdint>

bool IsUtf8(std::string_view text) noexcept {
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<uint8_t>(text[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    size_t length = 0;
    uint32_t low = 0;  // the least code point of that length: anything below is overlong
    uint32_t c = 0;
    if ((lead & 0xE0) == 0xC0) {
      // For example, C3 A9 gives c = (0x03 << 6) | 0x29 = 0xE9, which is at least 0x80, so it
      // passes. C1 A9 gives 0x69, below 0x80, so it is an overlong form and is refused.
      length = 2, low = 0x80, c = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, low = 0x800, c = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, low = 0x10000, c = lead & 0x07;
    } else {
      return false;
    }
    if (text.size() - i < length) return false;
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<uint8_t>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      c = (c << 6) | (next & 0x3F);
    }
    if (c < low || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}
