/*
 * Formats a GUID as braced text in either letter case, and hashes a GUID for unordered containers
 * by mixing its two 64-bit halves.
 */
#include "platform/guid.h"

#include <cstdio>
#include <cstring>

std::string GuidToString(REFGUID guid, GuidCase letterCase) {
  const char* format = letterCase == GuidCase::Upper
                           ? "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}"
                           : "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}";
  // The braced form is 38 characters plus the terminator.
  char text[40];
  std::snprintf(text, sizeof text, format, guid.Data1, guid.Data2, guid.Data3, guid.Data4[0],
                guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                guid.Data4[6], guid.Data4[7]);
  return text;
}

size_t GuidHash::operator()(const GUID& guid) const noexcept {
  uint64_t words[2];
  // memcpy reads the 16 bytes without alignment or aliasing concerns.
  std::memcpy(words, &guid, sizeof words);
  return std::hash<uint64_t>{}(words[0] * 0x9E3779B97F4A7C15ull ^ words[1]);
}
