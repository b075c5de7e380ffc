// The pakt binary encoding: a resumable writer and a resumable reader.
//
// Both keep their whole position in explicit state (a frame per open array or object), so a
// body can be produced or consumed in pieces of any size, and nesting costs heap, not stack.

#include <bit>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "transport/pakt.h"

namespace pakt {

namespace {

uint64_t LoadBigEndian(const uint8_t* bytes) {
  uint64_t value;
  std::memcpy(&value, bytes, sizeof value);
  if constexpr (std::endian::native == std::endian::little) value = __builtin_bswap64(value);
  return value;
}

void StoreBigEndian(uint8_t* bytes, uint64_t value) {
  if constexpr (std::endian::native == std::endian::little) value = __builtin_bswap64(value);
  std::memcpy(bytes, &value, sizeof value);
}

constexpr size_t kChunkBytes = 256;
constexpr size_t kRunNumbers = 256;

}  // namespace

int32_t ClassifyMarker(uint8_t byte) {
  switch (byte) {
    case marker::Undefined: return static_cast<int32_t>(Type::Undefined);
    case marker::Integer:
    case marker::IntegerRun: return static_cast<int32_t>(Type::Integer);
    case marker::False:
    case marker::True: return static_cast<int32_t>(Type::Boolean);
    case marker::Real:
    case marker::RealRun: return static_cast<int32_t>(Type::Real);
    case marker::StringChunk:
    case marker::StringLast:
    case marker::EmptyString: return static_cast<int32_t>(Type::String);
    case marker::ArrayBegin: return static_cast<int32_t>(Type::Array);
    case marker::ObjectBegin: return static_cast<int32_t>(Type::Object);
    default: return -1;
  }
}

// ---------------------------------------------------------------------------------------------
// Encoder

struct Encoder::State {
  struct Frame {
    const Object* value;
    Object::Sequence::const_iterator element;
    Object::MemberIterator member;
    bool keyWritten;
  };

  std::vector<Frame> stack;
  const Object* root = nullptr;
  bool rootPending = false;
  bool failed = false;
  uint64_t offset = 0;

  // Marker, padding, length and single-number bytes wait here until the buffer takes them.
  uint8_t staged[24];
  uint8_t stagedBegin = 0;
  uint8_t stagedEnd = 0;

  // The string or key being written, and the end of its current chunk.
  const std::string* text = nullptr;
  size_t textAt = 0;
  size_t chunkEnd = 0;
  bool textIsKey = false;

  // The numbers of a run still to be written.
  bool inRun = false;
  Type runType = Type::Integer;
  Object::Sequence::const_iterator runNext;
  Object::Sequence::const_iterator runEnd;

  void Stage(uint8_t byte) {
    staged[stagedEnd++] = byte;
    ++offset;
  }

  void Pad(uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) Stage(marker::Padding);
  }

  // The payload of an integer or real as the 64 bits that go on the wire.
  static uint64_t Bits(const Object& number) {
    uint64_t bits;
    std::memcpy(&bits, &number.payload_, sizeof bits);
    return bits;
  }

  void StageNumber(const Object& number) {
    Pad((3 - offset % 4) % 4);
    Stage(number.type_ == Type::Real ? marker::Real : marker::Integer);
    StoreBigEndian(staged + stagedEnd, Bits(number));
    stagedEnd += 8;
    offset += 8;
  }

  void StageChunkHeader() {
    const size_t remaining = text->size() - textAt;
    if (remaining > kChunkBytes) {
      Stage(textIsKey ? marker::KeyChunk : marker::StringChunk);
      Stage(0xFF);
      chunkEnd = textAt + kChunkBytes;
    } else {
      Stage(textIsKey ? marker::KeyLast : marker::StringLast);
      Stage(static_cast<uint8_t>(remaining - 1));
      chunkEnd = text->size();
    }
  }

  void StageText(const std::string& value, bool key) {
    if (value.empty()) {
      Stage(key ? marker::EmptyKey : marker::EmptyString);
      return;
    }
    text = &value;
    textAt = 0;
    textIsKey = key;
    StageChunkHeader();
  }

  bool StageValue(const Object& value) {
    switch (value.type_) {
      case Type::Undefined: Stage(marker::Undefined); return true;
      case Type::Boolean: Stage(value.payload_.boolean ? marker::True : marker::False); return true;
      case Type::Integer:
      case Type::Real: StageNumber(value); return true;
      case Type::String: StageText(*value.payload_.string, false); return true;
      case Type::Array:
        Stage(marker::ArrayBegin);
        stack.push_back({&value, value.payload_.sequence->begin(), {}, false});
        return true;
      case Type::Object:
        Stage(marker::ObjectBegin);
        stack.push_back({&value, {}, value.payload_.map->begin(), false});
        return true;
      default: return false;
    }
  }

