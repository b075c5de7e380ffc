/*
 * Parses a registration script completely into a tree of roots, keys and values, and only then
 * walks that tree to write or delete registry keys, so a script that fails to parse changes
 * nothing. Parser reads the text through Next, which splits it into tokens and applies %NAME%
 * replacements, while Parse, ParseBlock and ParseValue build the tree recursively.
 * RunRegistrationScript hands each top-level key to Register or Unregister. These recurse through
 * child keys, build paths by joining names with backslashes and stop at the first failing registry
 * call.
 */
#include "platform/registrar.h"

#include <cctype>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/registry.h"
#include "platform/text.h"
#include "platform/win32_error.h"

namespace {
// Limits how deeply blocks may nest below a root's block, which bounds the recursion of ParseBlock
// and, through the tree it builds, of Register and Unregister.
constexpr int kMaxDepth = 32;
const HRESULT kBadScript = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);

enum class Flag { None, NoRemove, ForceRemove, Delete };

struct NamedValue {
  std::string name;
  RegistryValue value;
};

struct ScriptKey {
  Flag flag = Flag::None;
  std::string name;
  std::optional<RegistryValue> defaultValue;
  std::vector<NamedValue> values;
  std::vector<ScriptKey> keys;
};

struct Root {
  RegistryHive hive;
  std::string prefix;  // "Software\Classes\" for HKCR
  std::vector<ScriptKey> keys;
};

struct Token {
  enum Kind { Word, Quoted, Open, Close, Equals, End } kind;
  std::string text;
};

class Parser {
 public:
  Parser(std::string_view text, const std::map<std::string, std::string>& replacements,
         bool perUser)
      : text_(text), replacements_(replacements), perUser_(perUser) {}

  // Returns true only when the text ends with ok_ still set, so an unterminated quote or unknown
  // replacement anywhere fails the parse even if every block matched.
  bool Parse(std::vector<Root>& roots) {
    for (;;) {
      Token token = Next();
      if (!ok_) return false;
      if (token.kind == Token::End) return true;
      if (token.kind != Token::Word) return false;
      Root root;
      if (EqualsNoCase(token.text, "HKCR") || EqualsNoCase(token.text, "HKEY_CLASSES_ROOT")) {
        // For example, with perUser true the HKCR key CLSID is written as Software\Classes\CLSID
        // under HKEY_CURRENT_USER.
        root.hive = perUser_ ? RegistryHive::CurrentUser : RegistryHive::LocalMachine;
        root.prefix = "Software\\Classes\\";
      } else if (EqualsNoCase(token.text, "HKLM") ||
                 EqualsNoCase(token.text, "HKEY_LOCAL_MACHINE")) {
        root.hive = RegistryHive::LocalMachine;
      } else if (EqualsNoCase(token.text, "HKCU") ||
                 EqualsNoCase(token.text, "HKEY_CURRENT_USER")) {
        root.hive = RegistryHive::CurrentUser;
      } else {
        return false;
      }
      if (Next().kind != Token::Open || !ParseBlock(root.keys, nullptr, 0)) return false;
      roots.push_back(std::move(root));
    }
  }

