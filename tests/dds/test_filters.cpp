// The filter expressions of the control channel: the reply filter, the sequence number condition
// with its decimal parameter, LIKE on the target node id, and the expressions themselves as
// evaluated through the field access.

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "dds/dds_exception.h"
#include "dds/filters.h"
#include "dds/sample.h"

namespace {

TEST(Filters, LikeMatchesPercentAsAnyRunAndUnderscoreAsOneCharacter) {
  const struct {
    const char* text;
    const char* pattern;
    // The expected outcome of Like(text, pattern) for that row.
    bool match;
  } kCases[] = {
      {"10.0.0.5", "10.0.0.5", true},   {"10.0.0.5", "10.0.0.6", false},
      {"10.0.0.5", "10.0.0.", false},   {"10.0.0.5", "10.0.0.5.", false},
      {"", "", true},                   {"", "%", true},
      {"", "_", false},                 {"abc", "%", true},
      {"abc", "a%", true},              {"abc", "%c", true},
      {"abc", "%b%", true},             {"abc", "%d%", false},
      {"abc", "a_c", true},             {"abc", "a__", true},
      {"abc", "a_", false},             {"abc", "____", false},
      {"aXbXc", "a%b%c", true},         {"ab", "a%%b", true},
      {"aaab", "%ab", true},            {"abab", "%ab%ab", true},
      {"ABC", "abc", false},            {"node1", "node_", true},
      {"a%b", "a%b", true},             {"mississippi", "m%iss%ppi", true},
      {"mississippi", "m%iss%ppx", false},
  };
  // The failure message quotes both strings, so a failing row can be told from the others.
  for (const auto& c : kCases)
    EXPECT_EQ(Like(c.text, c.pattern), c.match) << '"' << c.text << "\" LIKE \"" << c.pattern << '"';
}

// IsConfigurationResponse takes the sample itself. AcceptConfigurationResponse takes a pointer to
// it, the form a filter callback is handed. The same sample is then changed to the request type to
// show that only the response type passes.
TEST(Filters, TheReplyFilterPassesResponsesAndNotRequests) {
  Sample<PelkConfiguration> s;
  s->type = PelkConfigurationResponse;
  EXPECT_TRUE(IsConfigurationResponse(*s));
  EXPECT_TRUE(AcceptConfigurationResponse(s.get()));
  s->type = PelkConfigurationRequest;
  EXPECT_FALSE(IsConfigurationResponse(*s));
}

// A condition that has never been given a parameter compares against 0, so it refuses 17 and
// accepts 0.
TEST(Filters, TheSequenceConditionComparesItsDecimalParameterWithTheNumber) {
  Sample<PelkConfiguration> s;
  s->sequenceNum = 17;
  SequenceNumberCondition condition;
  EXPECT_FALSE(condition.Matches(*s)) << "starts with the parameter 0";
  s->sequenceNum = 0;
  EXPECT_TRUE(condition.Matches(*s));
  // 4294967295 is the largest 32-bit unsigned value, and a parameter written at that bound still
  // parses and matches.
  s->sequenceNum = 4294967295u;
  condition.SetParameter("4294967295");
  // Accept is the static form, taking the sample and the condition as pointers.
  EXPECT_TRUE(SequenceNumberCondition::Accept(s.get(), &condition));
  // For each refused parameter (empty, signed, one past the 32-bit range, trailing letters,
  // leading space, hex prefix), the condition matches neither 1 nor 0. A bad parameter therefore
  // does not fall back to the 0 of a fresh condition.
  for (const char* bad : {"", "-1", "4294967296", "12x", " 1", "0x1"}) {
    condition.SetParameter(bad);
    s->sequenceNum = 1;
    EXPECT_FALSE(condition.Matches(*s)) << '"' << bad << '"';
    s->sequenceNum = 0;
    EXPECT_FALSE(condition.Matches(*s)) << '"' << bad << '"';
  }
  // Leading zeros are taken: "0017" compares as 17.
  condition.SetParameter("0017");
  s->sequenceNum = 17;
  EXPECT_TRUE(condition.Matches(*s)) << "a number, however written";
}

// The source id is set to "other" only to show that the filter ignores it:
// LogicalNodeFilter("other") fails because only the target is compared.
TEST(Filters, TheNodeFilterMatchesTheTargetNodeId) {
  Sample<Message> m;
  SetText(m->targetLogicalNodeID, "10.0.0.5", "targetLogicalNodeID");
  SetText(m->sourceLogicalNodeID, "other", "sourceLogicalNodeID");
  LogicalNodeFilter own("10.0.0.5");
  EXPECT_TRUE(own.Matches(*m));
  EXPECT_TRUE(LogicalNodeFilter::Accept(m.get(), &own));
  EXPECT_FALSE(LogicalNodeFilter("other").Matches(*m)) << "only the target counts";
  // The filter's pattern goes through LIKE, so "_" stands for the final "5".
  EXPECT_TRUE(LogicalNodeFilter("10.0.0._").Matches(*m));
}

}  // namespace

