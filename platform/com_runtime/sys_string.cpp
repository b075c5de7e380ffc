// The BSTR functions.

#include <cstdlib>
#include <cstring>

#include "QuarnPlatform/com_base.h"

// A BSTR points behind a 32-bit byte length; the text ends with one zero unit that the length
// does not count.
namespace {
// The four bytes in front of the pointer a BSTR refers to hold its byte length.
constexpr size_t kPrefix = sizeof(uint32_t);

uint32_t ByteLength(BSTR text) {
  uint32_t length;
  std::memcpy(&length, reinterpret_cast<const char*>(text) - kPrefix, kPrefix);
  return length;
}
}  // namespace

extern "C" BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
  size_t bytes = size_t{length} * sizeof(OLECHAR);
  // Keeps the byte count representable in the 32-bit prefix.
  if (bytes > UINT32_MAX - 16) return nullptr;
  // Room for the prefix, the text and the terminating zero unit; a null text gives zeroed units of
  // the requested length.
  auto* block = static_cast<char*>(std::malloc(kPrefix + bytes + sizeof(OLECHAR)));
  if (!block) return nullptr;
  auto byteLength = static_cast<uint32_t>(bytes);
  std::memcpy(block, &byteLength, kPrefix);
  auto* result = reinterpret_cast<BSTR>(block + kPrefix);
  if (text)
    std::memcpy(result, text, bytes);
  else
    std::memset(result, 0, bytes);
  result[length] = 0;
  return result;
}

extern "C" BSTR SysAllocString(const OLECHAR* text) {
  if (!text) return nullptr;
  UINT length = 0;
  while (text[length]) ++length;
  return SysAllocStringLen(text, length);
}

extern "C" void SysFreeString(BSTR text) {
  if (text) std::free(reinterpret_cast<char*>(text) - kPrefix);
}

extern "C" UINT SysStringByteLen(BSTR text) { return text ? ByteLength(text) : 0; }

// Counts units, not bytes: the prefix's byte length is divided by sizeof(OLECHAR).
extern "C" UINT SysStringLen(BSTR text) {
  return text ? ByteLength(text) / sizeof(OLECHAR) : 0;
}
