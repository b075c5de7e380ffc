// The repeated-capability selector parser: the paths a selector names, and the status and text a
// bad one leaves on the session.

#include <gtest/gtest.h>
#include <pthread.h>

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "capi/selector_parser.h"
#include "capi/status_map.h"
#include "platform/ivi_session/ivi_session.h"
#include "tests/support/case_name.h"

// Bytes operator new has handed out on this thread and not taken back, and the most there were.
thread_local size_t heldBytes = 0;
thread_local size_t peakBytes = 0;

// Not inlined: the compiler would otherwise pair the free below with the new of the caller.
[[gnu::noinline]] void* operator new(size_t size) {
  // malloc(0) may return null, which would be taken as failure, so a zero-byte request asks for
  // one byte.
  void* memory = std::malloc(size != 0 ? size : 1);
  if (memory == nullptr) throw std::bad_alloc();
  // Usable size rather than the requested size is counted, because delete can only learn the
  // usable size; adding and subtracting the same measure keeps heldBytes balanced.
  heldBytes += malloc_usable_size(memory);
  peakBytes = std::max(peakBytes, heldBytes);
  return memory;
}
// Freeing null is allowed and counts nothing.
[[gnu::noinline]] void operator delete(void* memory) noexcept {
  if (memory != nullptr) heldBytes -= malloc_usable_size(memory);
  std::free(memory);
}
// The sized form forwards to the unsized one, so both kinds of delete take the same bytes off the
// count.
[[gnu::noinline]] void operator delete(void* memory, size_t) noexcept { operator delete(memory); }

