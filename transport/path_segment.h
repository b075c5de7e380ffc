#pragma once
// Names that come from a controller (listed items, card names) end up as one segment of a
// request URL. These helpers decide whether such a name is safe to use there, show it in a log
// line when it is not, and bound how many names one listing may bring and how long they may be.

#include <cstddef>
#include <string>
#include <string_view>

// The most names the driver takes from one controller listing (the items of a collection, the
// cards of a controller). A chassis has tens of each part and a controller a few cards; a listing
// of a million names would otherwise be held whole, and its cards probed one by one.
inline constexpr std::size_t kMaxListedNames = 1024;

// The longest name the driver takes from a controller listing, as long as a route's name may be.
// Every address below a listed name repeats it: a few listed names of 60000 letters, each over a
// thousand lines, would otherwise make a gigabyte of addresses.
inline constexpr std::size_t kMaxListedNameLength = 255;

// "<listing> lists more than 1024 items, the most one collection takes": what the internal error
// (0x80044000) of a listing past that bound says.
std::string TooManyListedNamesText(std::string_view listing);

// False for a name that could reach another node or change how the URL is read: empty, ".",
// holding "/", "\", "?", "#", "%", ".." or a control character.
bool IsPathSegment(std::string_view name);

// The name as a log line can show it: control bytes, quotes and backslashes escaped, long names
// cut short.
std::string PrintableName(std::string_view name);
