/*
 * Formats printf-style text, trims white space, changes letter case and fills numbered message
 * inserts, all byte by byte. Only ASCII letters change case, so every other byte passes through
 * unchanged.
 */
#include "platform/text.h"

#include <cstdio>
#include <vector>

namespace {
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
}  // namespace

// Formats in at most two passes. vsnprintf consumes the list it is given, so the first try into
// the 256-byte buffer uses a copy. A 300-character result reports length 300, so the second pass
// uses the original list and a 301-byte buffer. A negative length, which is a formatting error,
// gives an empty string.
std::string FormatTextV(const char* format, va_list arguments) {
  va_list copy;
  va_copy(copy, arguments);
  char small[256];
  int length = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (length < 0) return {};
  if (static_cast<size_t>(length) < sizeof small) return std::string(small, static_cast<size_t>(length));
  std::vector<char> large(static_cast<size_t>(length) + 1);
  std::vsnprintf(large.data(), large.size(), format, arguments);
  return std::string(large.data(), static_cast<size_t>(length));
}

std::string FormatText(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::string text = FormatTextV(format, arguments);
  va_end(arguments);
  return text;
}

// The result views the caller's characters, so it must not outlive them; empty or all-blank text
// gives an empty view.
std::string_view TrimText(std::string_view text) {
  size_t first = text.find_first_not_of(kWhiteSpace);
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(kWhiteSpace);
  return text.substr(first, last - first + 1);
}

std::string LowerText(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = LowerAscii(c);
  return out;
}

std::string UpperText(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = UpperAscii(c);
  return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

std::string FormatMessageInserts(std::string_view pattern,
                                 std::span<const std::string_view> inserts) {
  std::string out;
  out.reserve(pattern.size());
  // A number after "%" is read at most two digits deep. With 12 inserts, "%12x" becomes
  // inserts[11] then "x", "%123" becomes inserts[11] then "3", and "%13" stays as written. A final
  // lone "%" is copied as is.
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%' || i + 1 == pattern.size()) {
      out.push_back(pattern[i]);
      continue;
    }
    char next = pattern[i + 1];
    if (next == '%') {
      out.push_back('%');
      ++i;
      continue;
    }
    // For "%0" or "%s" only the percent sign is written here; the next turn copies the following
    // character.
    if (next < '1' || next > '9') {
      out.push_back('%');
      continue;
    }
    size_t end = i + 2;
    size_t number = static_cast<size_t>(next - '0');
    if (end < pattern.size() && pattern[end] >= '0' && pattern[end] <= '9')
      number = number * 10 + static_cast<size_t>(pattern[end++] - '0');
    if (number <= inserts.size()) {
      out += inserts[number - 1];
    } else {
      out.append(pattern.substr(i, end - i));
    }
    i = end - 1;
  }
  return out;
}
