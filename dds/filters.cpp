/*
 * Parses a filter expression of one comparison once, resolving its member through the structure's
 * field access, then evaluates it on each sample by reading that member and comparing it with a
 * literal or a numbered parameter. LIKE matching, letter-case folding and whole-number parsing
 * serve both the parser and the evaluation. Each control-channel filter builds its expression on
 * first call in a function-local static. The static Accept functions cast Cyclone's untyped sample
 * and argument pointers back to the typed objects before matching.
 */
#include "dds/filters.h"

#include <cctype>
#include <charconv>
#include <cstring>

#include "dds/dds_exception.h"

bool Like(std::string_view text, std::string_view pattern) {
  // Greedy match with one backtrack point: the last "%" seen and where the text stood then.
  size_t t = 0, p = 0;
  // starAt of npos means no "%" has been seen yet, so a mismatch fails at once.
  size_t starAt = std::string_view::npos, starText = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '%') {
      starAt = p++;
      starText = t;
    } else if (p < pattern.size() && (pattern[p] == '_' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (starAt != std::string_view::npos) {
      // On a mismatch after a "%", the "%" takes one more text character and matching resumes
      // after it: "abc" against "a%c" fails 'c' against 'b', then retries from text index 2 and
      // succeeds.
      p = starAt + 1;
      t = ++starText;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '%') ++p;
  return p == pattern.size();
}

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool IsNameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.';
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

template <typename T>
bool WholeNumber(std::string_view text, T& number) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // The whole text must be used: "12x" parses 12 but is refused, as is an empty text; from_chars
  // also refuses a leading "+" or space.
  return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

// Whether the member's value equals the operand text, as the member's type reads it.
bool EqualsOperand(const FieldValue& value, std::string_view operand) {
  if (const bool* b = std::get_if<bool>(&value))
    return EqualsIgnoringCase(operand, *b ? "TRUE" : "FALSE") || operand == (*b ? "1" : "0");
  if (const int64_t* i = std::get_if<int64_t>(&value)) {
    int64_t number;
    // A non-number or out-of-range operand fails to parse, so "=" yields false and "<>" true.
    return WholeNumber(operand, number) && number == *i;
  }
  if (const uint64_t* u = std::get_if<uint64_t>(&value)) {
    uint64_t number;
    return WholeNumber(operand, number) && number == *u;
  }
  return std::get<std::string>(value) == operand;
}

[[noreturn]] void ThrowMalformed(std::string_view expression) {
  throw DDSException("Invalid filter expression: " + std::string(expression));
}

}  // namespace

FilterExpression::FilterExpression(std::string_view structure, std::string_view expression) {
  size_t at = 0;
  const auto skipSpace = [&] {
    while (at < expression.size() && IsSpace(expression[at])) ++at;
  };
  skipSpace();
  const size_t nameStart = at;
  while (at < expression.size() && IsNameCharacter(expression[at])) ++at;
  const std::string_view name = expression.substr(nameStart, at - nameStart);
  if (name.empty()) ThrowMalformed(expression);
  skipSpace();
  if (expression.substr(at, 2) == "<>") {
    operator_ = Operator::NotEqual;
    at += 2;
  } else if (expression.substr(at, 1) == "=") {
    operator_ = Operator::Equal;
    at += 1;
  } else if (EqualsIgnoringCase(expression.substr(at, 4), "LIKE") &&
             (at + 4 == expression.size() || !IsNameCharacter(expression[at + 4]))) {
    operator_ = Operator::Like;
    at += 4;
  } else {
    ThrowMalformed(expression);
  }
  skipSpace();
  if (at < expression.size() && expression[at] == '\'') {
    for (++at;; ++at) {
      if (at >= expression.size()) ThrowMalformed(expression);
      if (expression[at] == '\'') {
        // A doubled quote stands for one quote: 'it''s' yields it's, the second quote being
        // appended below.
        if (at + 1 < expression.size() && expression[at + 1] == '\'') {
          ++at;
        } else {
          ++at;
          break;
        }
      }
      literal_ += expression[at];
    }
  } else if (at < expression.size() && expression[at] == '%') {
    const size_t start = ++at;
    while (at < expression.size() && expression[at] >= '0' && expression[at] <= '9') ++at;
    // One or two digits only, so %0 to %99; "%100" or a bare "%" is refused.
    if (at == start || at - start > 2 || !WholeNumber(expression.substr(start, at - start), parameter_))
      ThrowMalformed(expression);
  } else if (EqualsIgnoringCase(expression.substr(at, 4), "TRUE") ||
             EqualsIgnoringCase(expression.substr(at, 5), "FALSE")) {
    // Kept in upper case, matching the text EqualsOperand and FieldValueText use for booleans.
    literal_ = std::tolower(static_cast<unsigned char>(expression[at])) == 't' ? "TRUE" : "FALSE";
    at += literal_.size();
  } else {
    const size_t start = at;
    if (at < expression.size() && expression[at] == '-') ++at;
    while (at < expression.size() && expression[at] >= '0' && expression[at] <= '9') ++at;
    literal_ = std::string(expression.substr(start, at - start));
    int64_t number;
    // The number is parsed only to check it; the text is kept and parsed again against the
    // member's type on each match.
    if (!WholeNumber(std::string_view(literal_), number)) ThrowMalformed(expression);
  }
  skipSpace();
  if (at != expression.size()) ThrowMalformed(expression);
  // The member is resolved last, so a malformed expression raises the syntax error before any name
  // lookup.
  field_ = &FieldAccess::Of(structure).Find(name);
}

