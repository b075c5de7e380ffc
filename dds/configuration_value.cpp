/*
 * Sets and releases members of ConfigurationValue, whose storage comes from dds_alloc and goes
 * back with dds_free. Every setter releases the member held before and then writes the new label
 * and member. The setters that copy data make the copy first, so that data may come from the value
 * being set.
 */
#include "dds/configuration_value.h"

#include <cstring>

ConfigurationValue& AppendValue(ValuesSeq& values) {
  ConfigurationValue* value = AppendElements(values, 1);
  // Labelled empty so that the first setter's ReleaseMember frees nothing.
  SetDiscriminator(*value, kNoMember);
  return *value;
}

void ReleaseMember(ConfigurationValue& value) noexcept {
  switch (Discriminator(value)) {
    case ConfigurationTypeSequence: dds_free(value._u.sequenceValue); break;
    case ConfigurationTypeString: dds_free(value._u.stringValue); break;
    case ConfigurationTypeJson: dds_free(value._u.jsonValue); break;
    case ConfigurationTypeZstd:
      // Only octets the value owns are freed; a buffer it does not own stays with its owner.
      if (value._u.compressedValue.data._release) dds_free(value._u.compressedValue.data._buffer);
      break;
    case ConfigurationTypeError: dds_free(value._u.errorValue.errorMessage); break;
    default: break;
  }
  // Zeroing leaves no stale pointer behind, so a second release frees nothing.
  std::memset(&value._u, 0, sizeof value._u);
  SetDiscriminator(value, kNoMember);
}

void SetBoolValue(ConfigurationValue& value, bool member) {
  ReleaseMember(value);
  SetDiscriminator(value, ConfigurationTypeBool);
  value._u.boolValue = member;
}

void SetIntValue(ConfigurationValue& value, int64_t member) {
  ReleaseMember(value);
  SetDiscriminator(value, ConfigurationTypeInt);
  value._u.intValue = member;
}

void SetFloatValue(ConfigurationValue& value, double member) {
  ReleaseMember(value);
  SetDiscriminator(value, ConfigurationTypeFloat);
  value._u.floatValue = member;
}

namespace {

// The three text members share one layout; the copy is made before the old member goes, so a
// text taken from the value itself stays valid.
void SetTextMember(ConfigurationValue& value, uint32_t label, std::string_view text) {
  char* copy = nullptr;
  SetString(copy, text);
  ReleaseMember(value);
  SetDiscriminator(value, label);
  switch (label) {
    case ConfigurationTypeSequence: value._u.sequenceValue = copy; break;
    case ConfigurationTypeString: value._u.stringValue = copy; break;
    // Every label other than the two above takes the JSON member; the public setters pass only
    // these three labels.
    default: value._u.jsonValue = copy; break;
  }
}

}  // namespace

void SetSequenceValue(ConfigurationValue& value, std::string_view member) {
  SetTextMember(value, ConfigurationTypeSequence, member);
}

void SetStringValue(ConfigurationValue& value, std::string_view member) {
  SetTextMember(value, ConfigurationTypeString, member);
}

void SetJsonValue(ConfigurationValue& value, std::string_view member) {
  SetTextMember(value, ConfigurationTypeJson, member);
}

void SetCompressedValue(ConfigurationValue& value, uint32_t uncompressedType, const void* data,
                        uint32_t size) {
  // A zero-size member still gets a one-byte buffer, though its length is 0.
  auto* buffer = static_cast<uint8_t*>(dds_alloc(size == 0 ? 1 : size));
  if (size > 0) std::memcpy(buffer, data, size);
  // The octets are copied before the old member is released, so data may point into this value's
  // own compressed member.
  ReleaseMember(value);
  SetDiscriminator(value, ConfigurationTypeZstd);
  CompressedData& compressed = value._u.compressedValue;
  std::memcpy(&compressed.uncompressedType, &uncompressedType, sizeof uncompressedType);
  compressed.data._buffer = buffer;
  compressed.data._length = size;
  compressed.data._maximum = size;
  compressed.data._release = true;
}

void SetGetValue(ConfigurationValue& value, bool member) {
  ReleaseMember(value);
  SetDiscriminator(value, ConfigurationTypeGet);
  value._u.getValue = member;
}

void SetErrorValue(ConfigurationValue& value, int32_t errorCode, std::string_view errorMessage) {
  char* copy = nullptr;
  SetString(copy, errorMessage);
  ReleaseMember(value);
  SetDiscriminator(value, ConfigurationTypeError);
  value._u.errorValue.errorCode = errorCode;
  value._u.errorValue.errorMessage = copy;
}