  // Consecutive integers (or reals) of an array go out as runs of up to 256, a lone one as a
  // single number.
  void StageNumbers(Frame& frame, const Object::Sequence& elements) {
    const Type type = frame.element->type_;
    auto end = frame.element;
    size_t count = 0;
    while (end != elements.end() && count < kRunNumbers && end->type_ == type) {
      ++end;
      ++count;
    }
    if (count == 1) {
      StageNumber(*frame.element);
      ++frame.element;
      return;
    }
    const uint64_t alignment = type == Type::Real ? 8 : 4;
    Pad((alignment - (offset + 2) % alignment) % alignment);
    Stage(type == Type::Real ? marker::RealRun : marker::IntegerRun);
    Stage(static_cast<uint8_t>(count - 1));
    inRun = true;
    runType = type;
    runNext = frame.element;
    runEnd = end;
    frame.element = end;
  }

  // Stages the next piece of the walk; false when a value has no encoding.
  bool Step() {
    if (stack.empty()) {
      if (!rootPending) return true;
      rootPending = false;
      return StageValue(*root);
    }
    Frame& frame = stack.back();
    if (frame.value->type_ == Type::Array) {
      const Object::Sequence& elements = *frame.value->payload_.sequence;
      if (frame.element == elements.end()) {
        Stage(marker::ArrayEnd);
        stack.pop_back();
        return true;
      }
      const Type type = frame.element->type_;
      if (type == Type::Integer || type == Type::Real) {
        StageNumbers(frame, elements);
        return true;
      }
      const Object& element = *frame.element++;
      return StageValue(element);
    }
    if (frame.member == frame.value->payload_.map->end()) {
      Stage(marker::ObjectEnd);
      stack.pop_back();
      return true;
    }
    if (!frame.keyWritten) {
      frame.keyWritten = true;
      StageText(frame.member->first, true);
      return true;
    }
    frame.keyWritten = false;
    const Object& value = (frame.member++)->second;
    return StageValue(value);
  }

  // A run that fits in the room left is written straight to the output in one pass, its count
  // byte filled in once the run's end is known. Returns the bytes written, 0 when it does not
  // apply.
  size_t WriteRunDirect(uint8_t* out, size_t room) {
    if (stack.empty() || rootPending) return 0;
    Frame& frame = stack.back();
    if (frame.value->type_ != Type::Array) return 0;
    const Object::Sequence& elements = *frame.value->payload_.sequence;
    if (frame.element == elements.end()) return 0;
    const Type type = frame.element->type_;
    if (type != Type::Integer && type != Type::Real) return 0;
    auto next = frame.element;
    ++next;
    if (next == elements.end() || next->type_ != type) return 0;
    if (room < 7 + 2 + 8 * kRunNumbers) return 0;

    const uint64_t alignment = type == Type::Real ? 8 : 4;
    const size_t pad = static_cast<size_t>((alignment - (offset + 2) % alignment) % alignment);
    std::memset(out, marker::Padding, pad);
    size_t at = pad;
    out[at++] = type == Type::Real ? marker::RealRun : marker::IntegerRun;
    uint8_t* countByte = out + at++;
    // Locals only in the loop: stores through the byte pointer could alias any member.
    const auto end = elements.end();
    auto it = frame.element;
    uint8_t* const first = out + at;
    uint8_t* const stop = first + 8 * kRunNumbers;
    uint8_t* p = first;
    for (; p != stop && it != end && it->type_ == type; ++it, p += 8) StoreBigEndian(p, Bits(*it));
    *countByte = static_cast<uint8_t>((p - first) / 8 - 1);
    frame.element = it;
    at += static_cast<size_t>(p - first);
    offset += at;
    return at;
  }

  bool Finished() const {
    return stack.empty() && !rootPending && text == nullptr && !inRun && stagedBegin == stagedEnd;
  }
};

Encoder::Encoder() : state_(new State()) {}
Encoder::~Encoder() { delete state_; }

void Encoder::Begin(const Object& value) {
  State& s = *state_;
  s.stack.clear();
  s.root = &value;
  s.rootPending = true;
  s.failed = false;
  s.offset = 0;
  s.stagedBegin = s.stagedEnd = 0;
  s.text = nullptr;
  s.inRun = false;
}