bool FilterExpression::Matches(const void* sample, std::span<const std::string> parameters) const {
  std::string_view operand = literal_;
  // parameter_ stays -1 when the operand is a literal.
  if (parameter_ >= 0) {
    if (static_cast<size_t>(parameter_) >= parameters.size()) return false;
    operand = parameters[static_cast<size_t>(parameter_)];
  }
  const FieldValue value = FieldAccess::Read(sample, *field_);
  switch (operator_) {
    case Operator::Equal: return EqualsOperand(value, operand);
    case Operator::NotEqual: return !EqualsOperand(value, operand);
    // LIKE tests the member's text form: an integer 42 matches "4_", a boolean reads as "TRUE" or
    // "FALSE".
    case Operator::Like: return Like(FieldValueText(value), operand);
  }
  return false;
}

// The expressions are never destroyed: Cyclone's receive threads call the filters until the process
// ends, also while static objects are being destroyed at exit.

bool IsConfigurationResponse(const PelkConfiguration& sample) {
  // Built on the first call; initialising a function-local static is thread-safe in C++.
  static const auto* responses =
      new FilterExpression("PelkConfiguration", "type='PelkConfigurationResponse'");
  return responses->Matches(&sample);
}

bool AcceptConfigurationResponse(const void* sample) {
  return IsConfigurationResponse(*static_cast<const PelkConfiguration*>(sample));
}

// Not checked here; a text that is not a number simply matches no sample.
void SequenceNumberCondition::SetParameter(std::string_view parameter) { parameter_ = parameter; }

bool SequenceNumberCondition::Matches(const PelkConfiguration& sample) const {
  static const auto* condition = new FilterExpression("PelkConfiguration", "sequenceNum=%0");
  // The stored parameter is passed as the single parameter %0.
  return condition->Matches(&sample, std::span<const std::string>(&parameter_, 1));
}

bool SequenceNumberCondition::Accept(const void* sample, void* condition) {
  // condition is the argument Cyclone was given with this function, a SequenceNumberCondition.
  return static_cast<const SequenceNumberCondition*>(condition)->Matches(
      *static_cast<const PelkConfiguration*>(sample));
}

bool LogicalNodeFilter::Matches(const Message& sample) const {
  static const auto* filter = new FilterExpression("Message", "targetLogicalNodeID LIKE %0");
  // The pattern is passed as %0 and applied with Like to targetLogicalNodeID.
  return filter->Matches(&sample, std::span<const std::string>(&pattern_, 1));
}

bool LogicalNodeFilter::Accept(const void* sample, void* filter) {
  // filter is the LogicalNodeFilter registered as the topic filter's argument.
  return static_cast<const LogicalNodeFilter*>(filter)->Matches(
      *static_cast<const Message*>(sample));
}
