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

// Copies the bytes of a chunk (at most 256). Most are keys and short strings: two overlapping
// loads and stores take them, where the compiler, knowing the bound, would use a string
// instruction whose set-up costs more than the copy.
void CopyChunk(uint8_t* out, const char* in, size_t length) {
  if (length >= 8 && length <= 16) {
    uint64_t head;
    uint64_t tail;
    std::memcpy(&head, in, 8);
    std::memcpy(&tail, in + length - 8, 8);
    std::memcpy(out, &head, 8);
    std::memcpy(out + length - 8, &tail, 8);
  } else if (length >= 4 && length < 8) {
    uint32_t head;
    uint32_t tail;
    std::memcpy(&head, in, 4);
    std::memcpy(&tail, in + length - 4, 4);
    std::memcpy(out, &head, 4);
    std::memcpy(out + length - 4, &tail, 4);
  } else if (length < 4) {
    for (size_t i = 0; i < length; ++i) out[i] = static_cast<uint8_t>(in[i]);
  } else {
    std::memcpy(out, in, length);
  }
}

}  // namespace

// The encoder puts the value down in pieces: a member (its key and, unless it is a container or
// a string longer than one chunk, its whole value), an element, one run of numbers, one chunk of
// a long string, a closing bracket. With room for the largest piece left in the caller's buffer
// a piece is written straight into it; with less, into the staging area, from which the buffer
// takes what fits. Runs too long for the room left are streamed number by number.
constexpr size_t kMaxPiece = 2 * (2 + kChunkBytes);

struct Encoder::State {
  struct Frame {
    const Object* value;
    const Object::Map* map;  // objects: their members, in key order
    uint32_t next;           // the next element, or the rank of the next member
    bool valuePending;       // objects: the key of member `next` is written, its value is not
  };

  std::vector<Frame> stack;
  const Object* root = nullptr;
  bool rootPending = false;
  bool failed = false;
  uint64_t offset = 0;  // stream offset of the next piece

  uint8_t staged[kMaxPiece];
  uint16_t stagedBegin = 0;
  uint16_t stagedEnd = 0;

  // A string or key longer than one chunk, and how much of it is written.
  std::string_view text;
  size_t textAt = 0;
  bool textIsKey = false;

  // The numbers of a run still to be written: elements runNext..runEnd of runArray.
  bool inRun = false;
  const Object* runArray = nullptr;
  uint32_t runNext = 0;
  uint32_t runEnd = 0;

  // Where the current piece starts, in the output and in the stream.
  const uint8_t* pieceOut = nullptr;
  uint64_t pieceOffset = 0;

  uint64_t OffsetOf(const uint8_t* at) const {
    return pieceOffset + static_cast<uint64_t>(at - pieceOut);
  }

  uint8_t* PutNumber(uint8_t* at, Type type, uint64_t bits) const {
    // The payload starts at a multiple of 4: colons up to the offset before one.
    std::memset(at, marker::Padding, 3);
    at += (3 - OffsetOf(at) % 4) % 4;
    *at++ = type == Type::Real ? marker::Real : marker::Integer;
    StoreBigEndian(at, bits);
    return at + 8;
  }

  uint8_t* PutChunk(uint8_t* at) {
    const size_t remaining = text.size() - textAt;
    const size_t length = std::min(remaining, kChunkBytes);
    if (remaining > kChunkBytes) {
      *at++ = textIsKey ? marker::KeyChunk : marker::StringChunk;
    } else {
      *at++ = textIsKey ? marker::KeyLast : marker::StringLast;
    }
    *at++ = static_cast<uint8_t>(length - 1);
    CopyChunk(at, text.data() + textAt, length);
    textAt += length;
    if (textAt == text.size()) text = {};
    return at + length;
  }

  // The first chunk of a string or key; the rest, if any, follows piece by piece.
  uint8_t* PutText(uint8_t* at, std::string_view value, bool key) {
    if (value.empty()) {
      *at++ = key ? marker::EmptyKey : marker::EmptyString;
      return at;
    }
    text = value;
    textAt = 0;
    textIsKey = key;
    return PutChunk(at);
  }