namespace {

// A FilterExpression is built from a structure name and the expression text, then evaluated
// against an untyped sample pointer and a list of string parameters.
TEST(FilterExpression, EvaluatesTheChannelsExpressionsAsWrittenThroughTheFieldAccess) {
  Sample<PelkConfiguration> reply;
  reply->type = PelkConfigurationResponse;
  reply->sequenceNum = 42;
  SetText(reply->hosts, "node1", "hosts");
  Sample<Message> message;
  SetText(message->targetLogicalNodeID, "10.0.0.5", "targetLogicalNodeID");
  message->time.nanoseconds = 500;
  message->moreFragments = true;

  // Rows show that blanks around "=" and at the end are ignored, and that enums compare by
  // enumerator name in quotes. %0 with no parameter, or %1 reading "7", fails. The like keyword is
  // case-insensitive, nested members are reached as time.nanoseconds, booleans compare with TRUE,
  // and a doubled quote inside a literal is accepted without error.
  const struct {
    const char* structure;
    const char* expression;
    std::vector<std::string> parameters;
    bool match;
  } kCases[] = {
      {"PelkConfiguration", "type='PelkConfigurationResponse'", {}, true},
      {"PelkConfiguration", "type='PelkConfigurationRequest'", {}, false},
      {"PelkConfiguration", "type = 'PelkConfigurationResponse' ", {}, true},
      {"PelkConfiguration", "sequenceNum=%0", {"42"}, true},
      {"PelkConfiguration", "sequenceNum=%0", {"43"}, false},
      {"PelkConfiguration", "sequenceNum=%0", {}, false},
      {"PelkConfiguration", "sequenceNum=%1", {"42", "7"}, false},
      {"PelkConfiguration", "sequenceNum=42", {}, true},
      {"PelkConfiguration", "sequenceNum<>42", {}, false},
      {"PelkConfiguration", "hosts LIKE 'node%'", {}, true},
      {"PelkConfiguration", "hosts like 'x%'", {}, false},
      {"Message", "targetLogicalNodeID LIKE %0", {"10.0.0.5"}, true},
      {"Message", "targetLogicalNodeID LIKE %0", {"10.0.0.%"}, true},
      {"Message", "targetLogicalNodeID LIKE %0", {"10.0.0.6"}, false},
      {"Message", "time.nanoseconds=500", {}, true},
      {"Message", "moreFragments=TRUE", {}, true},
      {"Message", "messageBody='it''s'", {}, false},
  };
  for (const auto& c : kCases) {
    const FilterExpression expression(c.structure, c.expression);
    // The sample is picked by the structure name, because the expression reads its fields by name
    // from whatever the untyped pointer addresses.
    const void* sample = std::string_view(c.structure) == "Message" ? static_cast<const void*>(message.get())
                                                                   : static_cast<const void*>(reply.get());
    EXPECT_EQ(expression.Matches(sample, c.parameters), c.match) << c.expression;
  }
}

// Each malformed text must throw a DDSException whose message repeats the expression exactly. The
// list covers: empty, a missing operator or value, "==", an unclosed quote, AND, IN, a bare "%",
// "%100" and a missing field name.
TEST(FilterExpression, RefusesAnotherFormAndAMemberThatCannotBeNamed) {
  for (const char* bad : {"", "type", "type=", "type=='x'", "type='x", "type='x' AND 1=1",
                          "type IN ('x')", "sequenceNum=%", "sequenceNum=%100", "=5"}) {
    try {
      FilterExpression("PelkConfiguration", bad);
      ADD_FAILURE() << "accepted \"" << bad << '"';
    } catch (const DDSException& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Invalid filter expression: ") + bad);
    }
  }
  // targets is a sequence in PelkConfiguration's type code. Naming it fails with a different
  // message, which names both the field and the struct.
  try {
    FilterExpression("PelkConfiguration", "targets='a'");
    ADD_FAILURE() << "accepted targets";
  } catch (const DDSException& e) {
    EXPECT_EQ(std::string(e.what()),
              "Field targets not found or its type is not supported (in struct PelkConfiguration)");
  }
}

}  // namespace
