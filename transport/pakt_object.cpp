// The pakt value: a tagged union whose strings, arrays and objects live on the heap, and the two
// forms of an array (packed numbers, or a sequence of values).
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

bool IsContainer(Type type) { return type == Type::Array || type == Type::Object; }

std::string TypeMessage(Type actual, Type wanted) {
  std::string text = "cannot use '";
  text += TypeName(actual);
  text += "' type as a '";
  text += TypeName(wanted);
  text += "'";
  return text;
}

}  // namespace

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

const char* TypeName(Type type) { return TypeName(static_cast<int32_t>(type)); }

BadAccess::BadAccess(Type actual, Type wanted) : message_(TypeMessage(actual, wanted)) {}

BadAccess::BadAccess(uint32_t index, uint32_t length)
    : message_("no element '" + std::to_string(index) + "' in array of length " +
               std::to_string(length)) {}

BadAccess::BadAccess(const std::string& key) : message_("no member '" + key + "' in object") {}

bool KeyLess::operator()(const std::string& a, const std::string& b) const noexcept {
  const size_t common = a.size() < b.size() ? a.size() : b.size();
  const int order = common == 0 ? 0 : std::memcmp(a.data(), b.data(), common);
  return order != 0 ? order < 0 : a.size() < b.size();
}

// ---------------------------------------------------------------------------------------------
// Array storage

namespace {

void* Allocate(size_t bytes) {
  void* memory = std::malloc(bytes);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}

// Cells are moved as bytes when a block is reallocated: a value is a tag and a number or an
// owning pointer, and nothing points into a value from outside while the decoder builds it.
void* Reallocate(void* memory, size_t bytes) {
  void* moved = std::realloc(memory, bytes);
  if (moved == nullptr) throw std::bad_alloc();
  return moved;
}

constexpr size_t kLaterBlocks = 32;  // enough doublings for 2^32 cells from a first block of 1

uint32_t Grown(uint32_t capacity, uint64_t needed, uint64_t factor) {
  const uint64_t grown = std::max<uint64_t>({needed, uint64_t{capacity} * factor, 4});
  return static_cast<uint32_t>(std::min<uint64_t>(grown, UINT32_MAX));
}

const std::string& EmptyString() {
  static const std::string empty;
  return empty;
}

}  // namespace

Object::Sequence* Storage::NewSequence(uint32_t capacity) {
  capacity = std::max<uint32_t>(capacity, 1);
  void* memory = Allocate(sizeof(Object::Sequence) + size_t{capacity} * sizeof(Object));
  auto* sequence = ::new (memory) Object::Sequence();
  sequence->capacity_ = capacity;
  return sequence;
}

void Storage::Grow(Object::Sequence& sequence, uint32_t count) {
  uint64_t total = sequence.capacity_;
  size_t blocks = 0;
  while (sequence.later_ != nullptr && blocks < kLaterBlocks && sequence.later_[blocks] != nullptr) {
    total = uint64_t{sequence.capacity_} << (blocks + 1);
    ++blocks;
  }
  while (total < count) {
    if (sequence.later_ == nullptr) {
      sequence.later_ = static_cast<Object**>(std::calloc(kLaterBlocks, sizeof(Object*)));
      if (sequence.later_ == nullptr) throw std::bad_alloc();
    }
    const uint64_t cells = uint64_t{sequence.capacity_} << blocks;
    sequence.later_[blocks] = static_cast<Object*>(Allocate(cells * sizeof(Object)));
    total += cells;
    ++blocks;
  }
  for (uint32_t i = sequence.size_; i < count; ++i) {
    ::new (&sequence.Cell(i)) Object();
    sequence.size_ = i + 1;
  }
}

void Storage::Shrink(Object::Sequence& sequence, uint32_t count) {
  while (sequence.size_ > count) {
    sequence.Cell(sequence.size_ - 1).~Object();
    --sequence.size_;
  }
}

