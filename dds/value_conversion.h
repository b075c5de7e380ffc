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

// Largest decompressed size accepted for a compressed value, and for all the compressed values of
// one reply together: the frame headers announce it, and a controller must not make the driver
// allocate more.
constexpr size_t kMaxDecompressedValueSize = 16u << 20;

// What the values of one reply may make. Their compressed values decompress to at most
// kMaxDecompressedValueSize bytes together. What is made from text (sequence, string and JSON text,
// sent as it is or compressed) is charged as the pakt decoder charges a reply body
// (pakt::DecoderLimits), before it is made: at most maxMemoryPerByte bytes of memory for each byte
// of the reply's text read so far, plus one allowance, at most maxElements values, nested at most
// maxDepth deep. JSON is charged for jansson's tree as well, which is held until the value is
// made. So a few KiB of compressed values, whatever their kinds, make no more than a pakt body of
// 16 MiB may. A value beyond a limit raises DDSException naming the limit.
class ReplyBudget {
 public:
  explicit ReplyBudget(const pakt::DecoderLimits& limits = pakt::DecoderLimits());

  // Before a compressed value that announces `size` bytes is decompressed.
  void Decompress(uint64_t size);
  // Before `elements` values taking `memory` bytes, nested `depth` deep, are made from
  // `textBytes` bytes of text.
  void Charge(uint64_t textBytes, uint64_t elements, uint64_t memory, uint64_t depth);
  // The memory charged so far.
  uint64_t Memory() const { return memory_; }

 private:
  pakt::DecoderLimits limits_;
  uint64_t decompressed_ = 0;
  uint64_t text_ = 0;
  uint64_t elements_ = 0;
  uint64_t memory_ = 0;
};

// Sets target to the value as it is sent in a write request (releasing what target held):
// undefined (a command) as the empty string, integer, boolean and real as themselves, a string as
// itself, an array as sequence text and an object as JSON text (ConfigurationValueText).
void ToConfigurationValue(const pakt::Object& value, ConfigurationValue& target);

// The value a reply carries, charged to the budget of its reply (the one-argument form: a reply
// of this value alone). Raises DDSRemoteException for a node's error value (DDSException
// "Fatal Error in extract" when its code is 0), DDSTypeException for a read request's value, a
// kind outside the enumeration or content that cannot be converted (malformed JSON, a JSON integer
// outside 32 bits, a compressed value of a kind that holds no text), DDSException for a compressed
// value that cannot be decompressed and for a value beyond the budget.
pakt::Object FromConfigurationValue(const ConfigurationValue& value, ReplyBudget& budget);
pakt::Object FromConfigurationValue(const ConfigurationValue& value);

// Appends the converted values of one reply, in order, within one budget; values converted
// before a failing one stay in the list.
void AppendReplyValues(const ValuesSeq& values, std::deque<pakt::Object>& list);

// The text sent for a value in a string-carrying member: a string as it is; anything else in its
// printed form with reals in fixed notation with 15 decimals, and strings and keys inside escaped
// as in JSON.
std::string ConfigurationValueText(const pakt::Object& value);

// The bytes of one zstd frame, decompressed. Raises DDSException when the frame does not announce
// its size, announces more than kMaxDecompressedValueSize or than the budget has left, or does not
// decompress to exactly the announced size.
std::string DecompressZstdValue(std::span<const uint8_t> data, ReplyBudget& budget);
std::string DecompressZstdValue(std::span<const uint8_t> data);

// A parsed JSON value as a pakt::Object: objects and arrays member by member, strings up to their
// first NUL, integers (which must fit 32 bits, else DDSTypeException), reals, booleans, and null as
// undefined.
pakt::Object JsonToValue(const json_t* value);