 private:
  // Keys and (inside a key) named values up to the closing brace.
  bool ParseBlock(std::vector<ScriptKey>& keys, std::vector<NamedValue>* values, int depth) {
    if (depth > kMaxDepth) return false;
    for (;;) {
      Token token = Next();
      if (!ok_ || token.kind == Token::End) return false;
      if (token.kind == Token::Close) return true;
      if (token.kind == Token::Word && EqualsNoCase(token.text, "val")) {
        if (!values) return false;
        Token name = Next();
        if ((name.kind != Token::Word && name.kind != Token::Quoted) ||
            Next().kind != Token::Equals)
          return false;
        NamedValue value{name.text, {}};
        if (!ParseValue(value.value)) return false;
        values->push_back(std::move(value));
        continue;
      }
      ScriptKey key;
      if (token.kind == Token::Word) {
        if (EqualsNoCase(token.text, "NoRemove")) key.flag = Flag::NoRemove;
        if (EqualsNoCase(token.text, "ForceRemove")) key.flag = Flag::ForceRemove;
        if (EqualsNoCase(token.text, "Delete")) key.flag = Flag::Delete;
        // A flag word is consumed and the next token must be the key name; flags are only
        // recognised on bare words, so a quoted 'NoRemove' is an ordinary key name.
        if (key.flag != Flag::None) token = Next();
      }
      if (token.kind != Token::Word && token.kind != Token::Quoted) return false;
      // Empty names and backslashes are refused because Register and Unregister join names with
      // backslashes, so a name such as a\b would address a key one level further down.
      if (token.text.empty() || token.text.find('\\') != std::string::npos) return false;
      key.name = token.text;
      // mark lets the parser give back the token after the name when no block follows, so a key
      // without braces ends where the next key or the closing brace begins.
      size_t mark = position_;
      Token after = Next();
      if (after.kind == Token::Equals) {
        key.defaultValue.emplace();
        if (!ParseValue(*key.defaultValue)) return false;
        mark = position_;
        after = Next();
      }
      if (after.kind == Token::Open) {
        if (!ParseBlock(key.keys, &key.values, depth + 1)) return false;
      } else {
        position_ = mark;  // not ours: the next key or the closing brace
      }
      keys.push_back(std::move(key));
    }
  }

  bool ParseValue(RegistryValue& value) {
    Token type = Next();
    Token data = Next();
    if (type.kind != Token::Word || (data.kind != Token::Word && data.kind != Token::Quoted))
      return false;
    if (EqualsNoCase(type.text, "s")) {
      value = RegistryValue::String(data.text);
      return true;
    }
    if (EqualsNoCase(type.text, "d")) {
      char* end = nullptr;
      // Base 0 accepts decimal, 0x hex and leading-zero octal: 16 and 0x10 both give 16, while 010
      // gives 8.
      unsigned long long number = std::strtoull(data.text.c_str(), &end, 0);
      // strtoull negates a minus-signed number instead of rejecting it, so a leading minus is
      // refused here; trailing characters and values above UINT32_MAX also fail.
      if (data.text.empty() || *end || number > UINT32_MAX || data.text[0] == '-') return false;
      value = RegistryValue::Dword(static_cast<DWORD>(number));
      return true;
    }
    return false;
  }

  Token Next() {
    while (position_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[position_])))
      ++position_;
    if (position_ >= text_.size()) return {Token::End, {}};
    char c = text_[position_];
    if (c == '{' && !StartsGuid()) return ++position_, Token{Token::Open, {}};
    if (c == '}') return ++position_, Token{Token::Close, {}};
    if (c == '=') return ++position_, Token{Token::Equals, {}};
    std::string raw;
    Token::Kind kind = Token::Word;
    // Quoted text runs to the next single quote; two quotes in a row give one, so 'it''s' reads as
    // it's. Reaching the end without a closing quote clears ok_.
    if (c == '\'') {
      kind = Token::Quoted;
      ++position_;
      for (;;) {
        if (position_ >= text_.size()) {
          ok_ = false;
          return {Token::End, {}};
        }
        if (text_[position_] == '\'') {
          if (position_ + 1 < text_.size() && text_[position_ + 1] == '\'') {
            raw.push_back('\'');
            position_ += 2;
            continue;
          }
          ++position_;
          break;
        }
        raw.push_back(text_[position_++]);
      }
    } else {
      // A bare word stops at white space, '=', a quote, a block brace or a closing brace, except
      // that a word begun with '{' takes its closing brace and then ends: {%CLSID%} is one word,
      // Name} splits before the brace.
      while (position_ < text_.size()) {
        char d = text_[position_];
        if (std::isspace(static_cast<unsigned char>(d)) || d == '=' || d == '\'' ||
            (d == '{' && !StartsGuid()) || (d == '}' && !raw.empty() && raw[0] != '{'))
          break;
        raw.push_back(d);
        ++position_;
        if (d == '}') break;  // the end of a bare {GUID}
      }
    }
    return {kind, Replace(raw)};
  }

  // A bare word may be a braced identifier such as {3562D53C-...}: a brace followed by no
  // white space up to its closing brace.
  bool StartsGuid() const {
    // Only the first closing brace after position_ counts, and {} is not a name; any white space
    // or other punctuation before that brace means the brace opens a block.
    size_t close = text_.find('}', position_);
    if (close == std::string_view::npos || close == position_ + 1) return false;
    for (size_t i = position_ + 1; i < close; ++i) {
      char c = text_[i];
      if (!std::isxdigit(static_cast<unsigned char>(c)) && c != '-' && c != '%' &&
          !std::isalpha(static_cast<unsigned char>(c)) && c != '_')
        return false;
    }
    return true;
  }

  // Looks up the text between percent signs as an exact, case-sensitive map key; %% yields one
  // percent sign, and a lone % or an unknown name clears ok_ and returns empty text.
  std::string Replace(const std::string& raw) {
    std::string out;
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] != '%') {
        out.push_back(raw[i]);
        continue;
      }
      size_t end = raw.find('%', i + 1);
      if (end == std::string::npos) {
        ok_ = false;
        return {};
      }
      if (end == i + 1) {
        out.push_back('%');
      } else {
        auto it = replacements_.find(raw.substr(i + 1, end - i - 1));
        if (it == replacements_.end()) {
          ok_ = false;
          return {};
        }
        out += it->second;
      }
      i = end;
    }
    return out;
  }

  std::string_view text_;
  const std::map<std::string, std::string>& replacements_;
  bool perUser_;
  size_t position_ = 0;
  // Never set back to true, so one error anywhere in the text makes Parse fail.
  bool ok_ = true;
};

