#pragma once
// Names that come from a controller (listed items, card names) end up as one segment of a
// request URL. These helpers decide whether such a name is safe to use there, and show it in a
// log line when it is not.

#include <string>
#include <string_view>

// False for a name that could reach another node or change how the URL is read: empty, ".",
// holding "/", "\", "?", "#", "%", ".." or a control character.
bool IsPathSegment(std::string_view name);

// The name as a log line can show it: control bytes, quotes and backslashes escaped, long names
// cut short.
std::string PrintableName(std::string_view name);
