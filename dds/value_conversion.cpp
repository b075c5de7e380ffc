#include "dds/value_conversion.h"

#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <locale>
#include <memory>
#include <optional>
#include <sstream>
#include <string_view>

#include "dds/configuration_value.h"
#include "dds/dds_exception.h"
#include "transport/pakt_storage.h"

namespace {

using pakt::HeapBlock;
using pakt::Storage;

// Values nested deeper than this are refused; the JSON parser already stops at the same depth.
constexpr int kMaxJsonDepth = JSON_PARSER_MAX_DEPTH;

std::string_view UpToNul(std::string_view text) { return text.substr(0, text.find('\0')); }

// Calls each(piece) for every piece of the text cut at ",", empty pieces included.
template <class Each>
void ForEachPiece(std::string_view text, Each each) {
  for (size_t start = 0;;) {
    const size_t comma = text.find(',', start);
    each(text.substr(start, comma == std::string_view::npos ? std::string_view::npos
                                                             : comma - start));
    if (comma == std::string_view::npos) return;
    start = comma + 1;
  }
}

// What jansson 2.14 allocates for the parts of a tree, as the heap hands it out.
namespace jansson {
// An array with its first table of eight slots; an object with its first eight buckets.
constexpr uint64_t kArray = HeapBlock(40) + HeapBlock(8 * 8);
constexpr uint64_t kObject = HeapBlock(72) + HeapBlock(8 * 16);
constexpr uint64_t kNumber = HeapBlock(24);
// A value's slot in its array's table, which doubles as it grows, the old table held until the
// new one is filled.
constexpr uint64_t kSlot = 3 * 8;
constexpr uint64_t String(uint64_t size) { return HeapBlock(32) + HeapBlock(size + 1); }
// A member's pair, which holds its key, and its buckets, which grow as a table does.
constexpr uint64_t Member(uint64_t keySize) { return HeapBlock(57 + keySize) + 3 * 16; }
// The parser's token buffer, which doubles until the longest string fits.
constexpr uint64_t TokenBuffer(uint64_t longest) { return 2 * (longest + 1); }
}  // namespace jansson

// What the pakt value takes for the same parts.
namespace pakt_value {
constexpr uint64_t kArray = Storage::kBlockCost;
// A new object's map has room for four entries.
constexpr uint64_t kObject = Storage::kMapCost + 4 * Storage::kEntryCost;
constexpr uint64_t kSlot = Storage::kCellCost;
uint64_t String(size_t size) { return Storage::StringCost(size); }
// An entry (the map's blocks double as they grow), the key's own block and the entry's place in
// the map's key index.
uint64_t Member(size_t keySize) {
  return 2 * Storage::kEntryCost + pakt::Key::HeapCost(keySize) + 2 * sizeof(uint32_t);
}
}  // namespace pakt_value

pakt::Object SequenceToValue(std::string_view text, ReplyBudget& budget) {
  uint64_t pieces = 0;
  uint64_t memory = pakt_value::kArray;
  ForEachPiece(text, [&](std::string_view piece) {
    ++pieces;
    memory += pakt_value::kSlot + pakt_value::String(piece.size());
  });
  budget.Charge(text.size(), pieces, memory, 1);
  pakt::Object array;
  array.SetType(pakt::Type::Array);
  array.ResizeArray(static_cast<uint32_t>(pieces));
  uint32_t i = 0;
  ForEachPiece(text, [&](std::string_view piece) {
    array.Element(i++) = pakt::Object(std::string(piece));
  });
  return array;
}

// What a JSON document is charged before it is parsed, read from its structural characters
// outside strings: jansson's tree and the pakt value it becomes are both held at the end of the
// conversion. A string is counted by its raw length, which its escapes only shorten.
struct JsonCharge {
  uint64_t values = 0;
  uint64_t memory = 0;
  uint64_t depth = 0;
};

JsonCharge ChargeOfJson(std::string_view text) {
  JsonCharge charge;
  uint64_t commas = 0;
  uint64_t containers = 0;
  uint64_t depth = 0;
  size_t longest = 0;
  // The last character outside strings and white space; a number follows "[", "," or ":".
  char previous = ',';
  // The raw size of the string just closed: a key when ":" follows, else a string value.
  std::optional<size_t> closed;
  auto closeString = [&](bool key) {
    charge.memory += key ? jansson::Member(*closed) + pakt_value::Member(*closed)
                         : jansson::String(*closed) + pakt_value::String(*closed);
    longest = std::max(longest, *closed);
    closed.reset();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      size_t end = i + 1;
      while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
      closed = std::min(end, text.size()) - i - 1;
      i = end;
      previous = c;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    if (closed) closeString(c == ':');
    switch (c) {
      case '[':
      case '{':
        charge.memory += c == '[' ? jansson::kArray + pakt_value::kArray
                                  : jansson::kObject + pakt_value::kObject;
        ++containers;
        charge.depth = std::max(charge.depth, ++depth);
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      case ',': ++commas; break;
      default:
        if ((c == '-' || (c >= '0' && c <= '9')) &&
            (previous == '[' || previous == ',' || previous == ':')) {
          charge.memory += jansson::kNumber;
        }
        break;
    }
    previous = c;
  }
  if (closed) closeString(false);
  // Every value but the first follows a comma or opens a container.
  charge.values = 1 + commas + containers;
  charge.memory += charge.values * (jansson::kSlot + pakt_value::kSlot);
  charge.memory += jansson::TokenBuffer(longest);
  return charge;
}

pakt::Object ParseJsonValue(std::string_view text, ReplyBudget& budget) {
  const JsonCharge charge = ChargeOfJson(text);
  budget.Charge(text.size(), charge.values, charge.memory, charge.depth);
  json_error_t error;
  std::unique_ptr<json_t, decltype(&json_decref)> root(
      json_loadb(text.data(), text.size(), JSON_ALLOW_NUL, &error), &json_decref);
  if (!root)
    throw DDSTypeException("Malformed JSON value: " + std::string(error.text) + " (line " +
                           std::to_string(error.line) + ", column " +
                           std::to_string(error.column) + ")");
  return JsonToValue(root.get());
}

// A value carried as text: in a text member of the union, or decompressed.
pakt::Object TextToValue(uint32_t kind, std::string_view text, ReplyBudget& budget) {
  text = UpToNul(text);
  switch (kind) {
    case ConfigurationTypeSequence: return SequenceToValue(text, budget);
    case ConfigurationTypeString:
      budget.Charge(text.size(), 1, Storage::StringCost(text.size()), 0);
      return pakt::Object(std::string(text));
    case ConfigurationTypeJson: return ParseJsonValue(text, budget);
    default:
      throw DDSTypeException("A compressed value must hold sequence, string or JSON text, not kind " +
                             std::to_string(kind));
  }
}

pakt::Object JsonToValueAt(const json_t* value, int depth) {
  if (depth > kMaxJsonDepth) throw DDSTypeException("JSON value nested too deeply");
  switch (json_typeof(value)) {
    case JSON_OBJECT: {
      pakt::Object object;
      object.SetType(pakt::Type::Object);
      const char* key;
      json_t* member;
      json_object_foreach(const_cast<json_t*>(value), key, member) {
        object.Member(std::string(key)) = JsonToValueAt(member, depth + 1);
      }
      return object;
    }
    case JSON_ARRAY: {
      pakt::Object array;
      array.SetType(pakt::Type::Array);
      const size_t size = json_array_size(value);
      array.ResizeArray(static_cast<uint32_t>(size));
      for (size_t i = 0; i < size; ++i)
        array.Element(static_cast<uint32_t>(i)) = JsonToValueAt(json_array_get(value, i), depth + 1);
      return array;
    }
    case JSON_STRING:
      return pakt::Object(
          std::string(UpToNul(std::string_view(json_string_value(value), json_string_length(value)))));
    case JSON_INTEGER: {
      const json_int_t integer = json_integer_value(value);
      if (integer < INT32_MIN || integer > INT32_MAX)
        throw DDSTypeException("JSON integer " + std::to_string(integer) +
                               " is outside the 32-bit range");
      return pakt::Object(static_cast<int64_t>(integer));
    }
    case JSON_REAL: return pakt::Object(json_real_value(value));
    case JSON_TRUE: return pakt::Object(true);
    case JSON_FALSE: return pakt::Object(false);
    case JSON_NULL: return pakt::Object();
  }
  return pakt::Object();
}

}  // namespace