void Storage::Release(Object& value, std::vector<Object>* pending) {
  switch (value.type_) {
    case Type::String:
      delete value.payload_.string;
      break;
    case Type::Array:
      if (IsPacked(value)) {
        std::free(value.payload_.numbers);
      } else if (value.form_ == kGeneral) {
        Object::Sequence* sequence = value.payload_.sequence;
        // From the end, so that an exception leaves exactly the cells not yet destroyed.
        while (sequence->size_ > 0) {
          Object& cell = sequence->Cell(sequence->size_ - 1);
          if (pending != nullptr && IsContainer(cell.type_)) pending->push_back(std::move(cell));
          cell.~Object();
          --sequence->size_;
        }
        if (sequence->later_ != nullptr) {
          for (size_t k = 0; k < kLaterBlocks; ++k) std::free(sequence->later_[k]);
          std::free(sequence->later_);
        }
        sequence->~Sequence();
        std::free(sequence);
      }
      break;
    case Type::Object:
      if (pending != nullptr) {
        for (auto& member : *value.payload_.map) {
          if (IsContainer(member.second.type_)) pending->push_back(std::move(member.second));
        }
      }
      delete value.payload_.map;
      break;
    default:
      break;
  }
  value.type_ = Type::Undefined;
  value.form_ = kEmpty;
  value.payload_.integer = 0;
}

void Storage::SetString(Object& target, const char* bytes, size_t size) {
  std::string* owned = size == 0 ? nullptr : new std::string(bytes, size);
  target.Free();
  target.type_ = Type::String;
  target.payload_.string = owned;
}

Object& Storage::AppendElement(Object& array) {
  array.Unpack();
  if (array.form_ == kEmpty) {
    array.payload_.sequence = NewSequence(4);
    array.form_ = kGeneral;
  }
  Object::Sequence* sequence = array.payload_.sequence;
  if (sequence->later_ != nullptr) {
    Grow(*sequence, sequence->size_ + 1);
    return sequence->Cell(sequence->size_ - 1);
  }
  if (sequence->size_ == sequence->capacity_) {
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

uint64_t* Storage::AppendNumbers(Object& array, Form form, uint32_t count) {
  Numbers* numbers;
  if (array.form_ == kEmpty) {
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
    numbers = static_cast<Numbers*>(Reallocate(numbers, sizeof(Numbers) + size_t{capacity} * 8));
    numbers->capacity = capacity;
    array.payload_.numbers = numbers;
  }
  uint64_t* at = numbers->Bits() + numbers->size;
  numbers->size += count;
  return at;
}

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
    if (sequence->later_ != nullptr || sequence->capacity_ == sequence->size_) return;
    const uint32_t capacity = std::max<uint32_t>(sequence->size_, 1);
    void* fitted =
        std::realloc(sequence, sizeof(Object::Sequence) + size_t{capacity} * sizeof(Object));
    if (fitted == nullptr) return;
    sequence = static_cast<Object::Sequence*>(fitted);
    sequence->capacity_ = capacity;
    array.payload_.sequence = sequence;
  }
}

Object& Object::Sequence::Later(size_t index) const {
  const uint64_t blocks = index / capacity_;  // at least 1: index is past the first block
  const int k = std::bit_width(blocks) - 1;
  return later_[k][index - (uint64_t{capacity_} << k)];
}

const Object& Object::Sequence::at(size_t index) const {
  if (index >= size_) throw std::out_of_range("pakt array index out of range");
  return (*this)[index];
}

// ---------------------------------------------------------------------------------------------
// Values

Object::Object(int32_t value) noexcept : type_(Type::Integer) { payload_.integer = value; }
Object::Object(int64_t value) noexcept : type_(Type::Integer) { payload_.integer = value; }
Object::Object(bool value) noexcept : type_(Type::Boolean) {
  payload_.integer = 0;
  payload_.boolean = value;
}
Object::Object(double value) noexcept : type_(Type::Real) { payload_.real = value; }

Object::Object(const std::string& value) : type_(Type::Undefined) {
  payload_.string = value.empty() ? nullptr : new std::string(value);
  type_ = Type::String;
}

Object::Object(const char* value) : Object(std::string(value)) {}

Object::Object(const Object& other) : type_(Type::Undefined) {
  payload_.integer = 0;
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
  if (type_ == Type::String) {
    delete payload_.string;
  } else if (IsContainer(type_)) {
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
  if (!Storage::IsPacked(*this)) return;
  Storage::Numbers* numbers = Storage::NumbersOf(*this);
  const Type type = Storage::TypeOfForm(Storage::FormOf(*this));
  Sequence* sequence = Storage::NewSequence(numbers->size);
  Object* cells = sequence->First();
  const uint64_t* bits = numbers->Bits();
  for (uint32_t i = 0; i < numbers->size; ++i) {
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
        to->size = to->capacity = from->size;
        std::memcpy(to->Bits(), const_cast<Storage::Numbers*>(from)->Bits(), size_t{from->size} * 8);
        target.payload_.numbers = to;
      } else if (source.form_ == Storage::kGeneral && source.payload_.sequence->size_ > 0) {
        target.payload_.sequence = Storage::NewSequence(source.payload_.sequence->size_);
      } else {
        target.form_ = Storage::kEmpty;
        target.payload_.integer = 0;
        target.type_ = Type::Array;
        break;
      }
      target.form_ = source.form_;
      target.type_ = Type::Array;
      break;
    case Type::Object:
      target.payload_.map = new Map();
      target.type_ = Type::Object;
      break;
    default:
      break;
  }
}

