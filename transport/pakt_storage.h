#pragma once
// Inside a pakt value: the two forms of an array, the members of an object, how they are
// allocated and grown, and what each part of a value costs in memory, which the decoder charges
// against its budget. Only the value model and the codec use this, and the DDS conversion of reply
// text for the costs it charges alike.

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "transport/pakt.h"

namespace pakt {

// Memory as the heap hands it out for a request: glibc adds 8 bytes, rounds up to 16 and gives
// at least 32.
constexpr uint64_t HeapBlock(uint64_t bytes) {
  return bytes + 8 <= 32 ? 32 : (bytes + 8 + 15) & ~uint64_t{15};
}

inline uint64_t Key::HeapCost(size_t size) { return size > kInline ? HeapBlock(size) : 0; }

struct Storage {
  // The form of an array's payload.
  enum Form : uint8_t {
    kEmpty = 0,     // no elements, no payload
    kIntegers = 1,  // packed 64-bit integers
    kReals = 2,     // packed doubles
    kGeneral = 3,   // a Sequence of values
  };

  // Packed numbers: this header, then `capacity` numbers as 64-bit patterns in host order.
  // Never empty: an array left without elements drops its payload.
  struct Numbers {
    uint32_t size;
    uint32_t capacity;
    uint64_t* Bits() { return reinterpret_cast<uint64_t*>(this + 1); }
  };

  static Form FormOf(const Object& array) { return static_cast<Form>(array.form_); }
  static bool IsPacked(const Object& array) {
    return array.form_ == kIntegers || array.form_ == kReals;
  }
  static Numbers* NumbersOf(const Object& array) {
    return static_cast<Numbers*>(array.payload_.numbers);
  }
  static Object::Sequence* SequenceOf(const Object& array) { return array.payload_.sequence; }
  static Type TypeOfForm(Form form) { return form == kIntegers ? Type::Integer : Type::Real; }
  static Form FormOfType(Type type) { return type == Type::Integer ? kIntegers : kReals; }

  // Element count of an array in any form.
  static uint32_t Count(const Object& array) {
    switch (array.form_) {
      case kIntegers:
      case kReals: return NumbersOf(array)->size;
      case kGeneral: return array.payload_.sequence->size_;
      default: return 0;
    }
  }
  // The tag of element i without turning a packed array into the general form.
  static Type ElementType(const Object& array, uint32_t i) {
    return IsPacked(array) ? TypeOfForm(FormOf(array)) : (*SequenceOf(array))[i].type_;
  }
  // The 64 bits of a number: an element of a packed array, or a value tagged integer or real.
  static uint64_t Bits(const Object& number) {
    uint64_t bits;
    std::memcpy(&bits, &number.payload_, sizeof bits);
    return bits;
  }
  static uint64_t ElementBits(const Object& array, uint32_t i) {
    return IsPacked(array) ? NumbersOf(array)->Bits()[i] : Bits((*SequenceOf(array))[i]);
  }
  static void SetNumber(Object& target, Type type, uint64_t bits) {
    target.type_ = type;
    std::memcpy(&target.payload_, &bits, sizeof bits);
  }

  // General-form blocks. A new sequence has room for `capacity` (at least 1) cells and none made.
  static Object::Sequence* NewSequence(uint32_t capacity);
  // Makes undefined cells up to count, adding blocks (cells already handed out never move).
  static void Grow(Object::Sequence& sequence, uint32_t count);
  // Destroys cells from the end down to count.
  static void Shrink(Object::Sequence& sequence, uint32_t count);
  // Frees the value's string, array or object and leaves it undefined. Nested arrays and
  // objects go to the work list when there is one (and are destroyed in place when not).
  static void Release(Object& value, std::vector<Object>* pending);
  static void SetString(Object& target, const char* bytes, size_t size);

  // Decoding builds arrays at their end while nothing else can see them, so it may move cells:
  // these grow the first block (or the packed numbers) geometrically and Fit trims it when the
  // array is complete.
  // A new undefined element at the end; a packed array turns into the general form first.
  static Object& AppendElement(Object& array);
  // Room for count more numbers of the array's packed form (an empty array takes `form`); the
  // size already counts them. The array must be empty or packed in that form.
  static uint64_t* AppendNumbers(Object& array, Form form, uint32_t count);
  static void Fit(Object& array);

  // Objects. A new map has room for `capacity` (at least 1) entries and none made.
  static Object::Map* NewMap(uint32_t capacity);
  static Object::Map* MapOf(const Object& object) { return object.payload_.map; }
  // The members of an object, with those added out of order merged into key order.
  static const Object::Map& SettledMap(const Object& object) {
    object.payload_.map->Settle();
    return *object.payload_.map;
  }
  // The member at that place in key order, of a settled map.
  static const Object::Entry& Ranked(const Object::Map& map, uint32_t rank) {
    return map.Ranked(rank);
  }
  // Turns the value into an empty object whose first block the decoder may move (see Append).
  static void StartMap(Object& target, uint32_t capacity);
  // True when a new entry with this key would go after every other: no search is needed and
  // appending keeps number and key order the same.
  static bool Follows(const Object::Map& map, std::string_view key) {
    return map.order_ == nullptr && !map.raw_ &&
           (map.size_ == 0 || KeyLess()(map.Cell(map.size_ - 1).first, key));
  }
  // A new entry with an undefined value; `follows` is what Follows said of the key. Callers'
  // maps (not `movable`): the key must not be present; one out of order goes into the index.
  // `movable`: the decoder's map, which nothing outside can see yet; its first block may be
  // reallocated instead of adding a block, and a key out of order (even one present) is appended
  // as it is, for FinishMap or the first look to sort.
  static Object::Entry& AddEntry(Object& object, std::string_view key, bool follows,
                                  bool movable);
  // Entries made so far, those the first look at the map would drop included.
  static uint32_t EntryCount(const Object::Map& map) { return map.size_; }
  // Memory that putting the decoder's map in key order takes while it runs: two entry numbers
  // per entry, when its keys came out of order.
  static uint64_t SortCost(const Object::Map& map) {
    return map.raw_ ? 8 * uint64_t{map.size_} : 0;
  }
  // A map the decoder has completed: entries put in key order (the later of two with one key
  // kept) and the room left by growth given back.
  static void FinishMap(Object& object);
  // Memory the decoder charges for adding an entry with a key of that size: the entry and the
  // key's block.
  static uint64_t EntryCost(size_t keySize) { return kEntryCost + Key::HeapCost(keySize); }

  static constexpr uint64_t kCellCost = sizeof(Object);
  static constexpr uint64_t kNumberCost = sizeof(uint64_t);
  // The header and rounding of one array block, beyond its cells or numbers.
  static constexpr uint64_t kBlockCost = 32;
  static constexpr uint64_t kEntryCost = sizeof(Object::Entry);
  // A map's header and rounding, beyond its entries.
  static constexpr uint64_t kMapCost =
      HeapBlock(sizeof(Object::Map) + sizeof(Object::Entry)) - sizeof(Object::Entry);
  static uint64_t TextCost(size_t size) {
    static const size_t kInline = std::string().capacity();
    return size <= kInline ? 0 : HeapBlock(size + 1);
  }
  static uint64_t StringCost(size_t size) {
    return size == 0 ? 0 : HeapBlock(sizeof(std::string)) + TextCost(size);
  }
};

}  // namespace pakt
