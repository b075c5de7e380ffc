// Loading the stand-in's node tree from JSON, and path look-up in it.

#include "tools/controller-sim/sim_tree.h"

#include <jansson.h>

#include <cstring>

namespace sim {

// Returns the first child with exactly this name, in insertion order; node names keep their "/",
// so "a" never matches "a/".
Entry* Entry::Child(const std::string& name) const {
  for (const auto& child : children) {
    if (child.first == name) return child.second.get();
  }
  return nullptr;
}

// Appends without a duplicate check: MakeNode and MakeMember call Child first, and FromJson
// rejects duplicate keys. The returned reference survives later appends, as only the unique_ptr
// moves.
Entry& Entry::AddChild(const std::string& name, bool asNode) {
  auto entry = std::make_unique<Entry>();
  entry->node = asNode;
  Entry& added = *entry;
  children.emplace_back(name, std::move(entry));
  return added;
}

// Child names in insertion order; starting from an empty array keeps a childless node listing as
// an array.
pakt::Object Entry::Listing() const {
  pakt::Object listing;
  listing.ResizeArray(0);
  uint32_t index = 0;
  for (const auto& child : children) listing.Element(index++) = pakt::Object(child.first);
  return listing;
}

// Example: "/a//b/c" gives nodes "a/", "b/" and member "c"; "a/b/" gives the same nodes and an
// empty member. Node names keep their "/", like the keys LoadNode stores.
SplitPath Split(const std::string& path) {
  SplitPath split;
  size_t pos = 0;
  while (pos < path.size()) {
    if (path[pos] == '/') {
      ++pos;
      continue;
    }
    const size_t slash = path.find('/', pos);
    if (slash == std::string::npos) {
      split.member = path.substr(pos);
      break;
    }
    split.nodes.push_back(path.substr(pos, slash - pos + 1));
    pos = slash + 1;
  }
  return split;
}

// Example: "//x//y/?q=1" gives "x/y/"; a trailing "/" survives, so a node path stays one.
std::string TreePath(const std::string& target) {
  const std::string path = target.substr(0, target.find_first_of("?#"));
  std::string tree;
  tree.reserve(path.size());
  for (char c : path) {
    if (c == '/' && (tree.empty() || tree.back() == '/')) continue;
    tree += c;
  }
  return tree;
}

namespace {

// "(top)" stands for the root object's empty place.
[[noreturn]] void Fail(const std::string& origin, const std::string& where,
                       const std::string& what) {
  throw ControllerSimError(origin + ": " + (where.empty() ? "(top)" : where) + ": " + what);
}

// Recursive copy; where grows at each step, as in "dev/gain.list[2]", so Fail names the exact
// spot. Strings and keys are copied into std::string, so the JSON may be freed afterwards.
pakt::Object ToValue(const json_t* json, const std::string& origin, const std::string& where) {
  switch (json_typeof(json)) {
    case JSON_NULL:
      return pakt::Object();
    case JSON_TRUE:
      return pakt::Object(true);
    case JSON_FALSE:
      return pakt::Object(false);
    case JSON_INTEGER:
      return pakt::Object(static_cast<int64_t>(json_integer_value(json)));
    case JSON_REAL:
      return pakt::Object(json_real_value(json));
    case JSON_STRING:
      return pakt::Object(std::string(json_string_value(json), json_string_length(json)));
    case JSON_ARRAY: {
      pakt::Object array;
      array.ResizeArray(0);
      size_t index;
      json_t* element;
      json_array_foreach(json, index, element) {
        array.Element(static_cast<uint32_t>(index)) =
            ToValue(element, origin, where + "[" + std::to_string(index) + "]");
      }
      return array;
    }
    case JSON_OBJECT: {
      pakt::Object object;
      const char* key;
      json_t* member;
      json_object_foreach(const_cast<json_t*>(json), key, member) {
        object.Member(std::string(key)) = ToValue(member, origin, where + "." + key);
      }
      // {} runs no Member call, so without this it would not come out with the object type.
      if (json_object_size(json) == 0) object.SetType(pakt::Type::Object);
      return object;
    }
  }
  Fail(origin, where, "unknown JSON type");
}

// True when any key starts with "$"; an empty key does not count.
bool HasAnnotation(const json_t* json) {
  const char* key;
  json_t* member;
  json_object_foreach(const_cast<json_t*>(json), key, member) {
    if (key[0] == '$') return true;
  }
  return false;
}

// Once any key starts with "$", every key must be an annotation: {"$value": 3, "x": 1} fails on
// "x". Without "$value" the value stays default.
void LoadMember(Entry& entry, const json_t* json, const std::string& origin,
                const std::string& where) {
  if (!json_is_object(json) || !HasAnnotation(json)) {
    entry.value = ToValue(json, origin, where);
    return;
  }
  const char* key;
  json_t* member;
  json_object_foreach(const_cast<json_t*>(json), key, member) {
    const std::string name = key;
    if (name == "$value") {
      entry.value = ToValue(member, origin, where + ".$value");
    } else if (name == "$volatile" || name == "$command") {
      if (!json_is_boolean(member)) Fail(origin, where + "." + name, "must be true or false");
      (name == "$volatile" ? entry.isVolatile : entry.command) = json_is_true(member);
    } else {
      Fail(origin, where, "unknown annotation \"" + name + "\"");
    }
  }
}

// Keys ending in "/" load recursively as nodes, all others as members; place builds paths like
// "a/b/c". "a/b", "/" and "$x" fail, while "a/" is a node.
void LoadNode(Entry& node, const json_t* json, const std::string& origin,
              const std::string& where) {
  if (!json_is_object(json)) Fail(origin, where, "a node must be a JSON object");
  const char* key;
  json_t* member;
  json_object_foreach(const_cast<json_t*>(json), key, member) {
    const std::string name = key;
    const std::string place = where + name;
    const size_t slash = name.find('/');
    if (name.empty() || name == "/") Fail(origin, place, "empty name");
    if (slash != std::string::npos && slash + 1 != name.size()) {
      Fail(origin, place, "a name may hold \"/\" only at its end");
    }
    if (name[0] == '$') Fail(origin, place, "\"$\" names are annotations of members");
    const bool isNode = slash != std::string::npos;
    Entry& child = node.AddChild(name, isNode);
    if (isNode) {
      LoadNode(child, member, origin, place);
    } else {
      LoadMember(child, member, origin, place);
    }
  }
}

}  // namespace

}  // namespace sim

