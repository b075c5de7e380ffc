#pragma once
// The content filters and the query condition of the control channel, as predicates: Cyclone has
// no SQL filter expressions. Each is named after the expression it stands for.
//   "type='PelkConfigurationResponse'"   IsConfigurationResponse
//   "sequenceNum=%0"                     SequenceNumberCondition, parameter %0 as decimal text
//   "targetLogicalNodeID LIKE %0"        LogicalNodeFilter, parameter %0 a LIKE pattern
// The static Accept functions have the signature of Cyclone's topic filters taking an argument.

#include <cstdint>
#include <string>
#include <string_view>

#include "dds/wire_types.h"

// SQL LIKE as DDS filters use it: "%" matches any run of characters (also none), "_" exactly one;
// everything else matches itself, letter case included. The whole text must match.
bool Like(std::string_view text, std::string_view pattern);

// Replies only, never requests.
bool IsConfigurationResponse(const PelkConfiguration& sample);
bool AcceptConfigurationResponse(const void* sample);

class SequenceNumberCondition {
 public:
  // The parameter as the query condition gets it: the request's number in decimal. A text that is
  // not such a number leaves the condition matching nothing.
  explicit SequenceNumberCondition(std::string_view parameter = "0") { SetParameter(parameter); }
  void SetParameter(std::string_view parameter);
  bool Matches(const PelkConfiguration& sample) const;
  static bool Accept(const void* sample, void* condition);

 private:
  bool valid_ = false;
  uint32_t number_ = 0;
};

class LogicalNodeFilter {
 public:
  explicit LogicalNodeFilter(std::string pattern) : pattern_(std::move(pattern)) {}
  bool Matches(const Message& sample) const;
  static bool Accept(const void* sample, void* filter);

 private:
  std::string pattern_;
};
