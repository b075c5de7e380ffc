/*
 * Checks pakt::Object, a tagged value that holds one of: undefined, integer, boolean, real,
 * string, array, or string-keyed object. It also checks the helpers TypeName, pakt::Array,
 * Encode/Decode, ToText and PrintValue. Tests build values with the constructors, with Element and
 * Member, which turn an undefined value into a container on first use, and with ResizeArray. They
 * then compare results with operator== or match exact exception messages through MessageOf. A
 * second group round-trips number arrays through Encode and Decode, whose result is held packed,
 * and requires each answer to match the array built element by element. The last tests cover
 * element and member addresses surviving growth, and very deep nesting.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/pakt_values.h"
#include "transport/pakt.h"

namespace {

using pakt::BadAccess;
using pakt::BadConversion;
using pakt::Object;
using pakt::Type;

// Runs a call that must throw T and returns its message.
template <typename T, typename F>
std::string MessageOf(F&& call) {
  // T must be thrown. If the call returns normally, a non-fatal failure is recorded and an empty
  // string is returned, so the caller's message comparison fails as well. An exception of any
  // other type propagates and fails the test by itself.
  try {
    call();
  } catch (const T& error) {
    return error.what();
  }
  ADD_FAILURE() << "no exception";
  return {};
}

Object IntArray(std::initializer_list<int> values) {
  Object array;
  // ResizeArray(0) comes first so that an empty list still gives an empty array rather than an
  // undefined value. IntArray({}) relies on this in several tests.
  array.ResizeArray(0);
  uint32_t i = 0;
  // i always equals the current length, so each Element(i) call grows the array by exactly one
  // slot.
  for (int v : values) array.Element(i++) = Object(v);
  return array;
}

TEST(PaktValue, ConstructorsGiveTheirTags) {
  EXPECT_EQ(Object().GetType(), Type::Undefined);
  EXPECT_EQ(Object(int32_t{-7}).AsInt64(), -7);  // sign-extended
  EXPECT_EQ(Object(int64_t{1} << 40).AsInt64(), int64_t{1} << 40);
  EXPECT_EQ(Object(true).GetType(), Type::Boolean);
  EXPECT_EQ(Object(2.5).AsReal(), 2.5);
  // The embedded zero byte checks that the string keeps all three bytes instead of ending at the
  // first zero.
  const std::string withZero("a\0b", 3);
  EXPECT_EQ(Object(withZero).StringRef(), withZero);
  EXPECT_EQ(Object("text").AsString(), "text");
}

TEST(PaktValue, TypeNames) {
  EXPECT_STREQ(pakt::TypeName(Type::Undefined), "undefined");
  EXPECT_STREQ(pakt::TypeName(Type::Integer), "integer");
  EXPECT_STREQ(pakt::TypeName(Type::Boolean), "boolean");
  EXPECT_STREQ(pakt::TypeName(Type::Real), "real");
  EXPECT_STREQ(pakt::TypeName(Type::String), "string");
  EXPECT_STREQ(pakt::TypeName(Type::Array), "array");
  EXPECT_STREQ(pakt::TypeName(Type::Object), "object");
  // Numbers outside the seven tags, above and below, map to "undefined" rather than failing.
  EXPECT_STREQ(pakt::TypeName(7), "undefined");
  EXPECT_STREQ(pakt::TypeName(-1), "undefined");
}

TEST(PaktValue, GettersNeverConvertBetweenTags) {
  // Each getter accepts only its own tag: integers are not read as reals, reals are not read as
  // integers. The message names the actual tag first and the requested one second.
  EXPECT_EQ(MessageOf<BadConversion>([] { Object(true).AsInt64(); }),
            "cannot use 'boolean' type as a 'integer'");
  EXPECT_EQ(MessageOf<BadConversion>([] { Object(1).AsReal(); }),
            "cannot use 'integer' type as a 'real'");
  EXPECT_EQ(MessageOf<BadConversion>([] { Object(1.0).AsInt32(); }),
            "cannot use 'real' type as a 'integer'");
  EXPECT_EQ(MessageOf<BadConversion>([] { Object().AsBool(); }),
            "cannot use 'undefined' type as a 'boolean'");
  EXPECT_EQ(MessageOf<BadConversion>([] { Object(1).StringRef(); }),
            "cannot use 'integer' type as a 'string'");
  // A conversion failure is also a BadAccess for callers that catch only that.
  EXPECT_THROW(Object("x").AsBool(), BadAccess);
}

TEST(PaktValue, AsInt32KeepsTheLow32Bits) {
  // 2^32 + 1 keeps only its low word, 1. 0xFFFFFFFF is all ones in 32 bits, which reads as -1 in
  // two's complement.
  EXPECT_EQ(Object((int64_t{1} << 32) + 1).AsInt32(), 1);
  EXPECT_EQ(Object(int64_t{0xFFFFFFFF}).AsInt32(), -1);
}

TEST(PaktValue, ElementGrowsAnUndefinedValueIntoAnArray) {
  Object value;
  // Index 3 on an undefined value makes an array of length 4, padding indexes 0 to 2 with
  // undefined. The returned reference is the same object ElementAt(3) returns later.
  Object& fourth = value.Element(3);
  EXPECT_EQ(value.ArraySize(), 4u);
  EXPECT_EQ(&fourth, &value.ElementAt(3));
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(value.ElementAt(i).GetType(), Type::Undefined);
}

TEST(PaktValue, ElementReferencesStayValidWhileTheArrayGrows) {
  Object value;
  Object& first = value.Element(0);
  // The array then grows from 1 to 5001 elements. Existing elements must not move, so the
  // reference taken before growth still reads 11.
  first = Object(11);
  value.Element(5000) = Object(2);
  EXPECT_EQ(first.AsInt64(), 11);
}

TEST(PaktValue, ArrayAccessErrors) {
  EXPECT_EQ(MessageOf<BadAccess>([] { Object(true).Element(0); }),
            "cannot use 'boolean' type as a 'array'");
  // ElementAt never grows the array. An index equal to the length is out of range, and the message
  // quotes both index and length.
  EXPECT_EQ(MessageOf<BadAccess>([] { IntArray({1, 2}).ElementAt(2); }),
            "no element '2' in array of length 2");
  EXPECT_EQ(MessageOf<BadAccess>([] { IntArray({}).ElementAt(0); }),
            "no element '0' in array of length 0");
  // Read-only accessors do not turn an undefined value into an array, unlike Element.
  EXPECT_EQ(MessageOf<BadAccess>([] { Object().ArraySize(); }),
            "cannot use 'undefined' type as a 'array'");
  EXPECT_EQ(MessageOf<BadAccess>([] { Object().ElementAt(0); }),
            "cannot use 'undefined' type as a 'array'");
  // Building a pakt::Array from a value that is not an array throws the same kind of message.
  EXPECT_EQ(MessageOf<BadAccess>([] { pakt::Array(Object(1.5)); }),
            "cannot use 'real' type as a 'array'");
}

TEST(PaktValue, ResizeArrayReplacesAnyOtherPayload) {
  Object value("some text");
  // The string payload is discarded, leaving two undefined elements.
  value.ResizeArray(2);
  ASSERT_EQ(value.ArraySize(), 2u);
  EXPECT_EQ(value.ElementAt(1).GetType(), Type::Undefined);

  // start is a copy, so each pass resets a fresh value of a different tag, including an array, to
  // an empty array.
  for (Object start : {Object(), Object(3), Object("s"), IntArray({1, 2, 3})}) {
    start.ResizeArray(0);
    EXPECT_EQ(start.ArraySize(), 0u);
  }

  Object shrinking = IntArray({1, 2, 3, 4});
  // Shrinking keeps the leading elements and drops the tail.
  shrinking.ResizeArray(2);
  EXPECT_EQ(shrinking, IntArray({1, 2}));
}

TEST(PaktValue, MemberAccess) {
  Object value;
  // Member on an undefined value turns it into an object and inserts an undefined member for the
  // missing key.
  value.Member("k");
  EXPECT_EQ(value.GetType(), Type::Object);
  EXPECT_EQ(value.MemberCount(), 1u);
  EXPECT_EQ(value.MemberAt("k").GetType(), Type::Undefined);

  // MemberAt never inserts; a missing key throws with the key quoted.
  EXPECT_EQ(MessageOf<BadAccess>([&] { value.MemberAt("speed"); }), "no member 'speed' in object");
  EXPECT_EQ(MessageOf<BadAccess>([] { Object(1).Member("a"); }),
            "cannot use 'integer' type as a 'object'");
  EXPECT_EQ(MessageOf<BadAccess>([] { Object().MemberAt("a"); }),
            "cannot use 'undefined' type as a 'object'");
  EXPECT_EQ(MessageOf<BadAccess>([] { Object().MemberBegin(); }),
            "cannot use 'undefined' type as a 'object'");
  EXPECT_EQ(MessageOf<BadAccess>([] { Object("s").Insert("a", Object()); }),
            "cannot use 'string' type as a 'object'");
}

TEST(PaktValue, InsertKeepsAnExistingMember) {
  Object value;
  auto first = value.Insert("a", Object(1));
  // A second Insert with an existing key stores nothing. The first value, 1, stays, and the same
  // iterator comes back.
  auto again = value.Insert("a", Object(2));
  EXPECT_EQ(first, again);
  EXPECT_EQ(again->first, "a");
  EXPECT_EQ(value.MemberAt("a").AsInt64(), 1);
  EXPECT_EQ(value.MemberCount(), 1u);
}

TEST(PaktValue, MembersIterateInBytewiseKeyOrder) {
  Object value;
  // The keys cover the empty string, upper against lower case, a byte above 0x7F, a proper prefix
  // pair and a key ending in 0x7F. Ordering is therefore checked at each byte boundary.
  for (const char* key : {"b", "\xC3\xA9", "", "ab", "a", "B", "a\x7F"}) value.Member(key) = Object(1);
  std::vector<std::string> keys;
  for (auto it = value.MemberBegin(); it != value.MemberEnd(); ++it) keys.push_back(it->first);
  // Unsigned bytes: 0xC3 sorts after every ASCII byte; a proper prefix sorts first.
  EXPECT_EQ(keys, (std::vector<std::string>{"", "B", "a", "ab", "a\x7F", "b", "\xC3\xA9"}));
}

// Members added in any order: each is found, iteration is in key order, a reference to a member's
// value stays valid while others are added, and the object equals, copies and encodes as the one
// built in ascending order.
TEST(PaktValue, MembersAddedInAnyOrderBehaveAsInKeyOrder) {
  // Short keys live inside the member, longer ones on the heap.
  std::vector<std::string> keys;
  // i * 7919 % 600 visits each of 0..599 exactly once in a shuffled order, because 7919 shares no
  // factor with 600. For example, i = 1 gives 119, so the key is "m119". Every third i gets the
  // long stem, so both key lengths are mixed through the order.
  for (int i = 0; i < 600; ++i) {
    const std::string stem = i % 3 == 0 ? "a long member name number " : "m";
    keys.push_back(stem + std::to_string(i * 7919 % 600));
  }
  std::vector<std::string> sorted = keys;
  // The library's own KeyLess gives the order that iteration must reproduce.
  std::sort(sorted.begin(), sorted.end(), pakt::KeyLess());
  Object ascending;
  for (const std::string& key : sorted) {
    ascending.Member(key) = Object(static_cast<int64_t>(key.size()));
  }

  auto reversed = [](std::vector<std::string> v) {
    return std::vector<std::string>(v.rbegin(), v.rend());
  };
  auto interleaved = [](std::vector<std::string> v) {
    std::vector<std::string> out;  // from both ends inwards, then some again
    for (size_t lo = 0, hi = v.size(); lo < hi;) {
      out.push_back(v[lo++]);
      if (lo < hi) out.push_back(v[--hi]);
    }
    // This loop re-adds every fifth key. Member is therefore also called on keys already present,
    // and must return the existing member rather than add a second one.
    for (size_t i = 0; i < v.size(); i += 5) out.push_back(v[i]);
    return out;
  };
  const struct {
    const char* name;
    std::vector<std::string> order;
  } orders[] = {
      {"ascending", sorted},
      {"descending", reversed(sorted)},
      {"scattered", keys},
      {"from both ends, with repeats", interleaved(sorted)},
  };
  for (const auto& o : orders) {
    SCOPED_TRACE(o.name);
    Object value;
    // Each member's address is recorded at insertion. All addresses must still match after every
    // later insert, so no insert may move an existing member's value.
    std::vector<std::pair<std::string, Object*>> made;
    for (const std::string& key : o.order) {
      Object& member = value.Member(key);
      member = Object(static_cast<int64_t>(key.size()));
      made.emplace_back(key, &member);
      // Found at once, and so is one added long before.
      ASSERT_EQ(&value.MemberAt(key), &member);
      // With 11 keys inserted, made.size() / 2 is 5, which is the sixth key inserted.
      ASSERT_EQ(&value.MemberAt(made[made.size() / 2].first), made[made.size() / 2].second);
    }
    for (const auto& [key, member] : made) ASSERT_EQ(&value.MemberAt(key), member) << key;
    std::vector<std::string> iterated;
    for (auto it = value.MemberBegin(); it != value.MemberEnd(); ++it) {
      iterated.push_back(it->first);
    }
    EXPECT_EQ(iterated, sorted);
    EXPECT_EQ(value.MemberAt(sorted.back()).AsInt64(), static_cast<int64_t>(sorted.back().size()));
    // "m" is absent because every short key has a number after its stem.
    EXPECT_EQ(MessageOf<BadAccess>([&] { value.MemberAt("m"); }), "no member 'm' in object");
    // The order of insertion must leave no trace in equality, in a copy, or in the encoded bytes.
    EXPECT_EQ(value, ascending);
    EXPECT_EQ(Object(value), ascending);
    EXPECT_EQ(pakt::Encode(value), pakt::Encode(ascending));
  }
}

TEST(PaktValue, Equality) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // NaN equals NaN while 0.0 equals -0.0, so real equality is neither bitwise nor the IEEE ==
  // operator.
  EXPECT_EQ(Object(nan), Object(nan));
  EXPECT_EQ(Object(0.0), Object(-0.0));
  // Integer 1 and real 1.0 differ because their tags differ; likewise undefined and false below.
  EXPECT_NE(Object(1), Object(1.0));
  EXPECT_EQ(Object(), Object());
  EXPECT_NE(Object(), Object(false));
  EXPECT_NE(Object(std::string("a\0b", 3)), Object(std::string("a\0c", 3)));
  EXPECT_NE(IntArray({1, 2}), IntArray({1, 2, 3}));
  EXPECT_NE(IntArray({1, 2}), IntArray({1, 3}));

  Object ab;
  ab.Member("a") = Object(1);
  ab.Member("b") = Object(2);
  Object ba;
  ba.Member("b") = Object(2);
  ba.Member("a") = Object(1);
  EXPECT_EQ(ab, ba);
  Object ac = ab;
  ac.Member("c");
  EXPECT_NE(ab, ac);
  Object renamed;
  renamed.Member("a") = Object(1);
  renamed.Member("c") = Object(2);
  // Same count and same values, but one key differs, so the objects are not equal.
  EXPECT_NE(ab, renamed);

  Object deep = ab;
  // Member("c") adds an undefined member, and Element(1) makes it a two-element array whose second
  // slot becomes an object. A change three levels down must still make the two copies differ.
  deep.Member("c").Element(1).Member("x") = Object("y");
  Object other = deep;
  EXPECT_EQ(deep, other);
  other.Member("c").Element(1).Member("x") = Object("z");
  EXPECT_NE(deep, other);
}

TEST(PaktValue, SetTypeFreesAndReportsAChange) {
  Object value("text");
  // SetType returns true when the tag changes and false when the value already had that tag.
  EXPECT_TRUE(value.SetType(Type::Undefined));
  EXPECT_EQ(value.GetType(), Type::Undefined);
  EXPECT_FALSE(value.SetType(Type::Undefined));
}

TEST(PaktValue, SetTypeToAContainerTagGivesAnEmptyPayload) {
  Object array;
  // Setting a container or string tag gives an empty payload of that kind, even when switching
  // from an integer.
  array.SetType(Type::Array);
  EXPECT_EQ(array.ArraySize(), 0u);
  Object object(5);
  object.SetType(Type::Object);
  EXPECT_EQ(object.MemberCount(), 0u);
  Object text;
  text.SetType(Type::String);
  EXPECT_EQ(text.StringRef(), "");
}

TEST(PaktValue, CopiesAreDeep) {
  Object source;
  source.Element(0) = IntArray({1, 2});
  source.Element(1).Member("name") = Object("x");
  Object copy(source);
  // Writes into the copy at depth two, through both an array and an object, must not reach source.
  copy.Element(0).Element(1) = Object(99);
  copy.Element(1).Member("name") = Object("changed");
  EXPECT_EQ(source.ElementAt(0).ElementAt(1).AsInt64(), 2);
  EXPECT_EQ(source.ElementAt(1).MemberAt("name").StringRef(), "x");

  Object assigned(7);
  // Assign over an integer target makes the same deep copy that the copy constructor makes.
  assigned.Assign(source);
  EXPECT_EQ(assigned, source);
  assigned.Element(0).Element(0) = Object(-1);
  EXPECT_EQ(source.ElementAt(0).ElementAt(0).AsInt64(), 1);
}

TEST(PaktValue, AssignOverEveryTag) {
  // Every tag appears once. The nested loop assigns each source over a copy of each one, giving 7
  // × 7 = 49 pairs, same-tag pairs included.
  const Object sources[] = {Object(), Object(3), Object(false), Object(0.25), Object("s"),
                            IntArray({4, 5}), [] {
                              Object o;
                              o.Member("m") = Object(1);
                              return o;
                            }()};
  for (const Object& from : sources) {
    for (const Object& start : sources) {
      Object target(start);
      target.Assign(from);
      EXPECT_EQ(target, from) << pakt::ToText(start) << " <- " << pakt::ToText(from);
    }
  }
}

TEST(PaktValue, AssigningAValuePartOfItselfIsSafe) {
  Object self = IntArray({1, 2});
  // Self-assignment must still leave the original two elements.
  self.Assign(self);
  EXPECT_EQ(self, IntArray({1, 2}));

  Object outer;
  outer.Element(0) = IntArray({7, 8});
  // The source is an element owned by the target. Its value has to be taken before the array that
  // owns it is replaced.
  outer = outer.ElementAt(0);
  EXPECT_EQ(outer, IntArray({7, 8}));

  Object numbers = IntArray({5});
  numbers = numbers.ElementAt(0);
  EXPECT_EQ(numbers, Object(5));

  Object moved;
  moved.Member("inner") = IntArray({3});
  // The same case for a move out of a member of the target itself.
  moved = std::move(moved.Member("inner"));
  EXPECT_EQ(moved, IntArray({3}));
}

TEST(PaktValue, MovesStealThePayload) {
  Object source = IntArray({1, 2, 3});
  const Object* firstElement = &source.ElementAt(0);
  Object target(std::move(source));
  // The move hands over the element storage: element 0 keeps its address and the source becomes
  // undefined.
  EXPECT_EQ(&target.ElementAt(0), firstElement);
  EXPECT_EQ(source.GetType(), Type::Undefined);  // NOLINT(bugprone-use-after-move)
}

TEST(PaktValue, UnknownTagsBehaveAsUndefined) {
  Object odd;
  // Tag 9 is outside the defined tags. Copy, Assign, ToText and the getters all treat it as
  // undefined.
  odd.SetType(static_cast<Type>(9));
  Object copy(odd);
  EXPECT_EQ(copy.GetType(), Type::Undefined);
  Object target(3);
  target.Assign(odd);
  EXPECT_EQ(target.GetType(), Type::Undefined);
  EXPECT_EQ(pakt::ToText(odd), "undefined");
  EXPECT_EQ(MessageOf<BadConversion>([&] { odd.AsInt64(); }),
            "cannot use 'undefined' type as a 'integer'");
}

TEST(PaktValue, ArrayHoldsCopiesOfTheElements) {
  Object value = IntArray({1, 2, 3});
  pakt::Array array(value);
  // pakt::Array holds its own elements, so a later change to value leaves array[0] at 1.
  value.Element(0) = Object(100);
  ASSERT_EQ(array.Count(), 3u);
  EXPECT_EQ(array[0].AsInt64(), 1);
  pakt::Array copy = array;
  EXPECT_EQ(copy[2].AsInt64(), 3);
  EXPECT_EQ(pakt::Array(IntArray({})).Count(), 0u);
}

// ---- arrays of numbers as the decoder makes them (packed) ----

// The value as a reply brings it: decoded from its encoding.
Object Decoded(const Object& value) {
  const std::vector<uint8_t> bytes = pakt::Encode(value);
  Object decoded;
  // EXPECT_TRUE rather than ASSERT_TRUE, because gtest's fatal assertions cannot return a value
  // from this function. A failed decode still marks the test failed.
  EXPECT_TRUE(pakt::Decode(bytes.data(), bytes.size(), decoded));
  return decoded;
}

Object Reals(uint32_t count) {
  Object array;
  // Element i holds i × 0.5 − 7.25. Element 0 is -7.25 and element 1 is -6.75, the two values
  // ChangesKeepTheOtherNumbers expects after shrinking.
  for (uint32_t i = 0; i < count; ++i) array.Element(i) = Object(i * 0.5 - 7.25);
  return array;
}

struct NumberCase {
  const char* name;
  Object general;  // built element by element
};

// The cases cover one integer, the int64 extremes, special real values, and a 300-element array of
// reals; ArrayOf comes from the support header.
std::vector<NumberCase> NumberArrays() {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  return {
      {"one integer", IntArray({42})},
      {"integers at the limits",
       ArrayOf({Object(std::numeric_limits<int64_t>::min()), Object(-1), Object(0),
                Object(std::numeric_limits<int64_t>::max())})},
      {"reals with NaN, infinities and a negative zero", ArrayOf({nan, -0.0, inf, -inf, 1e300})},
      {"reals over two runs", Reals(300)},
  };
}

// Decoded arrays of numbers are held packed; everything a caller can do with them must give what
// it gives on the same array built element by element.
TEST(PaktPackedArray, AnswersAsTheArrayBuiltElementByElement) {
  for (const NumberCase& c : NumberArrays()) {
    SCOPED_TRACE(c.name);
    const Object packed = Decoded(c.general);
    // Operations that read the numbers in place, before anything hands out an element.
    EXPECT_EQ(packed.ArraySize(), c.general.ArraySize());
    EXPECT_EQ(pakt::ToText(packed), pakt::ToText(c.general));
    // Equality is checked in both directions, because either operand may be the packed one.
    EXPECT_EQ(packed, c.general);
    EXPECT_EQ(c.general, packed);
    EXPECT_EQ(Object(packed), c.general);
    // A copy of the packed array must encode to exactly the bytes of the general one.
    EXPECT_EQ(pakt::Encode(Object(packed)), pakt::Encode(c.general));

    // Element by element, through every accessor that hands out references.
    Object elements = Decoded(c.general);
    // Each of packed, elements and array is decoded on its own, so reading one cannot disturb the
    // others.
    const pakt::Array array(Decoded(c.general));
    ASSERT_EQ(array.Count(), c.general.ArraySize());
    uint32_t i = 0;
    for (const Object& element : array.Elements()) {
      const Object& expected = c.general.ElementAt(i);
      EXPECT_EQ(element, expected) << "element " << i;
      EXPECT_EQ(array[i], expected) << "element " << i;
      ASSERT_EQ(elements.ElementAt(i).GetType(), expected.GetType());
      if (expected.GetType() == Type::Integer) {
        EXPECT_EQ(elements.ElementAt(i).AsInt64(), expected.AsInt64());
      } else {
        // Reals are compared bit for bit. The NaN and the sign of -0.0 must survive unpacking,
        // which operator== could not show because it treats 0.0 and -0.0 as equal.
        EXPECT_EQ(std::bit_cast<uint64_t>(elements.ElementAt(i).AsReal()),
                  std::bit_cast<uint64_t>(expected.AsReal()))
            << "bits of element " << i;
      }
      ++i;
    }
    // Iteration must visit exactly ArraySize elements.
    EXPECT_EQ(i, c.general.ArraySize());
    EXPECT_EQ(elements, c.general) << "after its elements were handed out";
  }
}

TEST(PaktPackedArray, NumbersOfAnotherTagOrValueDiffer) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // An integer array differs from reals with the same values, whether the other side is general or
  // packed.
  EXPECT_NE(Decoded(IntArray({1, 2})), ArrayOf({1, 2.0}));
  EXPECT_NE(Decoded(IntArray({1, 2})), Decoded(ArrayOf({1.0, 2.0})));
  // The same 64 bits as an integer and as a real.
  EXPECT_NE(Decoded(IntArray({1})), Decoded(ArrayOf({std::bit_cast<double>(uint64_t{1})})));
  EXPECT_NE(Decoded(IntArray({1, 2, 3})), Decoded(IntArray({1, 2, 4})));
  EXPECT_NE(Decoded(IntArray({1, 2, 3})), IntArray({1, 2}));
  EXPECT_NE(Decoded(IntArray({1, 2})), ArrayOf({1, "2"}));
  // Packed reals follow the same rules as general ones: NaN equals NaN, and 0.0 equals -0.0.
  EXPECT_EQ(Decoded(ArrayOf({nan, 0.0})), Decoded(ArrayOf({nan, -0.0})));
  EXPECT_EQ(Decoded(IntArray({})), IntArray({}));
}

// Storing a value of another tag, growing or shrinking keeps every number where it was.
TEST(PaktPackedArray, ChangesKeepTheOtherNumbers) {
  Object mixed = Decoded(IntArray({1, 2, 3}));
  // Storing a string into a packed integer array must keep 1 and 3 at indexes 0 and 2.
  mixed.Element(1) = Object("x");
  EXPECT_EQ(mixed, ArrayOf({1, "x", 3}));

  Object grown = Decoded(ArrayOf({1.5, 2.5}));
  // Index 2 was never written, so growing to 4 leaves it undefined between the reals and the
  // boolean.
  grown.Element(3) = Object(true);
  EXPECT_EQ(grown, ArrayOf({1.5, 2.5, Object(), true}));

  Object shrunk = Decoded(Reals(300));
  shrunk.ResizeArray(2);
  EXPECT_EQ(shrunk, Reals(2));
  // After shrinking to 2, growing again to 4 adds undefined elements, not the values the
  // 300-element array once held there.
  shrunk.ResizeArray(4);
  EXPECT_EQ(shrunk, ArrayOf({-7.25, -6.75, Object(), Object()}));
  shrunk.ResizeArray(0);
  EXPECT_EQ(shrunk, IntArray({}));

  Object copy = Decoded(IntArray({7, 8}));
  Object source = copy;
  // The copy shares nothing with source, so source still reads 7, 8.
  copy.Element(0) = Object(70);
  EXPECT_EQ(source, IntArray({7, 8}));
  EXPECT_EQ(copy, IntArray({70, 8}));

  Object outer;
  outer.Element(0) = Decoded(IntArray({5, 6}));
  // Assigning a packed element over the array that owns it, as in the general case above.
  outer = outer.ElementAt(0);
  EXPECT_EQ(outer, IntArray({5, 6}));
  Object self = Decoded(IntArray({9, 10}));
  self = self.ElementAt(1);
  EXPECT_EQ(self, Object(10));
}

// References to elements of a decoded array survive the array growing past its first block, and
// iteration walks every block in order.
TEST(PaktPackedArray, ReferencesOutliveGrowth) {
  Object array = Decoded(IntArray({1, 2, 3}));
  Object& first = array.Element(0);
  const Object& third = array.ElementAt(2);
  // The array grows from 3 to 5000 elements. first and third were taken while it was packed and
  // must still refer to the live elements.
  for (uint32_t i = 3; i < 5000; ++i) array.Element(i) = Object(int64_t{i} + 1);
  first = Object(-1);
  EXPECT_EQ(third.AsInt64(), 3);
  EXPECT_EQ(array.ElementAt(0).AsInt64(), -1);

  // SequenceRef exposes the elements as a container with size, random-access iterators, back, and
  // an at that throws std::out_of_range past the end.
  const Object::Sequence& elements = array.SequenceRef();
  ASSERT_EQ(elements.size(), 5000u);
  EXPECT_EQ(elements.end() - elements.begin(), 5000);
  // The loop stored i + 1 at index i, so index 4321 holds 4322.
  EXPECT_EQ(elements.begin()[4321].AsInt64(), 4322);
  EXPECT_EQ(elements.back().AsInt64(), 5000);
  int64_t expected = 1;
  // Starts at index 1 because element 0 was overwritten with -1.
  for (auto it = elements.begin() + 1; it != elements.end(); ++it) EXPECT_EQ(it->AsInt64(), ++expected);
  EXPECT_THROW(elements.at(5000), std::out_of_range);
}

TEST(PaktTextForm, Renderings) {
  Object mixed;
  mixed.Element(0) = Object(1);
  mixed.Element(1) = Object(true);
  mixed.Element(2) = Object();
  mixed.Element(3) = Object(0.5);
  Object object;
  object.Member("b") = IntArray({});
  object.Member("a") = Object("x");
  Object empty;
  empty.SetType(Type::Object);

  // Strings print between quotes with no escaping, so embedded quotes, backslash and newline
  // appear as they are. Members print in key order, so b, though set first, follows a. Reals print
  // as a default stream would, so 1e20 becomes 1e+20.
  const struct {
    Object value;
    const char* text;
  } cases[] = {
      {mixed, "[1, true, undefined, 0.5]"},
      {Object("say \"hi\"\\\n"), "\"say \"hi\"\\\n\""},
      {Object(int64_t{-42}), "-42"},
      {Object(false), "false"},
      {Object(1.5), "1.5"},
      {Object(1e20), "1e+20"},
      {Object(0.1), "0.1"},
      {IntArray({}), "[]"},
      {empty, "{}"},
      {object, "{\"a\": \"x\", \"b\": []}"},
  };
  for (const auto& c : cases) EXPECT_EQ(pakt::ToText(c.value), c.text);
}

TEST(PaktTextForm, FollowsTheStreamSettingsForNumbersButNotBooleans) {
  std::ostringstream out;
  // boolalpha is set and then cleared, yet true still prints as a word. fixed with precision 2
  // does turn 2.0 into 2.00.
  out << std::boolalpha << std::noboolalpha << std::fixed;
  out.precision(2);
  Object pair;
  pair.Element(0) = Object(2.0);
  pair.Element(1) = Object(true);
  pakt::PrintValue(out, pair);
  EXPECT_EQ(out.str(), "[2.00, true]");
}

// A value nested far deeper than any recursion could follow: copy, compare, print and destroy
// must all walk it without growing the stack.
TEST(PaktValue, DeeplyNestedValuesDoNotExhaustTheStack) {
  constexpr int kDepth = 200000;
  Object arrays;
  Object* at = &arrays;
  // Each step makes the current value a one-element array and descends into it, 200000 levels
  // deep.
  for (int i = 0; i < kDepth; ++i) at = &at->Element(0);
  *at = Object(1);

  Object objects;
  at = &objects;
  // The object chain ends in an undefined member.
  for (int i = 0; i < kDepth; ++i) at = &at->Member("k");

  Object copy(arrays);
  EXPECT_EQ(copy, arrays);
  Object assigned;
  assigned.Assign(objects);
  EXPECT_EQ(assigned, objects);

  const std::string text = pakt::ToText(arrays);
  // Each level adds one '[' and one ']', and the innermost value prints as "1": 2 × 200000 + 1
  // characters.
  EXPECT_EQ(text.size(), 2u * kDepth + 1);
  // kDepth − 1 opening brackets come before the innermost "[1]", so it starts at that index.
  EXPECT_EQ(text.substr(kDepth - 1, 3), "[1]");
}

}  // namespace
