#pragma once
// How the chassis-side collections (temperature sensors, fans, power lines, buses, trigger lines,
// routes) find their items on the controller, and how their items read a value that may come as
// text where a number is wanted.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

class ImpQuarnInherent;

// Registers `suffix` below every address of the parent node and returns the new node's handle.
// Throws what ClientManager::GetAddressGroup or AddNode throws.
int RegisterChildNode(ImpQuarnInherent& session, int parentNode, const std::string& suffix);

// The most items one chassis tree takes from the controller: its sensors, fans, power lines,
// buses, the lines of every bus and its routes together. Each listing is bounded alone, yet
// buses times lines could still make a million objects; the benchmarks' hundredfold chassis
// has 3900 items.
inline constexpr std::size_t kMaxChassisTreeItems = 16 * 1024;

// The items made so far for one chassis tree, across the loads of all its collections.
struct ChassisTreeTally {
  std::size_t items = 0;
};

// Which listed names a collection takes.
struct ListedNameRule {
  // Where the listing is, for the call-log warning: "chassis/fans/".
  std::string_view shownAs;
  // A name must hold this text (case-sensitive) to be an item; empty: every name.
  std::string_view mustContain = {};
  // Counts every item made against kMaxChassisTreeItems; none: the listing's own bound alone.
  ChassisTreeTally* tree = nullptr;
};

// Rebuilds a collection from a controller listing. `listedNode` gives the node to read
// (registering the collection's own node first where it has one); its member `key` ("" for the
// node itself) is read, one listing per address. Every string of every listing, in reply order,
// that the rule takes becomes a name without one trailing "/"; makeItem gets each name that can
// be a segment of a controller path and that a selector can name, once. The others are skipped
// with one call-log warning each: a name that could address another node, its parent collection
// included (empty, or holding "/", "\", "?", "#", "%", "..", a control character), one holding a
// selector character (':', ',', '[', ']'), one longer than kMaxListedNameLength (255), whose
// length every address below it would repeat, and a name listed again.
//
// A pakt::BadTransfer anywhere (registration, listing, makeItem) ends the load quietly, keeping
// the items made so far. A listing that is not an array (pakt::BadAccess) or an element that is
// not a string (pakt::BadConversion) leaves it, again with the items made so far, and so does a
// listing of more names than a collection takes (kMaxListedItems; InternalException 0x80044000
// naming `rule.shownAs`) or a name that would bring the rule's tree past kMaxChassisTreeItems
// (InternalException 0x80044000 "<shownAs> brings the chassis tree to more than 16384 items,
// the most one chassis tree takes").
void LoadListedNames(ImpQuarnInherent& session, const std::function<int()>& listedNode,
                     const std::string& key, const ListedNameRule& rule,
                     const std::function<void(std::string)>& makeItem);

// The number at the start of a text, as the C library's strtod reads it in the "C" locale
// whatever the process locale: leading blanks skipped, the longest leading decimal (or
// hexadecimal, infinity, NaN) form taken, the rest ignored; an infinity beyond a double's range.
// A text that starts with no number ("", "abc") is pakt::BadConversion (string, real), as a
// string is where only numbers are read.
double ReadTextAsReal(const std::string& text);

// The read of a chassis sensor or power-line value: the member is read at every address of the
// node; the first reply alone counts, a real as it is, a string by ReadTextAsReal. Any other type
// is pakt::BadConversion (its type, real); no reply at all is 0x80044050.
double ReadFirstReplyAsReal(ImpQuarnInherent& session, int node, const std::string& key);
