#include "dds/value_conversion.h"

#include <zstd.h>

#include <cstring>
#include <locale>
#include <memory>
#include <sstream>
#include <string_view>

#include "dds/configuration_value.h"
#include "dds/dds_exception.h"
#include "transport/resource_string.h"

namespace {

// Values nested deeper than this are refused; the JSON parser already stops at the same depth.
constexpr int kMaxJsonDepth = JSON_PARSER_MAX_DEPTH;

std::string_view UpToNul(std::string_view text) { return text.substr(0, text.find('\0')); }

pakt::Object SequenceToValue(std::string_view text) {
  pakt::Object array;
  array.SetType(pakt::Type::Array);
  const std::deque<std::string> pieces = SplitOnChar(std::string(text), ',');
  array.ResizeArray(static_cast<uint32_t>(pieces.size()));
  for (uint32_t i = 0; i < pieces.size(); ++i) array.Element(i) = pakt::Object(pieces[i]);
  return array;
}

pakt::Object ParseJsonValue(std::string_view text) {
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
pakt::Object TextToValue(uint32_t kind, std::string_view text) {
  text = UpToNul(text);
  switch (kind) {
    case ConfigurationTypeSequence: return SequenceToValue(text);
    case ConfigurationTypeString: return pakt::Object(std::string(text));
    case ConfigurationTypeJson: return ParseJsonValue(text);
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

pakt::Object FromConfigurationValue(const ConfigurationValue& value) {
  const uint32_t kind = Discriminator(value);
  switch (kind) {
    case ConfigurationTypeBool: return pakt::Object(value._u.boolValue);
    case ConfigurationTypeInt: return pakt::Object(static_cast<int64_t>(value._u.intValue));
    case ConfigurationTypeFloat: return pakt::Object(value._u.floatValue);
    case ConfigurationTypeSequence: return TextToValue(kind, String(value._u.sequenceValue));
    case ConfigurationTypeString: return TextToValue(kind, String(value._u.stringValue));
    case ConfigurationTypeJson: return TextToValue(kind, String(value._u.jsonValue));
    case ConfigurationTypeZstd: {
      const CompressedData& compressed = value._u.compressedValue;
      const std::string text = DecompressZstdValue(
          std::span<const uint8_t>(compressed.data._buffer, compressed.data._length));
      uint32_t uncompressedType;
      std::memcpy(&uncompressedType, &compressed.uncompressedType, sizeof uncompressedType);
      return TextToValue(uncompressedType, text);
    }
    case ConfigurationTypeError: {
      const Error& error = value._u.errorValue;
      if (error.errorCode == 0) throw DDSException("Fatal Error in extract");
      throw DDSRemoteException(std::string(String(error.errorMessage)), error.errorCode);
    }
    default: throw DDSTypeException(kind);
  }
}

void AppendReplyValues(const ValuesSeq& values, std::deque<pakt::Object>& list) {
  for (uint32_t i = 0; i < values._length; ++i)
    list.push_back(FromConfigurationValue(values._buffer[i]));
}

std::string DecompressZstdValue(std::span<const uint8_t> data) {
  const unsigned long long size = ZSTD_getFrameContentSize(data.data(), data.size());
  if (size == ZSTD_CONTENTSIZE_ERROR)
    throw DDSException("Compressed value is not a zstd frame");
  if (size == ZSTD_CONTENTSIZE_UNKNOWN)
    throw DDSException("Compressed value does not announce its decompressed size");
  if (size > kMaxDecompressedValueSize)
    throw DDSException("Compressed value announces " + std::to_string(size) +
                       " bytes, more than the limit of " +
                       std::to_string(kMaxDecompressedValueSize));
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
