// The filter expressions of the control channel as predicates: the reply filter, the sequence
// number condition with its decimal parameter, and LIKE on the target node id.

#include <gtest/gtest.h>

#include "dds/filters.h"
#include "dds/sample.h"

namespace {

TEST(Filters, LikeMatchesPercentAsAnyRunAndUnderscoreAsOneCharacter) {
  const struct {
    const char* text;
    const char* pattern;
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
  for (const auto& c : kCases)
    EXPECT_EQ(Like(c.text, c.pattern), c.match) << '"' << c.text << "\" LIKE \"" << c.pattern << '"';
}

TEST(Filters, TheReplyFilterPassesResponsesAndNotRequests) {
  Sample<PelkConfiguration> s;
  s->type = PelkConfigurationResponse;
  EXPECT_TRUE(IsConfigurationResponse(*s));
  EXPECT_TRUE(AcceptConfigurationResponse(s.get()));
  s->type = PelkConfigurationRequest;
  EXPECT_FALSE(IsConfigurationResponse(*s));
}

TEST(Filters, TheSequenceConditionComparesItsDecimalParameterWithTheNumber) {
  Sample<PelkConfiguration> s;
  s->sequenceNum = 17;
  SequenceNumberCondition condition;
  EXPECT_FALSE(condition.Matches(*s)) << "starts with the parameter 0";
  s->sequenceNum = 0;
  EXPECT_TRUE(condition.Matches(*s));
  s->sequenceNum = 4294967295u;
  condition.SetParameter("4294967295");
  EXPECT_TRUE(SequenceNumberCondition::Accept(s.get(), &condition));
  for (const char* bad : {"", "-1", "4294967296", "12x", " 1", "0x1"}) {
    condition.SetParameter(bad);
    s->sequenceNum = 1;
    EXPECT_FALSE(condition.Matches(*s)) << '"' << bad << '"';
    s->sequenceNum = 0;
    EXPECT_FALSE(condition.Matches(*s)) << '"' << bad << '"';
  }
  condition.SetParameter("0017");
  s->sequenceNum = 17;
  EXPECT_TRUE(condition.Matches(*s)) << "a number, however written";
}

TEST(Filters, TheNodeFilterMatchesTheTargetNodeId) {
  Sample<Message> m;
  SetText(m->targetLogicalNodeID, "10.0.0.5", "targetLogicalNodeID");
  SetText(m->sourceLogicalNodeID, "other", "sourceLogicalNodeID");
  LogicalNodeFilter own("10.0.0.5");
  EXPECT_TRUE(own.Matches(*m));
  EXPECT_TRUE(LogicalNodeFilter::Accept(m.get(), &own));
  EXPECT_FALSE(LogicalNodeFilter("other").Matches(*m)) << "only the target counts";
  EXPECT_TRUE(LogicalNodeFilter("10.0.0._").Matches(*m));
}

}  // namespace
