// The pakt value: a tagged union whose strings, arrays and objects live on the heap, the two
// forms of an array (packed numbers, or a sequence of values) and the flat members of an object.
//
// Copying, comparing, printing and destroying walk nested values with an explicit work list
// instead of recursion, so a value nested as deeply as a hostile reply can make it does not
// exhaust the stack.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

#include "transport/pakt.h"
#include "transport/pakt_storage.h"

namespace pakt {

namespace {

// Arrays and objects are the only values that own nested values, so they are the only ones the
// work lists below ever carry.
bool IsContainer(Type type) { return type == Type::Array || type == Type::Object; }

// Room an object made by a caller starts with: most have a handful of members.
constexpr uint32_t kFirstMembers = 4;

// Builds the text from both tag names; a string read as an integer, for example, gives "cannot use
// 'string' type as a 'integer'".
std::string TypeMessage(Type actual, Type wanted) {
  std::string text = "cannot use '";
  text += TypeName(actual);
  text += "' type as a '";
  text += TypeName(wanted);
  text += "'";
  return text;
}

}  // namespace

// Maps the numeric tag to its printed name, and any number outside 1 to 6 falls to "undefined", so
// a name is returned for every input and never null.
const char* TypeName(int32_t type) {
  switch (type) {
    case 1: return "integer";
    case 2: return "boolean";
    case 3: return "real";
    case 4: return "string";
    case 5: return "array";
    case 6: return "object";
    default: return "undefined";
  }
}

// Casts the enum so both overloads share the one switch.
const char* TypeName(Type type) { return TypeName(static_cast<int32_t>(type)); }

BadAccess::BadAccess(Type actual, Type wanted) : message_(TypeMessage(actual, wanted)) {}

// An index of 5 in a 3-element array gives "no element '5' in array of length 3".
BadAccess::BadAccess(uint32_t index, uint32_t length)
    : message_("no element '" + std::to_string(index) + "' in array of length " +
               std::to_string(length)) {}

BadAccess::BadAccess(const std::string& key) : message_("no member '" + key + "' in object") {}

// ---------------------------------------------------------------------------------------------
// Keys

void Key::MakeHeap(std::string_view text) {
  // size_ is a uint32_t, so longer text is refused before anything is allocated or changed.
  if (text.size() > UINT32_MAX) throw std::length_error("pakt key longer than 2^32 - 1 bytes");
  size_ = static_cast<uint32_t>(text.size());
  // Exactly size_ bytes are copied, with no terminator; readers go by size_.
  char* heap = static_cast<char*>(std::malloc(size_));
  if (heap == nullptr) throw std::bad_alloc();
  std::memcpy(heap, text.data(), size_);
  // The heap pointer is stored into the byte buffer from offset 4 with memcpy, so it is read back
  // the same way by Heap().
  std::memcpy(bytes_ + 4, &heap, sizeof heap);
}

Key& Key::operator=(const Key& other) {
  // The copy is built first and then moved in, so a failed copy leaves this key unchanged.
  if (this != &other) *this = Key(other);
  return *this;
}

Key& Key::operator=(Key&& other) noexcept {
  if (this != &other) {
    // Only a key longer than kInline holds a heap block of its own, and that block is released
    // before the other key's bytes replace it.
    if (size_ > kInline) FreeHeap();
    size_ = other.size_;
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    // With size 0 the moved-from key counts as inline, so it no longer claims the heap block that
    // now belongs here.
    other.size_ = 0;
  }
  return *this;
}

void Key::FreeHeap() noexcept { std::free(Heap()); }

std::ostream& operator<<(std::ostream& out, const Key& key) {
  // Writes exactly size() bytes, so no terminator is needed and zero bytes inside a key are
  // printed as they are.
  return out.write(key.data(), static_cast<std::streamsize>(key.size()));
}

// ---------------------------------------------------------------------------------------------
// Array storage

namespace {

// Every block here comes from malloc, so it is released with free and resized with realloc, never
// with delete.
void* Allocate(size_t bytes) {
  void* memory = std::malloc(bytes);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}

// Cells are moved as bytes when a block is reallocated: a value is a tag and a number or an
// owning pointer, and nothing points into a value from outside while the decoder builds it.
void* Reallocate(void* memory, size_t bytes) {
  // A null block is allowed, as with realloc; AddEntry relies on this for a map's first order
  // array.
  void* moved = std::realloc(memory, bytes);
  if (moved == nullptr) throw std::bad_alloc();
  return moved;
}

constexpr size_t kLaterBlocks = 32;  // enough doublings for 2^32 cells from a first block of 1

uint32_t Grown(uint32_t capacity, uint64_t needed, uint64_t factor) {
  // The largest of the needed count, the old capacity times factor, and 4, clamped to 32 bits:
  // capacity 4, needed 5, factor 2 gives 8; capacity 0, needed 1 gives 4.
  const uint64_t grown = std::max<uint64_t>({needed, uint64_t{capacity} * factor, 4});
  return static_cast<uint32_t>(std::min<uint64_t>(grown, UINT32_MAX));
}

const std::string& EmptyString() {
  // The one string returned for every string value whose pointer is null, which is how empty
  // strings are stored.
  static const std::string empty;
  return empty;
}

}  // namespace

Object::Sequence* Storage::NewSequence(uint32_t capacity) {
  // At least 1, because Later divides an index by capacity_.
  capacity = std::max<uint32_t>(capacity, 1);
  // The header and its cells share one block; the cells are left unconstructed for the caller to
  // build.
  void* memory = Allocate(sizeof(Object::Sequence) + size_t{capacity} * sizeof(Object));
  auto* sequence = ::new (memory) Object::Sequence();
  sequence->capacity_ = capacity;
  return sequence;
}

void Storage::Grow(Object::Sequence& sequence, uint32_t count) {
  // The first block holds capacity_ cells and later block k holds capacity_ << k, so after b later
  // blocks the total is capacity_ << b. With capacity_ 4 and blocks 0 and 1 present, the loop ends
  // with blocks = 2 and total = 16.
  uint64_t total = sequence.capacity_;
  size_t blocks = 0;
  while (sequence.later_ != nullptr && blocks < kLaterBlocks && sequence.later_[blocks] != nullptr) {
    total = uint64_t{sequence.capacity_} << (blocks + 1);
    ++blocks;
  }
  // New blocks are added beside the first rather than moving it, so existing cells keep their
  // addresses and references to them stay valid.
  while (total < count) {
    if (sequence.later_ == nullptr) {
      // calloc leaves unused slots null, which the counting loop above and Release both depend on.
      sequence.later_ = static_cast<Object**>(std::calloc(kLaterBlocks, sizeof(Object*)));
      if (sequence.later_ == nullptr) throw std::bad_alloc();
    }
    const uint64_t cells = uint64_t{sequence.capacity_} << blocks;
    sequence.later_[blocks] = static_cast<Object*>(Allocate(cells * sizeof(Object)));
    total += cells;
    ++blocks;
  }
  // New cells are default values; size_ rises with each one, so it counts only cells actually
  // built.
  for (uint32_t i = sequence.size_; i < count; ++i) {
    ::new (&sequence.Cell(i)) Object();
    sequence.size_ = i + 1;
  }
}

void Storage::Shrink(Object::Sequence& sequence, uint32_t count) {
  // Destroys from the last cell down; the blocks stay allocated for later growth.
  while (sequence.size_ > count) {
    sequence.Cell(sequence.size_ - 1).~Object();
    --sequence.size_;
  }
}

void Storage::Release(Object& value, std::vector<Object>* pending) {
  // Frees the storage a value owns. When pending is given, nested arrays and objects are moved
  // onto it instead of being freed here, so no call goes deeper than one level.
  switch (value.type_) {
    case Type::String:
      delete value.payload_.string;
      break;
    case Type::Array:
      // A packed array is one malloc block of numbers; an empty array owns no block, so neither
      // branch runs for it.
      if (IsPacked(value)) {
        std::free(value.payload_.numbers);
      } else if (value.form_ == kGeneral) {
        Object::Sequence* sequence = value.payload_.sequence;
        // From the end, so that an exception leaves exactly the cells not yet destroyed.
        while (sequence->size_ > 0) {
          Object& cell = sequence->Cell(sequence->size_ - 1);
          // The nested container is moved out, so destroying the cell frees only a detached shell
          // and the contents wait on the work list.
          if (pending != nullptr && IsContainer(cell.type_)) pending->push_back(std::move(cell));
          cell.~Object();
          --sequence->size_;
        }
        if (sequence->later_ != nullptr) {
          // All 32 slots are freed; unused slots are null, so freeing them does nothing.
          for (size_t k = 0; k < kLaterBlocks; ++k) std::free(sequence->later_[k]);
          std::free(sequence->later_);
        }
        sequence->~Sequence();
        std::free(sequence);
      }
      break;
    case Type::Object: {
      Object::Map* map = value.payload_.map;
      while (map->size_ > 0) {
        Object::Entry& entry = map->Cell(map->size_ - 1);
        if (pending != nullptr && IsContainer(entry.second.type_)) {
          pending->push_back(std::move(entry.second));
        }
        entry.~Entry();
        --map->size_;
      }
      if (map->later_ != nullptr) {
        for (size_t k = 0; k < kLaterBlocks; ++k) std::free(map->later_[k]);
        std::free(map->later_);
      }
      // order_ is null unless the map was ever indexed.
      std::free(map->order_);
      map->~Map();
      std::free(map);
      break;
    }
    default:
      break;
  }
  // Leaves the value Undefined with an empty form and a zero payload, the same state Free ends in.
  value.type_ = Type::Undefined;
  value.form_ = kEmpty;
  value.payload_.integer = 0;
}

void Storage::SetString(Object& target, const char* bytes, size_t size) {
  // The copy is made before the old payload is freed, so a failed allocation leaves the target as
  // it was; an empty string is stored as a null pointer.
  std::string* owned = size == 0 ? nullptr : new std::string(bytes, size);
  target.Free();
  target.type_ = Type::String;
  target.payload_.string = owned;
}

Object& Storage::AppendElement(Object& array) {
  // Appending needs a cell to return by reference, so a packed array is first turned into the
  // general form.
  array.Unpack();
  if (array.form_ == kEmpty) {
    array.payload_.sequence = NewSequence(4);
    array.form_ = kGeneral;
  }
  Object::Sequence* sequence = array.payload_.sequence;
  // Once later blocks exist, the first block cannot be reallocated without breaking their
  // addressing, so growth goes through Grow and no cell moves.
  if (sequence->later_ != nullptr) {
    Grow(*sequence, sequence->size_ + 1);
    return sequence->Cell(sequence->size_ - 1);
  }
  if (sequence->size_ == sequence->capacity_) {
    // A full first block doubles: size and capacity 4 become capacity 8. The realloc may move
    // every cell, so references to earlier elements are invalid afterwards.
    const uint32_t capacity = Grown(sequence->capacity_, uint64_t{sequence->size_} + 1, 2);
    sequence = static_cast<Object::Sequence*>(
        Reallocate(sequence, sizeof(Object::Sequence) + size_t{capacity} * sizeof(Object)));
    sequence->capacity_ = capacity;
    array.payload_.sequence = sequence;
  }
  Object* cell = ::new (sequence->First() + sequence->size_) Object();
  ++sequence->size_;
  return *cell;
}

// Returns a pointer to count new slots that the caller must fill; size already counts them. When
// the array already holds numbers, the form argument is not consulted again.
uint64_t* Storage::AppendNumbers(Object& array, Form form, uint32_t count) {
  Numbers* numbers;
  if (array.form_ == kEmpty) {
    // A new block is sized for the first run, but never below 4 numbers.
    const uint32_t capacity = std::max<uint32_t>(count, 4);
    numbers = static_cast<Numbers*>(Allocate(sizeof(Numbers) + size_t{capacity} * 8));
    numbers->size = 0;
    numbers->capacity = capacity;
    array.payload_.numbers = numbers;
    array.form_ = form;
  } else {
    numbers = NumbersOf(array);
  }
  const uint64_t needed = uint64_t{numbers->size} + count;
  if (needed > numbers->capacity) {
    // Numbers grow fourfold: moving them is most of the cost of growing, and the finished array
    // gives the room back.
    const uint32_t capacity = Grown(numbers->capacity, needed, 4);
    // Capacity 4 holding 4 numbers, with one more to add, gives Grown(4, 5, 4) = 16.
    numbers = static_cast<Numbers*>(Reallocate(numbers, sizeof(Numbers) + size_t{capacity} * 8));
    numbers->capacity = capacity;
    array.payload_.numbers = numbers;
  }
  uint64_t* at = numbers->Bits() + numbers->size;
  numbers->size += count;
  return at;
}

// Trims the unused tail of a finished array; a shrinking realloc that fails is simply skipped.
void Storage::Fit(Object& array) {
  if (IsPacked(array)) {
    Numbers* numbers = NumbersOf(array);
    if (numbers->capacity == numbers->size) return;
    void* fitted = std::realloc(numbers, sizeof(Numbers) + size_t{numbers->size} * 8);
    if (fitted == nullptr) return;  // the larger block stays; nothing is lost
    numbers = static_cast<Numbers*>(fitted);
    numbers->capacity = numbers->size;
    array.payload_.numbers = numbers;
  } else if (array.form_ == kGeneral) {
    Object::Sequence* sequence = array.payload_.sequence;
    // With later blocks, capacity_ fixes where each later cell is found, so it must not change;
    // such sequences are left as they are.
    if (sequence->later_ != nullptr || sequence->capacity_ == sequence->size_) return;
    // An empty sequence still keeps one cell, because capacity_ must stay at least 1.
    const uint32_t capacity = std::max<uint32_t>(sequence->size_, 1);
    void* fitted =
        std::realloc(sequence, sizeof(Object::Sequence) + size_t{capacity} * sizeof(Object));
    if (fitted == nullptr) return;
    sequence = static_cast<Object::Sequence*>(fitted);
    sequence->capacity_ = capacity;
    array.payload_.sequence = sequence;
  }
}

// With capacity_ 4, index 10 gives blocks 2 and k 1, and the cell is later_[1][10 - 8] =
// later_[1][2]. Index 16 gives k 2 and offset 0.
Object& Object::Sequence::Later(size_t index) const {
  const uint64_t blocks = index / capacity_;  // at least 1: index is past the first block
  const int k = std::bit_width(blocks) - 1;
  return later_[k][index - (uint64_t{capacity_} << k)];
}

const Object& Object::Sequence::at(size_t index) const {
  // Checks against size_, not capacity, so cells that were never built are out of range.
  if (index >= size_) throw std::out_of_range("pakt array index out of range");
  return (*this)[index];
}

// ---------------------------------------------------------------------------------------------
// Object storage

namespace {

// The first rank in [low, high) whose key is not less than `key`; `at` gives the entry of a rank.
template <typename At>
uint32_t LowerBound(uint32_t low, uint32_t high, std::string_view key, At at) {
  // Plain binary search over ranks. The midpoint is computed as low + (high - low) / 2 so it
  // cannot overflow, and high is returned when every key is less.
  while (low < high) {
    const uint32_t middle = low + (high - low) / 2;
    if (KeyLess()(at(middle).first, key)) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

}  // namespace

// Same block arithmetic as Sequence::Later: capacity_ 4 and entry number 9 give later_[1][1].
Object::Entry& Object::Map::Later(size_t number) const {
  const uint64_t blocks = number / capacity_;  // at least 1: the number is past the first block
  const int k = std::bit_width(blocks) - 1;
  return later_[k][number - (uint64_t{capacity_} << k)];
}

// Settle runs first so a raw map is sorted before any search.
Object::Entry* Object::Map::Find(std::string_view key) const {
  Settle();
  auto matches = [&](Entry& entry) { return entry.first.view() == key ? &entry : nullptr; };
  // Without an order array the entry numbers are already the key order, so the search runs over
  // the entries themselves.
  if (order_ == nullptr) {
    // While every entry fits in the first block, the search indexes it directly and skips Cell's
    // block lookup.
    if (size_ <= capacity_) {
      const Entry* first = First();
      const uint32_t at =
          LowerBound(0, size_, key, [&](uint32_t i) -> const Entry& { return first[i]; });
      return at < size_ ? matches(First()[at]) : nullptr;
    }
    const uint32_t at =
        LowerBound(0, size_, key, [&](uint32_t i) -> const Entry& { return Cell(i); });
    return at < size_ ? matches(Cell(at)) : nullptr;
  }
  auto ranked = [&](uint32_t i) -> const Entry& { return Cell(order_[i]); };
  // With an order array, ranks below settled_ form one sorted run and the ranks added since form
  // another, kept sorted by AddEntry; each run is searched in turn.
  uint32_t at = LowerBound(0, settled_, key, ranked);
  if (at < settled_ && Cell(order_[at]).first.view() == key) return &Cell(order_[at]);
  at = LowerBound(settled_, size_, key, ranked);
  return at < size_ ? matches(Cell(order_[at])) : nullptr;
}

void Object::Map::SettleNow() const {
  // Maps are only ever made on the heap, never as const objects.
  Map& self = const_cast<Map&>(*this);
  // A raw map has no order array; its entries themselves are sorted and deduplicated.
  if (raw_) {
    self.SortRaw();
    return;
  }
  // Merges the two sorted runs of entry numbers into one; afterwards every rank counts as settled.
  std::inplace_merge(order_ + 0, order_ + settled_, order_ + size_, [&](uint32_t a, uint32_t b) {
    return KeyLess()(self.Cell(a).first, self.Cell(b).first);
  });
  self.settled_ = size_;
}

void Object::Map::SortRaw() {
  constexpr uint32_t kHole = UINT32_MAX;
  // Entry numbers in key order, the later of equal keys last.
  // (std::sort with the number as tie-break needs no buffer, as a stable sort would.)
  std::vector<uint32_t> order(size_);
  for (uint32_t i = 0; i < size_; ++i) order[i] = i;
  // Sorts entry numbers by key, with the number breaking ties, so among equal keys the one added
  // last comes last.
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    const std::string_view x = Cell(a).first.view();
    const std::string_view y = Cell(b).first.view();
    return KeyLess()(x, y) || (x == y && a < b);
  });
  // where[i]: the place entry i goes to; a hole once it is dropped or moved.
  std::vector<uint32_t> where(size_, kHole);
  uint32_t kept = 0;
  for (size_t r = 0; r < order.size(); ++r) {
    // Of each run of equal keys only the last survives. For entries 0 "b", 1 "a", 2 "b" the order
    // is 1, 0, 2: entry 0 is destroyed, entry 1 goes to place 0 and entry 2 to place 1.
    if (r + 1 < order.size() && Cell(order[r]).first == Cell(order[r + 1]).first) {
      Cell(order[r]).~Entry();
    } else {
      where[order[r]] = kept++;
    }
  }
  // The sort order is no longer needed, so its memory is released before the moves.
  std::vector<uint32_t>().swap(order);
  // Each entry moves as bytes along its cycle of places (a key is a length and inline bytes or a
  // pointer, a value a tag and a number or an owning pointer); nothing outside sees them
  // meanwhile.
  for (uint32_t i = 0; i < size_; ++i) {
    // Dropped entries, and entries already in place or already moved, are skipped.
    if (where[i] == kHole || where[i] == i) continue;
    alignas(Entry) unsigned char carried[sizeof(Entry)];
    std::memcpy(carried, static_cast<void*>(&Cell(i)), sizeof(Entry));
    uint32_t place = where[i];
    where[i] = kHole;
    // Follows the cycle: each entry carried in displaces the one at its target place, which then
    // goes on to that entry's own target.
    for (;;) {
      const uint32_t next = where[place];
      // A hole at the target place means its entry was dropped or has already been carried away,
      // so the place is free and the cycle ends.
      if (next == kHole) {
        std::memcpy(static_cast<void*>(&Cell(place)), carried, sizeof(Entry));
        where[place] = place;
        break;
      }
      alignas(Entry) unsigned char displaced[sizeof(Entry)];
      std::memcpy(displaced, static_cast<void*>(&Cell(place)), sizeof(Entry));
      std::memcpy(static_cast<void*>(&Cell(place)), carried, sizeof(Entry));
      std::memcpy(carried, displaced, sizeof(Entry));
      where[place] = place;
      place = next;
    }
  }
  // Places at or past kept hold only moved-out or destroyed bytes, and the smaller size_ excludes
  // them.
  size_ = kept;
  raw_ = false;
}

Object::MemberIterator Object::Map::find(std::string_view key) const {
  Settle();
  // Searches by rank, so the iterator it returns walks members in key order.
  const uint32_t at =
      LowerBound(0, size_, key, [&](uint32_t rank) -> const Entry& { return Ranked(rank); });
  return at < size_ && Ranked(at).first.view() == key ? const_iterator(this, at) : end();
}

Object::Map* Storage::NewMap(uint32_t capacity) {
  // At least one entry, as with sequences, because Later divides by capacity_.
  capacity = std::max<uint32_t>(capacity, 1);
  void* memory = Allocate(sizeof(Object::Map) + size_t{capacity} * sizeof(Object::Entry));
  auto* map = ::new (memory) Object::Map();
  map->capacity_ = capacity;
  return map;
}

void Storage::StartMap(Object& target, uint32_t capacity) {
  // The map is allocated before the target is freed, so a failed allocation leaves the target
  // unchanged.
  Object::Map* map = NewMap(capacity);
  target.Free();
  target.type_ = Type::Object;
  target.payload_.map = map;
}

Object::Entry& Storage::AddEntry(Object& object, std::string_view key, bool follows,
                                 bool movable) {
  // Adds one entry and returns it with an undefined value. Maps that are neither movable nor
  // follows keep an order array, so entries never move and references stay valid; movable maps may
  // be reallocated or deferred to a later sort.
  Object::Map* map = MapOf(object);
  // Stops at UINT32_MAX so that size_ + 1 and the order arithmetic cannot wrap.
  if (map->size_ == UINT32_MAX) throw std::length_error("pakt object with 2^32 - 1 members");
  Key made(key);
  // Everything that can fail comes before the entry is made, so a failure changes nothing.
  const uint32_t number = map->size_;
  // The decoder's maps take keys out of order as they come, sorted when first looked at.
  const bool indexed = !follows && !movable;
  // The order array is made on the first out-of-order key and doubles when full.
  if (indexed && (map->order_ == nullptr || map->orderCapacity_ == number)) {
    const uint32_t capacity = Grown(map->orderCapacity_, uint64_t{number} + 1, 2);
    auto* order = static_cast<uint32_t*>(Reallocate(map->order_, size_t{capacity} * 4));
    // The first time an order array exists, the identity order for the existing entries forms the
    // settled run.
    if (map->order_ == nullptr) {
      // Until now entry numbers were the key order.
      for (uint32_t i = 0; i < number; ++i) order[i] = i;
      map->settled_ = number;
    }
    map->order_ = order;
    map->orderCapacity_ = capacity;
  }
  Object::Entry* cell;
  // Entries that fit in the first block go there; beyond it, only a movable map without later
  // blocks may reallocate, and every other map adds a later block.
  if (number < map->capacity_) {
    cell = map->First() + number;
  } else if (movable && map->later_ == nullptr) {
    const uint32_t capacity = Grown(map->capacity_, uint64_t{number} + 1, 2);
    map = static_cast<Object::Map*>(
        Reallocate(map, sizeof(Object::Map) + size_t{capacity} * sizeof(Object::Entry)));
    map->capacity_ = capacity;
    object.payload_.map = map;
    cell = map->First() + number;
  } else {
    // capacity_ 4 and entry number 9 give 9 / 4 = 2, so k = 1, and later_[1] of 8 entries covers
    // numbers 8 to 15.
    const int k = std::bit_width(uint64_t{number} / map->capacity_) - 1;
    if (map->later_ == nullptr) {
      map->later_ = static_cast<Object::Entry**>(std::calloc(kLaterBlocks, sizeof(Object::Entry*)));
      if (map->later_ == nullptr) throw std::bad_alloc();
    }
    if (map->later_[k] == nullptr) {
      map->later_[k] = static_cast<Object::Entry*>(
          Allocate((uint64_t{map->capacity_} << k) * sizeof(Object::Entry)));
    }
    cell = &map->Later(number);
  }
  ::new (cell) Object::Entry{std::move(made), Object()};
  ++map->size_;
  // A movable entry taken out of order marks the map raw; it is sorted by SortRaw when first
  // looked at.
  if (!follows && movable) map->raw_ = true;
  if (indexed) {
    // Into place among the entries added out of order since the last merge.
    uint32_t* order = map->order_;
    auto ranked = [&](uint32_t i) -> const Object::Entry& { return map->Cell(order[i]); };
    // Only the recent run is searched for the new rank, and the ranks after it shift up by one.
    const uint32_t at = LowerBound(map->settled_, number, cell->first.view(), ranked);
    std::memmove(order + at + 1, order + at, size_t{number - at} * 4);
    order[at] = number;
    const uint64_t recent = map->size_ - map->settled_;
    // Merges once the recent run exceeds 32 and its square exceeds the size: at 1000 entries that
    // is 33 recent ones, at 10000 it is 101, which keeps each shifting memmove short.
    if (recent > 32 && recent * recent > map->size_) map->Settle();
  }
  return *cell;
}

void Storage::FinishMap(Object& object) {
  Object::Map* map = MapOf(object);
  map->Settle();
  // Only a map that is still a single block with no order array is trimmed.
  if (map->later_ != nullptr || map->order_ != nullptr) return;
  // An empty map keeps its one entry so that capacity_ stays at least 1.
  if (map->capacity_ == map->size_ || map->size_ == 0) return;
  void* fitted =
      std::realloc(map, sizeof(Object::Map) + size_t{map->size_} * sizeof(Object::Entry));
  if (fitted == nullptr) return;  // the larger block stays; nothing is lost
  map = static_cast<Object::Map*>(fitted);
  map->capacity_ = map->size_;
  object.payload_.map = map;
}

// ---------------------------------------------------------------------------------------------
// Values

Object::Object(int32_t value) noexcept : type_(Type::Integer) { payload_.integer = value; }
Object::Object(int64_t value) noexcept : type_(Type::Integer) { payload_.integer = value; }
// The whole payload is cleared first so the bytes beyond the bool are zero.
Object::Object(bool value) noexcept : type_(Type::Boolean) {
  payload_.integer = 0;
  payload_.boolean = value;
}
Object::Object(double value) noexcept : type_(Type::Real) { payload_.real = value; }

Object::Object(const std::string& value) : type_(Type::Undefined) {
  // Empty strings are stored as a null pointer, and StringRef maps that pointer back to the shared
  // empty string.
  payload_.string = value.empty() ? nullptr : new std::string(value);
  type_ = Type::String;
}

Object::Object(const char* value) : Object(std::string(value)) {}

Object::Object(const Object& other) : type_(Type::Undefined) {
  payload_.integer = 0;
  // Built through CloneDeep, so copying deeply nested values uses its work list rather than
  // recursion.
  Object copy = CloneDeep(other);
  *this = std::move(copy);
}

// The source is detached before the old payload is freed, because it may live inside it
// (a value assigned one of its own elements).
Object& Object::operator=(Object&& other) noexcept {
  if (this != &other) {
    const Type type = other.type_;
    const uint8_t form = other.form_;
    const Payload payload = other.payload_;
    other.type_ = Type::Undefined;
    other.form_ = Storage::kEmpty;
    other.payload_.integer = 0;
    Free();
    type_ = type;
    form_ = form;
    payload_ = payload;
  }
  return *this;
}

// Everything nested below an array or object is detached onto a work list first, so that each
// container is freed holding only flat values.
void Object::Free() noexcept {
  // The empty string's null pointer is allowed here, since delete of null does nothing.
  if (type_ == Type::String) {
    delete payload_.string;
  } else if (IsContainer(type_)) {
    // The container is moved into top and this value marked undefined, so nothing reaches it while
    // its parts are released.
    Object top;
    top.type_ = type_;
    top.form_ = form_;
    top.payload_ = payload_;
    type_ = Type::Undefined;
    try {
      std::vector<Object> pending;
      Storage::Release(top, &pending);
      while (!pending.empty()) {
        Object current = std::move(pending.back());
        pending.pop_back();
        Storage::Release(current, &pending);
      }
    } catch (...) {
      // Out of memory for the work list: whatever is still attached is freed the plain way.
      Storage::Release(top, nullptr);
    }
  }
  type_ = Type::Undefined;
  form_ = Storage::kEmpty;
  payload_.integer = 0;
}

// Turns a packed array into the general form, for callers that need references to elements.
void Object::Unpack() const {
  // A no-op for general or empty arrays, so it is called freely before taking references.
  if (!Storage::IsPacked(*this)) return;
  Storage::Numbers* numbers = Storage::NumbersOf(*this);
  const Type type = Storage::TypeOfForm(Storage::FormOf(*this));
  Sequence* sequence = Storage::NewSequence(numbers->size);
  Object* cells = sequence->First();
  const uint64_t* bits = numbers->Bits();
  for (uint32_t i = 0; i < numbers->size; ++i) {
    // Each 64-bit pattern becomes an element of the type the packed form stands for; three packed
    // integers become a sequence of capacity 3 holding three integer values.
    Storage::SetNumber(*::new (cells + i) Object(), type, bits[i]);
  }
  sequence->size_ = numbers->size;
  std::free(numbers);
  payload_.sequence = sequence;
  form_ = Storage::kGeneral;
}

// Copies a number or string; an array or object becomes an empty one of the same tag, except a
// packed array, which is copied whole.
void Object::CloneShallow(const Object& source, Object& target) {
  // The target must be an empty undefined value; only its type, form and payload are written.
  switch (source.type_) {
    case Type::Integer:
    case Type::Boolean:
    case Type::Real:
      target.payload_ = source.payload_;
      target.type_ = source.type_;
      break;
    case Type::String:
      target.payload_.string =
          source.payload_.string == nullptr ? nullptr : new std::string(*source.payload_.string);
      target.type_ = Type::String;
      break;
    case Type::Array:
      if (Storage::IsPacked(source)) {
        const Storage::Numbers* from = Storage::NumbersOf(source);
        auto* to = static_cast<Storage::Numbers*>(
            Allocate(sizeof(Storage::Numbers) + size_t{from->size} * 8));
        // The copy gets exactly the source's size as its capacity.
        to->size = to->capacity = from->size;
        std::memcpy(to->Bits(), const_cast<Storage::Numbers*>(from)->Bits(), size_t{from->size} * 8);
        target.payload_.numbers = to;
      } else if (source.form_ == Storage::kGeneral && source.payload_.sequence->size_ > 0) {
        target.payload_.sequence = Storage::NewSequence(source.payload_.sequence->size_);
      } else {
        // An empty general array is copied as an array with no block at all.
        target.form_ = Storage::kEmpty;
        target.payload_.integer = 0;
        target.type_ = Type::Array;
        break;
      }
      target.form_ = source.form_;
      target.type_ = Type::Array;
      break;
    case Type::Object:
      // Sized for every source member, so CloneDeep can place members in the first block by rank.
      target.payload_.map = Storage::NewMap(static_cast<uint32_t>(source.payload_.map->size_));
      target.type_ = Type::Object;
      break;
    default:
      break;
  }
}

Object Object::CloneDeep(const Object& source) {
  Object result;
  CloneShallow(source, result);
  // Scalars, strings, packed arrays and empty containers are complete after the shallow copy.
  if (!IsContainer(source.type_) || Storage::IsPacked(source)) return result;
  struct Job {
    const Object* from;
    Object* to;
  };
  // Each job pairs a source container with its copy, whose block is already sized but holds no
  // elements.
  std::vector<Job> jobs{{&source, &result}};
  while (!jobs.empty()) {
    const Job job = jobs.back();
    jobs.pop_back();
    if (job.from->type_ == Type::Array) {
      if (job.from->form_ != Storage::kGeneral) continue;
      const Sequence& from = *job.from->payload_.sequence;
      Sequence& to = *job.to->payload_.sequence;
      for (uint32_t i = 0; i < from.size_; ++i) {
        // Each cell is counted before it is filled, so if a later copy throws, destroying result
        // frees exactly the cells built so far.
        Object* copy = ::new (to.First() + i) Object();
        ++to.size_;
        CloneShallow(from[i], *copy);
        // Nested containers are copied later from the job list, one level per job.
        if (IsContainer(copy->type_) && !Storage::IsPacked(*copy)) jobs.push_back({&from[i], copy});
      }
    } else {
      // In key order into a block of the right size: the copy's entry numbers are its key order.
      const Map& from = *job.from->payload_.map;
      Map& to = *job.to->payload_.map;
      // Settling makes Ranked valid, so members are read in key order.
      from.Settle();
      for (uint32_t rank = 0; rank < from.size_; ++rank) {
        const Entry& member = from.Ranked(rank);
        // Member rank r goes to entry number r, so the copy needs no order array.
        Entry* copy = ::new (to.First() + rank) Entry{member.first, Object()};
        ++to.size_;
        CloneShallow(member.second, copy->second);
        if (IsContainer(copy->second.type_) && !Storage::IsPacked(copy->second)) {
          jobs.push_back({&member.second, &copy->second});
        }
      }
    }
  }
  return result;
}

Object& Object::Assign(const Object& other) {
  // Self-assignment changes nothing.
  if (this == &other) return *this;
  switch (other.type_) {
    case Type::Integer:
    case Type::Boolean:
    case Type::Real: {
      // The payload is saved before Free, because other may be an element of this value.
      const Type type = other.type_;
      const Payload payload = other.payload_;
      Free();
      type_ = type;
      payload_ = payload;
      break;
    }
    case Type::String:
      // When both hold a heap string, the existing string is reused and its buffer kept.
      if (type_ == Type::String && payload_.string != nullptr && other.payload_.string != nullptr) {
        *payload_.string = *other.payload_.string;
      } else {
        std::string* copy =
            other.payload_.string == nullptr ? nullptr : new std::string(*other.payload_.string);
        Free();
        payload_.string = copy;
        type_ = Type::String;
      }
      break;
    case Type::Array:
    case Type::Object: {
      // The copy is complete before the target is touched, so a failed copy changes nothing;
      // it also makes assigning a value's own element to it safe.
      Object copy = CloneDeep(other);
      *this = std::move(copy);
      break;
    }
    default:
      // Any other tag leaves this value undefined.
      Free();
      break;
  }
  return *this;
}

bool Object::SetType(Type type) {
  // An unchanged type returns false and keeps the contents; any change discards them.
  if (type == type_) return false;
  // The map for an object is allocated before the old value is freed, so a failed allocation
  // changes nothing.
  Map* map = type == Type::Object ? Storage::NewMap(kFirstMembers) : nullptr;
  Free();
  type_ = type;
  // Other types keep the zeroed payload from Free: an empty array, an empty string, integer 0 or
  // real 0.0.
  if (map != nullptr) payload_.map = map;
  return true;
}

// Keeps the low 32 bits of the integer; a value outside that range wraps.
int32_t Object::AsInt32() const { return static_cast<int32_t>(AsInt64()); }

int64_t Object::AsInt64() const {
  if (type_ != Type::Integer) throw BadConversion(type_, Type::Integer);
  return payload_.integer;
}

bool Object::AsBool() const {
  if (type_ != Type::Boolean) throw BadConversion(type_, Type::Boolean);
  return payload_.boolean;
}

double Object::AsReal() const {
  if (type_ != Type::Real) throw BadConversion(type_, Type::Real);
  return payload_.real;
}

// Returns a copy; StringRef avoids it.
std::string Object::AsString() const { return StringRef(); }

const std::string& Object::StringRef() const {
  if (type_ != Type::String) throw BadConversion(type_, Type::String);
  return payload_.string == nullptr ? EmptyString() : *payload_.string;
}

uint32_t Object::ArraySize() const {
  if (type_ != Type::Array) throw BadAccess(type_, Type::Array);
  // Works for every form, including packed, without unpacking.
  return Storage::Count(*this);
}

const Object::Sequence& Object::SequenceRef() const {
  if (type_ != Type::Array) throw BadAccess(type_, Type::Array);
  // One static empty sequence serves every array with no block.
  if (form_ == Storage::kEmpty) {
    static const Sequence empty;
    return empty;
  }
  // A packed array is converted to the general form for good, so it may use more memory from this
  // point on.
  Unpack();
  return *payload_.sequence;
}

const Object::Map& Object::MapRef() const {
  if (type_ != Type::Object) throw BadAccess(type_, Type::Object);
  return *payload_.map;
}

Object::Map& Object::MutableMap() {
  // An undefined value becomes an empty object on first use.
  if (type_ == Type::Undefined) SetType(Type::Object);
  if (type_ != Type::Object) throw BadAccess(type_, Type::Object);
  return *payload_.map;
}

void Object::ResizeArray(uint32_t size) {
  // Any other type, or size 0, resets the value to an empty array first.
  if (type_ != Type::Array || size == 0) {
    Free();
    type_ = Type::Array;
    if (size == 0) return;
  }
  if (Storage::IsPacked(*this)) {
    // Shrinking a packed array only lowers its count; the block keeps its capacity until Fit.
    if (size <= Storage::NumbersOf(*this)->size) {
      Storage::NumbersOf(*this)->size = size;
      return;
    }
    // Growing needs default elements, which packed numbers cannot hold, so the array is unpacked.
    Unpack();
  }
  if (form_ == Storage::kEmpty) {
    // Sized exactly, so the Grow below needs no later blocks; ResizeArray(3) on an integer yields
    // three undefined elements.
    payload_.sequence = Storage::NewSequence(size);
    form_ = Storage::kGeneral;
  }
  if (size > payload_.sequence->size_) {
    Storage::Grow(*payload_.sequence, size);
  } else {
    Storage::Shrink(*payload_.sequence, size);
  }
}

Object& Object::Element(uint32_t index) {
  // An undefined value becomes an empty array on first use.
  if (type_ == Type::Undefined) SetType(Type::Array);
  if (type_ != Type::Array) throw BadAccess(type_, Type::Array);
  // index + 1 is needed as a size below and would wrap at UINT32_MAX.
  if (index == UINT32_MAX) throw std::length_error("pakt array longer than 2^32 - 1 elements");
  Unpack();
  if (form_ == Storage::kEmpty) {
    // Room for the index asked for, and never less than 4 cells.
    payload_.sequence = Storage::NewSequence(std::max<uint32_t>(index + 1, 4));
    form_ = Storage::kGeneral;
  }
  Sequence& elements = *payload_.sequence;
  // Grow adds later blocks instead of moving cells, so references to other elements stay valid.
  if (index >= elements.size_) Storage::Grow(elements, index + 1);
  return elements.Cell(index);
}

const Object& Object::ElementAt(uint32_t index) const {
  if (type_ != Type::Array) throw BadAccess(type_, Type::Array);
  // Bounds are checked before unpacking, so a bad index leaves a packed array packed.
  const uint32_t size = Storage::Count(*this);
  if (index >= size) throw BadAccess(index, size);
  Unpack();
  return (*payload_.sequence)[index];
}

Object& Object::MemberOf(std::string_view key) {
  const Map& members = MutableMap();
  // When Storage::Follows reports true, the lookup is skipped and the entry is appended without
  // touching the order array.
  const bool follows = Storage::Follows(members, key);
  if (!follows) {
    if (Entry* found = members.Find(key)) return found->second;
  }
  // Reached only when the key was not found or follows; the new member starts undefined.
  return Storage::AddEntry(*this, key, follows, false).second;
}

const Object& Object::MemberOfConst(std::string_view key) const {
  const Entry* found = MapRef().Find(key);
  if (found == nullptr) throw BadAccess(std::string(key));
  return found->second;
}

Object::MemberIterator Object::Insert(const std::string& key, const Object& value) {
  const Map& members = MutableMap();
  // An existing key keeps its value; the copy is not made.
  if (members.Find(key) == nullptr) {
    // The copy is made before the entry is added, so a failed copy adds no member.
    Object copy(value);
    Storage::AddEntry(*this, key, Storage::Follows(members, key), false).second = std::move(copy);
  }
  // Looked up again by rank, since adding an entry can settle the map and change ranks.
  return payload_.map->find(key);
}

Object::MemberIterator Object::MemberBegin() const { return MapRef().begin(); }
Object::MemberIterator Object::MemberEnd() const { return MapRef().end(); }
size_t Object::MemberCount() const { return MapRef().size(); }

namespace {

bool NumbersEqual(Type type, uint64_t a, uint64_t b) {
  // Integers compare bit for bit.
  if (type == Type::Integer) return a == b;
  const double x = std::bit_cast<double>(a);
  const double y = std::bit_cast<double>(b);
  // Reals compare as doubles, so 0.0 equals -0.0, and any NaN equals any other NaN.
  return x == y || (std::isnan(x) && std::isnan(y));
}

// Compares two values without descending; containers only by tag and size.
bool ShallowEqual(const Object& a, const Object& b) {
  // Different tags are never equal, even an integer and a real of the same value.
  if (a.GetType() != b.GetType()) return false;
  switch (a.GetType()) {
    case Type::Integer:
    case Type::Real: return NumbersEqual(a.GetType(), Storage::Bits(a), Storage::Bits(b));
    case Type::Boolean: return a.AsBool() == b.AsBool();
    case Type::String: return a.StringRef() == b.StringRef();
    // Containers compare only by length here; their elements are compared by Equals from its work
    // list.
    case Type::Array: return Storage::Count(a) == Storage::Count(b);
    case Type::Object: return a.MapRef().size() == b.MapRef().size();
    default: return true;
  }
}

}  // namespace

bool Object::Equals(const Object& other) const {
  // The top pair goes through the same shallow check as nested ones, including size.
  if (!ShallowEqual(*this, other)) return false;
  if (!IsContainer(type_)) return true;
  // Each pending pair already passed ShallowEqual, so both sides have the same tag and size.
  std::vector<std::pair<const Object*, const Object*>> pending{{this, &other}};
  while (!pending.empty()) {
    const auto [a, b] = pending.back();
    pending.pop_back();
    if (a->type_ == Type::Array) {
      const uint32_t size = Storage::Count(*a);
      // Two general arrays compare element by element, and nested containers are queued instead of
      // entered.
      if (!Storage::IsPacked(*a) && !Storage::IsPacked(*b)) {
        for (uint32_t i = 0; i < size; ++i) {
          const Object& x = (*a->payload_.sequence)[i];
          const Object& y = (*b->payload_.sequence)[i];
          if (!ShallowEqual(x, y)) return false;
          if (IsContainer(x.type_)) pending.emplace_back(&x, &y);
        }
        continue;
      }
      // A packed array holds numbers only: the other side must hold the same numbers.
      for (uint32_t i = 0; i < size; ++i) {
        const Type type = Storage::ElementType(*a, i);
        if (Storage::ElementType(*b, i) != type ||
            !NumbersEqual(type, Storage::ElementBits(*a, i), Storage::ElementBits(*b, i))) {
          return false;
        }
      }
    } else {
      // Walks both maps in step; their sizes were found equal before the pair was queued, so y
      // stays in range.
      auto x = a->payload_.map->begin();
      auto y = b->payload_.map->begin();
      for (; x != a->payload_.map->end(); ++x, ++y) {
        if (x->first != y->first || !ShallowEqual(x->second, y->second)) return false;
        if (IsContainer(x->second.type_)) pending.emplace_back(&x->second, &y->second);
      }
    }
  }
  return true;
}

Array::Array(Object value) {
  // Refuses anything but an array; the value is taken by value and moved in.
  if (value.GetType() != Type::Array) throw BadAccess(value.GetType(), Type::Array);
  value_ = std::move(value);
}

namespace {

void PrintQuoted(std::ostream& out, std::string_view text, Quoting quoting) {
  out << '"';
  // Plain writes the bytes between the quotes without any escaping.
  if (quoting == Quoting::Plain) {
    out << text;
  } else {
    static constexpr char kHex[] = "0123456789abcdef";
    for (const char c : text) {
      const auto byte = static_cast<unsigned char>(c);
      switch (c) {
        case '"': out << "\\\""; break;
        case '\\': out << "\\\\"; break;
        case '\b': out << "\\b"; break;
        case '\f': out << "\\f"; break;
        case '\n': out << "\\n"; break;
        case '\r': out << "\\r"; break;
        case '\t': out << "\\t"; break;
        default:
          if (byte < 0x20) {
            out << "\\u00" << kHex[byte >> 4] << kHex[byte & 0xF];
          } else {
            // Bytes from 0x20 up, including those above 0x7f, are written unchanged.
            out << c;
          }
      }
    }
  }
  out << '"';
}

}  // namespace

std::ostream& PrintValue(std::ostream& out, const Object& value, Quoting quoting) {
  // Each frame is a container being printed and its position: an element index for arrays, a
  // member iterator for objects.
  struct Frame {
    const Object* container;
    uint32_t element;
    Object::MemberIterator member;
  };
  std::vector<Frame> stack;
  // next is the value to print on the following pass; the loop alternates between printing it and
  // advancing the top frame.
  const Object* next = &value;
  for (;;) {
    if (next != nullptr) {
      const Object& v = *next;
      next = nullptr;
      switch (v.GetType()) {
        case Type::Integer: out << v.AsInt64(); break;
        case Type::Boolean: out << (v.AsBool() ? "true" : "false"); break;
        case Type::Real: out << v.AsReal(); break;
        case Type::String: PrintQuoted(out, v.StringRef(), quoting); break;
        case Type::Array:
          out << '[';
          // A container only prints its opening bracket and pushes a frame; its elements come one
          // per pass.
          stack.push_back({&v, 0, {}});
          break;
        case Type::Object:
          out << '{';
          stack.push_back({&v, 0, v.MapRef().begin()});
          break;
        default: out << "undefined"; break;
      }
    }
    // An empty stack means the outermost value is finished.
    if (stack.empty()) break;
    Frame& top = stack.back();
    const Object& container = *top.container;
    if (container.GetType() == Type::Array) {
      // [1, [2]] prints "[", "1", ", ", "[", "2", "]" and then "]", one element per pass.
      if (top.element == Storage::Count(container)) {
        out << ']';
        stack.pop_back();
        continue;
      }
      if (top.element != 0) out << ", ";
      const uint32_t i = top.element++;
      // Packed elements are printed straight from their bits, since there is no element object to
      // point next at.
      if (Storage::IsPacked(container)) {
        const uint64_t bits = Storage::ElementBits(container, i);
        if (Storage::FormOf(container) == Storage::kIntegers) {
          out << static_cast<int64_t>(bits);
        } else {
          // Reals use the stream's current formatting, by default six significant digits.
          out << std::bit_cast<double>(bits);
        }
      } else {
        next = &(*Storage::SequenceOf(container))[i];
      }
    } else {
      const auto& members = container.MapRef();
      if (top.member == members.end()) {
        out << '}';
        stack.pop_back();
        continue;
      }
      // The separator goes before every member but the first.
      if (top.member != members.begin()) out << ", ";
      PrintQuoted(out, top.member->first, quoting);
      out << ": ";
      next = &top.member->second;
      // The iterator moves on before the member's value is printed, so the frame already points at
      // the next member.
      ++top.member;
    }
  }
  return out;
}

std::string ToText(const Object& value) {
  // Uses PrintValue's default quoting.
  std::ostringstream out;
  PrintValue(out, value);
  return out.str();
}

}  // namespace pakt