  // A value: scalars whole, strings from their first chunk, arrays and objects opened. Null when
  // the value has no encoding.
  uint8_t* PutValue(uint8_t* at, const Object& value) {
    switch (value.GetType()) {
      case Type::Undefined: *at++ = marker::Undefined; return at;
      case Type::Boolean: *at++ = value.AsBool() ? marker::True : marker::False; return at;
      case Type::Integer:
      case Type::Real: return PutNumber(at, value.GetType(), Storage::Bits(value));
      case Type::String: return PutText(at, value.StringRef(), false);
      case Type::Array:
        stack.push_back({&value, nullptr, 0, false});
        *at++ = marker::ArrayBegin;
        return at;
      case Type::Object:
        stack.push_back({&value, &Storage::SettledMap(value), 0, false});
        *at++ = marker::ObjectBegin;
        return at;
      default: return nullptr;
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
  // single number. A run longer than the room left is begun here and streamed by Fill.
  uint8_t* PutNumbers(uint8_t* at, size_t room, Frame& frame) {
    const Object& array = *frame.value;
    const Type type = Storage::ElementType(array, frame.next);
    const uint32_t count = Stretch(array, frame.next, type);
    if (count == 1) return PutNumber(at, type, Storage::ElementBits(array, frame.next++));
    const uint64_t alignment = type == Type::Real ? 8 : 4;
    const size_t pad =
        static_cast<size_t>((alignment - (OffsetOf(at) + 2) % alignment) % alignment);
    std::memset(at, marker::Padding, pad);
    at += pad;
    *at++ = type == Type::Real ? marker::RealRun : marker::IntegerRun;
    *at++ = static_cast<uint8_t>(count - 1);
    if (room - static_cast<size_t>(at - pieceOut) >= 8 * size_t{count}) {
      WriteNumbers(at, array, frame.next, count);
      at += 8 * size_t{count};
    } else {
      inRun = true;
      runArray = &array;
      runNext = frame.next;
      runEnd = frame.next + count;
    }
    frame.next += count;
    return at;
  }

  // Writes the next piece at `out`, which has room for at least kMaxPiece bytes (and `room` in
  // all); its size, or -1 when a value in it has no encoding.
  ptrdiff_t Step(uint8_t* out, size_t room) {
    pieceOut = out;
    pieceOffset = offset;
    uint8_t* at = out;
    if (!text.empty()) {
      at = PutChunk(at);
    } else if (stack.empty()) {
      rootPending = false;
      at = PutValue(at, *root);
    } else if (Frame& frame = stack.back(); frame.map == nullptr) {
      const Object& array = *frame.value;
      if (frame.next == Storage::Count(array)) {
        *at++ = marker::ArrayEnd;
        stack.pop_back();
      } else if (IsNumber(Storage::ElementType(array, frame.next))) {
        at = PutNumbers(at, room, frame);
      } else {
        at = PutValue(at, (*Storage::SequenceOf(array))[frame.next++]);
      }
    } else if (frame.valuePending) {
      frame.valuePending = false;
      at = PutValue(at, Storage::Ranked(*frame.map, frame.next++).second);
    } else if (frame.next == frame.map->size()) {
      *at++ = marker::ObjectEnd;
      stack.pop_back();
    } else {
      const Object::Entry& member = Storage::Ranked(*frame.map, frame.next);
      at = PutText(at, member.first, true);
      if (!text.empty()) {
        frame.valuePending = true;  // the key's other chunks come first
      } else {
        ++frame.next;
        at = PutValue(at, member.second);
      }
    }
    if (at == nullptr) return -1;
    offset += static_cast<uint64_t>(at - out);
    return at - out;
  }

  bool Finished() const {
    return stack.empty() && !rootPending && text.empty() && !inRun && stagedBegin == stagedEnd;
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
  s.text = {};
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
      s.stagedBegin = static_cast<uint16_t>(s.stagedBegin + n);
      continue;
    }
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
        s.stagedBegin = 0;
        s.stagedEnd = 8;
        s.offset += 8;
        ++s.runNext;
      }
      if (s.runNext == s.runEnd) s.inRun = false;
      continue;
    }
    if (s.Finished()) break;
    const size_t room = capacity - written;
    const bool direct = room >= kMaxPiece;
    const ptrdiff_t n = direct ? s.Step(buffer + written, room) : s.Step(s.staged, sizeof s.staged);
    if (n < 0) {
      s.failed = true;
      return -1;
    }
    if (direct) {
      written += static_cast<size_t>(n);
    } else {
      s.stagedBegin = 0;
      s.stagedEnd = static_cast<uint16_t>(n);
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

// Room a decoded object starts with, grown as members come and fitted when it ends.
constexpr uint32_t kFirstMembers = 4;

// The bytes of a chunk in the input.
std::string_view ChunkText(const uint8_t* bytes, size_t length) {
  return {reinterpret_cast<const char*>(bytes), length};
}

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
    // A budget past the 64-bit range holds anything (and takes no division on every charge).
    uint64_t budget;
    if (__builtin_mul_overflow(uint64_t{limits.maxMemoryPerByte}, read, &budget) ||
        __builtin_add_overflow(budget, limits.memoryAllowance, &budget)) {
      return true;
    }
    return memory <= budget;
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

  bool Close() {
    // Growth left room at the end; the finished array or object gives it back.
    Object& target = *stack.back().target;
    if (stack.back().isArray) {
      Storage::Fit(target);
    } else if (target.GetType() == Type::Object) {
      // Keys that came out of order are sorted now, with memory of its own for a while.
      if (!Charge(Storage::SortCost(*Storage::MapOf(target)))) return false;
      Storage::FinishMap(target);
    }
    stack.pop_back();
    AfterValue();
    return true;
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

  // A string or key complete in the accumulator.
  bool FinishText() {
    const bool done = chunkIsKey ? FinishKey(text) : FinishString(text);
    ClearText();
    return done;
  }

  bool FinishString(std::string_view value) {
    Object* target = Slot();
    if (target == nullptr || !Charge(Storage::StringCost(value.size()))) return false;
    Storage::SetString(*target, value.data(), value.size());
    AfterValue();
    return true;
  }

  // Adds the member (or, for a key seen before, takes the existing one, whose value the next
  // value replaces).
  bool FinishKey(std::string_view key) {
    if (!CountValues(1)) return false;
    Object& object = *stack.back().target;
    if (object.GetType() != Type::Object) {
      if (!Charge(Storage::kMapCost)) return false;
      Storage::StartMap(object, kFirstMembers);
    }
    const Object::Map& members = *Storage::MapOf(object);
    // A well-behaved writer sends keys in ascending order: each goes after the last, found by
    // one comparison. Others are appended as they come and sorted when the object closes.
    const bool follows = Storage::Follows(members, key);
    if (Storage::EntryCount(members) >= std::numeric_limits<uint32_t>::max() ||
        !Charge(Storage::EntryCost(key.size()))) {
      return false;
    }
    member = &Storage::AddEntry(object, key, follows, true).second;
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
      // A member seen before keeps its value until here.
      if (target->GetType() != Type::Undefined) target->SetType(Type::Undefined);
      Storage::SetNumber(*target, numberType, bits);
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
        return Close();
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
      case marker::ObjectEnd: return Close();
      case marker::EmptyKey: return FinishKey({});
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

  // Keys, markers and values whole in the input, one after another, while the decoder waits for
  // a value or a key: most of a reply is short keys and numbers, booleans and short strings, and
  // this loop takes them without returning to Feed's dispatch for each. A number or a one-chunk
  // string or key is read in one step; the checks and charges fall at the same input positions as
  // when it comes byte by byte. Stops at the end of the input or when another state begins (a
  // run, a chunk cut by the end of the input, the end of the value); false on a byte out of place
  // or a limit exceeded.
  bool Walk(const uint8_t* bytes, size_t count, size_t& at) {
    while (at < count && (state == DecodeState::Key || state == DecodeState::Value)) {
      const bool key = state == DecodeState::Key;
      const uint8_t byte = bytes[at];
      const size_t left = count - at;
      if (byte == (key ? marker::KeyLast : marker::StringLast) && left >= 2 &&
          left - 2 > bytes[at + 1]) {
        const size_t length = size_t{bytes[at + 1]} + 1;
        if (!CountBytes(length)) return false;
        at += 2 + length;
        read = consumed + at;
        const std::string_view chunk = ChunkText(bytes + at - length, length);
        if (!(key ? FinishKey(chunk) : FinishString(chunk))) return false;
      } else if (!key && byte == marker::Padding) {
        while (at < count && bytes[at] == marker::Padding) ++at;
        afterPadding = true;
      } else if (!key && (byte == marker::Integer || byte == marker::Real) && left >= 9) {
        numberType = byte == marker::Real ? Type::Real : Type::Integer;
        at += 9;
        read = consumed + at;
        if (!CountBytes(8) || !StoreNumber(LoadBigEndian(bytes + at - 8))) return false;
        AfterValue();
      } else {
        ++at;
        read = consumed + at;
        if (!(key ? StartKey(byte) : StartValue(byte))) return false;
      }
    }
    return true;
  }

  // Consumes bytes until the value is complete or the input ends; -1 on a byte out of place.
  ptrdiff_t Feed(const uint8_t* bytes, size_t count) {
    size_t at = 0;
    while (at < count) {
      switch (state) {
        case DecodeState::Value:
        case DecodeState::Key:
          if (!Walk(bytes, count, at)) return Fail();
          break;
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
