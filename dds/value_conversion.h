#pragma once
// Conversion between the driver's values (pakt::Object) and ConfigurationValue, the union that
// carries one value on the configuration topic. The two directions are not mirror images: arrays
// and objects go out as their printed text; sequence text that comes in is cut at every ",", JSON
// text is parsed, and compressed text is decompressed first.

#include <jansson.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <string>

#include "dds/wire_types.h"
#include "transport/pakt.h"

// Largest decompressed size accepted for a compressed value: the frame header announces it, and
// a controller must not make the driver allocate more.
constexpr size_t kMaxDecompressedValueSize = 16u << 20;

// Sets target to the value as it is sent in a write request (releasing what target held):
// undefined (a command) as the empty string, integer, boolean and real as themselves, a string as
// itself, an array as sequence text and an object as JSON text (ConfigurationValueText).
void ToConfigurationValue(const pakt::Object& value, ConfigurationValue& target);

// The value a reply carries. Raises DDSRemoteException for a node's error value (DDSException
// "Fatal Error in extract" when its code is 0), DDSTypeException for a read request's value, a
// kind outside the enumeration or content that cannot be converted (malformed JSON, a JSON integer
// outside 32 bits, a compressed value of a kind that holds no text), DDSException for a compressed
// value that cannot be decompressed.
pakt::Object FromConfigurationValue(const ConfigurationValue& value);

// Appends the converted values of one reply, in order; values converted before a failing one
// stay in the list.
void AppendReplyValues(const ValuesSeq& values, std::deque<pakt::Object>& list);

// The text sent for a value in a string-carrying member: a string as it is; anything else in its
// printed form with reals in fixed notation with 15 decimals, and strings and keys inside escaped
// as in JSON.
std::string ConfigurationValueText(const pakt::Object& value);

// The bytes of one zstd frame, decompressed. Raises DDSException when the frame does not announce
// its size, announces more than kMaxDecompressedValueSize, or does not decompress to exactly the
// announced size.
std::string DecompressZstdValue(std::span<const uint8_t> data);

// A parsed JSON value as a pakt::Object: objects and arrays member by member, strings up to their
// first NUL, integers (which must fit 32 bits, else DDSTypeException), reals, booleans, and null as
// undefined.
pakt::Object JsonToValue(const json_t* value);