ptrdiff_t Encoder::Fill(uint8_t* buffer, size_t capacity) {
  State& s = *state_;
  if (s.failed) return -1;
  size_t written = 0;
  while (written < capacity) {
    if (s.stagedBegin < s.stagedEnd) {
      const size_t n = std::min<size_t>(s.stagedEnd - s.stagedBegin, capacity - written);
      std::memcpy(buffer + written, s.staged + s.stagedBegin, n);
      written += n;
      s.stagedBegin = static_cast<uint8_t>(s.stagedBegin + n);
      continue;
    }
    s.stagedBegin = s.stagedEnd = 0;
    if (s.inRun) {
      // Whole numbers straight into the buffer while eight bytes fit; a number cut by the end
      // of the buffer goes through the staging area.
      size_t room = (capacity - written) / 8;
      uint8_t* out = buffer + written;
      auto next = s.runNext;
      const auto end = s.runEnd;
      for (; room > 0 && next != end; --room, ++next, out += 8) StoreBigEndian(out, State::Bits(*next));
      const size_t n = static_cast<size_t>(out - (buffer + written));
      written += n;
      s.offset += n;
      s.runNext = next;
      if (s.runNext == s.runEnd) {
        s.inRun = false;
      } else if (written < capacity) {
        StoreBigEndian(s.staged, State::Bits(*s.runNext));
        s.stagedEnd = 8;
        s.offset += 8;
        ++s.runNext;
        if (s.runNext == s.runEnd) s.inRun = false;
      }
      continue;
    }
    if (s.text != nullptr) {
      const size_t n = std::min(s.chunkEnd - s.textAt, capacity - written);
      std::memcpy(buffer + written, s.text->data() + s.textAt, n);
      written += n;
      s.textAt += n;
      s.offset += n;
      if (s.textAt == s.chunkEnd) {
        if (s.textAt == s.text->size()) {
          s.text = nullptr;
        } else {
          s.StageChunkHeader();
        }
      }
      continue;
    }
    if (s.Finished()) break;
    if (const size_t n = s.WriteRunDirect(buffer + written, capacity - written); n > 0) {
      written += n;
      continue;
    }
    if (!s.Step()) {
      s.failed = true;
      return -1;
    }
  }
  return static_cast<ptrdiff_t>(written);
}

// ---------------------------------------------------------------------------------------------
// Decoder

namespace {

enum class DecodeState : uint8_t {
  Unbound,
  Value,       // the first byte of a value (colons before it are skipped)
  RunCount,    // the count byte of a run
  Number,      // the 8 bytes of a number
  ChunkLength, // the length byte of a string or key chunk
  ChunkData,   // the bytes of a chunk
  NextChunk,   // the marker of the chunk that follows a non-final one
  Key,         // a key or the end of an object
  Done,
  Failed,
};

}  // namespace

struct Decoder::State {
  struct Frame {
    Object* target;
    bool isArray;
  };

  DecoderLimits limits;
  std::vector<Frame> stack;
  Object* root = nullptr;
  DecodeState state = DecodeState::Unbound;
  // Array elements: a colon was skipped since the last element, so "]" may not follow.
  bool afterPadding = false;
  Object* member = nullptr;

  Type numberType = Type::Integer;
  uint32_t numbersLeft = 0;
  uint8_t number[8];
  uint8_t numberFill = 0;

  std::string text;
  size_t chunkLeft = 0;
  bool chunkIsKey = false;
  bool chunkIsLast = false;

  uint64_t payloadBytes = 0;
  uint64_t values = 0;

  bool InArray() const { return !stack.empty() && stack.back().isArray; }

  bool CountValues(uint64_t count) {
    values += count;
    return values <= limits.maxElements;
  }

  bool CountBytes(uint64_t count) {
    payloadBytes += count;
    return payloadBytes <= limits.maxTotalBytes;
  }

  // Where the value now being completed goes: the top-level target, a new element at the end of
  // the open array, or the member whose key was just read. Null when a limit is exceeded.
  Object* Slot() {
    if (stack.empty()) return CountValues(1) ? root : nullptr;
    if (!stack.back().isArray) return member;
    Object::Sequence& elements = *stack.back().target->payload_.sequence;
    if (!CountValues(1) || elements.size() >= std::numeric_limits<uint32_t>::max()) return nullptr;
    return &elements.emplace_back();
  }

  void AfterValue() {
    if (stack.empty()) {
      state = DecodeState::Done;
    } else if (stack.back().isArray) {
      state = DecodeState::Value;
      afterPadding = false;
    } else {
      state = DecodeState::Key;
    }
  }