std::string ConfigurationValueText(const pakt::Object& value) {
  if (value.GetType() == pakt::Type::String) return value.AsString();
  std::ostringstream text;
  text.imbue(std::locale::classic());
  text.setf(std::ios::fixed, std::ios::floatfield);
  text.precision(15);
  pakt::PrintValue(text, value, pakt::Quoting::Json);
  return text.str();
}

void ToConfigurationValue(const pakt::Object& value, ConfigurationValue& target) {
  switch (value.GetType()) {
    case pakt::Type::Integer: SetIntValue(target, value.AsInt64()); break;
    case pakt::Type::Boolean: SetBoolValue(target, value.AsBool()); break;
    case pakt::Type::Real: SetFloatValue(target, value.AsReal()); break;
    case pakt::Type::String: SetStringValue(target, value.StringRef()); break;
    case pakt::Type::Array: SetSequenceValue(target, ConfigurationValueText(value)); break;
    case pakt::Type::Object: SetJsonValue(target, ConfigurationValueText(value)); break;
    default: SetStringValue(target, ""); break;
  }
}

pakt::Object FromConfigurationValue(const ConfigurationValue& value, ReplyBudget& budget) {
  const uint32_t kind = Discriminator(value);
  switch (kind) {
    case ConfigurationTypeBool: return pakt::Object(value._u.boolValue);
    case ConfigurationTypeInt: return pakt::Object(static_cast<int64_t>(value._u.intValue));
    case ConfigurationTypeFloat: return pakt::Object(value._u.floatValue);
    case ConfigurationTypeSequence:
      return TextToValue(kind, String(value._u.sequenceValue), budget);
    case ConfigurationTypeString: return TextToValue(kind, String(value._u.stringValue), budget);
    case ConfigurationTypeJson: return TextToValue(kind, String(value._u.jsonValue), budget);
    case ConfigurationTypeZstd: {
      const CompressedData& compressed = value._u.compressedValue;
      const std::string text = DecompressZstdValue(
          std::span<const uint8_t>(compressed.data._buffer, compressed.data._length), budget);
      uint32_t uncompressedType;
      std::memcpy(&uncompressedType, &compressed.uncompressedType, sizeof uncompressedType);
      return TextToValue(uncompressedType, text, budget);
    }
    case ConfigurationTypeError: {
      const Error& error = value._u.errorValue;
      if (error.errorCode == 0) throw DDSException("Fatal Error in extract");
      throw DDSRemoteException(std::string(String(error.errorMessage)), error.errorCode);
    }
    default: throw DDSTypeException(kind);
  }
}

