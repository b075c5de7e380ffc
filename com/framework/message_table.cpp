/*
 * Builds the message table at compile time from the rows of messages.def and answers lookups and
 * text formatting for it. A plain row takes its HRESULT from MakeHresult of its code; a code row
 * takes the value at its position in the type library's error-code enumeration. Help contexts
 * follow from each row's kind and its number. The static asserts stop the build unless the rows
 * are numbered 1 to 94 in order and the enumeration's messages end at DataReaderDisabled, which
 * lets FindMessage index the array directly.
 */
#include "com/framework/message_table.h"

#include <array>

#include "com/typelib/type_library.h"

namespace {
// The enumeration whose values are numbered as messages (first-message in type_library.decl).
constexpr const EnumInfo& ErrorCodeEnum() {
  // The first enumeration with a positive firstMessageId is the error-code one; the throw in a
  // constant expression makes the build fail when there is none.
  for (const EnumInfo& info : kEnums)
    if (info.firstMessageId > 0) return info;
  throw "the type library declares no error-code enumeration";
}

constexpr HRESULT CodeOfMessage(int id) {
  const EnumInfo& codes = ErrorCodeEnum();
  // With a firstMessageId of 42, for instance, message 45 gives place 3 and takes the
  // enumeration's fourth value.
  const int place = id - codes.firstMessageId;
  if (place < 0 || place >= static_cast<int>(codes.values.size()))
    throw "a code message lies outside the error-code enumeration";
  return codes.values[static_cast<size_t>(place)].value;
}

constexpr DWORD HelpContextOf(int id, bool codeMessage) {
  if (codeMessage) return 3;
  // Plain messages numbered below the enumeration's first message get 0, and those from it onwards
  // get 4.
  return id < ErrorCodeEnum().firstMessageId ? 0 : 4;
}

constexpr std::array<MessageInfo, kMessageCount> kMessages = {{
#define QUARN_MESSAGE(id, name, code, text) {id, MakeHresult(code), text, HelpContextOf(id, false)},
#define QUARN_CODE_MESSAGE(id, name, text) {id, CodeOfMessage(id), text, HelpContextOf(id, true)},
#include "com/framework/messages.def"
#undef QUARN_MESSAGE
#undef QUARN_CODE_MESSAGE
}};

constexpr bool NumberedInOrder() {
  for (size_t i = 0; i < kMessages.size(); ++i)
    if (kMessages[i].id != static_cast<int>(i) + 1) return false;
  return true;
}
static_assert(NumberedInOrder(), "messages.def lists the messages 1 to 94 in order");
static_assert(ErrorCodeEnum().firstMessageId + static_cast<int>(ErrorCodeEnum().values.size()) ==
                  static_cast<int>(MessageId::DataReaderDisabled) + 1,
              "every error code of the type library has its message");
}  // namespace

const MessageInfo* FindMessage(int id) {
  if (id < 1 || id > kMessageCount) return nullptr;
  return &kMessages[static_cast<size_t>(id - 1)];
}

std::string FormatMessageText(std::string_view pattern, std::span<const std::string_view> inserts) {
  std::string out;
  out.reserve(pattern.size());
  size_t nextInOrder = 0;
  auto insert = [&](size_t number) {
    // A marker whose number has no insert, including %0-style numbers past the list, adds nothing.
    if (number >= 1 && number <= inserts.size()) out += inserts[number - 1];
  };
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    const char next = i + 1 < pattern.size() ? pattern[i + 1] : '\0';
    if (c != '%') {
      out.push_back(c);
    } else if (next == '%') {
      out.push_back('%');
      ++i;
    } else if (next == 's') {
      insert(++nextInOrder);
      ++i;
    } else if (next >= '1' && next <= '9') {
      size_t number = static_cast<size_t>(next - '0');
      ++i;
      // At most two digits are read: "%12" takes insert 12, and "%123" takes insert 12 followed by
      // a literal '3'.
      if (i + 1 < pattern.size() && pattern[i + 1] >= '0' && pattern[i + 1] <= '9')
        number = number * 10 + static_cast<size_t>(pattern[++i] - '0');
      insert(number);
    } else {
      out.push_back(c);
    }
  }
  return out;
}
