#pragma once
// The content filters and the query condition of the control channel. Each is a filter expression
// evaluated on the sample through the field access of its structure (dds/field_access.h):
//   "type='PelkConfigurationResponse'"   IsConfigurationResponse
//   "sequenceNum=%0"                     SequenceNumberCondition, parameter %0 as decimal text
//   "targetLogicalNodeID LIKE %0"        LogicalNodeFilter, parameter %0 a LIKE pattern
// Cyclone has no filter expressions of its own: it calls the static Accept functions (the
// signature of its topic filters taking an argument), and a reader's condition is tested on each
// sample taken.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "dds/field_access.h"
#include "dds/wire_types.h"

// One comparison of a member with an operand: "<member> <operator> <operand>", the operator "=",
// "<>" or "LIKE" (in any letter case), the operand a text in single quotes ('' for a quote), a
// whole number, TRUE or FALSE, or a parameter %0 to %99. A text operand compared with an integer member is read
// as a decimal number and matches nothing when it is not one; a boolean member compares with
// TRUE or FALSE.
class FilterExpression {
 public:
  // Raises DDSException for an expression of another form, and the field-access error for a
  // member that cannot be named.
  FilterExpression(std::string_view structure, std::string_view expression);
  // A parameter the expression names but that is not given matches nothing.
  bool Matches(const void* sample, std::span<const std::string> parameters = {}) const;

 private:
  enum class Operator { Equal, NotEqual, Like };
  const FieldAccess::Field* field_ = nullptr;
  Operator operator_ = Operator::Equal;
  std::string literal_;
  int parameter_ = -1;
};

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
  std::string parameter_;
};

class LogicalNodeFilter {
 public:
  explicit LogicalNodeFilter(std::string pattern) : pattern_(std::move(pattern)) {}
  bool Matches(const Message& sample) const;
  static bool Accept(const void* sample, void* filter);

 private:
  std::string pattern_;
};
