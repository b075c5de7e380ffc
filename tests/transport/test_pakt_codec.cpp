/*
 * Tests the pakt codec as a byte stream format: worked byte sequences must encode and decode
 * exactly, and output capacities and input piece sizes must not change the stream or the value.
 * Small helpers build byte vectors from hex text, glue and repeat them, and drive
 * pakt::Encoder::Fill and pakt::Decoder::Feed in fixed-size pieces so their results can be
 * compared with pakt::Encode and pakt::Decode. Further tests cover the padding colons that align
 * number payloads to their stream offset, 256-byte string and key chunks, runs of at most 256
 * numbers, and bytes the decoder must reject. They also cover incomplete and trailing input,
 * decoder reuse, DecoderLimits on depth, bytes, elements and memory, and marker classification.
 * The memory tests read heap growth with HeapInUse around each decode.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/heap_in_use.h"
#include "tests/support/pakt_values.h"
#include "transport/pakt.h"

namespace {

using pakt::Object;
using pakt::Type;
using Bytes = std::vector<uint8_t>;

// "5B 3A 3D" -> {0x5B, 0x3A, 0x3D}
Bytes Hex(const std::string& text) {
  Bytes out;
  // Splits the text on whitespace and parses each token as base 16; a token wider than two digits
  // is cut to its low byte by the cast, and an empty text gives an empty vector.
  std::istringstream in(text);
  std::string byte;
  while (in >> byte) out.push_back(static_cast<uint8_t>(std::stoul(byte, nullptr, 16)));
  return out;
}

std::string ShowHex(const Bytes& bytes) {
  std::string out;
  // Two hex digits, a space and the terminator fit in four bytes; the spaces keep the bytes apart,
  // so a failed comparison shows where two streams differ.
  char buf[4];
  for (uint8_t b : bytes) {
    std::snprintf(buf, sizeof buf, "%02X ", b);
    out += buf;
  }
  return out;
}

// Concatenates the parts in the order given.
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Repeat(uint8_t byte, size_t count) { return Bytes(count, byte); }

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Element i holds i * 1000003 - 7, so element 0 is -7 and later values fill more than the low
// byte; ResizeArray(0) makes the result an array even when count is 0.
Object Integers(size_t count) {
  Object array;
  array.ResizeArray(0);
  for (uint32_t i = 0; i < count; ++i) array.Element(i) = Object(int64_t{i} * 1000003 - 7);
  return array;
}

// Encodes with a fixed buffer capacity, gluing the pieces together.
Bytes EncodeInPieces(const Object& value, size_t capacity) {
  pakt::Encoder encoder;
  encoder.Begin(value);
  Bytes out;
  Bytes buffer(capacity);
  // Fill returns the count of bytes written, 0 once the whole value is out and a negative value on
  // failure; the loop keeps calling after any positive count, so a fill below capacity is not
  // taken as the end.
  for (;;) {
    const ptrdiff_t n = encoder.Fill(buffer.data(), capacity);
    EXPECT_GE(n, 0);
    if (n <= 0) break;
    EXPECT_LE(static_cast<size_t>(n), capacity);
    out.insert(out.end(), buffer.begin(), buffer.begin() + n);
  }
  EXPECT_EQ(encoder.Fill(buffer.data(), capacity), 0) << "stays finished";
  return out;
}

// Feeds pieces of a fixed size; returns false when the decoder rejects a byte.
bool DecodeInPieces(const Bytes& bytes, size_t piece, Object& target, bool* complete) {
  pakt::Decoder decoder;
  decoder.Begin(target);
  for (size_t at = 0; at < bytes.size(); at += piece) {
    const size_t n = std::min(piece, bytes.size() - at);
    const ptrdiff_t used = decoder.Feed(bytes.data() + at, n);
    if (used < 0) return false;
    // Using fewer bytes than offered means the value ended inside this piece, so the rest of the
    // input is left unfed and completion is read from the decoder.
    if (static_cast<size_t>(used) < n) break;
  }
  *complete = decoder.Complete();
  return true;
}

// Pairs a value with the exact hex stream it must encode to; bytes stays empty where only round
// trips are checked, as for the nested value added in the piece-size test.
struct Worked {
  const char* name;
  Object value;
  const char* bytes;
};

std::vector<Worked> WorkedEncodings() {
  // The member a is written as marker 40, length byte 00 and the key byte, then its integer is
  // padded: 7B at 0, key at 1 to 3, colons at 4 to 6, 2D at 7 and the payload at 8.
  Object oneMember;
  oneMember.Member("a") = Object(1);
  // The table shows single-byte markers for true, false and undefined, top-level numbers padded by
  // three colons so their eight big-endian payload bytes start at offset 4, a string whose length
  // byte is its size minus one (02 for abc), and two integers in an array sent as one run with
  // count byte 01.
  return {
      {"true", Object(true), "3F"},
      {"false", Object(false), "21"},
      {"undefined", Object(), "7E"},
      {"integer 5", Object(5), "3A 3A 3A 2D 00 00 00 00 00 00 00 05"},
      {"integer -1", Object(-1), "3A 3A 3A 2D FF FF FF FF FF FF FF FF"},
      {"real 1.5", Object(1.5), "3A 3A 3A 2B 3F F8 00 00 00 00 00 00"},
      {"string abc", Object("abc"), "27 02 61 62 63"},
      {"empty string", Object(""), "60"},
      {"empty array", ArrayOf({}), "5B 5D"},
      {"object a = 1", oneMember, "7B 40 00 61 3A 3A 3A 2D 00 00 00 00 00 00 00 01 7D"},
      {"integers 1, 2", ArrayOf({1, 2}),
       "5B 3A 3D 01 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00 02 5D"},
      {"reals 1.5, 2.5", ArrayOf({1.5, 2.5}),
       "5B 3A 3A 3A 3A 3A 2A 01 3F F8 00 00 00 00 00 00 40 04 00 00 00 00 00 00 5D"},
      {"string x, integer 1, true", ArrayOf({"x", 1, true}),
       "5B 27 00 78 3A 3A 3A 2D 00 00 00 00 00 00 00 01 3F 5D"},
      {"array of integer 1, real 2.0", ArrayOf({ArrayOf({1}), 2.0}),
       "5B 5B 3A 2D 00 00 00 00 00 00 00 01 5D 3A 3A 2B 40 00 00 00 00 00 00 00 5D"},
  };
}

TEST(PaktEncoding, WorkedEncodingsEncodeAndDecodeExactly) {
  for (const Worked& w : WorkedEncodings()) {
    SCOPED_TRACE(w.name);
    const Bytes expected = Hex(w.bytes);
    EXPECT_EQ(ShowHex(pakt::Encode(w.value)), ShowHex(expected));
    // Starting the target as an integer shows that Decode replaces whatever it held.
    Object decoded(12345);
    size_t consumed = 0;
    EXPECT_TRUE(pakt::Decode(expected.data(), expected.size(), decoded, &consumed));
    EXPECT_EQ(consumed, expected.size());
    EXPECT_EQ(decoded, w.value) << pakt::ToText(decoded);
  }
}

TEST(PaktEncoding, EmptyObjectEncodesAsBracesAndDecodesAsUndefined) {
  Object empty;
  empty.SetType(Type::Object);
  // An object with no members still writes both braces, but decoding them gives undefined, so this
  // value does not come back as it went out.
  EXPECT_EQ(pakt::Encode(empty), Hex("7B 7D"));
  Object decoded(1);
  EXPECT_TRUE(pakt::Decode(Hex("7B 7D").data(), 2, decoded));
  EXPECT_EQ(decoded.GetType(), Type::Undefined);
}

// Sizes of the output buffer and of the input pieces must not change the bytes or the value.
TEST(PaktEncoding, PiecesOfEverySizeGiveTheSameStreamAndValue) {
  std::vector<Worked> values = WorkedEncodings();
  // The nested value adds a 300-integer array that needs two runs, a 300-byte key and a 600-byte
  // string that need several chunks, a mixed array and an empty key.
  Object nested;
  nested.Member("runs") = Integers(300);
  nested.Member(std::string(300, 'k')) = Object(std::string(600, 's'));
  nested.Member("mixed") = ArrayOf({1, 2.5, "", ArrayOf({}), Object(), false, 3.5, 4.5});
  nested.Member("") = Object(-3);
  values.push_back({"nested", nested, ""});

  for (const Worked& w : values) {
    SCOPED_TRACE(w.name);
    const Bytes whole = pakt::Encode(w.value);
    // Capacities from 1 to one past the whole size cover every split point, including a buffer
    // larger than the output.
    for (size_t capacity = 1; capacity <= whole.size() + 1; ++capacity) {
      ASSERT_EQ(EncodeInPieces(w.value, capacity), whole) << "capacity " << capacity;
    }
    EXPECT_EQ(EncodeInPieces(w.value, 4096), whole);
    // Every piece size, from one byte to the whole stream, must give a complete decode of the same
    // value.
    for (size_t piece = 1; piece <= whole.size(); ++piece) {
      Object decoded;
      bool complete = false;
      ASSERT_TRUE(DecodeInPieces(whole, piece, decoded, &complete)) << "piece " << piece;
      ASSERT_TRUE(complete) << "piece " << piece;
      ASSERT_EQ(decoded, w.value) << "piece " << piece;
    }
  }
}

// The colons before a number depend on where the number falls in the stream. The array starts
// with `lead` undefined values, so what follows begins at offset 1 + lead.
TEST(PaktEncoding, PaddingAlignsNumbersAtEveryStreamOffset) {
  const Bytes one = Hex("00 00 00 00 00 00 00 01");
  const Bytes two = Hex("00 00 00 00 00 00 00 02");
  const Bytes onePointFive = Hex("3F F8 00 00 00 00 00 00");
  const Bytes twoPointFive = Hex("40 04 00 00 00 00 00 00");
  // For example, lead 0 puts the next byte at offset 1: a single integer needs colons at 1 and 2,
  // its marker at 3 and payload at 4; an integer run needs one colon, marker at 2 and count at 3;
  // a real run needs five colons, marker at 6 and count at 7 to put its payload at 8.
  const struct {
    int lead;
    size_t singleColons;      // one integer: payload at a multiple of 4
    size_t integerRunColons;  // run of integers: payload at a multiple of 4
    size_t realRunColons;     // run of reals: payload at a multiple of 8
  } cases[] = {
      {0, 2, 1, 5}, {1, 1, 0, 4}, {2, 0, 3, 3}, {3, 3, 2, 2},
      {4, 2, 1, 1}, {5, 1, 0, 0}, {6, 0, 3, 7}, {7, 3, 2, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("lead " + std::to_string(c.lead));
    const Bytes lead = Cat({Hex("5B"), Repeat(0x7E, c.lead)});
    Object single = ArrayOf({});
    Object integerRun = ArrayOf({});
    Object realRun = ArrayOf({});
    // Element with an index past the end grows the array with undefined values, which encode as
    // one 7E byte each, matching the bytes in lead.
    for (int i = 0; i < c.lead; ++i) {
      single.Element(i);
      integerRun.Element(i);
      realRun.Element(i);
    }
    single.Element(c.lead) = Object(1);
    integerRun.Element(c.lead) = Object(1);
    integerRun.Element(c.lead + 1) = Object(2);
    realRun.Element(c.lead) = Object(1.5);
    realRun.Element(c.lead + 1) = Object(2.5);

    // Each pair holds the actual stream and the expected one: lead bytes, padding colons, the
    // marker (with count byte 01 for the two-number runs), the payloads and the closing 5D.
    const Bytes cases3[][2] = {
        {pakt::Encode(single),
         Cat({lead, Repeat(0x3A, c.singleColons), Hex("2D"), one, Hex("5D")})},
        {pakt::Encode(integerRun),
         Cat({lead, Repeat(0x3A, c.integerRunColons), Hex("3D 01"), one, two, Hex("5D")})},
        {pakt::Encode(realRun),
         Cat({lead, Repeat(0x3A, c.realRunColons), Hex("2A 01"), onePointFive, twoPointFive,
              Hex("5D")})},
    };
    for (const auto& pair : cases3) EXPECT_EQ(ShowHex(pair[0]), ShowHex(pair[1]));

    Object decoded;
    // Only the real run is decoded back, checking that a run padded at each offset reads as the
    // same value.
    ASSERT_TRUE(pakt::Decode(cases3[2][1].data(), cases3[2][1].size(), decoded));
    EXPECT_EQ(decoded, realRun);
  }
}

TEST(PaktEncoding, StringsAndKeysAreCutInto256ByteChunks) {
  const std::string s256(256, 'a');
  const std::string s257 = std::string(256, 'b') + "c";
  const std::string s300(300, 'k');
  // A final string chunk is 27 with its length minus one, so 256 bytes fit as 27 FF. A longer
  // string starts with 22 FF and 256 bytes and ends with a final chunk, 27 00 63 for one leftover
  // byte. Keys use 23 for a leading chunk and 40 for the final one, and an empty key is the single
  // byte 5E.
  const struct {
    const char* name;
    Object value;
    Bytes bytes;
  } cases[] = {
      {"256-byte string", Object(s256), Cat({Hex("27 FF"), Text(s256)})},
      {"257-byte string", Object(s257),
       Cat({Hex("22 FF"), Text(s257.substr(0, 256)), Hex("27 00 63")})},
      {"256-byte key",
       [&] {
         // Each immediately invoked lambda builds a one-member object in place inside the table.
         Object o;
         o.Member(s256) = Object(true);
         return o;
       }(),
       Cat({Hex("7B 40 FF"), Text(s256), Hex("3F 7D")})},
      {"257-byte key",
       [&] {
         Object o;
         o.Member(s257) = Object(true);
         return o;
       }(),
       Cat({Hex("7B 23 FF"), Text(s257.substr(0, 256)), Hex("40 00 63 3F 7D")})},
      {"300-byte key",
       [&] {
         // The last 44 bytes form the final key chunk, so its length byte is 43, written 2B.
         Object o;
         o.Member(s300) = Object(false);
         return o;
       }(),
       Cat({Hex("7B 23 FF"), Text(s300.substr(0, 256)), Hex("40 2B"), Text(s300.substr(256)),
            Hex("21 7D")})},
      {"empty key",
       [&] {
         Object o;
         o.Member("") = Object("");
         return o;
       }(),
       Hex("7B 5E 60 7D")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pakt::Encode(c.value), c.bytes);
    Object decoded;
    EXPECT_TRUE(pakt::Decode(c.bytes.data(), c.bytes.size(), decoded));
    EXPECT_EQ(decoded, c.value);
  }
}

// Walks an encoded array of numbers and returns the layout it found: for each run its count,
// 1 for a single number; checks padding and payload alignment on the way.
std::vector<size_t> RunLayout(const Bytes& bytes) {
  std::vector<size_t> layout;
  size_t at = 1;  // past "["
  while (bytes.at(at) != 0x5D) {
    while (bytes.at(at) == 0x3A) ++at;
    // After the colons are skipped, 2D and 2B are single numbers with eight payload bytes; any
    // other marker is taken as a run whose next byte is its count minus one.
    const uint8_t m = bytes.at(at);
    if (m == 0x2D || m == 0x2B) {
      // A single number only needs its payload at a multiple of 4, whether integer or real.
      EXPECT_EQ((at + 1) % 4, 0u) << "single payload at " << at + 1;
      layout.push_back(1);
      at += 9;
    } else {
      const size_t count = size_t{bytes.at(at + 1)} + 1;
      // A real run (2A) needs its payload at a multiple of 8 and an integer run at a multiple of
      // 4; the walk then skips the marker, the count byte and 8 bytes per number.
      EXPECT_EQ((at + 2) % (m == 0x2A ? 8 : 4), 0u) << "run payload at " << at + 2;
      layout.push_back(count);
      at += 2 + 8 * count;
    }
  }
  // The closing 5D must be the last byte of the stream.
  EXPECT_EQ(at + 1, bytes.size());
  return layout;
}

TEST(PaktEncoding, NumbersInArraysGoOutAsRunsOfAtMost256) {
  Object reals = ArrayOf({});
  for (uint32_t i = 0; i < 257; ++i) reals.Element(i) = Object(i + 0.5);
  // A run holds at most 256 numbers of one kind, so 257 integers split 256 and 1 and 300 split 256
  // and 44; a change between integer and real ends a run, and a lone number goes out as a single.
  const struct {
    const char* name;
    Object value;
    std::vector<size_t> layout;
  } cases[] = {
      {"2 integers", Integers(2), {2}},
      {"256 integers", Integers(256), {256}},
      {"257 integers", Integers(257), {256, 1}},
      {"300 integers", Integers(300), {256, 44}},
      {"257 reals", reals, {256, 1}},
      {"one integer", Integers(1), {1}},
      {"integer, real, integer", ArrayOf({1, 2.0, 3}), {1, 1, 1}},
      {"reals then integers", ArrayOf({1.0, 2.0, 3, 4, 5}), {2, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes bytes = pakt::Encode(c.value);
    EXPECT_EQ(RunLayout(bytes), c.layout);
    Object decoded;
    EXPECT_TRUE(pakt::Decode(bytes.data(), bytes.size(), decoded));
    EXPECT_EQ(decoded, c.value);
  }

  // Count byte and first numbers of a 256-run, spelled out.
  const Bytes bytes = pakt::Encode(Integers(256));
  // Count byte FF stands for 256 numbers, and element 0 is 0 * 1000003 - 7 = -7, whose big-endian
  // bytes end in F9.
  EXPECT_EQ(ShowHex(Bytes(bytes.begin(), bytes.begin() + 12)),
            ShowHex(Hex("5B 3A 3D FF FF FF FF FF FF FF FF F9")));
}

TEST(PaktEncoding, MemberArraysUseRuns) {
  Object value;
  value.Member("v") = ArrayOf({1, 2});
  // Inside the object the array still uses a run: 5B at offset 4, one colon at 5, 3D at 6, count
  // 01 at 7 and the payload at 8.
  EXPECT_EQ(ShowHex(pakt::Encode(value)),
            ShowHex(Hex("7B 40 00 76 5B 3A 3D 01 00 00 00 00 00 00 00 01 "
                        "00 00 00 00 00 00 00 02 5D 7D")));
}

TEST(PaktEncoding, AValueWithAnUnknownTagCannotBeEncoded) {
  Object odd;
  odd.SetType(static_cast<Type>(7));
  Object array = ArrayOf({1, "x"});
  array.Element(2) = odd;  // copies as undefined
  array.Element(2).SetType(static_cast<Type>(7));
  pakt::Encoder encoder;
  encoder.Begin(array);
  uint8_t buffer[64];
  // Fill reports -1 once it reaches the element with the unknown tag, and keeps reporting it on
  // later calls.
  EXPECT_EQ(encoder.Fill(buffer, sizeof buffer), -1);
  EXPECT_EQ(encoder.Fill(buffer, sizeof buffer), -1);
  // Encode gives an empty vector for a value it cannot write.
  EXPECT_TRUE(pakt::Encode(odd).empty());

  const Object next(true);
  encoder.Begin(next);  // a new body starts clean
  // Fill writing 1 byte shows the new body starts fresh rather than in the failed state.
  EXPECT_EQ(encoder.Fill(buffer, sizeof buffer), 1);
}

TEST(PaktDecoding, AcceptedVariations) {
  Object first2;
  first2.Member("a") = Object(2);
  // The decoder accepts forms the encoder does not write: missing or extra padding, repeated and
  // unordered keys, a run of one, strings and keys split into short chunks, colons between string
  // chunks inside an array, and an empty object inside an array, which decodes as undefined.
  const struct {
    const char* name;
    const char* bytes;
    Object value;
  } cases[] = {
      {"no colons before a top-level integer", "2D 00 00 00 00 00 00 00 05", Object(5)},
      {"many colons before a top-level real", "3A 3A 3A 3A 3A 3A 3A 2B 3F F8 00 00 00 00 00 00",
       Object(1.5)},
      {"a duplicate key keeps the later value",
       "7B 40 00 61 2D 00 00 00 00 00 00 00 01 40 00 61 3A 2D 00 00 00 00 00 00 00 02 7D", first2},
      {"a run with count byte 0 holds one number", "5B 3D 00 00 00 00 00 00 00 00 09 5D",
       ArrayOf({9})},
      {"colons between string chunks inside an array", "5B 22 00 61 3A 3A 27 00 62 5D",
       ArrayOf({"ab"})},
      {"several string chunks", "22 00 61 22 01 62 63 27 00 64", Object("abcd")},
      {"short key chunks", "7B 23 00 61 40 00 62 7E 7D",
       [] {
         Object o;
         o.Member("ab");
         return o;
       }()},
      {"keys out of order", "7B 40 00 62 21 40 00 61 3F 7D",
       [] {
         Object o;
         o.Member("a") = Object(true);
         o.Member("b") = Object(false);
         return o;
       }()},
      {"nested empty object inside an array", "5B 7B 7D 7E 5D", ArrayOf({Object(), Object()})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes bytes = Hex(c.bytes);
    Object decoded;
    size_t consumed = 0;
    EXPECT_TRUE(pakt::Decode(bytes.data(), bytes.size(), decoded, &consumed));
    // All of each body must be used, with nothing left over.
    EXPECT_EQ(consumed, bytes.size());
    EXPECT_EQ(decoded, c.value) << pakt::ToText(decoded);
  }
}

// A writer may send keys in any order and repeat them: the decoded object is the one built member
// by member (a repeated key keeps its later value), whatever the order and however the body is
// cut, and it encodes in key order.
TEST(PaktDecoding, KeysInAnyOrderGiveTheObjectBuiltMemberByMember) {
  Bytes body{0x7B};
  Object expected;
  for (int i = 0; i < 400; ++i) {
    // Descending with a scattered stretch in the middle; every seventh key comes again later.
    const int n = i < 100 || i >= 300 ? 399 - i : (i * 37) % 200 + 100;
    // When i % 7 == 6 the key becomes 399 - (i - 6), so some names are used twice; for example i =
    // 0 and i = 6 both use key 399, and the member keeps the value 6.
    const int key = i % 7 == 6 ? 399 - (i - 6) : n;
    const std::string name =
        (key % 2 == 0 ? "k" : "a longer key, kept apart ") + std::to_string(key);
    body.push_back(0x40);
    // The length byte is the size minus one, and every name is short enough for a single final key
    // chunk (40); the value is a bare 2D integer in eight big-endian bytes with no padding.
    body.push_back(static_cast<uint8_t>(name.size() - 1));
    body.insert(body.end(), name.begin(), name.end());
    body.push_back(0x2D);
    for (int shift = 56; shift >= 0; shift -= 8) {
      body.push_back(static_cast<uint8_t>(int64_t{i} >> shift));
    }
    expected.Member(name) = Object(int64_t{i});
  }
  body.push_back(0x7D);
  // The body is fed byte by byte, in pieces of 7 and whole.
  for (size_t piece : {size_t{1}, size_t{7}, body.size()}) {
    SCOPED_TRACE(piece);
    Object decoded;
    bool complete = false;
    ASSERT_TRUE(DecodeInPieces(body, piece, decoded, &complete));
    EXPECT_TRUE(complete);
    EXPECT_EQ(decoded.MemberCount(), expected.MemberCount());
    EXPECT_EQ(decoded, expected);
    EXPECT_EQ(pakt::Encode(decoded), pakt::Encode(expected));
  }
}

TEST(PaktDecoding, BytesOutOfPlaceAreRejected) {
  // Each body hits a byte the decoder cannot take where it stands. A run marker is refused at the
  // top level and as a member value, colons are refused before keys and closing brackets, and a
  // leading string or key chunk must go on with a chunk of its own kind.
  const struct {
    const char* name;
    const char* bytes;
  } cases[] = {
      {"a byte that is no marker", "00"},
      {"a closing bracket at the top level", "5D"},
      {"an integer run at the top level", "3A 3A 3D 00 00 00 00 00 00 00 00 01"},
      {"a real run at the top level", "2A 00"},
      {"a run as a member value", "7B 40 00 61 3D 00"},
      {"a colon before a key", "7B 3A 40 00 61 7E 7D"},
      {"a colon before the end of an object", "7B 40 00 61 7E 3A 7D"},
      {"a colon before the end of an array", "5B 7E 3A 5D"},
      {"a colon right after the array begins, then its end", "5B 3A 5D"},
      {"a value where a key belongs", "7B 7E"},
      {"a key marker at the top level", "40 00 61"},
      {"an object end inside an array", "5B 7D"},
      {"an array end as a member value", "7B 40 00 61 5D"},
      {"a key chunk continued by a string chunk", "7B 23 00 61 27 00 62"},
      {"a string chunk continued by a key chunk", "22 00 61 40 00 62"},
      {"a colon between string chunks outside arrays", "22 00 61 3A 27 00 62"},
      {"an empty-string marker after a string chunk", "5B 22 00 61 60"},
      {"a key chunk continued by a colon", "7B 23 00 61 3A 40 00 62"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes bytes = Hex(c.bytes);
    pakt::Decoder decoder;
    Object target;
    decoder.Begin(target);
    // Feed returns -1 for the buffer, not the count of bytes used before the bad one.
    EXPECT_EQ(decoder.Feed(bytes.data(), bytes.size()), -1);
    EXPECT_TRUE(decoder.Failed());
    EXPECT_FALSE(decoder.Complete());
    EXPECT_EQ(decoder.Feed(bytes.data(), 1), -1) << "stays failed";
    EXPECT_FALSE(pakt::Decode(bytes.data(), bytes.size(), target));
  }
}

// A body that stops inside a value is incomplete, never a value.
TEST(PaktDecoding, AStreamThatEndsEarlyIsIncomplete) {
  std::vector<Worked> values = WorkedEncodings();
  for (const Worked& w : values) {
    SCOPED_TRACE(w.name);
    const Bytes whole = Hex(w.bytes);
    // Each cut from 0 to one short of the whole leaves a prefix that Decode must refuse while
    // still reporting every byte of it consumed.
    for (size_t cut = 0; cut < whole.size(); ++cut) {
      Object decoded;
      size_t consumed = 99;
      EXPECT_FALSE(pakt::Decode(whole.data(), cut, decoded, &consumed)) << "cut at " << cut;
      EXPECT_EQ(consumed, cut);

      // A decoder fed the prefix takes every byte and is neither complete nor failed.
      pakt::Decoder decoder;
      decoder.Begin(decoded);
      EXPECT_EQ(decoder.Feed(whole.data(), cut), static_cast<ptrdiff_t>(cut));
      EXPECT_FALSE(decoder.Complete());
      EXPECT_FALSE(decoder.Failed());
      // The rest completes it.
      EXPECT_EQ(decoder.Feed(whole.data() + cut, whole.size() - cut),
                static_cast<ptrdiff_t>(whole.size() - cut));
      EXPECT_TRUE(decoder.Complete());
    }
  }
}

TEST(PaktDecoding, BytesAfterTheValueAreNotConsumed) {
  const Bytes bytes = Hex("3A 3A 3A 2D 00 00 00 00 00 00 00 05 7E 5B");
  pakt::Decoder decoder;
  Object target;
  decoder.Begin(target);
  // Feed stops after the 12 bytes of the padded integer and leaves the trailing 7E 5B unused; once
  // complete, it uses no further input.
  EXPECT_EQ(decoder.Feed(bytes.data(), bytes.size()), 12);
  EXPECT_TRUE(decoder.Complete());
  EXPECT_EQ(decoder.Feed(bytes.data() + 12, 2), 0);
  EXPECT_EQ(target, Object(5));

  size_t consumed = 0;
  EXPECT_TRUE(pakt::Decode(bytes.data(), bytes.size(), target, &consumed));
  EXPECT_EQ(consumed, 12u);
}

TEST(PaktDecoding, TheTargetIsUntouchedUntilTheFirstMarker) {
  Object target("previous");
  pakt::Decoder decoder;
  decoder.Begin(target);
  const Bytes colons = Hex("3A 3A");
  // The two colons are used in full yet leave the target unchanged.
  EXPECT_EQ(decoder.Feed(colons.data(), colons.size()), 2);
  EXPECT_EQ(target, Object("previous"));
}

TEST(PaktDecoding, ADecoderIsReusedBodyAfterBody) {
  pakt::Decoder decoder;
  const Bytes bad = Hex("5B 00");
  const Bytes good = Hex("27 02 61 62 63");
  Object a;
  decoder.Begin(a);
  // The byte 00 after the opening bracket fails this body.
  EXPECT_EQ(decoder.Feed(bad.data(), bad.size()), -1);
  Object b;
  // Begin after a failure clears the failed state for the new target.
  decoder.Begin(b);
  const Bytes half = Hex("22 00 61");
  // A leading string chunk is taken and held until a final chunk arrives.
  EXPECT_EQ(decoder.Feed(half.data(), half.size()), 3);
  decoder.Begin(b);  // the leftover chunk must not leak into the next body
  EXPECT_EQ(decoder.Feed(good.data(), good.size()), 5);
  EXPECT_TRUE(decoder.Complete());
  EXPECT_EQ(b, Object("abc"));
}

Bytes Nested(size_t depth) {
  // Opens depth arrays and then closes them all; Nested(2) is 5B 5B 5D 5D.
  return Cat({Repeat(0x5B, depth), Repeat(0x5D, depth)});
}

TEST(PaktDecoding, LimitsBoundHostileInput) {
  pakt::DecoderLimits limits;
  limits.maxDepth = 8;
  limits.maxTotalBytes = 300;
  limits.maxElements = 20;
  // With maxTotalBytes 300, a 256-byte chunk plus a 32-byte final chunk (1F) fits, but two
  // 256-byte chunks do not. With maxElements 20, count byte 12 holds 19 numbers and passes, 14
  // holds 21 and fails, and 20 members with one-byte keys are refused. Eight arrays around an
  // object make depth 9.
  const struct {
    const char* name;
    Bytes bytes;
    bool accepted;
  } cases[] = {
      {"nesting at the depth limit", Nested(8), true},
      {"nesting past the depth limit", Nested(9), false},
      {"objects past the depth limit",
       Cat({Repeat(0x5B, 8), Hex("7B 5E 7E 7D"), Repeat(0x5D, 8)}), false},
      {"a string within the byte limit", Cat({Hex("22 FF"), Repeat('a', 256), Hex("27 1F"),
                                              Repeat('b', 32)}), true},
      {"a string past the byte limit", Cat({Hex("22 FF"), Repeat('a', 256), Hex("27 FF")}), false},
      {"a run past the value limit", Cat({Hex("5B 3A 3D 14"), Repeat(0, 8 * 21), Hex("5D")}),
       false},
      {"a run within the value limit", Cat({Hex("5B 3A 3D 12"), Repeat(0, 8 * 19), Hex("5D")}),
       true},
      {"members past the value limit", [] {
         Bytes b = Hex("7B");
         for (uint8_t k = 0; k < 20; ++k) b = Cat({b, Hex("40 00"), Bytes{k}, Hex("7E")});
         return Cat({b, Hex("7D")});
       }(),
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Whole and byte by byte: a limit must hold however the input is cut.
    for (size_t piece : {c.bytes.size(), size_t{1}, size_t{7}}) {
      pakt::Decoder decoder(limits);
      Object target;
      decoder.Begin(target);
      bool failed = false;
      for (size_t at = 0; at < c.bytes.size() && !failed; at += piece) {
        failed = decoder.Feed(c.bytes.data() + at, std::min(piece, c.bytes.size() - at)) < 0;
      }
      // A body counts as accepted only when no Feed failed and the decoder reports a complete
      // value at the end.
      EXPECT_EQ(!failed && decoder.Complete(), c.accepted) << "piece " << piece;
    }
  }
}

// With the depth limit raised, a deep body is read without recursion, and the value it builds
// can be encoded again and destroyed.
TEST(PaktDecoding, DeepNestingWithinARaisedLimit) {
  constexpr size_t kDepth = 200000;
  pakt::DecoderLimits limits;
  limits.maxDepth = kDepth;
  // Each level is an array of one element, a block of its own, paid for by its opening bracket
  // alone until the closing ones arrive.
  limits.maxMemoryPerByte = 48;
  // 200000 opening brackets, one undefined value and 200000 closing ones; encoding the result must
  // give back the body byte for byte.
  const Bytes bytes = Cat({Repeat(0x5B, kDepth), Hex("7E"), Repeat(0x5D, kDepth)});
  pakt::Decoder decoder(limits);
  Object target;
  decoder.Begin(target);
  ASSERT_EQ(decoder.Feed(bytes.data(), bytes.size()), static_cast<ptrdiff_t>(bytes.size()));
  ASSERT_TRUE(decoder.Complete());
  EXPECT_EQ(pakt::Encode(target), bytes);

  pakt::Decoder strict;
  Object other;
  strict.Begin(other);
  // Default limits refuse the same body.
  EXPECT_EQ(strict.Feed(bytes.data(), bytes.size()), -1);
}

// Decoded arrays of numbers are held packed and written by another path than arrays built
// element by element: the bytes must be the same, however the output is cut.
TEST(PaktEncoding, DecodedNumberArraysEncodeAsTheyCame) {
  Object reals = ArrayOf({});
  for (uint32_t i = 0; i < 513; ++i) reals.Element(i) = Object(i * 0.125);
  Object runsThenOthers = Integers(300);
  runsThenOthers.Element(300) = Object("x");
  runsThenOthers.Element(301) = Object(1.5);
  Object members;
  members.Member("a") = Integers(2);
  members.Member("b") = ArrayOf({Object(), 2.5, 3.5});  // the run starts at an odd offset
  members.Member("c") = reals;
  const struct {
    const char* name;
    Object value;
  } cases[] = {
      {"2 integers", Integers(2)},
      {"one integer", Integers(1)},
      {"257 integers", Integers(257)},
      {"513 reals", reals},
      {"a run, a string and a real", runsThenOthers},
      {"arrays as member values", members},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes expected = pakt::Encode(c.value);
    Object decoded;
    ASSERT_TRUE(pakt::Decode(expected.data(), expected.size(), decoded));
    // Small capacities such as 1, 3, 7 and 9 cut payloads in the middle, and larger ones up to
    // 16384 hold much or all of the output in one buffer.
    for (size_t capacity : {1, 3, 7, 9, 2057, 2058, 4096, 16384}) {
      EXPECT_EQ(EncodeInPieces(decoded, capacity), expected) << "capacity " << capacity;
    }
  }
}

// ---- the memory budget ----

using quarn_test::HeapInUse;

Bytes ArrayOfUnits(const Bytes& unit, size_t count) {
  // Wraps count copies of one encoded value in 5B and 5D; unit 7E with count 3 gives 5B 7E 7E 7E
  // 5D.
  Bytes body{0x5B};
  for (size_t i = 0; i < count; ++i) body.insert(body.end(), unit.begin(), unit.end());
  body.push_back(0x5D);
  return body;
}

// Decodes in 16 KiB pieces with the default limits; the heap the value holds afterwards (the
// decoder is gone by then).
bool DecodeAndMeasure(const Bytes& body, size_t* held) {
  const size_t before = HeapInUse();
  Object value;
  bool ok = true;
  {
    pakt::Decoder decoder;
    decoder.Begin(value);
    // ok turns false on the first failed Feed, which also ends the loop, and a body that never
    // completes is a failure too.
    for (size_t at = 0; at < body.size() && ok; at += 16384) {
      ok = decoder.Feed(body.data() + at, std::min<size_t>(16384, body.size() - at)) >= 0;
    }
    ok = ok && decoder.Complete();
  }
  *held = HeapInUse() - before;
  return ok;
}

// Whatever its shape, a body decodes into at most 16 bytes of memory per byte of input plus a
// fixed allowance. Shapes that cost more per byte (one-letter strings, one-member objects, tiny
// arrays) are stopped where the budget runs out; the largest body of each that still decodes is
// where its value takes the most memory the budget allows, and that is measured.
TEST(PaktDecoding, AnyBodyTakesAtMostSixteenBytesOfMemoryPerInputByte) {
  const pakt::DecoderLimits defaults;
  const double allowance = static_cast<double>(defaults.memoryAllowance);
  const struct {
    const char* name;
    Bytes unit;
    bool stopped;  // a 4 MiB body of it is refused
  } cases[] = {
      {"empty arrays", Hex("5B 5D"), false},
      {"undefined values", Hex("7E"), false},
      {"empty strings", Hex("60"), false},
      {"empty objects", Hex("7B 7D"), false},
      {"reals", Hex("2B 3F F8 00 00 00 00 00 00"), false},
      {"sixteen-letter strings", Cat({Hex("27 0F"), Repeat('s', 16)}), false},
      {"arrays of one element", Hex("5B 7E 5D"), true},
      {"one-letter strings", Hex("27 00 61"), true},
      {"objects of one member", Hex("7B 5E 7E 7D"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    size_t held = 0;
    // big is how many units fit in 4 MiB of body; for three-byte one-letter strings that is
    // 4194304 / 3 = 1398101.
    const size_t big = (4u << 20) / c.unit.size();
    const bool decoded = DecodeAndMeasure(ArrayOfUnits(c.unit, big), &held);
    EXPECT_EQ(decoded, !c.stopped);
    size_t count = big;
    if (!decoded) {
      // The largest count that still decodes: doubling, then halving the gap.
      size_t low = 0;
      size_t high = 1024;
      // high doubles from 1024 while bodies still decode, up to big; the gap between the last
      // count that decoded (low) and the first that failed (high) is then halved until they touch.
      while (high < big && DecodeAndMeasure(ArrayOfUnits(c.unit, high), &held)) {
        low = high;
        high *= 2;
      }
      while (high - low > 1) {
        const size_t middle = low + (high - low) / 2;
        (DecodeAndMeasure(ArrayOfUnits(c.unit, middle), &held) ? low : high) = middle;
      }
      count = low;
      // Decoding low once more leaves held measuring that body, since the search may have ended on
      // a refused count.
      ASSERT_TRUE(DecodeAndMeasure(ArrayOfUnits(c.unit, count), &held));
    }
    // The heap maps a large block on its own, rounded up to whole pages.
    const double pageRounding = 4096;
    const double size = static_cast<double>(ArrayOfUnits(c.unit, count).size());
    // held is compared with 16 bytes per byte of the body actually decoded, plus the default
    // allowance and one page.
    EXPECT_LE(static_cast<double>(held), 16 * size + allowance + pageRounding)
        << held / size << " bytes per input byte at " << size << " bytes";
  }
}

// The budget holds however the input is cut: the largest body within it decodes and one unit
// more fails, in every piece size.
TEST(PaktDecoding, TheMemoryBudgetDoesNotDependOnPieceSizes) {
  pakt::DecoderLimits limits;
  limits.memoryAllowance = 4096;
  // Half the default rate, so that every shape below costs more than the budget grows by and
  // long enough bodies of it are refused.
  limits.maxMemoryPerByte = 8;
  auto decodes = [&](const Bytes& body, size_t piece) {
    pakt::Decoder decoder(limits);
    Object value;
    decoder.Begin(value);
    for (size_t at = 0; at < body.size(); at += piece) {
      if (decoder.Feed(body.data() + at, std::min(piece, body.size() - at)) < 0) return false;
    }
    return decoder.Complete();
  };
  // The units are an object with one one-letter key, a one-letter string and an array holding
  // true.
  for (const Bytes& unit : {Hex("7B 40 00 61 7E 7D"), Hex("27 00 61"), Hex("5B 3F 5D")}) {
    SCOPED_TRACE(ShowHex(unit));
    // count goes up by one from 1, each body decoded in a single 1 MiB piece, until the first
    // count that is refused.
    size_t count = 1;
    while (count < 100000 && decodes(ArrayOfUnits(unit, count), 1 << 20)) ++count;
    ASSERT_LT(count, 100000u) << "never refused";
    // The largest accepted count, count - 1, must decode and count must fail in pieces of 1, 2, 5
    // and 64 bytes as well.
    for (size_t n : {count - 1, count}) {
      const Bytes body = ArrayOfUnits(unit, n);
      for (size_t piece : {size_t{1}, size_t{2}, size_t{5}, size_t{64}}) {
        EXPECT_EQ(decodes(body, piece), n < count) << n << " units, pieces of " << piece;
      }
    }
  }
}

TEST(PaktMarkers, Classification) {
  // ClassifyMarker must give the listed kind for the 12 bytes that start a value, with single and
  // run markers sharing a kind and three string starts at 4, and -1 for every other byte,
  // including colons, closing brackets and key markers.
  const struct {
    uint8_t byte;
    int32_t kind;
  } known[] = {
      {0x7E, 0}, {0x2D, 1}, {0x3D, 1}, {0x21, 2}, {0x3F, 2}, {0x2B, 3}, {0x2A, 3},
      {0x22, 4}, {0x27, 4}, {0x60, 4}, {0x5B, 5}, {0x7B, 6},
  };
  int classified = 0;
  for (int b = 0; b < 256; ++b) {
    int32_t expected = -1;
    for (const auto& k : known) {
      if (k.byte == b) expected = k.kind;
    }
    EXPECT_EQ(pakt::ClassifyMarker(static_cast<uint8_t>(b)), expected) << "byte " << b;
    classified += expected >= 0;
  }
  // Counting matches over all 256 bytes also checks that the table has no repeated byte.
  EXPECT_EQ(classified, 12);
}

}  // namespace
