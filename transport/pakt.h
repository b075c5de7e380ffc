#pragma once
// pakt: the dynamically typed value exchanged with the chassis controller, and its binary
// encoding. A GET reply body and a PUT request body are each the encoding of one value.

#include <bit>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <iosfwd>
#include <iterator>
#include <string>
#include <string_view>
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
  bool operator()(std::string_view a, std::string_view b) const noexcept {
    const size_t common = a.size() < b.size() ? a.size() : b.size();
    // Keys are mostly short: eight bytes at a time, read as big-endian numbers, instead of a
    // call to memcmp.
    size_t at = 0;
    for (; at + 8 <= common; at += 8) {
      uint64_t x;
      uint64_t y;
      std::memcpy(&x, a.data() + at, sizeof x);
      std::memcpy(&y, b.data() + at, sizeof y);
      if (x != y) {
        if constexpr (std::endian::native == std::endian::little) {
          x = __builtin_bswap64(x);
          y = __builtin_bswap64(y);
        }
        return x < y;
      }
    }
    for (; at < common; ++at) {
      const auto p = static_cast<unsigned char>(a[at]);
      const auto q = static_cast<unsigned char>(b[at]);
      if (p != q) return p < q;
    }
    return a.size() < b.size();
  }
};

// The key of an object member. It reads like a const std::string (data, size, comparison,
// conversion); keys of up to 12 bytes are held inside it, longer ones in a block of their own, so
// that a member is 32 bytes and moving one is copying its bytes.
class Key {
 public:
  Key() noexcept : size_(0) {}
  explicit Key(std::string_view text) {
    if (text.size() > kInline) {
      MakeHeap(text);
      return;
    }
    size_ = static_cast<uint32_t>(text.size());
    if (size_ != 0) std::memcpy(bytes_, text.data(), size_);
  }
  Key(const Key& other) : Key(other.view()) {}
  Key(Key&& other) noexcept : size_(other.size_) {
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    other.size_ = 0;
  }
  Key& operator=(const Key& other);
  Key& operator=(Key&& other) noexcept;
  ~Key() {
    if (size_ > kInline) FreeHeap();
  }

  const char* data() const noexcept { return size_ > kInline ? Heap() : bytes_; }
  size_t size() const noexcept { return size_; }
  size_t length() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  std::string_view view() const noexcept { return {data(), size_}; }
  std::string str() const { return std::string(data(), size_); }
  operator std::string_view() const noexcept { return view(); }  // NOLINT: reads as a string
  operator std::string() const { return str(); }                 // NOLINT

  friend bool operator==(const Key& a, const Key& b) noexcept { return a.view() == b.view(); }
  friend bool operator==(const Key& a, std::string_view b) noexcept { return a.view() == b; }
  friend bool operator<(const Key& a, const Key& b) noexcept { return KeyLess()(a, b); }

  // Heap bytes a key of that size takes beyond the member holding it.
  static uint64_t HeapCost(size_t size);

 private:
  static constexpr uint32_t kInline = 12;
  char* Heap() const noexcept {
    char* heap;
    std::memcpy(&heap, bytes_ + 4, sizeof heap);
    return heap;
  }
  void MakeHeap(std::string_view text);
  void FreeHeap() noexcept;

  uint32_t size_;
  // The key's bytes, or (past kInline) a pointer to them in the last eight.
  char bytes_[kInline];
};

std::ostream& operator<<(std::ostream& out, const Key& key);

struct Storage;

