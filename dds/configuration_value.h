#pragma once
// The union ConfigurationValue, which carries one controller value in a PelkConfiguration: one
// setter per member, each selecting that member's label and releasing the member held before.
// Every value must start zeroed or hold kNoMember, as a fresh sequence element does.

#include <cstdint>
#include <string_view>

#include "dds/wire_types.h"

// Appends an element without a member to a values sequence and returns it.
ConfigurationValue& AppendValue(ValuesSeq& values);

// Releases the member held (strings, compressed octets, the error's text) and leaves the
// discriminator kNoMember.
void ReleaseMember(ConfigurationValue& value) noexcept;

void SetBoolValue(ConfigurationValue& value, bool member);
void SetIntValue(ConfigurationValue& value, int64_t member);
void SetFloatValue(ConfigurationValue& value, double member);
void SetSequenceValue(ConfigurationValue& value, std::string_view member);
void SetStringValue(ConfigurationValue& value, std::string_view member);
void SetJsonValue(ConfigurationValue& value, std::string_view member);
void SetCompressedValue(ConfigurationValue& value, uint32_t uncompressedType, const void* data,
                        uint32_t size);
void SetGetValue(ConfigurationValue& value, bool member);
void SetErrorValue(ConfigurationValue& value, int32_t errorCode, std::string_view errorMessage);
