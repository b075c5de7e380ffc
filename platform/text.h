#pragma once
// Narrow text, where the driver's COM side uses its class library's string: printf-style
// formatting into a std::string, trimming and letter case (ASCII; other bytes stay as they are,
// so UTF-8 text keeps every byte's position), and the numbered inserts of message texts.

#include <cstdarg>
#include <span>
#include <string>
#include <string_view>

// White space as the C library's isspace sees it: blank, tab, CR, LF, vertical tab, form feed.
inline constexpr std::string_view kWhiteSpace = " \t\r\n\v\f";

std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatTextV(const char* format, va_list arguments);

std::string_view TrimText(std::string_view text);
std::string LowerText(std::string_view text);
std::string UpperText(std::string_view text);
bool EqualsNoCase(std::string_view a, std::string_view b);

// A message text with its numbered inserts filled: "%1" to "%99" become inserts[0] to [98],
// "%%" one percent sign; a number beyond the inserts, and "%" before anything else (such as
// "%s"), stay as written.
std::string FormatMessageInserts(std::string_view pattern,
                                 std::span<const std::string_view> inserts);