namespace {

constexpr ViStatus kBadlyFormed = capi_status::kBadlyFormedSelector;
constexpr ViStatus kInvalidRange = capi_status::kInvalidRange;
constexpr ViStatus kInvalidLevels = capi_status::kInvalidLevels;

// `behaviour` names the case in test output; `paths` is compared only when `status` is VI_SUCCESS.
struct SelectorCase {
  std::string behaviour;
  const char* selector;
  bool rangesAllowed;
  ViStatus status;
  // Each path written as its names joined with ':'.
  std::vector<std::string> paths;
};

// Without this, gtest would print the case as raw bytes in its failure messages.
void PrintTo(const SelectorCase& c, std::ostream* out) { *out << c.behaviour; }

// The name at `level` of path `path` of a parsed selector.
std::string NameAt(CIviCSelectorParser& parser, size_t path, size_t level) {
  std::string name;
  EXPECT_EQ(parser.GetLevelName(VI_NULL, true, path, level, name), VI_SUCCESS);
  return name;
}

// Path `path` of a parsed selector, its names joined with ':'.
std::string JoinedPath(CIviCSelectorParser& parser, size_t path) {
  std::string text;
  for (size_t level = 0; level < parser.LevelCount(); ++level) {
    text += (level ? ":" : "") + NameAt(parser, path, level);
  }
  return text;
}

std::vector<std::string> Joined(CIviCSelectorParser& parser) {
  std::vector<std::string> joined;
  for (size_t path = 0; path < parser.PathCount(); ++path) joined.push_back(JoinedPath(parser, path));
  return joined;
}

class SelectorTable : public ::testing::TestWithParam<SelectorCase> {
 protected:
  // The error kept when there is no session is cleared, so no case sees one left behind by
  // another.
  void SetUp() override { IviSession_ClearError(VI_NULL); }
};

// The status is asserted, and paths are checked only for cases expected to succeed.
TEST_P(SelectorTable, ParsesIntoThesePathsOrFailsWithThisStatus) {
  const SelectorCase& c = GetParam();
  CIviCSelectorParser parser(c.selector);
  ASSERT_EQ(parser.Parse(VI_NULL, c.rangesAllowed), c.status);
  if (c.status == VI_SUCCESS) {
    EXPECT_EQ(Joined(parser), c.paths);
  }
}

// Worked examples: "[a,b]:[x,y]" gives a:x, a:y, b:x, b:y, with the first level changing slowest;
// "ch01-ch03" gives ch1 to ch3 because range numbers are reprinted without leading zeros, which is
// why "a01" stays distinct from the range's "a1"; "a1-a3,a2" expands before the duplicate check,
// so a2 appears twice; "a0-a10000" is 10001 names, one over the cap.
const SelectorCase kCases[] = {
    {"two levels give one path", "CHASSIS:BUS1", false, 0, {"CHASSIS:BUS1"}},
    {"groups on both levels give every combination, the first level slowest", "[a,b]:[x,y]",
     false, 0, {"a:x", "a:y", "b:x", "b:y"}},
    {"a comma outside a group starts a new path", "a:x,b:y", false, 0, {"a:x", "b:y"}},
    {"a range expands into alternatives of its level", "a:b1-b3,c:d", true, 0,
     {"a:b1", "a:b2", "a:b3", "c:d"}},
    {"a range of a single level", "LAN0-LAN2", true, 0, {"LAN0", "LAN1", "LAN2"}},
    {"a range where ranges are not allowed is badly formed", "LAN0-LAN2", false, kBadlyFormed,
     {}},
    {"a one level path then a two level path", "a,b:x", true, kInvalidLevels, {}},
    {"a two level path then a one level path", "a:x,y", true, kInvalidLevels, {}},
    {"a range that runs backwards", "a3-a1", true, kInvalidRange, {}},
    {"a range whose prefixes differ", "a1-b3", true, kInvalidRange, {}},
    {"a range of bare numbers is badly formed", "0-2", true, kBadlyFormed, {}},
    {"a point in a name", "a.b", true, kBadlyFormed, {}},
    {"a blank inside a name", "my fan", true, kBadlyFormed, {}},
    {"an unclosed group", "[a,b", true, kBadlyFormed, {}},
    {"a lone bracket", "[", true, kBadlyFormed, {}},
    {"the same path twice", "a,a", true, kBadlyFormed, {}},
    {"the duplicate check is case sensitive", "a,A", true, 0, {"a", "A"}},
    {"the empty selector names the only instance", "", false, 0, {""}},
    {"a null selector is the empty one", nullptr, false, 0, {""}},
    {"blanks only name nothing", "  \t ", false, 0, {}},
    {"an empty group names nothing", "[]", false, 0, {}},
    {"a level of blanks names nothing", "a: :b", false, 0, {}},
    {"colons only name nothing", ":::", false, 0, {}},
    {"blanks around names ranges and groups are dropped", " a :[ x , y ]: r1 - r2 ", true, 0,
     {"a:x:r1", "a:x:r2", "a:y:r1", "a:y:r2"}},
    {"a line feed inside a list makes the token badly formed", "a,\nb", true, kBadlyFormed, {}},
    {"line feeds at the ends of a level are trimmed", "\na\n:\rb\t", true, 0, {"a:b"}},
    {"leading trailing and doubled separators count for nothing", ":a,,b:", true, 0,
     {"a", "b"}},
    {"a::b is a:b", "a::b", true, 0, {"a:b"}},
    {"a group and a list name the same paths on one level", "[a,b]", true, 0, {"a", "b"}},
    {"a group shares the next level", "[a,b]:x", true, 0, {"a:x", "b:x"}},
    {"range numbers lose their leading zeros", "ch01-ch03", true, 0, {"ch1", "ch2", "ch3"}},
    {"range prefixes compare ignoring case and the start prefix is kept", "ab5-AB5", true, 0,
     {"ab5"}},
    {"a range end prefix shorter than the start prefix is an invalid range", "ab1-a3", true,
     kInvalidRange, {}},
    {"duplicates are found after expansion", "a1-a3,a2", true, kBadlyFormed, {}},
    {"the same name on different paths is no duplicate", "[a,b]:x,a:y", true, 0,
     {"a:x", "b:x", "a:y"}},
    {"a bad token after good ones fails the selector", "a,b,c.d", true, kBadlyFormed, {}},
    {"names may hold underscores and exclamation marks", "_x!1", true, 0, {"_x!1"}},
    {"a range end beyond the 32 bit integers is an invalid range", "a0-a2147483648", true,
     kInvalidRange, {}},
    {"a range ending at the largest integer neither wraps nor loops",
     "a2147483646-a2147483647", true, 0, {"a2147483646", "a2147483647"}},
    {"a range of more names than the cap is an invalid range", "a0-a10000", true,
     kInvalidRange, {}},
    {"a range whose numbers overflow with leading digits is an invalid range",
     "a99999999999999999999-a99999999999999999999", true, kInvalidRange, {}},
    {"groups multiplying beyond the path cap are badly formed",
     "a1-a1000:b1-b1000", true, kBadlyFormed, {}},
    {"a name written out and the same name from a range are one path", "a2,a1-a3", true,
     kBadlyFormed, {}},
    {"a leading zero makes another name than the range's", "a01,a1-a2", true, 0,
     {"a01", "a1", "a2"}},
    {"names of bare numbers compare as written", "7,07,0,00,7", true, kBadlyFormed, {}},
    {"numbers beyond a range's reach compare as written", "a2147483648,a2147483648", true,
     kBadlyFormed, {}},
    {"digits inside a name", "a1b2,a1b2", true, kBadlyFormed, {}},
    {"names that differ only before their digits", "ab1,a1,b1", true, 0, {"ab1", "a1", "b1"}},
};

// BehaviourName makes each case's behaviour text the name of its instantiated test.
INSTANTIATE_TEST_SUITE_P(Selectors, SelectorTable, ::testing::ValuesIn(kCases),
                         quarn_test::BehaviourName{});

// The cap case above only checks the status; the number of paths is what matters.
TEST(SelectorParser, ARangeOfExactlyTheCapGivesThatManyNames) {
  // 10000 names, a1 to a10000: exactly the cap, whereas "a0-a10000" in the table is one more and
  // is refused.
  CIviCSelectorParser parser("a1-a10000");
  ASSERT_EQ(parser.Parse(VI_NULL, true), VI_SUCCESS);
  EXPECT_EQ(parser.PathCount(), CIviCSelectorParser::kMaxRangeNames);
  EXPECT_EQ(parser.LevelCount(), 1u);
  EXPECT_EQ(NameAt(parser, parser.PathCount() - 1, 0), "a10000");
}

// "A:A:…:A" of `levels` levels.
std::string Deep(size_t levels) {
  std::string selector;
  for (size_t level = 0; level < levels; ++level) selector += level ? ":A" : "A";
  return selector;
}

// Levels are expanded without a frame per level: a selector of 200 KB parses on the main
// thread, and thousands of levels on a thread with a 64 KiB stack.
TEST(SelectorParser, ASelectorOfVeryManyLevelsParsesIntoOnePathOnAnyStack) {
  // 100000 levels of "A" joined by ':' make 199999 characters, which is the 200 KB selector.
  CIviCSelectorParser parser(Deep(100000).c_str());
  ASSERT_EQ(parser.Parse(VI_NULL, true), VI_SUCCESS);
  ASSERT_EQ(parser.PathCount(), 1u);
  EXPECT_EQ(parser.LevelCount(), 100000u);

  // status starts at -1, so a thread that never ran cannot pass as success.
  struct Outcome {
    ViStatus status = -1;
    size_t levels = 0;
  } outcome;
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, 64 * 1024), 0);
  pthread_t thread;
  ASSERT_EQ(pthread_create(
                &thread, &attributes,
                [](void* result) -> void* {
                  static const std::string selector = Deep(5000) + ",x:" + Deep(4999);
                  CIviCSelectorParser small(selector.c_str());
                  auto* out = static_cast<Outcome*>(result);
                  out->status = small.Parse(VI_NULL, true);
                  // The level count is reported only when the parse gave the expected two paths,
                  // so any other outcome fails the 5000 check.
                  out->levels = small.PathCount() == 2 ? small.LevelCount() : 0;
                  return nullptr;
                },
                &outcome),
            0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  EXPECT_EQ(outcome.status, VI_SUCCESS);
  EXPECT_EQ(outcome.levels, 5000u);
}

