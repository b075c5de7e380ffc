#pragma once
// CIviCSelectorParser: a repeated-capability selector as the IVI-C functions take it, turned into
// paths (one name per level, outermost first). It checks the syntax, expands groups and ranges,
// and checks that every path has the same number of levels and none occurs twice. Names are
// passed on as written (case kept, blanks around them dropped); looking them up is the
// collections' business.
//
//   selector   := piece (':' piece)*              empty pieces count for nothing
//   piece      := '[' tokens ']' | tokens         a group's tokens are alternatives of one level
//   tokens     := token (',' token)*              outside a group, a comma starts a new path
//   token      := blanks name blanks              name: [A-Za-z0-9_!]+
//               | blanks prefix digits blanks '-' blanks prefix digits blanks
//                                                 a range: prefixes equal ignoring case
//
//   "CHASSIS:BUS1"   CHASSIS:BUS1          "[a,b]:[x,y]"  a:x, a:y, b:x, b:y
//   "a:b1-b3,c:d"    a:b1, a:b2, a:b3, c:d "ch01-ch03"    ch1, ch2, ch3
//   ""               one path, one empty name (a collection's only instance)
//   "  ", "[]", "a: :b"   no path, no error
//
// Failures, set on the session with IviSession_SetError (whose own failure status, such as an
// invalid handle, is returned in place of the selector's):
//   0xBFFA0066  badly formed: an unclosed '[', a token outside the grammar, a range where ranges
//               are not allowed, the same path twice (compared case-sensitively), more than
//               kMaxPaths paths or kMaxNames names
//   0xBFFA0064  invalid range: prefixes that differ, an end below the start, a number beyond
//               2147483647, more than kMaxRangeNames names from one range
//   0xBFFA0063  paths with different numbers of levels
//
// One parser serves one resolver call on one thread. Parse runs once; later calls answer 0.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "QuarnPlatform/ivi_c_types.h"

class CIviCSelectorParser {
 public:
  // Far more instances than any chassis has; a selector that names more is a mistake.
  static constexpr size_t kMaxRangeNames = 10000;
  // Paths of the whole expansion, and its names, a path of n levels counting n; both are checked
  // as each name comes, before it is made, the alternatives of the path being read held to
  // kMaxNames as well, so that a short selector of many levels cannot make millions of them.
  static constexpr size_t kMaxPaths = 100000;
  static constexpr size_t kMaxNames = 1000000;

  // A null selector is the empty one.
  explicit CIviCSelectorParser(const char* selector);
  // The names refer into the parser's own copy of the selector.
  CIviCSelectorParser(const CIviCSelectorParser&) = delete;
  CIviCSelectorParser& operator=(const CIviCSelectorParser&) = delete;

  ViStatus Parse(ViSession vi, bool rangesAllowed);
  // Parses first; a path or level that does not exist is 0xBFFA0066 or 0xBFFA0063.
  ViStatus GetLevelName(ViSession vi, bool rangesAllowed, size_t pathIndex, size_t levelIndex,
                        std::string& name);
  size_t PathCount() const { return levels_ == 0 ? 0 : names_.size() / levels_; }
  // Every path has this many levels.
  size_t LevelCount() const { return levels_; }

 private:
  // A name is held as a stem (an index into stems_, whose texts lie in selector_) and the number
  // that ends it, so that the names of a range share their prefix and every path shares its
  // names: a parse holds the selector once and a few bytes a name, however long the names are.
  // The digits that end a name are its number when a range could have written them (no leading
  // zero, at most 2147483647); any other name is all stem. Two names are the same text exactly
  // when they are the same Name.
  struct Name {
    uint32_t stem;
    int32_t number;  // -1: none
    bool operator==(const Name&) const = default;
  };

  // The path being read: per level, its alternative names; and, so that a name can be checked
  // against the bounds without walking the levels, what it holds so far.
  struct PendingPath {
    std::vector<std::vector<Name>> levels;
    size_t names = 0;
    // Combinations of the levels before the last: 0 when one of them has no name, kMaxNames + 1
    // for any number beyond kMaxNames.
    size_t leading = 1;

    void AddLevel();
    void Clear();
  };

  ViStatus AddToken(ViSession vi, std::string_view token, bool inGroup, size_t tokenIndex,
                    PendingPath& pending, bool rangesAllowed);
  uint32_t StemOf(std::string_view text);
  Name NameOf(std::string_view text);
  std::string Spell(Name name) const;
  // False when `count` more names in the last level of the pending path would take its
  // alternatives or the names of the whole expansion beyond kMaxNames, or its paths beyond
  // kMaxPaths.
  bool NamesFit(const PendingPath& pending, size_t count) const;
  ViStatus FlushPath(ViSession vi, PendingPath& pending);
  void ExpandPaths(const std::vector<std::vector<Name>>& levels);
  ViStatus CheckDuplicates(ViSession vi) const;

  std::string selector_;
  bool parsed_ = false;
  std::vector<std::string_view> stems_;
  std::unordered_map<std::string_view, uint32_t> stemIndex_;
  // The paths one after another, levels_ names each.
  std::vector<Name> names_;
  size_t levels_ = 0;
};

ViStatus ReportSelectorBadlyFormed(ViSession vi);
ViStatus ReportSelectorInvalidRange(ViSession vi);
ViStatus ReportSelectorInvalidLevels(ViSession vi);