// A value. Numbers and booleans live inside it; strings, arrays and objects on the heap.
//
// An array whose elements are all integers, or all reals, is kept packed: one contiguous run of
// 64-bit numbers, which the decoder fills and the encoder writes in one byte-swapping pass. It
// turns into the general form (a sequence of values) when a value of another type is stored,
// or when an element is handed out by reference (Element, ElementAt, SequenceRef, pakt::Array),
// because a reference needs a value to point at. That change is invisible except in speed and
// memory; it happens inside const accessors too, which is why a value, as before, must be used
// by one thread at a time.
//
// An object keeps its members flat, 32 bytes each in blocks that never move: a reference to a
// member's value (from Member or MemberAt) stays valid while other members are added, until the
// object itself is changed to another tag or destroyed. Members added in ascending key order, as
// the decoder and copies add them, are appended; a member added out of order is found through a
// sorted index. Adding a member invalidates iterators, not references.
class Object {
 public:
  class Sequence;
  struct Entry;
  class Map;
  class MemberIterator;

  Object() noexcept : type_(Type::Undefined) { payload_.integer = 0; }
  Object(int32_t value) noexcept;  // NOLINT: implicit by design, values read like literals
  Object(int64_t value) noexcept;  // NOLINT
  Object(bool value) noexcept;     // NOLINT
  Object(double value) noexcept;   // NOLINT
  Object(const std::string& value);  // NOLINT
  Object(const char* value);         // NOLINT
  Object(const Object& other);
  Object(Object&& other) noexcept
      : type_(other.type_), form_(other.form_), payload_(other.payload_) {
    other.type_ = Type::Undefined;
    other.form_ = 0;
    other.payload_.integer = 0;
  }
  Object& operator=(const Object& other) { return Assign(other); }
  Object& operator=(Object&& other) noexcept;
  ~Object() {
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

  Object& Member(const std::string& key) { return MemberOf(key); }
  Object& Member(const char* key) { return MemberOf(key); }
  const Object& MemberAt(const std::string& key) const { return MemberOfConst(key); }
  const Object& MemberAt(const char* key) const { return MemberOfConst(key); }
  MemberIterator Insert(const std::string& key, const Object& value);
  MemberIterator MemberBegin() const;
  MemberIterator MemberEnd() const;
  size_t MemberCount() const;

  bool Equals(const Object& other) const;
  bool operator==(const Object& other) const { return Equals(other); }

  // The elements of an array (in the general form) and the members of an object; the tag must
  // match.
  const Sequence& SequenceRef() const;
  const Map& MapRef() const;

 private:
  friend struct Storage;
  void Free() noexcept;
  void Unpack() const;
  Map& MutableMap();
  Object& MemberOf(std::string_view key);
  const Object& MemberOfConst(std::string_view key) const;
  static void CloneShallow(const Object& source, Object& target);
  static Object CloneDeep(const Object& source);

  Type type_;
  // Arrays: which form the payload has (Storage::Form). Changes under const accessors.
  mutable uint8_t form_ = 0;
  union Payload {
    int64_t integer;
    bool boolean;
    double real;
    std::string* string;     // null: the empty string
    Sequence* sequence;      // general form
    void* numbers;           // packed form
    Map* map;
  };
  mutable Payload payload_;
};

// The elements of an array in the general form. Cells never move once handed out: growing past
// the first block adds blocks of doubling size instead of reallocating, so references to
// elements stay valid while the array grows, as they would in a double-ended queue.
class Object::Sequence {
 public:
  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = Object;
    using difference_type = std::ptrdiff_t;
    using pointer = const Object*;
    using reference = const Object&;

    const_iterator() = default;
    reference operator*() const { return (*sequence_)[index_]; }
    pointer operator->() const { return &(*sequence_)[index_]; }
    reference operator[](difference_type n) const { return (*sequence_)[Offset(n)]; }
    const_iterator& operator++() { ++index_; return *this; }
    const_iterator operator++(int) { const_iterator old = *this; ++index_; return old; }
    const_iterator& operator--() { --index_; return *this; }
    const_iterator operator--(int) { const_iterator old = *this; --index_; return old; }
    const_iterator& operator+=(difference_type n) { index_ = Offset(n); return *this; }
    const_iterator& operator-=(difference_type n) { index_ = Offset(-n); return *this; }
    friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
    friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
    friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
    friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
      return static_cast<difference_type>(a.index_) - static_cast<difference_type>(b.index_);
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) {
      return a.index_ == b.index_;
    }
    friend auto operator<=>(const const_iterator& a, const const_iterator& b) {
      return a.index_ <=> b.index_;
    }

