#pragma once
// The node tree behind the controller stand-in: loading it from JSON and finding paths in it.
// Not thread-safe; ControllerSim guards it with its mutex.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tools/controller-sim/controller_sim.h"
#include "transport/pakt.h"

namespace sim {

// A node (children, listed by name; node names end in "/") or a member (value and flags).
struct Entry {
  bool node = false;
  std::vector<std::pair<std::string, std::unique_ptr<Entry>>> children;
  pakt::Object value;
  bool isVolatile = false;
  bool command = false;

  Entry* Child(const std::string& name) const;
  Entry& AddChild(const std::string& name, bool asNode);
  pakt::Object Listing() const;
};

// A tree path cut into node names ("a/", "b/") and the last name: a member name, or "" when the
// path names a node's listing (it ends in "/" or is empty).
struct SplitPath {
  std::vector<std::string> nodes;
  std::string member;
};
// Skips leading and repeated "/".
SplitPath Split(const std::string& path);

// Turns the path part of a request target into a tree path: no query, no leading "/", no
// repeated "/".
std::string TreePath(const std::string& target);

}  // namespace sim

struct ControllerSim::Tree {
  sim::Entry root;

  Tree() { root.node = true; }
  // Throws ControllerSimError with the place of the problem.
  static std::unique_ptr<Tree> FromJson(const std::string& text, const std::string& origin);

  // The node holding the path's nodes, or null.
  sim::Entry* FindNode(const sim::SplitPath& path) const;
  // The member, or null.
  sim::Entry* FindMember(const std::string& path) const;
  // The member, created with its nodes when missing. Throws when a name is taken the other way.
  sim::Entry& MakeMember(const std::string& path);
  sim::Entry& MakeNode(const std::string& path);
  bool Remove(const std::string& path);
};
