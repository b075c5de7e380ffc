#pragma once
// The object interface's message table (rows in com/framework/messages.def): for each message
// number 1 to 94 its HRESULT, its text and its help context. Every text the interface reports
// begins with "QuarnPlatform: "; help contexts refer to the help file "QuarnPlatform.chm":
// 0 (no help) for messages 1 to 41, 3 for the driver's error codes (42 to 84), 4 for the LxiSync
// errors (85 to 94).

#include <span>
#include <string>
#include <string_view>

#include "platform/types.h"

enum class MessageId : int {
#define QUARN_MESSAGE(id, name, code, text) name = id,
#define QUARN_CODE_MESSAGE(id, name, text) name = id,
#include "com/framework/messages.def"
#undef QUARN_MESSAGE
#undef QUARN_CODE_MESSAGE
};

inline constexpr int kMessageCount = 94;
inline constexpr std::string_view kMessagePrefix = "QuarnPlatform: ";
inline constexpr std::string_view kHelpFile = "QuarnPlatform.chm";

struct MessageInfo {
  int id;
  HRESULT code;
  std::string_view text;  // without the prefix
  DWORD helpContext;
};

// Null for a number outside 1 to 94.
const MessageInfo* FindMessage(int id);

// A message pattern with its inserts: "%1" to "%99" take the insert of that number, each "%s"
// the next insert in order, "%%" is one percent sign. A marker without an insert becomes the
// empty text, so no marker is ever shown as written.
std::string FormatMessageText(std::string_view pattern, std::span<const std::string_view> inserts);
