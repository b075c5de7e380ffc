/*
 * Decides whether a name from a controller can serve as one URL path segment, renders any name for
 * a log line, and builds the error text for a listing past kMaxListedNames; the three functions
 * share no state.
 */
#include "transport/path_segment.h"

#include <cstdio>

bool IsPathSegment(std::string_view name) {
  // "." and ".." are dot segments: the URL drops them, and the name addresses its parent node.
  if (name.empty() || name == "." || name.find("..") != std::string_view::npos) return false;
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f || c == '/' || c == '\\' || c == '?' || c == '#' || c == '%') {
      return false;
    }
  }
  return true;
}

std::string PrintableName(std::string_view name) {
  constexpr std::size_t kShown = 64;
  std::string out;
  // Only the first 64 bytes are shown, each escaped byte as four characters, so the result is at
  // most 259 characters with the "..." marker.
  for (std::size_t i = 0; i < name.size() && i < kShown; ++i) {
    const auto byte = static_cast<unsigned char>(name[i]);
    if (byte < 0x20 || byte == 0x7f || byte == '"' || byte == '\\') {
      char escaped[5];
      // Five bytes hold the four characters and the terminator, e.g. a tab becomes \x09.
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    } else {
      out += name[i];
    }
  }
  if (name.size() > kShown) out += "...";
  return out;
}

std::string TooManyListedNamesText(std::string_view listing) {
  return std::string(listing) + " lists more than " + std::to_string(kMaxListedNames) +
         " items, the most one collection takes";
}