Object Object::CloneDeep(const Object& source) {
  Object result;
  CloneShallow(source, result);
  if (!IsContainer(source.type_) || Storage::IsPacked(source)) return result;
  struct Job {
    const Object* from;
    Object* to;
  };
  std::vector<Job> jobs{{&source, &result}};
  while (!jobs.empty()) {
    const Job job = jobs.back();
    jobs.pop_back();
    if (job.from->type_ == Type::Array) {
      if (job.from->form_ != Storage::kGeneral) continue;
      const Sequence& from = *job.from->payload_.sequence;
      Sequence& to = *job.to->payload_.sequence;
      for (uint32_t i = 0; i < from.size_; ++i) {
        Object* copy = ::new (to.First() + i) Object();
        ++to.size_;
        CloneShallow(from[i], *copy);
        if (IsContainer(copy->type_) && !Storage::IsPacked(*copy)) jobs.push_back({&from[i], copy});
      }
    } else {
      Map& to = *job.to->payload_.map;
      for (const auto& member : *job.from->payload_.map) {
        Object& copy = to.emplace_hint(to.end(), member.first, Object())->second;
        CloneShallow(member.second, copy);
        if (IsContainer(copy.type_) && !Storage::IsPacked(copy)) {
          jobs.push_back({&member.second, &copy});
        }
      }
    }
  }
  return result;
}

Object& Object::Assign(const Object& other) {
  if (this == &other) return *this;
  switch (other.type_) {
    case Type::Integer:
    case Type::Boolean:
    case Type::Real: {
      const Type type = other.type_;
      const Payload payload = other.payload_;
      Free();
      type_ = type;
      payload_ = payload;
      break;
    }
    case Type::String:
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
      Free();
      break;
  }
  return *this;
}

bool Object::SetType(Type type) {
  if (type == type_) return false;
  Map* map = type == Type::Object ? new Map() : nullptr;
  Free();
  type_ = type;
  if (map != nullptr) payload_.map = map;
  return true;
}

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

std::string Object::AsString() const { return StringRef(); }

const std::string& Object::StringRef() const {
  if (type_ != Type::String) throw BadConversion(type_, Type::String);
  return payload_.string == nullptr ? EmptyString() : *payload_.string;
}

uint32_t Object::ArraySize() const {
  if (type_ != Type::Array) throw BadAccess(type_, Type::Array);
  return Storage::Count(*this);
}

const Object::Sequence& Object::SequenceRef() const {
  if (type_ != Type::Array) throw BadAccess(type_, Type::Array);
  if (form_ == Storage::kEmpty) {
    static const Sequence empty;
    return empty;
  }
  Unpack();
  return *payload_.sequence;
}

const Object::Map& Object::MapRef() const {
  if (type_ != Type::Object) throw BadAccess(type_, Type::Object);
  return *payload_.map;
}

Object::Map& Object::MutableMap() {
  if (type_ == Type::Undefined) SetType(Type::Object);
  if (type_ != Type::Object) throw BadAccess(type_, Type::Object);
  return *payload_.map;
}

