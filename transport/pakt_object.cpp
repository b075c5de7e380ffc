// The pakt value: a tagged union whose strings, arrays and objects live on the heap.
//
// Copying, comparing, printing and destroying walk nested values with an explicit work list
// instead of recursion, so a value nested as deeply as a hostile reply can make it does not
// exhaust the stack.

#include <cmath>
#include <cstring>
#include <ostream>
#include <sstream>
#include <utility>
#include <vector>

#include "transport/pakt.h"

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

Object::Object(int32_t value) noexcept : type_(Type::Integer) { payload_.integer = value; }
Object::Object(int64_t value) noexcept : type_(Type::Integer) { payload_.integer = value; }
Object::Object(bool value) noexcept : type_(Type::Boolean) {
  payload_.integer = 0;
  payload_.boolean = value;
}
Object::Object(double value) noexcept : type_(Type::Real) { payload_.real = value; }

Object::Object(const std::string& value) : type_(Type::Undefined) {
  payload_.string = new std::string(value);
  type_ = Type::String;
}

Object::Object(const char* value) : Object(std::string(value)) {}

Object::Object(const Object& other) : type_(Type::Undefined) {
  payload_.integer = 0;
  Object copy = CloneDeep(other);
  type_ = copy.type_;
  payload_ = copy.payload_;
  copy.type_ = Type::Undefined;
}

Object::Object(Object&& other) noexcept : type_(other.type_), payload_(other.payload_) {
  other.type_ = Type::Undefined;
  other.payload_.integer = 0;
}

// The source is detached before the old payload is freed, because it may live inside it
// (a value assigned one of its own elements).
Object& Object::operator=(Object&& other) noexcept {
  if (this != &other) {
    const Type type = other.type_;
    const Payload payload = other.payload_;
    other.type_ = Type::Undefined;
    other.payload_.integer = 0;
    Free();
    type_ = type;
    payload_ = payload;
  }
  return *this;
}

// Strings, arrays and objects own heap payloads; everything nested below an array or object is
// detached onto a work list first, so that each container is deleted holding only flat values.
void Object::Free() noexcept {
  const Type type = type_;
  type_ = Type::Undefined;
  if (type == Type::String) {
    delete payload_.string;
  } else if (IsContainer(type)) {
    Object top;
    top.type_ = type;
    top.payload_ = payload_;
    try {
      std::vector<Object> pending;
      pending.push_back(std::move(top));
      while (!pending.empty()) {
        Object current = std::move(pending.back());
        pending.pop_back();
        if (current.type_ == Type::Array) {
          for (Object& element : *current.payload_.sequence) {
            if (IsContainer(element.type_)) pending.push_back(std::move(element));
          }
          delete current.payload_.sequence;
        } else {
          for (auto& member : *current.payload_.map) {
            if (IsContainer(member.second.type_)) pending.push_back(std::move(member.second));
          }
          delete current.payload_.map;
        }
        current.type_ = Type::Undefined;
      }
    } catch (...) {
      // Out of memory for the work list: whatever is still attached is freed the plain way.
      if (top.type_ == Type::Array) delete top.payload_.sequence;
      if (top.type_ == Type::Object) delete top.payload_.map;
      top.type_ = Type::Undefined;
    }
  }
  payload_.integer = 0;
}

