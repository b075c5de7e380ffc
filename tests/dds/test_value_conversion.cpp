// Conversion of controller values between pakt::Object and ConfigurationValue: what a write sends,
// what a reply's value becomes, and how malformed, oversized or unexpected values are refused.

#include <gtest/gtest.h>
#include <jansson.h>
#include <zstd.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "dds/configuration_value.h"
#include "dds/dds_exception.h"
#include "dds/sample.h"
#include "dds/value_conversion.h"
#include "tests/support/heap_in_use.h"

namespace {

// The type is set before resizing so the object is an array when its elements are made; elements
// are then assigned by position in list order.
pakt::Object Array(std::initializer_list<pakt::Object> elements) {
  pakt::Object array;
  array.SetType(pakt::Type::Array);
  array.ResizeArray(static_cast<uint32_t>(elements.size()));
  uint32_t i = 0;
  for (const pakt::Object& e : elements) array.Element(i++) = e;
  return array;
}

pakt::Object Object(std::initializer_list<std::pair<const char*, pakt::Object>> members) {
  pakt::Object object;
  object.SetType(pakt::Type::Object);
  // Members are assigned by key, so the order in which they are given here does not decide the
  // order in which they are printed.
  for (const auto& [key, value] : members) object.Member(key) = value;
  return object;
}

// A value as a test reads it: its kind and its member, numbers and texts alike as text.
struct Sent {
  // The union discriminator, compared as a plain number so unknown kinds still print.
  uint32_t kind;
  // The member's text: booleans as "true"/"false", numbers through std::to_string, and strings,
  // sequences and JSON as they are held.
  std::string member;
  bool operator==(const Sent&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Sent& s) {
  return out << "kind " << s.kind << " \"" << s.member << '"';
}

// std::to_string prints a float with six decimals, so 0.25 reads as "0.250000". Any discriminator
// outside the six known kinds gives an empty member.
Sent Read(const ConfigurationValue& v) {
  switch (Discriminator(v)) {
    case ConfigurationTypeBool: return {ConfigurationTypeBool, v._u.boolValue ? "true" : "false"};
    case ConfigurationTypeInt: return {ConfigurationTypeInt, std::to_string(v._u.intValue)};
    case ConfigurationTypeFloat: return {ConfigurationTypeFloat, std::to_string(v._u.floatValue)};
    case ConfigurationTypeSequence: return {ConfigurationTypeSequence, std::string(String(v._u.sequenceValue))};
    case ConfigurationTypeString: return {ConfigurationTypeString, std::string(String(v._u.stringValue))};
    case ConfigurationTypeJson: return {ConfigurationTypeJson, std::string(String(v._u.jsonValue))};
    default: return {Discriminator(v), ""};
  }
}

Sent Send(const pakt::Object& value) {
  // The value is appended to a sample's values and filled in place, so its strings live in the
  // sample until the test has read them.
  Sample<PelkConfiguration> s;
  ConfigurationValue& v = AppendValue(s->values);
  ToConfigurationValue(value, v);
  return Read(v);
}

TEST(ValueConversion, AWriteSendsEachKindOfValueAsItsOwnMember) {
  const struct {
    const char* name;
    pakt::Object value;
    // The expected kind and member text after the write conversion.
    Sent sent;
  } kCases[] = {
      {"a command (undefined)", pakt::Object(), {ConfigurationTypeString, ""}},
      {"an integer", pakt::Object(int64_t{-9007199254740993}), {ConfigurationTypeInt, "-9007199254740993"}},
      {"a boolean", pakt::Object(true), {ConfigurationTypeBool, "true"}},
      {"a real, not printed", pakt::Object(0.25), {ConfigurationTypeFloat, "0.250000"}},
      {"a string, as it is", pakt::Object("a,\"b\"\n"), {ConfigurationTypeString, "a,\"b\"\n"}},
      {"an array of integers", Array({int64_t{1}, int64_t{2}}), {ConfigurationTypeSequence, "[1, 2]"}},
      {"an array of strings", Array({"a", "b"}), {ConfigurationTypeSequence, "[\"a\", \"b\"]"}},
      {"an empty array", Array({}), {ConfigurationTypeSequence, "[]"}},
      {"an object with a real", Object({{"r", 0.5}}), {ConfigurationTypeJson, "{\"r\": 0.500000000000000}"}},
      {"a nested object, members in key order",
       Object({{"b", Object({{"c", pakt::Object()}})}, {"a", Array({int64_t{1}, true, 1.0 / 3, "x"})}}),
       {ConfigurationTypeJson,
        "{\"a\": [1, true, 0.333333333333333, \"x\"], \"b\": {\"c\": undefined}}"}},
      {"an object whose texts need escaping",
       Object({{"say \"hi\"", "a\\b\n\t\x01\x1f\x7f/"}}),
       {ConfigurationTypeJson, "{\"say \\\"hi\\\"\": \"a\\\\b\\n\\t\\u0001\\u001f\x7f/\"}"}},
  };
  for (const auto& c : kCases) EXPECT_EQ(Send(c.value), c.sent) << c.name;
}

TEST(ValueConversion, TheTextOfAnObjectOfTextsIsJsonThatGivesTheSameTexts) {
  std::string every;
  // Byte values start at 1, because a NUL would end the c_str() passed as the key.
  for (int c = 1; c < 128; ++c) every += static_cast<char>(c);
  const pakt::Object value = Object({{every.c_str(), every}, {"plain", "x"}});
  const std::string text = ConfigurationValueText(value);
  json_error_t error;
  json_t* parsed = json_loads(text.c_str(), 0, &error);
  // On a parse error, error.text together with the generated text shows which character the
  // escaping got wrong.
  ASSERT_NE(parsed, nullptr) << error.text << " in " << text;
  EXPECT_STREQ(json_string_value(json_object_get(parsed, every.c_str())), every.c_str());
  json_decref(parsed);
  // Only objects are escaped; a plain string is sent as its raw bytes, including quotes and
  // control characters.
  EXPECT_EQ(ConfigurationValueText(pakt::Object(every)), every) << "a string is sent as it is";
}

// Returns a pointer into s's values, which is used only while s is alive.
ConfigurationValue* Value(Sample<PelkConfiguration>& s, const std::function<void(ConfigurationValue&)>& set) {
  ConfigurationValue& v = AppendValue(s->values);
  set(v);
  return &v;
}

// What FromConfigurationValue gives: the value's text, or the exception's class, code and text.
std::string Received(const std::function<void(ConfigurationValue&)>& set) {
  // The sample lives for the whole call, so the value stays valid while FromConfigurationValue
  // reads it.
  Sample<PelkConfiguration> s;
  ConfigurationValue* v = Value(s, set);
  // Handlers are tried in order, so the remote and type classes get their own labels before the
  // general DDSException handler is reached.
  try {
    return pakt::ToText(FromConfigurationValue(*v));
  } catch (const DDSRemoteException& e) {
    return "remote " + std::to_string(e.GetCode()) + ": " + e.what();
  } catch (const DDSTypeException& e) {
    return "type " + std::to_string(e.GetCode()) + ": " + e.what();
  } catch (const DDSException& e) {
    return "failure " + std::to_string(e.GetCode()) + ": " + e.what();
  }
}

std::string ReceivedJson(const std::string& text) {
  return Received([&](ConfigurationValue& v) { SetJsonValue(v, text); });
}

TEST(ValueConversion, AReplyValueBecomesTheValueOfItsKind) {
  const struct {
    const char* name;
    std::function<void(ConfigurationValue&)> set;
    // The expected text of the converted value, or the refusal as "class code: text".
    const char* received;
  } kCases[] = {
      {"a boolean", [](auto& v) { SetBoolValue(v, true); }, "true"},
      {"an integer", [](auto& v) { SetIntValue(v, INT64_MIN); }, "-9223372036854775808"},
      {"a real", [](auto& v) { SetFloatValue(v, 1.5); }, "1.5"},
      {"a string", [](auto& v) { SetStringValue(v, "x,y"); }, "\"x,y\""},
      {"a string ends at its NUL", [](auto& v) { SetStringValue(v, std::string("ab\0cd", 5)); }, "\"ab\""},
      {"sequence text cut at every comma", [](auto& v) { SetSequenceValue(v, "a,b"); }, "[\"a\", \"b\"]"},
      {"sequence text keeps brackets and blanks", [](auto& v) { SetSequenceValue(v, "[1, 2]"); },
       "[\"[1\", \" 2]\"]"},
      {"empty pieces count", [](auto& v) { SetSequenceValue(v, ",a,"); }, "[\"\", \"a\", \"\"]"},
      {"empty sequence text is one empty piece", [](auto& v) { SetSequenceValue(v, ""); }, "[\"\"]"},
      {"a read request's value", [](auto& v) { SetGetValue(v, false); },
       "type 0: Expected String but got Unknown"},
      {"a node's error", [](auto& v) { SetErrorValue(v, 404, "no such member"); },
       "remote 404: no such member"},
      {"an error with code 0", [](auto& v) { SetErrorValue(v, 0, "something"); },
       "failure 0: Fatal Error in extract"},
      {"a kind this driver does not know", [](auto& v) { SetDiscriminator(v, 9); },
       "type 0: Expected String but got Unknown"},
      {"a value without a member", [](auto&) {}, "type 0: Expected String but got Unknown"},
  };
  // A string ends at its first NUL. Sequence text is cut at every comma with no trimming, so ",a,"
  // gives three pieces and "" gives one empty piece. A read request's value, an unknown kind and
  // an unset member all raise the same type error. An error value with a nonzero code becomes a
  // remote exception carrying that code, while code 0 becomes a generic failure.
  for (const auto& c : kCases) EXPECT_EQ(Received(c.set), c.received) << c.name;
}

TEST(ValueConversion, JsonTextIsParsedIntoNestedValues) {
  const struct {
    const char* json;
    const char* received;
  } kCases[] = {
      {"{\"a\": {\"b\": 1}}", "{\"a\": {\"b\": 1}}"},
      {"[1, null, \"s\", true, false, 2.5, 1e3]", "[1, undefined, \"s\", true, false, 2.5, 1000]"},
      {" \n[2147483647, -2147483648]\t ", "[2147483647, -2147483648]"},
      {"[\"a\\u0000b\"]", "[\"a\"]"},
      {"{}", "{}"},
      {"{\"k\": 1, \"k\": 2}", "{\"k\": 2}"},
  };
  for (const auto& c : kCases) EXPECT_EQ(ReceivedJson(c.json), c.received) << c.json;
  // Besides printing alike, the result is truly nested: member "a" is itself an object.
  EXPECT_EQ(pakt::ToText(FromConfigurationValue([] {
              // The sample is static so it is still alive when the value returned from the lambda
              // is converted.
              static Sample<PelkConfiguration> s;
              ConfigurationValue& v = AppendValue(s->values);
              SetJsonValue(v, "{\"a\": {\"b\": 1}}");
              return v;
            }()).MemberAt("a")),
            "{\"b\": 1}");
}

TEST(ValueConversion, JsonTextThatIsNotOneObjectOrArrayIsATypeError) {
  const struct {
    const char* json;
    const char* refusal;
  } kCases[] = {
      {"[2147483648]", "type 0: JSON integer 2147483648 is outside the 32-bit range"},
      {"{\"a\": [-2147483649]}", "type 0: JSON integer -2147483649 is outside the 32-bit range"},
      {"[99999999999999999999]", "type 0: Malformed JSON value: too big integer"},
      {"", "type 0: Malformed JSON value: '[' or '{' expected near end of file"},
      {"1", "type 0: Malformed JSON value: '[' or '{' expected near '1'"},
      {"\"text\"", "type 0: Malformed JSON value: '[' or '{' expected near '\"text\"'"},
      {"[1] x", "type 0: Malformed JSON value: end of file expected near 'x'"},
      {"{\"a\": ", "type 0: Malformed JSON value: unexpected token near end of file"},
      {"[1,]", "type 0: Malformed JSON value: unexpected token near ']'"},
  };
  for (const auto& c : kCases) {
    const std::string received = ReceivedJson(c.json);
    // Only the leading part of each message is compared, so anything the message adds after it is
    // not pinned.
    EXPECT_EQ(received.substr(0, std::string(c.refusal).size()), c.refusal) << c.json;
  }
}

// Units repeated to about `bytes` bytes, the last one's comma dropped, between open and close.
std::string Units(const std::string& unit, size_t bytes, const char* open = "",
                  const char* close = "") {
  // Starts with open and appends whole units while the total stays under bytes, so the result is
  // shorter than bytes before close is added. For example, Units("a,", 5) grows "" to "a," (2 + 2
  // < 5) and then to "a,a," (4 + 2 is not < 5, so it stops), and ends as "a,a".
  std::string text = open;
  while (text.size() + unit.size() < bytes) text += unit;
  // Dropping the final comma makes the pieces a valid list; a unit that does not end in a comma is
  // left whole.
  if (!text.empty() && text.back() == ',') text.pop_back();
  return text + close;
}

std::vector<uint8_t> Compress(const std::string& text, bool announceSize = true) {
  ZSTD_CCtx* context = ZSTD_createCCtx();
  // With the flag off, the frame header leaves out the content size; this is how the "no announced
  // size" frame is made.
  ZSTD_CCtx_setParameter(context, ZSTD_c_contentSizeFlag, announceSize ? 1 : 0);
  // compressBound is large enough for a single ZSTD_e_end call to finish the frame, which the
  // check on left relies on.
  std::vector<uint8_t> frame(ZSTD_compressBound(text.size()));
  ZSTD_outBuffer out{frame.data(), frame.size(), 0};
  ZSTD_inBuffer in{text.data(), text.size(), 0};
  // Streaming without a pledged size leaves the size out of the header unless asked for.
  if (announceSize) ZSTD_CCtx_setPledgedSrcSize(context, text.size());
  const size_t left = ZSTD_compressStream2(context, &out, &in, ZSTD_e_end);
  EXPECT_EQ(left, 0u);
  ZSTD_freeCCtx(context);
  // The buffer was sized for the worst case and is cut down to the bytes actually written.
  frame.resize(out.pos);
  return frame;
}

std::string ReceivedCompressed(uint32_t kind, const std::vector<uint8_t>& frame) {
  return Received([&](ConfigurationValue& v) {
    // kind tells the conversion which text kind to read the decompressed bytes as.
    SetCompressedValue(v, kind, frame.data(), static_cast<uint32_t>(frame.size()));
  });
}

TEST(ValueConversion, ACompressedValueIsDecompressedAndReadAsItsTextKind) {
  EXPECT_EQ(ReceivedCompressed(ConfigurationTypeSequence, Compress("a,b")), "[\"a\", \"b\"]");
  EXPECT_EQ(ReceivedCompressed(ConfigurationTypeString, Compress(std::string("ab\0cd", 5))), "\"ab\"");
  EXPECT_EQ(ReceivedCompressed(ConfigurationTypeJson, Compress("{\"a\": [1, 2]}")), "{\"a\": [1, 2]}");
  EXPECT_EQ(ReceivedCompressed(ConfigurationTypeString, Compress("")), "\"\"");
  // Exactly kMaxDecompressedValueSize bytes decompress, so the limit is inclusive.
  const std::string full(kMaxDecompressedValueSize, 'z');
  EXPECT_EQ(DecompressZstdValue(Compress(full)), full);
}

TEST(ValueConversion, ACompressedValueThatCannotBeTrustedIsRefused) {
  std::vector<uint8_t> frame = Compress("hello, world");
  // The frame header's last byte before the block holds the content size (12) here.
  const size_t sizeAt = 5;
  // Asserted so that a different header layout stops the test instead of letting it alter the
  // wrong byte.
  ASSERT_EQ(frame[sizeAt], 12);
  std::vector<uint8_t> larger = frame, smaller = frame, cut = frame;
  // The header now claims 13 bytes and then 11 while the block still holds 12, which gives the two
  // mismatch cases.
  larger[sizeAt] = 13;
  smaller[sizeAt] = 11;
  // Dropping the last two bytes cuts the frame short.
  cut.resize(cut.size() - 2);
  // A complete second frame is appended, so the input decompresses past the size announced in the
  // first header.
  const std::vector<uint8_t> twoFrames = [&] {
    std::vector<uint8_t> both = frame;
    const std::vector<uint8_t> second = Compress("!");
    both.insert(both.end(), second.begin(), second.end());
    return both;
  }();
  const struct {
    const char* name;
    uint32_t kind;
    std::vector<uint8_t> frame;
    const char* refusal;
  } kCases[] = {
      {"no announced size", ConfigurationTypeString, Compress("abc", false),
       "failure 0: Compressed value does not announce its decompressed size"},
      {"over the limit", ConfigurationTypeString, Compress(std::string(kMaxDecompressedValueSize + 1, 'z')),
       "failure 0: Compressed value announces 16777217 bytes, more than the limit of 16777216"},
      {"not zstd", ConfigurationTypeString, {1, 2, 3, 4, 5, 6, 7, 8, 9},
       "failure 0: Compressed value is not a zstd frame"},
      {"no octets", ConfigurationTypeString, {}, "failure 0: Compressed value is not a zstd frame"},
      {"more announced than held", ConfigurationTypeString, larger,
       "failure 0: Compressed value could not be decompressed: "},
      {"less announced than held", ConfigurationTypeString, smaller,
       "failure 0: Compressed value could not be decompressed: "},
      {"cut short", ConfigurationTypeString, cut, "failure 0: Compressed value could not be decompressed: "},
      {"a second frame beyond the announced size", ConfigurationTypeString, twoFrames,
       "failure 0: Compressed value could not be decompressed: "},
      {"a kind that holds no text", ConfigurationTypeInt, frame,
       "type 0: A compressed value must hold sequence, string or JSON text, not kind 1"},
      {"malformed JSON inside", ConfigurationTypeJson, frame, "type 0: Malformed JSON value: "},
  };
  for (const auto& c : kCases) {
    const std::string received = ReceivedCompressed(c.kind, c.frame);
    // The decompressor's own error text follows the prefix, so only the prefix is compared.
    EXPECT_EQ(received.substr(0, std::string(c.refusal).size()), c.refusal) << c.name << ": " << received;
  }
}

// The values of one reply share one budget: their compressed values decompress to 16 MiB
// together, and what their text makes is charged before it is made, 16 bytes a byte of text and
// 1 MiB more, nested 64 deep at most. A few KiB of compressed values cannot make gigabytes.
TEST(ValueConversion, TheValuesOfOneReplyAreHeldToOneBudget) {
  const size_t limit = kMaxDecompressedValueSize;
  // Each frame of commas alone decompresses to the 16 MiB limit, so any two of them together
  // exceed it.
  const std::vector<uint8_t> commas = Compress(std::string(limit, ','));
  const std::vector<uint8_t> emptyArrays = Compress(Units("[],", limit, "[", "]"));
  const std::vector<uint8_t> half = Compress(std::string(limit / 2, 's'));
  // Two 8 MiB strings total exactly 16 MiB and pass; with one extra byte each, they total 16 MiB +
  // 2 and are refused.
  const std::vector<uint8_t> halfAndAByte = Compress(std::string(limit / 2 + 1, 's'));
  struct Compressed {
    uint32_t kind;
    std::vector<uint8_t> frame;
  };
  const std::string decompressedBeyond =
      "failure 0: The compressed values of one reply decompress to more than the limit of "
      "16777216 bytes";
  const std::string memoryBeyond =
      "failure 0: The values of one reply would take more memory than the limit of 16 bytes per "
      "byte of their text and 1048576 bytes more";
  const struct {
    const char* name;
    std::vector<Compressed> values;
    // Besides decompressed size, the cases exercise the memory charge (4 MiB of "a," pieces is
    // refused while 16 MiB of commas passes) and the nesting limit (64 levels pass, 65 do not).
    std::string refusal;  // empty: every value converts
  } cases[] = {
      {"24 frames of 16 MiB of commas",
       std::vector<Compressed>(24, {ConfigurationTypeSequence, commas}), decompressedBeyond},
      {"24 frames of 16 MiB of empty JSON arrays",
       std::vector<Compressed>(24, {ConfigurationTypeJson, emptyArrays}), memoryBeyond},
      {"two strings of 8 MiB and a byte",
       std::vector<Compressed>(2, {ConfigurationTypeString, halfAndAByte}), decompressedBeyond},
      {"two strings of 8 MiB", std::vector<Compressed>(2, {ConfigurationTypeString, half}), ""},
      {"16 MiB of commas", {{ConfigurationTypeSequence, commas}}, ""},
      {"4 MiB of one-letter pieces",
       {{ConfigurationTypeSequence, Compress(Units("a,", 4u << 20))}}, memoryBeyond},
      {"a listing of 16 MiB of card names",
       {{ConfigurationTypeSequence, Compress(Units("slot12_3,", limit))}}, ""},
      {"a JSON listing of 8 MiB of card names",
       {{ConfigurationTypeJson, Compress(Units("\"slot12_3\",", limit / 2, "[", "]"))}}, ""},
      {"JSON nested 64 deep",
       {{ConfigurationTypeJson, Compress(std::string(64, '[') + std::string(64, ']'))}}, ""},
      {"JSON nested 65 deep",
       {{ConfigurationTypeJson, Compress(std::string(65, '[') + std::string(65, ']'))}},
       "failure 0: A value of one reply nests deeper than the limit of 64 levels"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh sample for each case, so no case shares a budget with another.
    Sample<PelkConfiguration> s;
    for (const Compressed& value : c.values) {
      SetCompressedValue(AppendValue(s->values), value.kind, value.frame.data(),
                         static_cast<uint32_t>(value.frame.size()));
    }
    std::deque<pakt::Object> list;
    std::string outcome;
    try {
      // Converts every value of the sample under the single budget of one reply, appending each
      // result to list.
      AppendReplyValues(s->values, list);
    } catch (const DDSException& e) {
      // Same labels as Received, so the refusal strings above compare directly.
      outcome = (dynamic_cast<const DDSTypeException*>(&e) ? "type " : "failure ") +
                std::to_string(e.GetCode()) + ": " + e.what();
    }
    EXPECT_EQ(outcome, c.refusal);
    if (c.refusal.empty()) {
      // On success, one object is appended for each value.
      EXPECT_EQ(list.size(), c.values.size());
    }
  }
  // Plain text is charged as well: the values of a reply take no more than their text allows.
  EXPECT_EQ(ReceivedJson(Units("[],", 4u << 20, "[", "]")), memoryBeyond);
  // The nesting refusal comes at 64 levels, so 5000 levels deep is refused.
  EXPECT_EQ(ReceivedJson(std::string(5000, '[') + std::string(5000, ']')),
            "failure 0: A value of one reply nests deeper than the limit of 64 levels");
}

TEST(ValueConversion, ReplyValuesAreAppendedInOrderUpToTheFirstThatFails) {
  Sample<PelkConfiguration> s;
  // Two values that convert, then an error value, then a fourth value that is never reached.
  SetIntValue(AppendValue(s->values), 1);
  SetStringValue(AppendValue(s->values), "two");
  SetErrorValue(AppendValue(s->values), 405, "read only");
  SetIntValue(AppendValue(s->values), 4);
  // An existing element shows that results are appended after what the list already holds, not
  // written over it.
  std::deque<pakt::Object> list{pakt::Object("earlier")};
  try {
    AppendReplyValues(s->values, list);
    ADD_FAILURE() << "the error value did not raise";
  } catch (const DDSRemoteException& e) {
    EXPECT_EQ(e.GetCode(), 405);
  }
  // The earlier element and the two values before the error stay in the list; the value after the
  // error is not added.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].AsString(), "earlier");
  EXPECT_EQ(list[1].AsInt64(), 1);
  EXPECT_EQ(list[2].AsString(), "two");
}

// Bytes jansson holds, counted through its allocation functions, and the most it has held.
size_t janssonHeld = 0;
// The highest value janssonHeld has reached since the test last reset it.
size_t janssonPeak = 0;

void* CountedMalloc(size_t size) {
  void* memory = std::malloc(size);
  // Each block is charged at its usable size plus 8, and the peak is raised after every
  // allocation.
  if (memory != nullptr) janssonHeld += malloc_usable_size(memory) + 8;
  janssonPeak = std::max(janssonPeak, janssonHeld);
  return memory;
}

void CountedFree(void* memory) {
  // Subtracts the same amount CountedMalloc added for the block, so janssonHeld returns to where
  // it started once jansson frees everything it allocated.
  if (memory != nullptr) janssonHeld -= malloc_usable_size(memory) + 8;
  std::free(memory);
}

// What converting a text takes, whatever its shape, is no more than what it is charged: the
// value it becomes and, for JSON, the most jansson's tree held on the way.
TEST(ValueConversion, WhatAValueMadeFromTextHoldsIsNoMoreThanItIsCharged) {
  // Installed before any conversion, so every jansson allocation in the loop is counted; plain
  // malloc and free are put back at the end.
  json_set_alloc_funcs(CountedMalloc, CountedFree);
  const size_t size = 1u << 20;
  const struct {
    const char* name;
    uint32_t kind;
    std::string text;
  } cases[] = {
      {"commas", ConfigurationTypeSequence, std::string(size, ',')},
      {"one-letter pieces", ConfigurationTypeSequence, Units("a,", size)},
      {"card names", ConfigurationTypeSequence, Units("slot12_3,", size)},
      {"long pieces", ConfigurationTypeSequence, Units(std::string(40, 'p') + ",", size)},
      {"a string", ConfigurationTypeString, std::string(size, 's')},
      {"empty arrays", ConfigurationTypeJson, Units("[],", size, "[", "]")},
      {"arrays of one number", ConfigurationTypeJson, Units("[1],", size, "[", "]")},
      {"empty objects", ConfigurationTypeJson, Units("{},", size, "[", "]")},
      {"digits", ConfigurationTypeJson, Units("1,", size, "[", "]")},
      {"reals", ConfigurationTypeJson, Units("-1.5e3,", size, "[", "]")},
      {"literals", ConfigurationTypeJson, Units("null,true,", size, "[", "]")},
      {"empty strings", ConfigurationTypeJson, Units("\"\",", size, "[", "]")},
      {"card names", ConfigurationTypeJson, Units("\"slot12_3\",", size, "[", "]")},
      {"escaped strings", ConfigurationTypeJson, Units("\"\\u0041\\\"\",", size, "[", "]")},
      {"one long string", ConfigurationTypeJson, "[\"" + std::string(size, 's') + "\"]"},
      {"objects of one member", ConfigurationTypeJson, Units("{\"a\":1},", size, "[", "]")},
      {"nested", ConfigurationTypeJson, Units("{\"a\":[{\"b\":[]}]},", size, "[", "]")},
  };
  // Limits this high refuse nothing, so the budget only records what it charges and every case
  // converts.
  pakt::DecoderLimits unlimited;
  unlimited.maxMemoryPerByte = std::numeric_limits<uint32_t>::max();
  unlimited.maxElements = std::numeric_limits<uint64_t>::max();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sample<PelkConfiguration> s;
    ConfigurationValue& v = AppendValue(s->values);
    if (c.kind == ConfigurationTypeSequence) SetSequenceValue(v, c.text);
    if (c.kind == ConfigurationTypeString) SetStringValue(v, c.text);
    if (c.kind == ConfigurationTypeJson) SetJsonValue(v, c.text);
    ReplyBudget budget(unlimited);
    // Resetting the peak to the current amount makes it measure this conversion only.
    janssonPeak = janssonHeld;
    const size_t before = quarn_test::HeapInUse();
    const pakt::Object value = FromConfigurationValue(v, budget);
    // What is measured is heap growth still held after the conversion (the value) plus jansson's
    // highest usage above its starting point, which was freed before returning. For example, a 3
    // MiB value with a 2 MiB jansson peak counts as 5 MiB against budget.Memory().
    const size_t held = quarn_test::HeapInUse() - before + (janssonPeak - janssonHeld);
    // The heap maps a large block on its own, rounded up to whole pages.
    EXPECT_LE(held, budget.Memory() + 4096) << held / static_cast<double>(c.text.size())
                                           << " bytes per byte of text";
  }
  // Restores the allocators so that later tests and later jansson use do not go through the
  // counters.
  json_set_alloc_funcs(std::malloc, std::free);
}

}  // namespace
