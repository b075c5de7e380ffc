// The response cache of the pakt client and the resolution of invalidation paths.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "transport/pakt_client.h"

namespace pakt {

struct ResponseCache::Node {
  Node() = default;
  ~Node();
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  std::string body;
  std::map<std::string, std::unique_ptr<Node>> children;
};

// The controller decides how deep a cached path goes, so a subtree is taken apart on the heap:
// every node is emptied of its children before it is destroyed, and no destructor nests.
ResponseCache::Node::~Node() {
  std::vector<std::unique_ptr<Node>> pending;
  const auto takeChildren = [&pending](Node& node) {
    for (auto& child : node.children) pending.push_back(std::move(child.second));
    node.children.clear();
  };
  takeChildren(*this);
  while (!pending.empty()) {
    std::unique_ptr<Node> node = std::move(pending.back());
    pending.pop_back();
    takeChildren(*node);
  }
}

namespace {

// Leading and repeated "/" are skipped; a "/" at the very end yields a last, empty segment.
std::vector<std::string> SplitSegments(const std::string& url) {
  std::vector<std::string> segments;
  size_t pos = 0;
  const size_t size = url.size();
  while (pos < size) {
    if (url[pos] == '/') {
      ++pos;
      continue;
    }
    size_t end = url.find('/', pos);
    if (end == std::string::npos) end = size;
    segments.emplace_back(url, pos, end - pos);
    pos = end;
  }
  if (!url.empty() && url.back() == '/') segments.emplace_back();
  return segments;
}

}  // namespace

ResponseCache::ResponseCache() : root_(std::make_unique<Node>()) {}
ResponseCache::~ResponseCache() = default;

void ResponseCache::Store(const std::string& url, const std::string& body) {
  Node* node = root_.get();
  for (const std::string& segment : SplitSegments(url)) {
    std::unique_ptr<Node>& child = node->children[segment];
    if (!child) child = std::make_unique<Node>();
    node = child.get();
  }
  node->body = body;
  node->children.clear();
}

bool ResponseCache::Lookup(const std::string& url, Object& result) const {
  const Node* node = root_.get();
  for (const std::string& segment : SplitSegments(url)) {
    auto it = node->children.find(segment);
    if (it == node->children.end()) return false;
    node = it->second.get();
  }
  // A node that only leads to longer paths holds no reply; answering from it would hand the
  // caller a value the controller never sent.
  if (node->body.empty()) return false;
  Object decoded;
  size_t consumed = 0;
  if (!Decode(reinterpret_cast<const uint8_t*>(node->body.data()), node->body.size(), decoded,
              &consumed)) {
    return false;
  }
  result = std::move(decoded);
  return true;
}

void ResponseCache::Invalidate(const std::string& path) {
  const std::vector<std::string> segments = SplitSegments(path);
  if (segments.empty()) return;
  // Walked with a work list rather than by recursion: the path's depth comes from the
  // controller, and each "*" fans the walk out over every child.
  struct Step {
    std::map<std::string, std::unique_ptr<Node>>* children;
    size_t index;
  };
  std::vector<Step> steps{{&root_->children, 0}};
  while (!steps.empty()) {
    const Step step = steps.back();
    steps.pop_back();
    auto& children = *step.children;
    const std::string& segment = segments[step.index];
    const bool last = step.index + 1 == segments.size();
    auto it = children.find(segment);
    if (last) {
      if (it != children.end()) {
        children.erase(it);
      } else if (segment == "*") {
        children.clear();
      }
    } else if (it != children.end()) {
      steps.push_back({&it->second->children, step.index + 1});
    } else if (segment == "*") {
      for (auto& child : children) steps.push_back({&child.second->children, step.index + 1});
    }
  }
}

void ResponseCache::Clear() {
  root_->body.clear();
  root_->children.clear();
}

bool ResponseCache::Empty() const { return root_->body.empty() && root_->children.empty(); }

std::string ResolvePath(const std::string& requestUrl, const std::string& relativePath) {
  std::vector<std::string> result = SplitSegments(requestUrl);
  if (!relativePath.empty() && relativePath.front() == '/') {
    if (result.size() > 1) result.resize(1);
  } else if (!result.empty()) {
    // Only segments followed by a "/" are directories; the member name itself is not kept.
    result.pop_back();
  }

  std::vector<std::string> pieces;
  size_t start = 0;
  for (;;) {
    size_t end = relativePath.find('/', start);
    pieces.emplace_back(relativePath, start, end == std::string::npos ? std::string::npos
                                                                      : end - start);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  for (size_t i = 0; i < pieces.size(); ++i) {
    const std::string& piece = pieces[i];
    if (piece == ".") continue;
    if (piece == "..") {
      if (result.size() > 1) result.pop_back();
      continue;
    }
    if (piece.empty() && i + 1 != pieces.size()) continue;
    result.push_back(piece);
  }

  std::string joined;
  for (size_t i = 0; i < result.size(); ++i) {
    if (i != 0) joined += '/';
    joined += result[i];
  }
  return joined;
}

}  // namespace pakt