// Copies a number or string; an array or object becomes an empty one of the same tag.
void Object::CloneShallow(const Object& source, Object& target) {
  switch (source.type_) {
    case Type::Integer:
    case Type::Boolean:
    case Type::Real:
      target.payload_ = source.payload_;
      target.type_ = source.type_;
      break;
    case Type::String:
      target.payload_.string = new std::string(*source.payload_.string);
      target.type_ = Type::String;
      break;
    case Type::Array:
      target.payload_.sequence = new Sequence();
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
  if (!IsContainer(source.type_)) return result;
  struct Job {
    const Object* from;
    Object* to;
  };
  std::vector<Job> jobs{{&source, &result}};
  while (!jobs.empty()) {
    const Job job = jobs.back();
    jobs.pop_back();
    if (job.from->type_ == Type::Array) {
      Sequence& to = *job.to->payload_.sequence;
      for (const Object& element : *job.from->payload_.sequence) {
        Object& copy = to.emplace_back();
        CloneShallow(element, copy);
        if (IsContainer(element.type_)) jobs.push_back({&element, &copy});
      }
    } else {
      Map& to = *job.to->payload_.map;
      for (const auto& member : *job.from->payload_.map) {
        Object& copy = to.emplace_hint(to.end(), member.first, Object())->second;
        CloneShallow(member.second, copy);
        if (IsContainer(member.second.type_)) jobs.push_back({&member.second, &copy});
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
      if (type_ == Type::String) {
        *payload_.string = *other.payload_.string;
      } else {
        std::string* copy = new std::string(*other.payload_.string);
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
  Payload fresh{};
  if (type == Type::String) fresh.string = new std::string();
  if (type == Type::Array) fresh.sequence = new Sequence();
  if (type == Type::Object) fresh.map = new Map();
  Free();
  payload_ = fresh;
  type_ = type;
  return true;
}

void Object::TakeString(std::string&& value) {
  if (type_ == Type::String) {
    *payload_.string = std::move(value);
    return;
  }
  std::string* owned = new std::string(std::move(value));
  Free();
  payload_.string = owned;
  type_ = Type::String;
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
  return *payload_.string;
}

uint32_t Object::ArraySize() const { return static_cast<uint32_t>(SequenceRef().size()); }

const Object::Sequence& Object::SequenceRef() const {
  if (type_ != Type::Array) throw BadAccess(type_, Type::Array);
  return *payload_.sequence;
}

const Object::Map& Object::MapRef() const {
  if (type_ != Type::Object) throw BadAccess(type_, Type::Object);
  return *payload_.map;
}

Object::Sequence& Object::MutableSequence() {
  if (type_ == Type::Undefined) SetType(Type::Array);
  if (type_ != Type::Array) throw BadAccess(type_, Type::Array);
  return *payload_.sequence;
}

Object::Map& Object::MutableMap() {
  if (type_ == Type::Undefined) SetType(Type::Object);
  if (type_ != Type::Object) throw BadAccess(type_, Type::Object);
  return *payload_.map;
}

void Object::ResizeArray(uint32_t size) {
  if (type_ != Type::Array) {
    Sequence* fresh = new Sequence();
    Free();
    payload_.sequence = fresh;
    type_ = Type::Array;
  }
  payload_.sequence->resize(size);
}

Object& Object::Element(uint32_t index) {
  Sequence& elements = MutableSequence();
  if (index >= elements.size()) elements.resize(size_t{index} + 1);
  return elements[index];
}

const Object& Object::ElementAt(uint32_t index) const {
  const Sequence& elements = SequenceRef();
  if (index >= elements.size()) throw BadAccess(index, static_cast<uint32_t>(elements.size()));
  return elements[index];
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

// Compares two values without descending; containers only by tag and size.
bool ShallowEqual(const Object& a, const Object& b) {
  if (a.GetType() != b.GetType()) return false;
  switch (a.GetType()) {
    case Type::Integer: return a.AsInt64() == b.AsInt64();
    case Type::Boolean: return a.AsBool() == b.AsBool();
    case Type::Real: {
      const double x = a.AsReal();
      const double y = b.AsReal();
      return x == y || (std::isnan(x) && std::isnan(y));
    }
    case Type::String: return a.StringRef() == b.StringRef();
    case Type::Array: return a.SequenceRef().size() == b.SequenceRef().size();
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
      auto x = a->payload_.sequence->begin();
      auto y = b->payload_.sequence->begin();
      for (; x != a->payload_.sequence->end(); ++x, ++y) {
        if (!ShallowEqual(*x, *y)) return false;
        if (IsContainer(x->type_)) pending.emplace_back(&*x, &*y);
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
  elements_ = std::move(*value.payload_.sequence);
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
    Object::Sequence::const_iterator element;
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
          stack.push_back({&v, v.SequenceRef().begin(), {}});
          break;
        case Type::Object:
          out << '{';
          stack.push_back({&v, {}, v.MapRef().begin()});
          break;
        default: out << "undefined"; break;
      }
    }
    if (stack.empty()) break;
    Frame& top = stack.back();
    if (top.container->GetType() == Type::Array) {
      const auto& elements = top.container->SequenceRef();
      if (top.element == elements.end()) {
        out << ']';
        stack.pop_back();
        continue;
      }
      if (top.element != elements.begin()) out << ", ";
      next = &*top.element++;
    } else {
      const auto& members = top.container->MapRef();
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
