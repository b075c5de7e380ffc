// The pakt binary encoding: a resumable writer and a resumable reader.
//
// Both keep their whole position in explicit state (a frame per open array or object), so a
// body can be produced or consumed in pieces of any size, and nesting costs heap, not stack.

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "transport/pakt.h"
#include "transport/pakt_storage.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

namespace {

// Reverses the bytes of each of `count` 8-byte words: the one pass that turns packed numbers into
// their big-endian encoding and back. Four words at a time with AVX2 where the processor has it.
void SwapWordsPortable(uint8_t* out, const uint8_t* in, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    uint64_t word;
    std::memcpy(&word, in + 8 * i, sizeof word);
    StoreBigEndian(out + 8 * i, word);
  }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
__attribute__((target("avx2"))) void SwapWordsAvx2(uint8_t* out, const uint8_t* in, size_t count) {
  const __m256i order = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8,
                                         7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 8 * i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 8 * i + 32));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8 * i), _mm256_shuffle_epi8(a, order));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8 * i + 32),
                        _mm256_shuffle_epi8(b, order));
  }
  SwapWordsPortable(out + 8 * i, in + 8 * i, count - i);
}

const bool kHasAvx2 = __builtin_cpu_supports("avx2");

void SwapWords(uint8_t* out, const uint8_t* in, size_t count) {
  if (kHasAvx2) {
    SwapWordsAvx2(out, in, count);
  } else {
    SwapWordsPortable(out, in, count);
  }
}
#else
void SwapWords(uint8_t* out, const uint8_t* in, size_t count) { SwapWordsPortable(out, in, count); }
#endif

// Numbers out in big-endian order, and in again.
void StoreNumbers(uint8_t* out, const uint64_t* numbers, size_t count) {
  SwapWords(out, reinterpret_cast<const uint8_t*>(numbers), count);
}

void LoadNumbers(uint64_t* numbers, const uint8_t* in, size_t count) {
  SwapWords(reinterpret_cast<uint8_t*>(numbers), in, count);
}

bool IsNumber(Type type) { return type == Type::Integer || type == Type::Real; }

}  // namespace

struct Encoder::State {
  struct Frame {
    const Object* value;
    uint32_t element;  // arrays: the next element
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

  // The numbers of a run still to be written: elements runNext..runEnd of runArray.
  bool inRun = false;
  const Object* runArray = nullptr;
  uint32_t runNext = 0;
  uint32_t runEnd = 0;

  void Stage(uint8_t byte) {
    staged[stagedEnd++] = byte;
    ++offset;
  }

  void Pad(uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) Stage(marker::Padding);
  }

  void StageNumber(Type type, uint64_t bits) {
    Pad((3 - offset % 4) % 4);
    Stage(type == Type::Real ? marker::Real : marker::Integer);
    StoreBigEndian(staged + stagedEnd, bits);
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
    switch (value.GetType()) {
      case Type::Undefined: Stage(marker::Undefined); return true;
      case Type::Boolean: Stage(value.AsBool() ? marker::True : marker::False); return true;
      case Type::Integer:
      case Type::Real: StageNumber(value.GetType(), Storage::Bits(value)); return true;
      case Type::String: StageText(value.StringRef(), false); return true;
      case Type::Array:
        Stage(marker::ArrayBegin);
        stack.push_back({&value, 0, {}, false});
        return true;
      case Type::Object:
        Stage(marker::ObjectBegin);
        stack.push_back({&value, 0, value.MapRef().begin(), false});
        return true;
      default: return false;
    }
  }

  // How many elements from `from` on are numbers of that type, up to one run.
  static uint32_t Stretch(const Object& array, uint32_t from, Type type) {
    const uint32_t limit =
        static_cast<uint32_t>(std::min<uint64_t>(Storage::Count(array) - from, kRunNumbers));
    if (Storage::IsPacked(array)) return limit;
    const Object::Sequence& elements = *Storage::SequenceOf(array);
    uint32_t count = 0;
    while (count < limit && elements[from + count].GetType() == type) ++count;
    return count;
  }

