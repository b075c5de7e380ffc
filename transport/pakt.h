#pragma once
// pakt: the dynamically typed value exchanged with the chassis controller, and its binary
// encoding. A GET reply body and a PUT request body are each the encoding of one value.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

namespace pakt {

enum class Type : int32_t {
  Undefined = 0,
  Integer = 1,
  Boolean = 2,
  Real = 3,
  String = 4,
  Array = 5,
  Object = 6,
};

// "undefined", "integer", ...; any value outside 1..6 gives "undefined".
const char* TypeName(Type type);
const char* TypeName(int32_t type);

// Container access on the wrong tag, an index out of range or a missing key.
class BadAccess : public std::exception {
 public:
  BadAccess(Type actual, Type wanted);
  BadAccess(uint32_t index, uint32_t length);
  explicit BadAccess(const std::string& key);
  const char* what() const noexcept override { return message_.c_str(); }

 protected:
  BadAccess() = default;
  std::string message_;
};

// A typed getter called on a value of another tag.
class BadConversion : public BadAccess {
 public:
  BadConversion(Type actual, Type wanted) : BadAccess(actual, wanted) {}
};

// Orders keys bytewise as unsigned bytes; a proper prefix sorts first.
struct KeyLess {
  bool operator()(const std::string& a, const std::string& b) const noexcept;
};

class Object {
 public:
  using Sequence = std::deque<Object>;
  using Map = std::map<std::string, Object, KeyLess>;
  using MemberIterator = Map::const_iterator;

  Object() noexcept : type_(Type::Undefined) { payload_.integer = 0; }
  Object(int32_t value) noexcept;  // NOLINT: implicit by design, values read like literals
  Object(int64_t value) noexcept;  // NOLINT
  Object(bool value) noexcept;     // NOLINT
  Object(double value) noexcept;   // NOLINT
  Object(const std::string& value);  // NOLINT
  Object(const char* value);         // NOLINT
  Object(const Object& other);
  Object(Object&& other) noexcept;
  Object& operator=(const Object& other) { return Assign(other); }
  Object& operator=(Object&& other) noexcept;
  virtual ~Object() {
    if (type_ == Type::String || type_ == Type::Array || type_ == Type::Object) Free();
  }

  Object& Assign(const Object& other);

  Type GetType() const noexcept { return type_; }
  // Changes the tag, freeing the old string/array/object. True when it changed. A new string,
  // array or object tag comes with an empty payload, so such a value is never left without one.
  bool SetType(Type type);

  int32_t AsInt32() const;
  int64_t AsInt64() const;
  bool AsBool() const;
  double AsReal() const;
  std::string AsString() const;
  const std::string& StringRef() const;

  uint32_t ArraySize() const;
  void ResizeArray(uint32_t size);
  Object& Element(uint32_t index);
  const Object& ElementAt(uint32_t index) const;

  Object& Member(const std::string& key);
  Object& Member(const char* key) { return Member(std::string(key)); }
  const Object& MemberAt(const std::string& key) const;
  const Object& MemberAt(const char* key) const { return MemberAt(std::string(key)); }
  MemberIterator Insert(const std::string& key, const Object& value);
  MemberIterator MemberBegin() const;
  MemberIterator MemberEnd() const;
  size_t MemberCount() const;

  bool Equals(const Object& other) const;
  bool operator==(const Object& other) const { return Equals(other); }

  // Direct access for the codec; the tag must match.
  const Sequence& SequenceRef() const;
  const Map& MapRef() const;

 private:
  friend class Encoder;
  friend class Decoder;
  friend class Array;
  Sequence& MutableSequence();
  Map& MutableMap();
  void Free() noexcept;
  void TakeString(std::string&& value);
  static void CloneShallow(const Object& source, Object& target);
  static Object CloneDeep(const Object& source);

  Type type_;
  union Payload {
    int64_t integer;
    bool boolean;
    double real;
    std::string* string;
    Sequence* sequence;
    Map* map;
  } payload_;
};

// The elements of an array value, copied into a plain sequence.
class Array {
 public:
  explicit Array(Object value);
  Array(const Array&) = default;
  Array& operator=(const Array&) = default;
  virtual ~Array() = default;

