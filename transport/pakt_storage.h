#pragma once
// Inside a pakt value: the two forms of an array, how they are allocated and grown, and what each
// part of a value costs in memory, which the decoder charges against its budget. Only the value
// model and the codec use this.

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "transport/pakt.h"

namespace pakt {

// Memory as the heap hands it out for a request: glibc adds 8 bytes, rounds up to 16 and gives
// at least 32.
constexpr uint64_t HeapBlock(uint64_t bytes) {
  return bytes + 8 <= 32 ? 32 : (bytes + 8 + 15) & ~uint64_t{15};
}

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

  static constexpr uint64_t kCellCost = sizeof(Object);
  static constexpr uint64_t kNumberCost = sizeof(uint64_t);
  // The header and rounding of one array block, beyond its cells or numbers.
  static constexpr uint64_t kBlockCost = 32;
  static constexpr uint64_t kMapCost = HeapBlock(sizeof(Object::Map));
  // A map node: the tree links (colour and three pointers), then the key and the value.
  static constexpr uint64_t kMemberCost =
      HeapBlock(sizeof(int) + 3 * sizeof(void*) + sizeof(Object::Map::value_type));
  static uint64_t TextCost(size_t size) {
    static const size_t kInline = std::string().capacity();
    return size <= kInline ? 0 : HeapBlock(size + 1);
  }
  static uint64_t StringCost(size_t size) {
    return size == 0 ? 0 : HeapBlock(sizeof(std::string)) + TextCost(size);
  }
};

}  // namespace pakt
