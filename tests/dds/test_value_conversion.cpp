// Conversion of controller values between pakt::Object and ConfigurationValue: what a write sends,
// what a reply's value becomes, and how malformed, oversized or unexpected values are refused.

#include <gtest/gtest.h>
#include <jansson.h>
#include <zstd.h>

#include <functional>
#include <string>
#include <vector>

#include "dds/configuration_value.h"
#include "dds/dds_exception.h"
#include "dds/sample.h"
#include "dds/value_conversion.h"

namespace {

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
  for (const auto& [key, value] : members) object.Member(key) = value;
  return object;
}

// A value as a test reads it: its kind and its member, numbers and texts alike as text.
struct Sent {
  uint32_t kind;
  std::string member;
  bool operator==(const Sent&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Sent& s) {
  return out << "kind " << s.kind << " \"" << s.member << '"';
}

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
  Sample<PelkConfiguration> s;
  ConfigurationValue& v = AppendValue(s->values);
  ToConfigurationValue(value, v);
  return Read(v);
}

TEST(ValueConversion, AWriteSendsEachKindOfValueAsItsOwnMember) {
  const struct {
    const char* name;
    pakt::Object value;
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
  for (int c = 1; c < 128; ++c) every += static_cast<char>(c);
  const pakt::Object value = Object({{every.c_str(), every}, {"plain", "x"}});
  const std::string text = ConfigurationValueText(value);
  json_error_t error;
  json_t* parsed = json_loads(text.c_str(), 0, &error);
  ASSERT_NE(parsed, nullptr) << error.text << " in " << text;
  EXPECT_STREQ(json_string_value(json_object_get(parsed, every.c_str())), every.c_str());
  json_decref(parsed);
  EXPECT_EQ(ConfigurationValueText(pakt::Object(every)), every) << "a string is sent as it is";
}

ConfigurationValue* Value(Sample<PelkConfiguration>& s, const std::function<void(ConfigurationValue&)>& set) {
  ConfigurationValue& v = AppendValue(s->values);
  set(v);
  return &v;
}

// What FromConfigurationValue gives: the value's text, or the exception's class, code and text.
std::string Received(const std::function<void(ConfigurationValue&)>& set) {
  Sample<PelkConfiguration> s;
  ConfigurationValue* v = Value(s, set);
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
  EXPECT_EQ(pakt::ToText(FromConfigurationValue([] {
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
    EXPECT_EQ(received.substr(0, std::string(c.refusal).size()), c.refusal) << c.json;
  }
  const std::string deep = std::string(5000, '[') + std::string(5000, ']');
  EXPECT_EQ(ReceivedJson(deep).substr(0, 34), "type 0: Malformed JSON value: maxi");
}

std::vector<uint8_t> Compress(const std::string& text, bool announceSize = true) {
  ZSTD_CCtx* context = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(context, ZSTD_c_contentSizeFlag, announceSize ? 1 : 0);
  std::vector<uint8_t> frame(ZSTD_compressBound(text.size()));
  ZSTD_outBuffer out{frame.data(), frame.size(), 0};
  ZSTD_inBuffer in{text.data(), text.size(), 0};
  // Streaming without a pledged size leaves the size out of the header unless asked for.
  if (announceSize) ZSTD_CCtx_setPledgedSrcSize(context, text.size());
  const size_t left = ZSTD_compressStream2(context, &out, &in, ZSTD_e_end);
  EXPECT_EQ(left, 0u);
  ZSTD_freeCCtx(context);
  frame.resize(out.pos);
  return frame;
}

std::string ReceivedCompressed(uint32_t kind, const std::vector<uint8_t>& frame) {
  return Received([&](ConfigurationValue& v) {
    SetCompressedValue(v, kind, frame.data(), static_cast<uint32_t>(frame.size()));
  });
}

TEST(ValueConversion, ACompressedValueIsDecompressedAndReadAsItsTextKind) {
  EXPECT_EQ(ReceivedCompressed(ConfigurationTypeSequence, Compress("a,b")), "[\"a\", \"b\"]");
  EXPECT_EQ(ReceivedCompressed(ConfigurationTypeString, Compress(std::string("ab\0cd", 5))), "\"ab\"");
  EXPECT_EQ(ReceivedCompressed(ConfigurationTypeJson, Compress("{\"a\": [1, 2]}")), "{\"a\": [1, 2]}");
  EXPECT_EQ(ReceivedCompressed(ConfigurationTypeString, Compress("")), "\"\"");
  const std::string full(kMaxDecompressedValueSize, 'z');
  EXPECT_EQ(DecompressZstdValue(Compress(full)), full);
}

TEST(ValueConversion, ACompressedValueThatCannotBeTrustedIsRefused) {
  std::vector<uint8_t> frame = Compress("hello, world");
  // The frame header's last byte before the block holds the content size (12) here.
  const size_t sizeAt = 5;
  ASSERT_EQ(frame[sizeAt], 12);
  std::vector<uint8_t> larger = frame, smaller = frame, cut = frame;
  larger[sizeAt] = 13;
  smaller[sizeAt] = 11;
  cut.resize(cut.size() - 2);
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
    EXPECT_EQ(received.substr(0, std::string(c.refusal).size()), c.refusal) << c.name << ": " << received;
  }
}

TEST(ValueConversion, ReplyValuesAreAppendedInOrderUpToTheFirstThatFails) {
  Sample<PelkConfiguration> s;
  SetIntValue(AppendValue(s->values), 1);
  SetStringValue(AppendValue(s->values), "two");
  SetErrorValue(AppendValue(s->values), 405, "read only");
  SetIntValue(AppendValue(s->values), 4);
  std::deque<pakt::Object> list{pakt::Object("earlier")};
  try {
    AppendReplyValues(s->values, list);
    ADD_FAILURE() << "the error value did not raise";
  } catch (const DDSRemoteException& e) {
    EXPECT_EQ(e.GetCode(), 405);
  }
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].AsString(), "earlier");
  EXPECT_EQ(list[1].AsInt64(), 1);
  EXPECT_EQ(list[2].AsString(), "two");
}

}  // namespace