std::string Repeat(const std::string& text, size_t times) {
  std::string repeated;
  for (size_t i = 0; i < times; ++i) repeated += text;
  return repeated;
}

// A selector of a few KiB can name millions of names: a range or a group times a thousand levels,
// or a range on every level. Each is refused before its names are made; a selector of exactly
// kMaxNames names parses.
TEST(SelectorParser, ASelectorOfMoreNamesThanTheBoundIsBadlyFormedBeforeTheyAreMade) {
  // Builds "[a0,a1,…,a4999]", a group of 5000 names written out.
  std::string group = "[a0";
  for (int i = 1; i < 5000; ++i) group += ",a" + std::to_string(i);
  group += "]";
  const struct {
    const char* name;
    std::string selector;
    ViStatus status;
  } cases[] = {
      {"a range, then a thousand levels", "a0-a9999" + Repeat(":x", 1000), kBadlyFormed},
      {"a range on each of a thousand levels", Repeat("a0-a9999:", 1000), kBadlyFormed},
      {"a group of 5000 names, then a thousand levels", group + Repeat(":x", 1000), kBadlyFormed},
      {"an empty level, then a range on each of a thousand levels",
       "[]:" + Repeat("a0-a9999:", 1000), kBadlyFormed},
      {"a range, then 99 levels: the bound exactly", "a1-a10000" + Repeat(":x", 99), VI_SUCCESS},
      {"a range, then 100 levels", "a1-a10000" + Repeat(":x", 100), kBadlyFormed},
      {"a second path past the bound", "a1-a10000" + Repeat(":x", 99) + ",b" + Repeat(":x", 99),
       kBadlyFormed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CIviCSelectorParser parser(c.selector.c_str());
    const size_t before = heldBytes;
    // The peak is reset to the current count, so peakBytes minus before is the most this parse
    // alone has held at once.
    peakBytes = heldBytes;
    EXPECT_EQ(parser.Parse(VI_NULL, true), c.status);
    if (c.status != VI_SUCCESS) {
      // A refused selector must be rejected while it holds less than 64 MiB, far below what making
      // its millions of names would take.
      EXPECT_LT(peakBytes - before, size_t{64} << 20);
      continue;
    }
    ASSERT_EQ(parser.PathCount(), 10000u);
    // PathCount times LevelCount counts every name of the parse: 10000 × 100 = 1,000,000.
    EXPECT_EQ(parser.PathCount() * parser.LevelCount(), CIviCSelectorParser::kMaxNames);
    EXPECT_EQ(NameAt(parser, parser.PathCount() - 1, 0), "a10000");
  }
}

// A long name on a level under ranges of many names, or a range of a long prefix, used to be
// copied into every path and every duplicate-check key: ten thousand letters took gigabytes. What
// a parse holds now grows with the selector and the number of names; paths past the cap are
// refused as their names come, not after a million of them were made.
TEST(SelectorParser, WhatAParseHoldsGrowsWithTheSelectorAndTheNumberOfNamesNotTheirProduct) {
  const std::string l10k(10000, 'L');
  const std::string l60k(60000, 'L');
  const struct {
    const char* name;
    std::string selector;
    ViStatus status;
    size_t paths;
    std::string first, last;  // joined with ':'
  } cases[] = {
      {"ranges of 10 and 10000, then a long name", "a0-a9:b0-b9999:" + l10k, VI_SUCCESS, 100000,
       "a0:b0:" + l10k, "a9:b9999:" + l10k},
      {"a long name, then ranges of 10000 and 10", l10k + ":a0-a9999:b0-b9", VI_SUCCESS, 100000,
       l10k + ":a0:b0", l10k + ":a9999:b9"},
      {"a range of 10000, a name, then a name of 60000 letters", "a0-a9999:b:" + l60k,
       VI_SUCCESS, 10000, "a0:b:" + l60k, "a9999:b:" + l60k},
      {"a range of a long prefix", l10k + "0-" + l10k + "9999", VI_SUCCESS, 10000, l10k + "0",
       l10k + "9999"},
      {"a group of 100 ranges of 10000 names", "[" + Repeat("a0-a9999,", 100) + "]",
       kBadlyFormed, 0, "", ""},
      {"ordinary names", "CHASSIS:[BUS0,BUS1]:PXI_TRIG0-PXI_TRIG2", VI_SUCCESS, 6,
       "CHASSIS:BUS0:PXI_TRIG0", "CHASSIS:BUS1:PXI_TRIG2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The bound allows the selector's own length plus 16 MiB, so a selector of 60000 letters is
    // not penalised for its size.
    const size_t before = heldBytes;
    peakBytes = heldBytes;
    CIviCSelectorParser parser(c.selector.c_str());
    EXPECT_EQ(parser.Parse(VI_NULL, true), c.status);
    EXPECT_LT(peakBytes - before, c.selector.size() + (size_t{16} << 20));
    if (c.status != VI_SUCCESS) continue;
    ASSERT_EQ(parser.PathCount(), c.paths);
    EXPECT_EQ(JoinedPath(parser, 0), c.first);
    EXPECT_EQ(JoinedPath(parser, c.paths - 1), c.last);
  }
}

struct ReportedText {
  const char* selector;
  ViStatus status;
  const char* text;
};

// A real session is used so that the code and text each violation records can be read back; the
// error is cleared before every case.
TEST(SelectorParser, EachViolationLeavesItsStatusAndTextOnTheSession) {
  const ReportedText cases[] = {
      {"a.b", kBadlyFormed, "The repeated capability selector is badly-formed."},
      {"a3-a1", kInvalidRange, "Invalid range specified in repeated capability selector."},
      {"a,b:x", kInvalidLevels,
       "Invalid or inconsistent number of levels specified in repeated capability selector."},
  };
  ViSession vi = VI_NULL;
  ASSERT_EQ(IviSession_New(&vi), VI_SUCCESS);
  for (const ReportedText& c : cases) {
    SCOPED_TRACE(c.selector);
    IviSession_ClearError(vi);
    CIviCSelectorParser parser(c.selector);
    ASSERT_EQ(parser.Parse(vi, true), c.status);
    ViStatus code = 0;
    char text[256] = {};
    // IviSession_GetError takes the buffer size before the code, unlike QuarnPlatform_GetError.
    ASSERT_EQ(IviSession_GetError(vi, sizeof text, &code, text), VI_SUCCESS);
    EXPECT_EQ(code, c.status);
    EXPECT_STREQ(text, c.text);
  }
  IviSession_Dispose(vi);
}

TEST(SelectorParser, ASessionThatIsNotOpenAnswersTheSessionLibrarysStatus) {
  CIviCSelectorParser parser("a.b");
  // "a.b" is badly formed, yet the status returned is the session library's invalid-handle status,
  // not kBadlyFormed.
  EXPECT_EQ(parser.Parse(static_cast<ViSession>(0x7FFFFFF0), true),
            IVI_SESSION_ERROR_INVALID_HANDLE);
}

TEST(SelectorParser, ParseRunsOnceAndLaterCallsAnswerZero) {
  CIviCSelectorParser parser("a.b");
  // The first Parse fails; the second answers VI_SUCCESS without parsing again, even though the
  // selector is still bad.
  EXPECT_EQ(parser.Parse(VI_NULL, true), kBadlyFormed);
  EXPECT_EQ(parser.Parse(VI_NULL, true), VI_SUCCESS);

  CIviCSelectorParser ranged("a1-a2");
  EXPECT_EQ(ranged.Parse(VI_NULL, true), VI_SUCCESS);
  // Not parsed again: the range where ranges are not allowed is not looked at.
  EXPECT_EQ(ranged.Parse(VI_NULL, false), VI_SUCCESS);
  EXPECT_EQ(ranged.PathCount(), 2u);
}

TEST(SelectorParser, GetLevelNameParsesFirstAndRefusesPathsAndLevelsThatDoNotExist) {
  // "c:b1-b2" gives two paths, c:b1 and c:b2, of two levels each, so path 1, level 1 is "b2".
  CIviCSelectorParser parser("c:b1-b2");
  std::string name;
  ASSERT_EQ(parser.GetLevelName(VI_NULL, true, 1, 1, name), VI_SUCCESS);
  EXPECT_EQ(name, "b2");
  // Path 2 does not exist and is reported as badly formed, while level 2 does not exist and is
  // reported as invalid levels.
  EXPECT_EQ(parser.GetLevelName(VI_NULL, true, 2, 0, name), kBadlyFormed);
  EXPECT_EQ(parser.GetLevelName(VI_NULL, true, 0, 2, name), kInvalidLevels);

  CIviCSelectorParser bad("c:b1-b2");
  // GetLevelName parses with ranges not allowed, so the range makes the selector badly formed
  // before any name is looked up.
  EXPECT_EQ(bad.GetLevelName(VI_NULL, false, 0, 0, name), kBadlyFormed);
}

}  // namespace