void Object::ResizeArray(uint32_t size) {
  if (type_ != Type::Array || size == 0) {
    Free();
    type_ = Type::Array;
    if (size == 0) return;
  }
  if (Storage::IsPacked(*this)) {
    if (size <= Storage::NumbersOf(*this)->size) {
      Storage::NumbersOf(*this)->size = size;
      return;
    }
    Unpack();
  }
  if (form_ == Storage::kEmpty) {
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
  if (type_ == Type::Undefined) SetType(Type::Array);
  if (type_ != Type::Array) throw BadAccess(type_, Type::Array);
  if (index == UINT32_MAX) throw std::length_error("pakt array longer than 2^32 - 1 elements");
  Unpack();
  if (form_ == Storage::kEmpty) {
    payload_.sequence = Storage::NewSequence(std::max<uint32_t>(index + 1, 4));
    form_ = Storage::kGeneral;
  }
  Sequence& elements = *payload_.sequence;
  if (index >= elements.size_) Storage::Grow(elements, index + 1);
  return elements.Cell(index);
}

const Object& Object::ElementAt(uint32_t index) const {
  if (type_ != Type::Array) throw BadAccess(type_, Type::Array);
  const uint32_t size = Storage::Count(*this);
  if (index >= size) throw BadAccess(index, size);
  Unpack();
  return (*payload_.sequence)[index];
}

Object& Object::Member(const std::string& key) {
  Map& members = MutableMap();
  auto at = members.lower_bound(key);
  if (at == members.end() || members.key_comp()(key, at->first)) {
    at = members.emplace_hint(at, key, Object());
  }
  return at->second;
}

const Object& Object::MemberAt(const std::string& key) const {
  const Map& members = MapRef();
  auto at = members.find(key);
  if (at == members.end()) throw BadAccess(key);
  return at->second;
}

Object::MemberIterator Object::Insert(const std::string& key, const Object& value) {
  Map& members = MutableMap();
  auto at = members.lower_bound(key);
  if (at == members.end() || members.key_comp()(key, at->first)) {
    at = members.emplace_hint(at, key, value);
  }
  return at;
}

Object::MemberIterator Object::MemberBegin() const { return MapRef().begin(); }
Object::MemberIterator Object::MemberEnd() const { return MapRef().end(); }
size_t Object::MemberCount() const { return MapRef().size(); }

namespace {

bool NumbersEqual(Type type, uint64_t a, uint64_t b) {
  if (type == Type::Integer) return a == b;
  const double x = std::bit_cast<double>(a);
  const double y = std::bit_cast<double>(b);
  return x == y || (std::isnan(x) && std::isnan(y));
}

// Compares two values without descending; containers only by tag and size.
bool ShallowEqual(const Object& a, const Object& b) {
  if (a.GetType() != b.GetType()) return false;
  switch (a.GetType()) {
    case Type::Integer:
    case Type::Real: return NumbersEqual(a.GetType(), Storage::Bits(a), Storage::Bits(b));
    case Type::Boolean: return a.AsBool() == b.AsBool();
    case Type::String: return a.StringRef() == b.StringRef();
    case Type::Array: return Storage::Count(a) == Storage::Count(b);
    case Type::Object: return a.MapRef().size() == b.MapRef().size();
    default: return true;
  }
}

}  // namespace

bool Object::Equals(const Object& other) const {
  if (!ShallowEqual(*this, other)) return false;
  if (!IsContainer(type_)) return true;
  std::vector<std::pair<const Object*, const Object*>> pending{{this, &other}};
  while (!pending.empty()) {
    const auto [a, b] = pending.back();
    pending.pop_back();
    if (a->type_ == Type::Array) {
      const uint32_t size = Storage::Count(*a);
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
  if (value.GetType() != Type::Array) throw BadAccess(value.GetType(), Type::Array);
  value_ = std::move(value);
}

namespace {

void PrintQuoted(std::ostream& out, const std::string& text, Quoting quoting) {
  out << '"';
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
            out << c;
          }
      }
    }
  }
  out << '"';
}

}  // namespace

std::ostream& PrintValue(std::ostream& out, const Object& value, Quoting quoting) {
  struct Frame {
    const Object* container;
    uint32_t element;
    Object::MemberIterator member;
  };
  std::vector<Frame> stack;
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
          stack.push_back({&v, 0, {}});
          break;
        case Type::Object:
          out << '{';
          stack.push_back({&v, 0, v.MapRef().begin()});
          break;
        default: out << "undefined"; break;
      }
    }
    if (stack.empty()) break;
    Frame& top = stack.back();
    const Object& container = *top.container;
    if (container.GetType() == Type::Array) {
      if (top.element == Storage::Count(container)) {
        out << ']';
        stack.pop_back();
        continue;
      }
      if (top.element != 0) out << ", ";
      const uint32_t i = top.element++;
      if (Storage::IsPacked(container)) {
        const uint64_t bits = Storage::ElementBits(container, i);
        if (Storage::FormOf(container) == Storage::kIntegers) {
          out << static_cast<int64_t>(bits);
        } else {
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
      if (top.member != members.begin()) out << ", ";
      PrintQuoted(out, top.member->first, quoting);
      out << ": ";
      next = &top.member->second;
      ++top.member;
    }
  }
  return out;
}

std::string ToText(const Object& value) {
  std::ostringstream out;
  PrintValue(out, value);
  return out.str();
}

}  // namespace pakt