   private:
    friend class Sequence;
    const_iterator(const Sequence* sequence, size_t index) : sequence_(sequence), index_(index) {}
    size_t Offset(difference_type n) const {
      return static_cast<size_t>(static_cast<difference_type>(index_) + n);
    }
    const Sequence* sequence_ = nullptr;
    size_t index_ = 0;
  };
  using iterator = const_iterator;
  using value_type = Object;
  using size_type = size_t;
  using reference = const Object&;
  using const_reference = const Object&;

  Sequence(const Sequence&) = delete;
  Sequence& operator=(const Sequence&) = delete;

  size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  const Object& operator[](size_t index) const {
    return index < capacity_ ? First()[index] : Later(index);
  }
  const Object& at(size_t index) const;
  const Object& front() const { return (*this)[0]; }
  const Object& back() const { return (*this)[size_ - 1]; }
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, size_); }
  const_iterator cbegin() const { return begin(); }
  const_iterator cend() const { return end(); }

 private:
  friend struct Storage;
  friend class Object;
  Sequence() = default;
  ~Sequence() = default;
  // The first block follows this header in the same allocation.
  Object* First() const {
    return reinterpret_cast<Object*>(const_cast<Sequence*>(this) + 1);  // NOLINT
  }
  Object& Later(size_t index) const;
  Object& Cell(size_t index) { return index < capacity_ ? First()[index] : Later(index); }

  uint32_t size_ = 0;
  uint32_t capacity_ = 0;     // cells of the first block
  Object** later_ = nullptr;  // blocks added by growth: block k holds capacity_ << k cells
};

// A member of an object: its key and its value, named as in the pairs of a standard map.
struct Object::Entry {
  Key first;
  Object second;
};

// Walks the members of an object in key order.
class Object::MemberIterator {
 public:
  using iterator_category = std::random_access_iterator_tag;
  using value_type = Entry;
  using difference_type = std::ptrdiff_t;
  using pointer = const Entry*;
  using reference = const Entry&;

  MemberIterator() = default;
  reference operator*() const;
  pointer operator->() const { return &**this; }
  reference operator[](difference_type n) const { return *(*this + n); }
  MemberIterator& operator++() { ++rank_; return *this; }
  MemberIterator operator++(int) { MemberIterator old = *this; ++rank_; return old; }
  MemberIterator& operator--() { --rank_; return *this; }
  MemberIterator operator--(int) { MemberIterator old = *this; --rank_; return old; }
  MemberIterator& operator+=(difference_type n) { rank_ = Offset(n); return *this; }
  MemberIterator& operator-=(difference_type n) { rank_ = Offset(-n); return *this; }
  friend MemberIterator operator+(MemberIterator it, difference_type n) { return it += n; }
  friend MemberIterator operator+(difference_type n, MemberIterator it) { return it += n; }
  friend MemberIterator operator-(MemberIterator it, difference_type n) { return it -= n; }
  friend difference_type operator-(const MemberIterator& a, const MemberIterator& b) {
    return static_cast<difference_type>(a.rank_) - static_cast<difference_type>(b.rank_);
  }
  friend bool operator==(const MemberIterator& a, const MemberIterator& b) {
    return a.rank_ == b.rank_;
  }
  friend auto operator<=>(const MemberIterator& a, const MemberIterator& b) {
    return a.rank_ <=> b.rank_;
  }

 private:
  friend class Map;
  MemberIterator(const Map* map, size_t rank) : map_(map), rank_(rank) {}
  size_t Offset(difference_type n) const {
    return static_cast<size_t>(static_cast<difference_type>(rank_) + n);
  }
  const Map* map_ = nullptr;
  size_t rank_ = 0;  // position in key order
};

