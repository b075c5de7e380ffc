#pragma once
// GUID text forms: "{3562D53C-AAB8-4058-A3F0-ED5D14983A55}" (upper case, as COM prints them) or
// lower case (as registration records write class identifiers), and parsing of the same form
// with or without braces, in either case. GuidLiteral turns a text into a constant at compile
// time, so identifiers can be declared in the form the documents give them.

#include <optional>
#include <string>
#include <string_view>

#include "QuarnPlatform/com_base.h"

enum class GuidCase { Upper, Lower };

std::string GuidToString(REFGUID guid, GuidCase letterCase = GuidCase::Upper);

constexpr std::optional<GUID> ParseGuid(std::string_view text) {
  if (text.size() == 38) {
    if (text.front() != '{' || text.back() != '}') return std::nullopt;
    text = text.substr(1, 36);
  }
  if (text.size() != 36) return std::nullopt;
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  uint8_t bytes[16] = {};
  size_t at = 0;
  for (size_t i = 0; i < text.size();) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != '-') return std::nullopt;
      ++i;
      continue;
    }
    int high = hex(text[i]);
    int low = hex(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes[at++] = static_cast<uint8_t>(high * 16 + low);
    i += 2;
  }
  GUID guid{};
  guid.Data1 = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
               bytes[3];
  guid.Data2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
  guid.Data3 = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
  for (int i = 0; i < 8; ++i) guid.Data4[i] = bytes[8 + i];
  return guid;
}

consteval GUID GuidLiteral(std::string_view text) {
  auto guid = ParseGuid(text);
  if (!guid) throw "not a GUID";  // a compile error in constant evaluation
  return *guid;
}

struct GuidHash {
  size_t operator()(const GUID& guid) const noexcept;
};