  static void WriteNumbers(uint8_t* out, const Object& array, uint32_t from, uint32_t count) {
    if (Storage::IsPacked(array)) {
      StoreNumbers(out, Storage::NumbersOf(array)->Bits() + from, count);
      return;
    }
    const Object::Sequence& elements = *Storage::SequenceOf(array);
    for (uint32_t i = 0; i < count; ++i) StoreBigEndian(out + 8 * i, Storage::Bits(elements[from + i]));
  }

  // Consecutive integers (or reals) of an array go out as runs of up to 256, a lone one as a
  // single number.
  void StageNumbers(Frame& frame) {
    const Object& array = *frame.value;
    const Type type = Storage::ElementType(array, frame.element);
    const uint32_t count = Stretch(array, frame.element, type);
    if (count == 1) {
      StageNumber(type, Storage::ElementBits(array, frame.element));
      ++frame.element;
      return;
    }
    const uint64_t alignment = type == Type::Real ? 8 : 4;
    Pad((alignment - (offset + 2) % alignment) % alignment);
    Stage(type == Type::Real ? marker::RealRun : marker::IntegerRun);
    Stage(static_cast<uint8_t>(count - 1));
    inRun = true;
    runArray = &array;
    runNext = frame.element;
    runEnd = frame.element + count;
    frame.element += count;
  }