// The members of an object. Entries are numbered in the order they were added and never move:
// the first block follows this header in the same allocation, and growth adds blocks of doubling
// size. While every entry was added after all smaller keys, number and key order agree; after
// the first that was not, `order_` lists the entry numbers in key order.
class Object::Map {
 public:
  using const_iterator = MemberIterator;
  using iterator = MemberIterator;
  using value_type = Entry;
  using size_type = size_t;
  using reference = const Entry&;
  using const_reference = const Entry&;

  Map(const Map&) = delete;
  Map& operator=(const Map&) = delete;

  size_t size() const {
    Settle();
    return size_;
  }
  bool empty() const noexcept { return size_ == 0; }
  const_iterator begin() const {
    Settle();
    return const_iterator(this, 0);
  }
  const_iterator end() const { return const_iterator(this, size_); }
  const_iterator cbegin() const { return begin(); }
  const_iterator cend() const { return end(); }
  // The member with that key, or end().
  const_iterator find(std::string_view key) const;
  bool contains(std::string_view key) const { return Find(key) != nullptr; }
  size_t count(std::string_view key) const { return contains(key) ? 1 : 0; }

 private:
  friend struct Storage;
  friend class Object;
  friend class MemberIterator;
  Map() = default;
  ~Map() = default;
  Entry* First() const {
    return reinterpret_cast<Entry*>(const_cast<Map*>(this) + 1);  // NOLINT
  }
  Entry& Later(size_t number) const;
  Entry& Cell(size_t number) const { return number < capacity_ ? First()[number] : Later(number); }
  Entry& Ranked(size_t rank) const { return Cell(order_ == nullptr ? rank : order_[rank]); }
  Entry* Find(std::string_view key) const;
  // Puts the entries the decoder appended out of order into key order, and merges those added out
  // of order since the last merge into the index.
  void Settle() const {
    if (raw_ || (order_ != nullptr && settled_ != size_)) SettleNow();
  }
  void SettleNow() const;
  void SortRaw();

  uint32_t size_ = 0;
  uint32_t capacity_ = 0;     // entries of the first block
  Entry** later_ = nullptr;   // blocks added by growth: block k holds capacity_ << k entries
  // Entry numbers in key order: [0, settled_) merged, [settled_, size_) added out of order
  // since, sorted among themselves; merged when they grow to about the square root of the
  // whole, so that n members added in any order cost O(n sqrt n) moves of four bytes at worst.
  uint32_t* order_ = nullptr;
  uint32_t settled_ = 0;
  uint32_t orderCapacity_ = 0;
  // The decoder appended entries in the order their keys came, some out of key order and perhaps
  // one key twice, without an index: the first look at the map sorts them in place, keeping the
  // later of two entries with one key, so n members in any order cost O(n log n). Never together
  // with an index.
  bool raw_ = false;
};

inline Object::MemberIterator::reference Object::MemberIterator::operator*() const {
  return map_->Ranked(rank_);
}

// The elements of an array value, as a copy.
class Array {
 public:
  explicit Array(Object value);
  Array(const Array&) = default;
  Array& operator=(const Array&) = default;
  virtual ~Array() = default;

  size_t Count() const { return value_.ArraySize(); }
  const Object& operator[](size_t index) const { return value_.SequenceRef()[index]; }
  const Object::Sequence& Elements() const { return value_.SequenceRef(); }

 private:
  Object value_;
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
  // Memory the decoded value may take: this many bytes per input byte read so far, plus the
  // allowance. Every value, string, array block and object member is charged as it is made, so
  // no input, however shaped, grows to more than this. Replies made of numbers, strings and
  // members with names of a few letters stay well below it.
  uint32_t maxMemoryPerByte = 16;
  uint64_t memoryAllowance = 1ull << 20;
};

// Builds a value from encoded bytes fed in pieces of any size.
class Decoder {
 public:
  Decoder();
  explicit Decoder(const DecoderLimits& limits);
  ~Decoder();
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // The target must stay alive, and unused, until decoding ends (elements move while arrays
  // grow); it is not touched before the first marker.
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