  bool Open(bool isArray) {
    if (stack.size() >= limits.maxDepth) return false;
    Object* target = Slot();
    if (target == nullptr) return false;
    if (isArray) {
      target->ResizeArray(0);
    } else {
      target->SetType(Type::Undefined);
    }
    stack.push_back({target, isArray});
    if (isArray) {
      state = DecodeState::Value;
      afterPadding = false;
    } else {
      state = DecodeState::Key;
    }
    return true;
  }

  void Close() {
    stack.pop_back();
    AfterValue();
  }

  bool StartChunk(bool key, bool last) {
    chunkIsKey = key;
    chunkIsLast = last;
    state = DecodeState::ChunkLength;
    return true;
  }

  bool FinishText() {
    if (chunkIsKey) return FinishKey();
    Object* target = Slot();
    if (target == nullptr) return false;
    target->TakeString(std::move(text));
    text.clear();
    AfterValue();
    return true;
  }

  bool FinishKey() {
    if (!CountValues(1)) return false;
    Object::Map& members = stack.back().target->MutableMap();
    Object::Map::iterator at;
    // Keys arrive in ascending order from a well-behaved writer: one comparison with the last
    // member instead of a search.
    if (members.empty() || members.key_comp()(members.rbegin()->first, text)) {
      at = members.emplace_hint(members.end(), std::move(text), Object());
    } else {
      at = members.lower_bound(text);
      if (at == members.end() || members.key_comp()(text, at->first)) {
        at = members.emplace_hint(at, std::move(text), Object());
      }
    }
    text.clear();
    member = &at->second;
    state = DecodeState::Value;
    return true;
  }

  bool StoreNumber(uint64_t bits) {
    Object* target = Slot();
    if (target == nullptr) return false;
    if (numberType == Type::Real) {
      *target = Object(std::bit_cast<double>(bits));
    } else {
      *target = Object(static_cast<int64_t>(bits));
    }
    return true;
  }

  // Every number of the run whose eight bytes are all in the input is appended in one pass.
  size_t AppendWholeNumbers(const uint8_t* bytes, size_t count) {
    Object::Sequence& elements = *stack.back().target->payload_.sequence;
    const size_t n = std::min<size_t>(numbersLeft, count / 8);
    if (!CountValues(n) || !CountBytes(8 * uint64_t{n}) ||
        elements.size() + n > std::numeric_limits<uint32_t>::max()) {
      return 0;
    }
    elements.resize(elements.size() + n);
    auto element = elements.end() - static_cast<ptrdiff_t>(n);
    const Type type = numberType;
    for (const uint8_t* p = bytes; p != bytes + 8 * n; p += 8, ++element) {
      const uint64_t bits = LoadBigEndian(p);
      element->type_ = type;
      std::memcpy(&element->payload_, &bits, sizeof bits);
    }
    numbersLeft -= static_cast<uint32_t>(n);
    return 8 * n;
  }

  // Handles the first byte of a value; false when it cannot start one here.
  bool StartValue(uint8_t byte) {
    const bool inArray = InArray();
    switch (byte) {
      case marker::Padding:
        afterPadding = true;
        return true;
      case marker::ArrayEnd:
        if (!inArray || afterPadding) return false;
        Close();
        return true;
      case marker::Undefined:
      case marker::False:
      case marker::True: {
        Object* target = Slot();
        if (target == nullptr) return false;
        if (byte == marker::Undefined) {
          target->SetType(Type::Undefined);
        } else {
          *target = Object(byte == marker::True);
        }
        AfterValue();
        return true;
      }
      case marker::Integer:
      case marker::Real:
        numberType = byte == marker::Real ? Type::Real : Type::Integer;
        numbersLeft = 1;
        numberFill = 0;
        state = DecodeState::Number;
        return true;
      case marker::IntegerRun:
      case marker::RealRun:
        if (!inArray) return false;
        numberType = byte == marker::RealRun ? Type::Real : Type::Integer;
        state = DecodeState::RunCount;
        return true;
      case marker::EmptyString: {
        Object* target = Slot();
        if (target == nullptr) return false;
        target->TakeString(std::string());
        AfterValue();
        return true;
      }
      case marker::StringChunk: return StartChunk(false, false);
      case marker::StringLast: return StartChunk(false, true);
      case marker::ArrayBegin: return Open(true);
      case marker::ObjectBegin: return Open(false);
      default: return false;
    }
  }

  bool StartKey(uint8_t byte) {
    switch (byte) {
      case marker::ObjectEnd:
        Close();
        return true;
      case marker::EmptyKey:
        text.clear();
        return FinishKey();
      case marker::KeyChunk: return StartChunk(true, false);
      case marker::KeyLast: return StartChunk(true, true);
      default: return false;
    }
  }