pakt::Object FromConfigurationValue(const ConfigurationValue& value) {
  ReplyBudget budget;
  return FromConfigurationValue(value, budget);
}

void AppendReplyValues(const ValuesSeq& values, std::deque<pakt::Object>& list) {
  ReplyBudget budget;
  for (uint32_t i = 0; i < values._length; ++i)
    list.push_back(FromConfigurationValue(values._buffer[i], budget));
}

ReplyBudget::ReplyBudget(const pakt::DecoderLimits& limits) : limits_(limits) {}

void ReplyBudget::Decompress(uint64_t size) {
  decompressed_ += size;
  if (decompressed_ > kMaxDecompressedValueSize)
    throw DDSException("The compressed values of one reply decompress to more than the limit of " +
                       std::to_string(kMaxDecompressedValueSize) + " bytes");
}

void ReplyBudget::Charge(uint64_t textBytes, uint64_t elements, uint64_t memory, uint64_t depth) {
  if (depth > limits_.maxDepth)
    throw DDSException("A value of one reply nests deeper than the limit of " +
                       std::to_string(limits_.maxDepth) + " levels");
  text_ += textBytes;
  elements_ += elements;
  if (elements_ > limits_.maxElements)
    throw DDSException("The values of one reply hold more than the limit of " +
                       std::to_string(limits_.maxElements) + " elements");
  memory_ += memory;
  // A budget past the 64-bit range holds anything.
  uint64_t allowed;
  if (!__builtin_mul_overflow(uint64_t{limits_.maxMemoryPerByte}, text_, &allowed) &&
      !__builtin_add_overflow(allowed, limits_.memoryAllowance, &allowed) && memory_ > allowed)
    throw DDSException("The values of one reply would take more memory than the limit of " +
                       std::to_string(limits_.maxMemoryPerByte) +
                       " bytes per byte of their text and " +
                       std::to_string(limits_.memoryAllowance) + " bytes more");
}

std::string DecompressZstdValue(std::span<const uint8_t> data) {
  ReplyBudget budget;
  return DecompressZstdValue(data, budget);
}

std::string DecompressZstdValue(std::span<const uint8_t> data, ReplyBudget& budget) {
  const unsigned long long size = ZSTD_getFrameContentSize(data.data(), data.size());
  if (size == ZSTD_CONTENTSIZE_ERROR)
    throw DDSException("Compressed value is not a zstd frame");
  if (size == ZSTD_CONTENTSIZE_UNKNOWN)
    throw DDSException("Compressed value does not announce its decompressed size");
  if (size > kMaxDecompressedValueSize)
    throw DDSException("Compressed value announces " + std::to_string(size) +
                       " bytes, more than the limit of " +
                       std::to_string(kMaxDecompressedValueSize));
  budget.Decompress(size);
  std::string text(static_cast<size_t>(size), '\0');
  const size_t made = ZSTD_decompress(text.data(), text.size(), data.data(), data.size());
  if (ZSTD_isError(made))
    throw DDSException(std::string("Compressed value could not be decompressed: ") +
                       ZSTD_getErrorName(made));
  if (made != text.size())
    throw DDSException("Compressed value decompressed to " + std::to_string(made) +
                       " bytes instead of the announced " + std::to_string(size));
  return text;
}

pakt::Object JsonToValue(const json_t* value) { return JsonToValueAt(value, 0); }