  // Stages the next piece of the walk; false when a value has no encoding.
  bool Step() {
    if (stack.empty()) {
      if (!rootPending) return true;
      rootPending = false;
      return StageValue(*root);
    }
    Frame& frame = stack.back();
    if (frame.value->GetType() == Type::Array) {
      const Object& array = *frame.value;
      if (frame.element == Storage::Count(array)) {
        Stage(marker::ArrayEnd);
        stack.pop_back();
        return true;
      }
      if (IsNumber(Storage::ElementType(array, frame.element))) {
        StageNumbers(frame);
        return true;
      }
      const Object& element = (*Storage::SequenceOf(array))[frame.element++];
      return StageValue(element);
    }
    if (frame.member == frame.value->MapRef().end()) {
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

  // Runs that fit whole in the room left are written straight to the output, marker, count and
  // numbers in one go. Returns the bytes written, 0 when the next piece is no such run.
  size_t WriteRunsDirect(uint8_t* out, size_t room) {
    if (stack.empty()) return 0;
    Frame& frame = stack.back();
    const Object& array = *frame.value;
    if (array.GetType() != Type::Array) return 0;
    const uint32_t size = Storage::Count(array);
    size_t at = 0;
    while (frame.element < size) {
      const Type type = Storage::ElementType(array, frame.element);
      if (!IsNumber(type)) break;
      const uint32_t count = Stretch(array, frame.element, type);
      if (count < 2 || room - at < 7 + 2 + 8 * size_t{count}) break;
      const uint64_t alignment = type == Type::Real ? 8 : 4;
      const size_t pad = static_cast<size_t>((alignment - (offset + at + 2) % alignment) % alignment);
      std::memset(out + at, marker::Padding, pad);
      at += pad;
      out[at++] = type == Type::Real ? marker::RealRun : marker::IntegerRun;
      out[at++] = static_cast<uint8_t>(count - 1);
      WriteNumbers(out + at, array, frame.element, count);
      at += 8 * size_t{count};
      frame.element += count;
    }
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
      const uint32_t whole =
          static_cast<uint32_t>(std::min<size_t>((capacity - written) / 8, s.runEnd - s.runNext));
      State::WriteNumbers(buffer + written, *s.runArray, s.runNext, whole);
      written += 8 * size_t{whole};
      s.offset += 8 * uint64_t{whole};
      s.runNext += whole;
      if (s.runNext != s.runEnd && written < capacity) {
        StoreBigEndian(s.staged, Storage::ElementBits(*s.runArray, s.runNext));
        s.stagedEnd = 8;
        s.offset += 8;
        ++s.runNext;
      }
      if (s.runNext == s.runEnd) s.inRun = false;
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
    if (!s.stack.empty() && s.stack.back().value->GetType() == Type::Array) {
      if (const size_t n = s.WriteRunsDirect(buffer + written, capacity - written); n > 0) {
        written += n;
        continue;
      }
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

// A string accumulator grown past this is given back once its string is complete, so that a
// decoder kept for many bodies does not hold on to the largest string it ever read.
constexpr size_t kKeptTextCapacity = 4096;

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
  // Input bytes consumed by earlier Feed calls, and up to the byte being handled now; memory
  // charged so far.
  uint64_t consumed = 0;
  uint64_t read = 0;
  uint64_t memory = 0;

  bool InArray() const { return !stack.empty() && stack.back().isArray; }

  bool CountValues(uint64_t count) {
    values += count;
    return values <= limits.maxElements;
  }

  bool CountBytes(uint64_t count) {
    payloadBytes += count;
    return payloadBytes <= limits.maxTotalBytes;
  }

  // Every part of the value is charged as it is made, against a budget that grows with the
  // input read so far.
  bool Charge(uint64_t bytes) {
    memory += bytes;
    const uint64_t perByte = limits.maxMemoryPerByte;
    const uint64_t headroom = UINT64_MAX - limits.memoryAllowance;
    if (perByte != 0 && read > headroom / perByte) return true;
    return memory <= perByte * read + limits.memoryAllowance;
  }

  // A new element at the end of the open array, charged with its block when it starts one (or
  // turns packed numbers into values). Null when a limit is exceeded.
  Object* AppendCell(Object& array) {
    if (Storage::Count(array) >= std::numeric_limits<uint32_t>::max()) return nullptr;
    uint64_t cost = Storage::kCellCost;
    if (Storage::FormOf(array) == Storage::kEmpty) {
      cost += Storage::kBlockCost;
    } else if (Storage::IsPacked(array)) {
      cost += Storage::kBlockCost + Storage::kCellCost * Storage::Count(array);
    }
    if (!Charge(cost)) return nullptr;
    return &Storage::AppendElement(array);
  }

  // Where the value now being completed goes: the top-level target, a new element at the end of
  // the open array, or the member whose key was just read. Null when a limit is exceeded.
  Object* Slot() {
    if (stack.empty()) return CountValues(1) ? root : nullptr;
    if (!stack.back().isArray) return member;
    if (!CountValues(1)) return nullptr;
    return AppendCell(*stack.back().target);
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
    // Growth left room at the end of the array; the finished array gives it back.
    if (stack.back().isArray) Storage::Fit(*stack.back().target);
    stack.pop_back();
    AfterValue();
  }

  bool StartChunk(bool key, bool last) {
    chunkIsKey = key;
    chunkIsLast = last;
    state = DecodeState::ChunkLength;
    return true;
  }

  void ClearText() {
    if (text.capacity() > kKeptTextCapacity) {
      std::string().swap(text);
    } else {
      text.clear();
    }
  }

  bool FinishText() {
    if (chunkIsKey) return FinishKey();
    Object* target = Slot();
    if (target == nullptr || !Charge(Storage::StringCost(text.size()))) return false;
    Storage::SetString(*target, text.data(), text.size());
    ClearText();
    AfterValue();
    return true;
  }

  bool FinishKey() {
    if (!CountValues(1)) return false;
    Object& object = *stack.back().target;
    if (object.GetType() != Type::Object) {
      if (!Charge(Storage::kMapCost)) return false;
      object.SetType(Type::Object);
    }
    // The map is reached through its const view: the decoder owns the value it is building.
    auto& members = const_cast<Object::Map&>(object.MapRef());
    Object::Map::iterator at;
    // Keys arrive in ascending order from a well-behaved writer: one comparison with the last
    // member instead of a search.
    if (members.empty() || members.key_comp()(members.rbegin()->first, text)) {
      at = members.end();
    } else {
      at = members.lower_bound(text);
    }
    if (at == members.end() || members.key_comp()(text, at->first)) {
      if (!Charge(Storage::kMemberCost + Storage::TextCost(text.size()))) return false;
      at = members.emplace_hint(at, std::string(text), Object());
    }
    ClearText();
    member = &at->second;
    state = DecodeState::Value;
    return true;
  }

  // One number into an array: packed while the array holds numbers of its type only.
  bool AppendNumber(Object& array, uint64_t bits) {
    const Storage::Form form = Storage::FormOfType(numberType);
    const Storage::Form current = Storage::FormOf(array);
    if (current == Storage::kEmpty || current == form) {
      if (Storage::Count(array) >= std::numeric_limits<uint32_t>::max()) return false;
      const uint64_t block = current == Storage::kEmpty ? Storage::kBlockCost : 0;
      if (!Charge(block + Storage::kNumberCost)) return false;
      *Storage::AppendNumbers(array, form, 1) = bits;
      return true;
    }
    Object* cell = AppendCell(array);
    if (cell == nullptr) return false;
    Storage::SetNumber(*cell, numberType, bits);
    return true;
  }

  bool StoreNumber(uint64_t bits) {
    if (!InArray()) {
      Object* target = Slot();
      if (target == nullptr) return false;
      if (numberType == Type::Real) {
        *target = Object(std::bit_cast<double>(bits));
      } else {
        *target = Object(static_cast<int64_t>(bits));
      }
      return true;
    }
    return CountValues(1) && AppendNumber(*stack.back().target, bits);
  }

  // Every number of the run whose eight bytes are all in the input is appended in one pass.
  // `read` stands before the first of them.
  size_t AppendWholeNumbers(const uint8_t* bytes, size_t count) {
    Object& array = *stack.back().target;
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(numbersLeft, count / 8));
    if (!CountValues(n) || !CountBytes(8 * uint64_t{n}) ||
        Storage::Count(array) + uint64_t{n} > std::numeric_limits<uint32_t>::max()) {
      return 0;
    }
    const uint64_t start = read;
    const Storage::Form form = Storage::FormOfType(numberType);
    const Storage::Form current = Storage::FormOf(array);
    if (current == Storage::kEmpty || current == form) {
      // Charged as if read one by one: the first number pays for the block, each number for
      // itself, so the outcome does not depend on how the input was cut.
      read = start + 8;
      const uint64_t block = current == Storage::kEmpty ? Storage::kBlockCost : 0;
      if (!Charge(block + Storage::kNumberCost)) return 0;
      read = start + 8 * uint64_t{n};
      if (!Charge(Storage::kNumberCost * (n - 1))) return 0;
      LoadNumbers(Storage::AppendNumbers(array, form, n), bytes, n);
    } else {
      for (uint32_t i = 0; i < n; ++i) {
        read = start + 8 * (uint64_t{i} + 1);
        Object* cell = AppendCell(array);
        if (cell == nullptr) return 0;
        Storage::SetNumber(*cell, numberType, LoadBigEndian(bytes + 8 * size_t{i}));
      }
    }
    numbersLeft -= n;
    return 8 * size_t{n};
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
        Storage::SetString(*target, nullptr, 0);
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
        case DecodeState::Value: {
          if (bytes[at] == marker::Padding) {
            while (at < count && bytes[at] == marker::Padding) ++at;
            afterPadding = true;
            break;
          }
          const uint8_t byte = bytes[at++];
          read = consumed + at;
          if (!StartValue(byte)) return Fail();
          break;
        }
        case DecodeState::Key: {
          const uint8_t byte = bytes[at++];
          read = consumed + at;
          if (!StartKey(byte)) return Fail();
          break;
        }
        case DecodeState::RunCount:
          numbersLeft = uint32_t{bytes[at++]} + 1;
          numberFill = 0;
          state = DecodeState::Number;
          break;
        case DecodeState::Number:
          if (numberFill == 0 && InArray() && count - at >= 8) {
            read = consumed + at;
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
            read = consumed + at;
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
          read = consumed + at;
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
          consumed += at;
          return static_cast<ptrdiff_t>(at);
        case DecodeState::Unbound:
        case DecodeState::Failed:
          return Fail();
      }
    }
    consumed += at;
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
  s.ClearText();
  s.chunkLeft = 0;
  s.payloadBytes = 0;
  s.values = 0;
  s.consumed = 0;
  s.read = 0;
  s.memory = 0;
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
