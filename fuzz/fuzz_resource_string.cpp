// Feeds arbitrary resource names through the resource-string functions and checks what each
// promises: pieces rejoin to their text, entries lose their white space and case, escaping only
// grows "%", and a split entry keeps just the host.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "transport/resource_string.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

std::string Join(const std::deque<std::string>& pieces, char delimiter) {
  std::string text;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i != 0) text += delimiter;
    text += pieces[i];
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  Check(Join(SplitOnChar(text, ','), ',') == text);
  Check(Join(SplitOnChar(text, '|'), '|') == text);

  for (std::string entry : SplitResourceList(text)) {
    for (char c : entry) Check(c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f');
    std::string before = entry;
    try {
      NormalizeResourceString(entry);
    } catch (const ResourceStringError& e) {
      Check(std::string(e.what()) == "Invalid resource string (LAN device name)");
      continue;
    }
    for (char c : entry) Check(c < 'A' || c > 'Z');
    Check(entry.size() <= before.size());

    std::string host = entry;
    std::string suffix = SplitResourceSuffix(host);
    Check(host.size() + suffix.size() <= entry.size());
    Check(host.find("::inst") == std::string::npos);
    if (!suffix.empty() && entry.find("::inst") == std::string::npos) Check(IsSlotSuffix(suffix));

    size_t percents = 0;
    for (char c : host) percents += c == '%';
    std::string escaped = host;
    EscapeResourceHost(escaped);
    Check(escaped.size() == host.size() + 2 * percents);
  }
  return 0;
}