  size_t Count() const { return elements_.size(); }
  const Object& operator[](size_t index) const { return elements_[index]; }
  const std::deque<Object>& Elements() const { return elements_; }

 private:
  std::deque<Object> elements_;
};

// Marker bytes of the binary encoding.
namespace marker {
constexpr uint8_t Undefined = 0x7E;
constexpr uint8_t False = 0x21;
constexpr uint8_t True = 0x3F;
constexpr uint8_t Integer = 0x2D;
constexpr uint8_t Real = 0x2B;
constexpr uint8_t IntegerRun = 0x3D;
constexpr uint8_t RealRun = 0x2A;
constexpr uint8_t EmptyString = 0x60;
constexpr uint8_t StringChunk = 0x22;
constexpr uint8_t StringLast = 0x27;
constexpr uint8_t ArrayBegin = 0x5B;
constexpr uint8_t ArrayEnd = 0x5D;
constexpr uint8_t ObjectBegin = 0x7B;
constexpr uint8_t ObjectEnd = 0x7D;
constexpr uint8_t EmptyKey = 0x5E;
constexpr uint8_t KeyChunk = 0x23;
constexpr uint8_t KeyLast = 0x40;
constexpr uint8_t Padding = 0x3A;
}  // namespace marker

// The kind of value a marker byte starts, as a Type value, or -1 when it starts none.
int32_t ClassifyMarker(uint8_t byte);

// Writes the encoding of a value into buffers of any size, resuming where the last call stopped.
class Encoder {
 public:
  Encoder();
  ~Encoder();
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  // The value must stay alive and unchanged until Fill has returned 0 or -1.
  void Begin(const Object& value);
  // Bytes written (at most capacity); 0 once the whole value is written; -1 when a value in it
  // carries a tag outside 0..6.
  ptrdiff_t Fill(uint8_t* buffer, size_t capacity);

 private:
  struct State;
  State* state_;
};

// Limits that hostile or broken input cannot exceed. Defaults suit any controller reply.
struct DecoderLimits {
  uint32_t maxDepth = 64;                      // nested arrays/objects
  uint64_t maxTotalBytes = 256ull << 20;       // string, key and number payload bytes together
  uint64_t maxElements = 64ull << 20;          // values created in one decode
};

// Builds a value from encoded bytes fed in pieces of any size.
class Decoder {
 public:
  Decoder();
  explicit Decoder(const DecoderLimits& limits);
  ~Decoder();
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // The target must stay alive until decoding ends; it is not touched before the first marker.
  void Begin(Object& target);
  // Bytes consumed; fewer than count once the value is complete (the rest is not consumed);
  // -1 when a byte cannot start or continue the value at its place, or a limit is exceeded.
  ptrdiff_t Feed(const uint8_t* bytes, size_t count);
  // True once the whole top-level value has been read. A stream that ends while this is false
  // was cut short.
  bool Complete() const;
  // True after Feed returned -1.
  bool Failed() const;

 private:
  struct State;
  State* state_;
};

// Encodes a whole value into a byte vector (a convenience over Encoder); empty when the value
// holds a tag outside 0..6, which has no encoding.
std::vector<uint8_t> Encode(const Object& value);
// Decodes one whole value: false on malformed or incomplete input (target holds what was built).
bool Decode(const uint8_t* bytes, size_t count, Object& target, size_t* consumed = nullptr);

// How strings and keys are written between their double quotes: as they are, or escaped as in
// JSON (quotes, backslashes and control characters), so that the text of an object whose leaves
// are numbers, booleans and strings is valid JSON.
enum class Quoting { Plain, Json };

// The human-readable form: 1, true, 1.5, "text", [1, 2], {"a": 1}. Reals take the stream's
// number format.
std::ostream& PrintValue(std::ostream& out, const Object& value, Quoting quoting = Quoting::Plain);
std::string ToText(const Object& value);

}  // namespace pakt