// The JSON is freed on both paths, since LoadNode may throw at any depth; a parse error reports
// origin:line:column.
std::unique_ptr<ControllerSim::Tree> ControllerSim::Tree::FromJson(const std::string& text,
                                                                  const std::string& origin) {
  json_error_t error;
  json_t* json = json_loadb(text.data(), text.size(), JSON_REJECT_DUPLICATES, &error);
  if (!json) {
    throw ControllerSimError(origin + ":" + std::to_string(error.line) + ":" +
                             std::to_string(error.column) + ": " + error.text);
  }
  auto tree = std::make_unique<Tree>();
  try {
    sim::LoadNode(tree->root, json, origin, "");
  } catch (...) {
    json_decref(json);
    throw;
  }
  json_decref(json);
  return tree;
}

// A missing name or a member in the way gives null; with no node names the answer is the root.
sim::Entry* ControllerSim::Tree::FindNode(const sim::SplitPath& path) const {
  const sim::Entry* node = &root;
  for (const std::string& name : path.nodes) {
    const sim::Entry* child = node->Child(name);
    if (!child || !child->node) return nullptr;
    node = child;
  }
  return const_cast<sim::Entry*>(node);
}

// An empty member, from a path that ends in "/" or is empty, names a listing and gives null.
sim::Entry* ControllerSim::Tree::FindMember(const std::string& path) const {
  const sim::SplitPath split = sim::Split(path);
  if (split.member.empty()) return nullptr;
  sim::Entry* node = FindNode(split);
  if (!node) return nullptr;
  sim::Entry* member = node->Child(split.member);
  return member && !member->node ? member : nullptr;
}

// Adds each missing node along the way and keeps existing ones; an empty path returns the root.
sim::Entry& ControllerSim::Tree::MakeNode(const std::string& path) {
  const sim::SplitPath split = sim::Split(path);
  if (!split.member.empty()) throw ControllerSimError(path + ": a node path ends in \"/\"");
  sim::Entry* node = &root;
  for (const std::string& name : split.nodes) {
    sim::Entry* child = node->Child(name);
    node = child ? child : &node->AddChild(name, true);
  }
  return *node;
}

// Returns the existing member, or a new one with default value and flags.
sim::Entry& ControllerSim::Tree::MakeMember(const std::string& path) {
  sim::SplitPath split = sim::Split(path);
  if (split.member.empty()) throw ControllerSimError(path + ": a member path does not end in \"/\"");
  sim::Entry* node = &root;
  for (const std::string& name : split.nodes) {
    sim::Entry* child = node->Child(name);
    node = child ? child : &node->AddChild(name, true);
  }
  sim::Entry* member = node->Child(split.member);
  return member ? *member : node->AddChild(split.member, false);
}

// A path ending in "/" removes its last node with the whole subtree; other paths remove a member.
// "" and "/" give false, so the root stays. Returning at once avoids using the erased iterator.
bool ControllerSim::Tree::Remove(const std::string& path) {
  sim::SplitPath split = sim::Split(path);
  std::string name = split.member;
  if (name.empty()) {
    if (split.nodes.empty()) return false;
    name = split.nodes.back();
    split.nodes.pop_back();
  }
  sim::Entry* parent = FindNode(split);
  if (!parent) return false;
  for (auto it = parent->children.begin(); it != parent->children.end(); ++it) {
    if (it->first == name) {
      parent->children.erase(it);
      return true;
    }
  }
  return false;
}
