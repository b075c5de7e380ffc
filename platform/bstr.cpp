/*
 * Converts text between UTF-8 and UTF-16 and manages BSTR ownership. Utf16FromUtf8 decodes one
 * UTF-8 sequence at a time and writes one U+FFFD for each malformed sequence. Utf8FromUtf16 and
 * Utf8ShowingUnpairedSurrogates share ConvertUtf16 and differ only in how an unpaired surrogate is
 * written. The BSTR functions go through these conversions with SysAllocStringLen and
 * SysStringLen, and Bstr keeps one BSTR, freeing the old one whenever Attach replaces it.
 */
#include "platform/bstr.h"

namespace {
constexpr char32_t kReplacement = 0xFFFD;

// A code point above U+FFFF becomes a surrogate pair. For example, U+1F600 minus 0x10000 is
// 0xF600, giving a lead of 0xD800 + 0x3D = 0xD83D and a trail of 0xDC00 + 0x200 = 0xDE00.
void AppendUtf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  }
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}
}  // namespace

std::u16string Utf16FromUtf8(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    auto lead = static_cast<unsigned char>(text[i]);
    int extra;
    char32_t c;
    // 0xC0 and 0xC1 can only start overlong two-byte forms, and 0xF5 and above would go past
    // U+10FFFF. A stray continuation byte also falls to the replacement branch, so none of these
    // can start a sequence.
    if (lead < 0x80) {
      extra = 0;
      c = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1;
      c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2;
      c = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3;
      c = lead & 0x07;
    } else {
      AppendUtf16(out, kReplacement);
      ++i;
      continue;
    }
    // On a bad continuation byte the loop breaks before advancing, so j is left pointing at that
    // byte.
    size_t j = i + 1;
    bool good = true;
    for (int k = 0; k < extra; ++k, ++j) {
      if (j >= text.size() || (static_cast<unsigned char>(text[j]) & 0xC0) != 0x80) {
        good = false;
        break;
      }
      c = (c << 6) | (static_cast<unsigned char>(text[j]) & 0x3F);
    }
    // Overlong forms, surrogates and values above U+10FFFF are malformed as well.
    if (good && ((extra == 2 && c < 0x800) || (extra == 3 && (c < 0x10000 || c > 0x10FFFF)) ||
                 (c >= 0xD800 && c <= 0xDFFF)))
      good = false;
    if (!good) {
      AppendUtf16(out, kReplacement);
      // Skips what was consumed but keeps the offending byte for the next pass. For "E2 82 41",
      // one U+FFFD replaces E2 82 and 0x41 is then read as 'A'. A sequence that fails only the
      // overlong or range check is replaced whole.
      i = (j > i + 1) ? j : i + 1;
      continue;
    }
    AppendUtf16(out, c);
    i = j;
  }
  return out;
}

namespace {
constexpr bool IsLead(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
constexpr bool IsTrail(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// UTF-16 as UTF-8, with `unpaired(out, unit)` writing each surrogate that has no partner.
template <class Unpaired>
std::string ConvertUtf16(std::u16string_view text, Unpaired unpaired) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    // Only a lead immediately followed by a trail forms a pair. The ++i consumes the trail so it
    // is not visited again.
    if (IsLead(unit) && i + 1 < text.size() && IsTrail(text[i + 1])) {
      AppendUtf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (text[++i] - 0xDC00));
    } else if (IsLead(unit) || IsTrail(unit)) {
      unpaired(out, unit);
    } else {
      AppendUtf8(out, unit);
    }
  }
  return out;
}
}  // namespace

std::string Utf8FromUtf16(std::u16string_view text) {
  return ConvertUtf16(text, [](std::string& out, char16_t) { AppendUtf8(out, kReplacement); });
}

bool HasUnpairedSurrogate(std::u16string_view text) noexcept {
  for (size_t i = 0; i < text.size(); ++i) {
    // Pairs surrogates exactly as ConvertUtf16 does, so it reports true just when Utf8FromUtf16
    // would insert U+FFFD.
    if (IsLead(text[i]) && i + 1 < text.size() && IsTrail(text[i + 1])) ++i;
    else if (IsLead(text[i]) || IsTrail(text[i])) return true;
  }
  return false;
}

std::string Utf8ShowingUnpairedSurrogates(std::u16string_view text) {
  return ConvertUtf16(text, [](std::string& out, char16_t unit) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
  });
}

BSTR BstrFromUtf8(std::string_view text) {
  std::u16string wide = Utf16FromUtf8(text);
  // Passing the length rather than relying on a terminator keeps embedded zeros from the UTF-8
  // text.
  return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

std::u16string_view ViewOfBstr(BSTR text) {
  // SysStringLen counts characters, not bytes, so the view covers exactly the BSTR's text.
  return text ? std::u16string_view(text, SysStringLen(text)) : std::u16string_view();
}

std::string Utf8FromBstr(BSTR text) { return Utf8FromUtf16(ViewOfBstr(text)); }

Bstr& Bstr::operator=(Bstr&& other) noexcept {
  if (this != &other) Attach(other.Detach());
  return *this;
}

BSTR* Bstr::Receive() {
  // The slot is left null, so a callee that writes nothing leaves an empty Bstr rather than the
  // old text.
  Attach(nullptr);
  return &text_;
}

BSTR Bstr::Detach() {
  // The caller now owns the returned BSTR and must free it.
  BSTR text = text_;
  text_ = nullptr;
  return text;
}

void Bstr::Attach(BSTR text) {
  SysFreeString(text_);
  text_ = text;
}