  bool NextChunk(uint8_t byte) {
    if (chunkIsKey) {
      if (byte == marker::KeyChunk || byte == marker::KeyLast) {
        return StartChunk(true, byte == marker::KeyLast);
      }
      return false;
    }
    if (byte == marker::StringChunk || byte == marker::StringLast) {
      return StartChunk(false, byte == marker::StringLast);
    }
    return byte == marker::Padding && InArray();
  }

  // Consumes bytes until the value is complete or the input ends; -1 on a byte out of place.
  ptrdiff_t Feed(const uint8_t* bytes, size_t count) {
    size_t at = 0;
    while (at < count) {
      switch (state) {
        case DecodeState::Value:
          if (!StartValue(bytes[at++])) return Fail();
          break;
        case DecodeState::Key:
          if (!StartKey(bytes[at++])) return Fail();
          break;
        case DecodeState::RunCount:
          numbersLeft = uint32_t{bytes[at++]} + 1;
          numberFill = 0;
          state = DecodeState::Number;
          break;
        case DecodeState::Number:
          if (numberFill == 0 && InArray() && count - at >= 8) {
            const size_t used = AppendWholeNumbers(bytes + at, count - at);
            if (used == 0) return Fail();
            at += used;
          } else {
            const size_t n = std::min<size_t>(8 - numberFill, count - at);
            std::memcpy(number + numberFill, bytes + at, n);
            numberFill = static_cast<uint8_t>(numberFill + n);
            at += n;
            if (numberFill < 8) break;
            numberFill = 0;
            if (!CountBytes(8) || !StoreNumber(LoadBigEndian(number))) return Fail();
            --numbersLeft;
          }
          if (numbersLeft == 0) AfterValue();
          break;
        case DecodeState::ChunkLength:
          chunkLeft = size_t{bytes[at++]} + 1;
          if (!CountBytes(chunkLeft)) return Fail();
          state = DecodeState::ChunkData;
          break;
        case DecodeState::ChunkData: {
          const size_t n = std::min(chunkLeft, count - at);
          text.append(reinterpret_cast<const char*>(bytes + at), n);
          at += n;
          chunkLeft -= n;
          if (chunkLeft > 0) break;
          if (!chunkIsLast) {
            state = DecodeState::NextChunk;
          } else if (!FinishText()) {
            return Fail();
          }
          break;
        }
        case DecodeState::NextChunk:
          if (!NextChunk(bytes[at++])) return Fail();
          break;
        case DecodeState::Done:
          return static_cast<ptrdiff_t>(at);
        case DecodeState::Unbound:
        case DecodeState::Failed:
          return Fail();
      }
    }
    return static_cast<ptrdiff_t>(at);
  }

  ptrdiff_t Fail() {
    state = DecodeState::Failed;
    return -1;
  }
};

Decoder::Decoder() : state_(new State()) {}

Decoder::Decoder(const DecoderLimits& limits) : state_(new State()) { state_->limits = limits; }

Decoder::~Decoder() { delete state_; }

void Decoder::Begin(Object& target) {
  State& s = *state_;
  s.stack.clear();
  s.root = &target;
  s.state = DecodeState::Value;
  s.afterPadding = false;
  s.member = nullptr;
  s.numbersLeft = 0;
  s.numberFill = 0;
  s.text.clear();
  s.chunkLeft = 0;
  s.payloadBytes = 0;
  s.values = 0;
}

ptrdiff_t Decoder::Feed(const uint8_t* bytes, size_t count) { return state_->Feed(bytes, count); }

bool Decoder::Complete() const { return state_->state == DecodeState::Done; }

bool Decoder::Failed() const { return state_->state == DecodeState::Failed; }

// ---------------------------------------------------------------------------------------------
// Whole-body conveniences

std::vector<uint8_t> Encode(const Object& value) {
  Encoder encoder;
  encoder.Begin(value);
  std::vector<uint8_t> out;
  size_t used = 0;
  for (;;) {
    out.resize(used + 16384);
    const ptrdiff_t n = encoder.Fill(out.data() + used, out.size() - used);
    if (n < 0) return {};
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  out.resize(used);
  return out;
}

bool Decode(const uint8_t* bytes, size_t count, Object& target, size_t* consumed) {
  Decoder decoder;
  decoder.Begin(target);
  const ptrdiff_t n = decoder.Feed(bytes, count);
  if (consumed != nullptr) *consumed = n < 0 ? 0 : static_cast<size_t>(n);
  return n >= 0 && decoder.Complete();
}

}  // namespace pakt
