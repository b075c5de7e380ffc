// The pakt client's pure parts: response cache, invalidation paths, group keys, error messages.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/support/case_name.h"
#include "transport/pakt.h"
#include "transport/pakt_client.h"

namespace {

// Encodes the value and copies its bytes into a std::string, the form Store takes a reply body in,
// so a hit in Lookup has to decode it back into an Object.
std::string Body(const pakt::Object& value) {
  const auto bytes = pakt::Encode(value);
  return std::string(bytes.begin(), bytes.end());
}

// True only on a hit. The decoded value lands in a throwaway object, so callers test presence
// alone.
bool Cached(const pakt::ResponseCache& cache, const std::string& url) {
  pakt::Object result;
  return cache.Lookup(url, result);
}

TEST(ResponseCache, LookupDecodesTheStoredBodyAndTellsTrailingSlashApart) {
  pakt::ResponseCache cache;
  cache.Store("h/alarms/ALARM0/enabled", Body(pakt::Object(true)));
  cache.Store("h/alarms/ALARM0/", Body(pakt::Object("listing")));

  pakt::Object result;
  ASSERT_TRUE(cache.Lookup("h/alarms/ALARM0/enabled", result));
  EXPECT_EQ(result, pakt::Object(true));
  // The doubled slash still finds the listing stored under "h/alarms/ALARM0/", so empty inner
  // segments are skipped on lookup. A trailing slash still counts, though: "enabled/" below misses
  // even though "enabled" is stored.
  ASSERT_TRUE(cache.Lookup("h//alarms/ALARM0/", result));
  EXPECT_EQ(result, pakt::Object("listing"));
  EXPECT_FALSE(Cached(cache, "h/alarms/ALARM0/period"));
  EXPECT_FALSE(Cached(cache, "h/alarms/ALARM0/enabled/"));
}

TEST(ResponseCache, AnInnerNodeWithoutAReplyIsAMiss) {
  pakt::ResponseCache cache;
  cache.Store("h/alarms/ALARM0/enabled", Body(pakt::Object(true)));
  // Seeded with 7 so the test can show that a miss leaves the output object untouched.
  pakt::Object result(7);
  EXPECT_FALSE(cache.Lookup("h/alarms/ALARM0", result));
  EXPECT_FALSE(cache.Lookup("h/alarms", result));
  EXPECT_EQ(result, pakt::Object(7));
}

TEST(ResponseCache, StoringAPathDropsTheEntriesBelowIt) {
  pakt::ResponseCache cache;
  cache.Store("h/a/b/c", Body(pakt::Object(1)));
  // Storing "h/a/b" removes the deeper "h/a/b/c" while keeping the new entry itself.
  cache.Store("h/a/b", Body(pakt::Object(2)));
  EXPECT_FALSE(Cached(cache, "h/a/b/c"));
  EXPECT_TRUE(Cached(cache, "h/a/b"));
}

// A controller decides how deep the cached URLs and the invalidated paths go (listings lead to
// URLs, reply headers name paths): every way an entry leaves the cache must walk a chain of any
// depth without using a stack frame per segment.
TEST(ResponseCache, PathsOfHundredsOfThousandsOfSegmentsAreDroppedWithoutRecursion) {
  // 400,000 segments gives a chain far deeper than a recursive walk could take. starred puts "*"
  // at every even segment, so Invalidate has to match wildcards at alternate levels all the way
  // down.
  constexpr int kSegments = 400'000;
  std::string deep = "h";
  std::string starred = "h";
  for (int i = 0; i < kSegments; ++i) {
    deep += "/s";
    starred += i % 2 == 0 ? "/*" : "/s";
  }
  const std::string body = Body(pakt::Object(1));
  pakt::ResponseCache cache;

  cache.Store(deep, body);
  ASSERT_TRUE(Cached(cache, deep));
  cache.Invalidate(starred);
  EXPECT_FALSE(Cached(cache, deep));

  cache.Store(deep, body);
  // Second way out: storing the two-segment prefix drops everything below it, including the deep
  // entry.
  cache.Store("h/s", body);
  EXPECT_FALSE(Cached(cache, deep));

  cache.Store(deep, body);
  // Third way out: invalidating the bare host empties the whole cache.
  cache.Invalidate("h");
  EXPECT_TRUE(cache.Empty());

  cache.Store(deep, body);
  cache.Clear();
  EXPECT_TRUE(cache.Empty());

  // And the destructor.
  cache.Store(deep, body);
}

// Each keeps flag says whether the entry named in its comment must survive Invalidate(path).
// behaviour labels the case.
struct InvalidateCase {
  const char* behaviour;
  const char* path;
  bool keepsEnabled;   // h/alarms/ALARM0/enabled
  bool keepsListing;   // h/alarms/ALARM0/
  bool keepsOther;     // h/alarms/ALARM1/period
  bool keepsTrigger;   // h/trigger/delay
};

// gtest finds this overload by argument-dependent lookup and prints the path in failure output
// instead of the struct's raw bytes.
void PrintTo(const InvalidateCase& c, std::ostream* out) { *out << c.path; }

class ResponseCacheInvalidate : public ::testing::TestWithParam<InvalidateCase> {};

TEST_P(ResponseCacheInvalidate, RemovesWhatThePathNames) {
  const InvalidateCase& c = GetParam();
  pakt::ResponseCache cache;
  // Four entries to probe: a member, the listing of the same node, a member of a sibling node, and
  // one under another top-level node.
  cache.Store("h/alarms/ALARM0/enabled", Body(pakt::Object(true)));
  cache.Store("h/alarms/ALARM0/", Body(pakt::Object(0)));
  cache.Store("h/alarms/ALARM1/period", Body(pakt::Object(1.5)));
  cache.Store("h/trigger/delay", Body(pakt::Object(0.5)));

  cache.Invalidate(c.path);

  EXPECT_EQ(Cached(cache, "h/alarms/ALARM0/enabled"), c.keepsEnabled) << c.path;
  EXPECT_EQ(Cached(cache, "h/alarms/ALARM0/"), c.keepsListing) << c.path;
  EXPECT_EQ(Cached(cache, "h/alarms/ALARM1/period"), c.keepsOther) << c.path;
  EXPECT_EQ(Cached(cache, "h/trigger/delay"), c.keepsTrigger) << c.path;
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ResponseCacheInvalidate,
    ::testing::Values(
        InvalidateCase{"a member", "h/alarms/ALARM0/enabled", false, true, true, true},
        InvalidateCase{"a listing", "h/alarms/ALARM0/", true, false, true, true},
        InvalidateCase{"a node with its members", "h/alarms/ALARM0", false, false, true, true},
        InvalidateCase{"every child", "h/alarms/*", false, false, false, true},
        InvalidateCase{"a member of every child", "h/alarms/*/period", true, true, false, true},
        InvalidateCase{"a wildcard inside", "h/*/delay", true, true, true, false},
        InvalidateCase{"a path never stored", "h/alarms/ALARM7/enabled", true, true, true, true},
        InvalidateCase{"another host", "other/alarms/*", true, true, true, true},
        InvalidateCase{"the whole host", "h/*", false, false, false, false}),
    quarn_test::BehaviourName());

// url is the request the entry came with, entry is the relative path to resolve, and resolved is
// the expected result.
struct ResolveCase {
  const char* behaviour;
  const char* url;
  const char* entry;
  const char* resolved;
};

void PrintTo(const ResolveCase& c, std::ostream* out) { *out << c.url << " + " << c.entry; }

class ResolvePathCase : public ::testing::TestWithParam<ResolveCase> {};

// Traced: from "h/alarms/ALARM0/enabled" the directory is "h/alarms/ALARM0". Four ".." steps would
// climb above "h", so they stop at the host, giving "h/x". A leading "/" starts from the host,
// even for a card URL: "/dds/enabled" becomes "h/dds/enabled".
TEST_P(ResolvePathCase, ResolvesAgainstTheRequestDirectory) {
  EXPECT_EQ(pakt::ResolvePath(GetParam().url, GetParam().entry), GetParam().resolved)
      << GetParam().url << " + " << GetParam().entry;
}

INSTANTIATE_TEST_SUITE_P(
    Entries, ResolvePathCase,
    ::testing::Values(
        ResolveCase{"a sibling member", "h/alarms/ALARM0/enabled", "enabled",
                    "h/alarms/ALARM0/enabled"},
        ResolveCase{"a parent's other child", "h/alarms/ALARM0/enabled", "../ALARM1/",
                    "h/alarms/ALARM1/"},
        ResolveCase{"from the host", "h/alarms/ALARM0/enabled", "/trigger/*", "h/trigger/*"},
        ResolveCase{"a dot segment", "h/alarms/ALARM0/enabled", "./period",
                    "h/alarms/ALARM0/period"},
        ResolveCase{"never above the host", "h/alarms/ALARM0/enabled", "../../../../x", "h/x"},
        ResolveCase{"repeated slashes", "h/alarms/ALARM0/enabled", "a//b", "h/alarms/ALARM0/a/b"},
        ResolveCase{"against a listing", "h/alarms/ALARM0/", "period", "h/alarms/ALARM0/period"},
        ResolveCase{"from the host of a card", "h/card/slot0_1/x", "/dds/enabled",
                    "h/dds/enabled"}),
    quarn_test::BehaviourName());

TEST(PaktClientGroupKey, CardsOfOneControllerFormTheirOwnGroups) {
  const struct {
    const char* url;
    const char* key;
  } cases[] = {
      {"h/card/slot2_1/temperatures/x", "h/card/slot2_1"},
      {"10.0.0.5/alarms/ALARM0/enabled", "10.0.0.5"},
      {"10.0.0.5:8080/card/slot0_1/common/model", "10.0.0.5:8080/card/slot0_1"},
      {"10.0.0.5:8080/card/", "10.0.0.5:8080/card/"},
      {"host", "host"},
      {"hostname/x", "hostname"},
  };
  for (const auto& c : cases) EXPECT_EQ(pakt::Client::GroupKeyOf(c.url), c.key) << c.url;
}

// A code comes either as one int or as a std::set, which iterates sorted: {500, 404} prints "(404,
// 500)". An empty set adds no parentheses, and a negative code prints as is.
TEST(PaktTransferErrors, MessagesListTheirCodesInAscendingOrder) {
  EXPECT_STREQ(pakt::BadTransfer("invalid address group", 3).what(), "invalid address group (3)");
  EXPECT_STREQ(pakt::BadTransfer("error during transfer", {500, 404}).what(),
               "error during transfer (404, 500)");
  EXPECT_STREQ(pakt::BadTransfer("error during transfer", std::set<int>{}).what(),
               "error during transfer");
  EXPECT_STREQ(pakt::EmptyTransfer("empty arguments").what(), "empty arguments");
  const pakt::CheckTransfer warning("warning during transfer", {204});
  EXPECT_STREQ(warning.what(), "warning during transfer (204)");
  EXPECT_EQ(warning.Codes().count(204), 1u);
  EXPECT_STREQ(pakt::BadTransfer("failed to set-up handle", -1).what(),
               "failed to set-up handle (-1)");
}

}  // namespace
