#pragma once
// Narrow text <-> BSTR. Narrow text is UTF-8 in both directions; what cannot be converted (a
// malformed UTF-8 sequence, an unpaired surrogate) becomes U+FFFD. A null BSTR reads as "".
//
// Bstr owns one BSTR (SysFreeString on destruction), for code that hands strings to COM calls
// or receives them: `Bstr text; obj->get_Name(text.Receive());`.

#include <string>
#include <string_view>

#include "QuarnPlatform/com_base.h"

std::u16string Utf16FromUtf8(std::string_view text);
std::string Utf8FromUtf16(std::u16string_view text);

// Whether a lead surrogate without a trail after it, or a trail without a lead before it, is in
// the text: a caller's text the driver refuses rather than send with U+FFFD in its place.
bool HasUnpairedSurrogate(std::u16string_view text) noexcept;
// The text as UTF-8 for an error's description: each unpaired surrogate written as "\uD800"
// (four upper-case hex digits), so that the description shows what was refused and where.
std::string Utf8ShowingUnpairedSurrogates(std::u16string_view text);

// A new BSTR holding the text (an empty BSTR for ""); null only when memory runs out.
BSTR BstrFromUtf8(std::string_view text);
// The BSTR's text up to its length, embedded zeros included.
std::string Utf8FromBstr(BSTR text);
std::u16string_view ViewOfBstr(BSTR text);

class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(std::string_view utf8) : text_(BstrFromUtf8(utf8)) {}
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  Bstr(Bstr&& other) noexcept : text_(other.Detach()) {}
  Bstr& operator=(Bstr&& other) noexcept;
  ~Bstr() { SysFreeString(text_); }

  BSTR Get() const { return text_; }
  // Frees the held text and returns the slot for a callee to fill.
  BSTR* Receive();
  BSTR Detach();
  void Attach(BSTR text);
  std::string Utf8() const { return Utf8FromBstr(text_); }

 private:
  BSTR text_ = nullptr;
};
