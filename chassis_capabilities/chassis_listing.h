#pragma once
// How the chassis-side collections (temperature sensors, fans, power lines, buses, trigger lines,
// routes) find their items on the controller, and how their items read a value that may come as
// text where a number is wanted.

#include <functional>
#include <string>
#include <string_view>

class ImpQuarnInherent;

// Registers `suffix` below every address of the parent node and returns the new node's handle.
// Throws what ClientManager::GetAddressGroup or AddNode throws.
int RegisterChildNode(ImpQuarnInherent& session, int parentNode, const std::string& suffix);

// Which listed names a collection takes.
struct ListedNameRule {
  // Where the listing is, for the call-log warning: "chassis/fans/".
  std::string_view shownAs;
  // A name must hold this text (case-sensitive) to be an item; empty: every name.
  std::string_view mustContain = {};
};

// Rebuilds a collection from a controller listing. `listedNode` gives the node to read
// (registering the collection's own node first where it has one); its member `key` ("" for the
// node itself) is read, one listing per address. Every string of every listing, in reply order,
// that the rule takes becomes a name without one trailing "/"; makeItem gets each name that can
// be a segment of a controller path. The others (empty, or holding "/", "\", "?", "#", "%",
// "..", a control character) are skipped with one call-log warning each, so that no controller
// name can address another node, its parent collection included.
//
// A pakt::BadTransfer anywhere (registration, listing, makeItem) ends the load quietly, keeping
// the items made so far. A listing that is not an array (pakt::BadAccess) or an element that is
// not a string (pakt::BadConversion) leaves it, again with the items made so far.
void LoadListedNames(ImpQuarnInherent& session, const std::function<int()>& listedNode,
                     const std::string& key, const ListedNameRule& rule,
                     const std::function<void(std::string)>& makeItem);

// The number at the start of a text, as the C library's strtod reads it in the "C" locale
// whatever the process locale: leading blanks skipped, the longest leading decimal (or
// hexadecimal, infinity, NaN) form taken, the rest ignored; 0.0 when the text starts with no
// number, an infinity beyond a double's range. Never fails.
double ReadTextAsReal(const std::string& text);

// The read of a chassis sensor or power-line value: the member is read at every address of the
// node; the first reply alone counts, a real as it is, a string by ReadTextAsReal. Any other type
// is pakt::BadConversion (its type, real); no reply at all is 0x80044050.
double ReadFirstReplyAsReal(ImpQuarnInherent& session, int node, const std::string& key);
