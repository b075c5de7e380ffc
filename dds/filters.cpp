#include "dds/filters.h"

#include <charconv>
#include <cstring>

bool Like(std::string_view text, std::string_view pattern) {
  // Greedy match with one backtrack point: the last "%" seen and where the text stood then.
  size_t t = 0, p = 0;
  size_t starAt = std::string_view::npos, starText = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '%') {
      starAt = p++;
      starText = t;
    } else if (p < pattern.size() && (pattern[p] == '_' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (starAt != std::string_view::npos) {
      p = starAt + 1;
      t = ++starText;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '%') ++p;
  return p == pattern.size();
}

bool IsConfigurationResponse(const PelkConfiguration& sample) {
  uint32_t type;
  std::memcpy(&type, &sample.type, sizeof type);
  return type == PelkConfigurationResponse;
}

bool AcceptConfigurationResponse(const void* sample) {
  return IsConfigurationResponse(*static_cast<const PelkConfiguration*>(sample));
}

void SequenceNumberCondition::SetParameter(std::string_view parameter) {
  uint32_t number = 0;
  const auto [end, error] =
      std::from_chars(parameter.data(), parameter.data() + parameter.size(), number);
  valid_ = !parameter.empty() && error == std::errc() && end == parameter.data() + parameter.size();
  number_ = valid_ ? number : 0;
}

bool SequenceNumberCondition::Matches(const PelkConfiguration& sample) const {
  return valid_ && sample.sequenceNum == number_;
}

bool SequenceNumberCondition::Accept(const void* sample, void* condition) {
  return static_cast<const SequenceNumberCondition*>(condition)->Matches(
      *static_cast<const PelkConfiguration*>(sample));
}

bool LogicalNodeFilter::Matches(const Message& sample) const {
  return Like(Text(sample.targetLogicalNodeID), pattern_);
}

bool LogicalNodeFilter::Accept(const void* sample, void* filter) {
  return static_cast<const LogicalNodeFilter*>(filter)->Matches(
      *static_cast<const Message*>(sample));
}