// ForceRemove deletes the existing subtree first, while Delete deletes it and writes nothing; a
// key that is already missing is not an error there. A key with a default value gets it under the
// empty name, one without is only created. Each later step runs only while the previous one
// succeeded, and the first failure is returned.
HRESULT Register(RegistryHive hive, const std::string& parent, const ScriptKey& key) {
  std::string path = parent + key.name;
  if (key.flag == Flag::Delete || key.flag == Flag::ForceRemove) {
    HRESULT hr = RegistryDeleteTree(hive, path);
    if (FAILED(hr) && hr != HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) return hr;
    if (key.flag == Flag::Delete) return S_OK;
  }
  HRESULT hr = key.defaultValue ? RegistrySetValue(hive, path, "", *key.defaultValue)
                                : RegistryCreateKey(hive, path);
  for (const NamedValue& value : key.values) {
    if (FAILED(hr)) return hr;
    hr = RegistrySetValue(hive, path, value.name, value.value);
  }
  for (const ScriptKey& child : key.keys) {
    if (FAILED(hr)) return hr;
    hr = Register(hive, path + "\\", child);
  }
  return hr;
}

// Without NoRemove the whole subtree is deleted at once. With NoRemove only the children are
// unregistered and the named values deleted, so the key itself and its default value stay.
HRESULT Unregister(RegistryHive hive, const std::string& parent, const ScriptKey& key) {
  std::string path = parent + key.name;
  const HRESULT absent = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  if (key.flag != Flag::NoRemove) {
    HRESULT hr = RegistryDeleteTree(hive, path);
    return hr == absent ? S_OK : hr;
  }
  for (const ScriptKey& child : key.keys) {
    HRESULT hr = Unregister(hive, path + "\\", child);
    if (FAILED(hr)) return hr;
  }
  for (const NamedValue& value : key.values) {
    HRESULT hr = RegistryDeleteValue(hive, path, value.name);
    if (FAILED(hr) && hr != absent) return hr;
  }
  return S_OK;
}
}  // namespace

HRESULT RunRegistrationScript(const char* script,
                              const std::map<std::string, std::string>& replacements,
                              RegistrarAction action, bool perUser) {
  if (!script) return E_INVALIDARG;
  std::vector<Root> roots;
  Parser parser(script, replacements, perUser);
  if (!parser.Parse(roots)) return kBadScript;
  for (const Root& root : roots) {
    for (const ScriptKey& key : root.keys) {
      HRESULT hr = action == RegistrarAction::Register ? Register(root.hive, root.prefix, key)
                                                       : Unregister(root.hive, root.prefix, key);
      if (FAILED(hr)) return hr;
    }
  }
  return S_OK;
}
