/*
 * Keeps the registry in one JSON file, registry.json, in the folder named by the
 * kRegistryDirVariable environment variable. Every public function reaches the file through
 * WithRegistry, which takes a process-wide mutex and a file lock on registry.lock, loads and
 * checks the whole file, and runs its action on the tree. For writes it then saves the tree back
 * through a temporary file and a rename. Walk and FindMember match names without regard to case.
 * ClassesRoot is not stored: reads look in the user's and then the machine's Software\Classes key,
 * and writes go only to the machine's.
 */
#include "platform/registry.h"

#include <fcntl.h>
#include <jansson.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>

#include "platform/bstr.h"
#include "platform/com.h"
#include "platform/guid.h"
#include "platform/text.h"
#include "platform/win32_error.h"

// File layout: {"HKEY_LOCAL_MACHINE": KEY, "HKEY_CURRENT_USER": KEY} where
// KEY = {"values": {NAME: {"type": "sz"|"expand_sz"|"dword", "data": text or number}},
//        "keys": {NAME: KEY}}.
namespace {
// 16 MiB; a larger file is reported as corrupt without being parsed.
constexpr size_t kMaxFileBytes = 16u << 20;
constexpr int kMaxDepth = 64;
const HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
const HRESULT kCorrupt = HRESULT_FROM_WIN32(ERROR_BADDB);

// Serializes every load, action and save in this process; the temporary file name in Save carries
// only the process id, so two threads saving at once would otherwise share it.
std::mutex processMutex;

// Owns one jansson reference and drops it at scope end; json_decref accepts null, so a failed load
// needs no separate check.
struct JsonRef {
  json_t* json = nullptr;
  explicit JsonRef(json_t* j) : json(j) {}
  JsonRef(const JsonRef&) = delete;
  JsonRef& operator=(const JsonRef&) = delete;
  ~JsonRef() { json_decref(json); }
};

// An unset or empty variable means no folder: reads see an empty registry and writes fail with
// ERROR_PATH_NOT_FOUND.
std::optional<std::string> Folder() {
  const char* dir = std::getenv(kRegistryDirVariable);
  if (!dir || !*dir) return std::nullopt;
  return std::string(dir);
}

const char* HiveName(RegistryHive hive) {
  return hive == RegistryHive::CurrentUser ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
}

std::vector<std::string> SplitPath(std::string_view path) {
  std::vector<std::string> names;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) names.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

// The member of `object` whose name equals `name` without regard to case.
json_t* FindMember(json_t* object, std::string_view name, const char** actualName = nullptr) {
  const char* key;
  json_t* value;
  json_object_foreach(object, key, value) {
    if (EqualsNoCase(key, name)) {
      // Hands back the stored spelling, which json_object_del needs because it matches names
      // exactly.
      if (actualName) *actualName = key;
      return value;
    }
  }
  return nullptr;
}

json_t* NewKey() { return json_pack("{s:{},s:{}}", "values", "keys"); }

// sz and expand_sz data must be a string and dword data an integer from 0 to UINT32_MAX, and any
// other type fails. Nesting deeper than kMaxDepth also fails, which bounds this recursion. Members
// other than values and keys are not checked.
bool ValidKey(json_t* key, int depth) {
  if (depth > kMaxDepth || !json_is_object(key)) return false;
  json_t* values = json_object_get(key, "values");
  json_t* keys = json_object_get(key, "keys");
  if (!json_is_object(values) || !json_is_object(keys)) return false;
  const char* name;
  json_t* member;
  json_object_foreach(values, name, member) {
    const char* type = json_string_value(json_object_get(member, "type"));
    json_t* data = json_object_get(member, "data");
    if (!type) return false;
    bool text = !std::strcmp(type, "sz") || !std::strcmp(type, "expand_sz");
    if (text ? !json_is_string(data)
             : (std::strcmp(type, "dword") || !json_is_integer(data) ||
                json_integer_value(data) < 0 || json_integer_value(data) > UINT32_MAX))
      return false;
  }
  json_object_foreach(keys, name, member) {
    if (!ValidKey(member, depth + 1)) return false;
  }
  return true;
}

// Loads the file; an absent file or folder is an empty registry.
HRESULT Load(const std::optional<std::string>& folder, json_t** out) {
  *out = nullptr;
  json_t* root = nullptr;
  if (folder) {
    std::string path = *folder + "/registry.json";
    struct stat info {};
    if (stat(path.c_str(), &info) == 0) {
      if (info.st_size > static_cast<off_t>(kMaxFileBytes)) return kCorrupt;
      json_error_t error;
      // Exact duplicate names are rejected; names that differ only in case are kept, and
      // FindMember returns whichever it meets first.
      root = json_load_file(path.c_str(), JSON_REJECT_DUPLICATES, &error);
      if (!root) return kCorrupt;
    } else if (errno != ENOENT) {
      return HresultFromErrno(errno);
    }
  }
  if (!root) root = json_object();
  if (!json_is_object(root)) {
    json_decref(root);
    return kCorrupt;
  }
  for (RegistryHive hive : {RegistryHive::LocalMachine, RegistryHive::CurrentUser}) {
    json_t* key = json_object_get(root, HiveName(hive));
    if (!key) {
      // A missing hive is added empty, so later code can always fetch both hive keys; a present
      // one must pass ValidKey.
      json_object_set_new(root, HiveName(hive), NewKey());
    } else if (!ValidKey(key, 0)) {
      json_decref(root);
      return kCorrupt;
    }
  }
  // With both hives present the root must hold exactly two members; any other top-level name makes
  // the file corrupt.
  if (json_object_size(root) != 2) {
    json_decref(root);
    return kCorrupt;
  }
  *out = root;
  return S_OK;
}

HRESULT Save(const std::string& folder, json_t* root) {
  std::string path = folder + "/registry.json";
  // The temporary file sits beside the target, so rename replaces registry.json in one step and a
  // reader never sees a half-written file.
  std::string temporary = path + ".tmp." + std::to_string(getpid());
  if (json_dump_file(root, temporary.c_str(), JSON_INDENT(1) | JSON_SORT_KEYS) != 0) {
    // json_dump_file need not set errno, so a zero errno is reported as EIO.
    HRESULT hr = HresultFromErrno(errno ? errno : EIO, ErrnoContext::CreatingFile);
    unlink(temporary.c_str());
    return hr;
  }
  if (rename(temporary.c_str(), path.c_str()) != 0) {
    HRESULT hr = HresultFromErrno(errno);
    unlink(temporary.c_str());
    return hr;
  }
  return S_OK;
}

// Runs `action` on the loaded registry under the process mutex and the folder's file lock;
// with `write`, saves the result when the action succeeded.
HRESULT WithRegistry(bool write, const std::function<HRESULT(json_t*)>& action) {
  std::lock_guard processLock(processMutex);
  std::optional<std::string> folder = Folder();
  if (write && !folder) return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
  int lockFd = -1;
  if (folder) {
    // The lock lives on a separate file because registry.json is replaced by rename on each save,
    // while the lock file stays the same file.
    lockFd = open((*folder + "/registry.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lockFd < 0) {
      if (write) return HresultFromErrno(errno, ErrnoContext::CreatingFile);
      // A folder that does not exist reads as an empty registry; one that may not be written
      // is read without the lock.
      if (errno == ENOENT) folder.reset();
    } else {
      // Readers share the lock and a writer holds it alone; loading only after the lock is taken
      // means the action and the save work on the file as it stands under the lock.
      flock(lockFd, write ? LOCK_EX : LOCK_SH);
    }
  }
  json_t* loaded = nullptr;
  HRESULT hr = Load(folder, &loaded);
  JsonRef root(loaded);
  // A failed action saves nothing, so any change it made to the loaded tree before failing is
  // dropped.
  if (SUCCEEDED(hr)) hr = action(root.json);
  if (SUCCEEDED(hr) && write) hr = Save(*folder, root.json);
  if (lockFd >= 0) close(lockFd);
  return hr;
}

// The key at `path` below a hive's key; with `create`, makes the missing ones.
json_t* Walk(json_t* hiveKey, std::string_view path, bool create) {
  // Existing keys match in any case and missing ones are made with the name as given, so creating
  // a\B where A exists walks into A.
  json_t* key = hiveKey;
  for (const std::string& name : SplitPath(path)) {
    json_t* keys = json_object_get(key, "keys");
    json_t* next = FindMember(keys, name);
    if (!next) {
      if (!create) return nullptr;
      next = NewKey();
      // Fails for a name that is not UTF-8 (the key is freed then).
      if (json_object_set_new(keys, name.c_str(), next) != 0) return nullptr;
    }
    key = next;
  }
  return key;
}

// The hives and paths that one logical key reads from, in order of precedence.
std::vector<std::pair<RegistryHive, std::string>> ReadPlaces(RegistryHive hive,
                                                              std::string_view key) {
  // For example, ClassesRoot with CLSID gives Software\Classes\CLSID under HKEY_CURRENT_USER
  // first, then the same path under HKEY_LOCAL_MACHINE.
  if (hive != RegistryHive::ClassesRoot) return {{hive, std::string(key)}};
  std::string classes = "Software\\Classes\\" + std::string(key);
  return {{RegistryHive::CurrentUser, classes}, {RegistryHive::LocalMachine, classes}};
}

std::pair<RegistryHive, std::string> WritePlace(RegistryHive hive, std::string_view key) {
  if (hive != RegistryHive::ClassesRoot) return {hive, std::string(key)};
  return {RegistryHive::LocalMachine, "Software\\Classes\\" + std::string(key)};
}
}  // namespace

HRESULT RegistryGetValue(RegistryHive hive, std::string_view key, std::string_view name,
                         RegistryValue* value) {
  if (!value) return E_POINTER;
  // The first place holding both the key and the value wins, so a user key without the value still
  // lets the machine value through. Types and ranges were checked at load, so the reads and the
  // DWORD cast here stay valid.
  return WithRegistry(false, [&](json_t* root) {
    for (const auto& [place, path] : ReadPlaces(hive, key)) {
      json_t* found = Walk(json_object_get(root, HiveName(place)), path, false);
      if (!found) continue;
      json_t* entry = FindMember(json_object_get(found, "values"), name);
      if (!entry) continue;
      std::string type = json_string_value(json_object_get(entry, "type"));
      json_t* data = json_object_get(entry, "data");
      if (type == "dword") {
        *value = RegistryValue::Dword(static_cast<DWORD>(json_integer_value(data)));
      } else {
        *value = RegistryValue::String(json_string_value(data));
        if (type == "expand_sz") value->type = RegistryValue::Type::ExpandString;
      }
      return S_OK;
    }
    return kNotFound;
  });
}

HRESULT RegistrySetValue(RegistryHive hive, std::string_view key, std::string_view name,
                         const RegistryValue& value) {
  const auto written = WritePlace(hive, key);
  const RegistryHive place = written.first;
  const std::string& path = written.second;
  return WithRegistry(true, [&](json_t* root) {
    json_t* target = Walk(json_object_get(root, HiveName(place)), path, true);
    if (!target) return E_INVALIDARG;
    json_t* values = json_object_get(target, "values");
    const char* existing = nullptr;
    // A value stored under another case spelling is removed first, so the new spelling replaces it
    // instead of adding a second value.
    if (FindMember(values, name, &existing)) json_object_del(values, existing);
    json_t* entry;
    switch (value.type) {
      case RegistryValue::Type::Dword:
        entry = json_pack("{s:s,s:I}", "type", "dword", "data", json_int_t{value.number});
        break;
      case RegistryValue::Type::ExpandString:
        entry = json_pack("{s:s,s:s}", "type", "expand_sz", "data", value.text.c_str());
        break;
      default:
        entry = json_pack("{s:s,s:s}", "type", "sz", "data", value.text.c_str());
        break;
    }
    if (!entry) return E_INVALIDARG;  // text that is not UTF-8
    // Fails when the name is not valid UTF-8.
    return json_object_setn_new(values, name.data(), name.size(), entry) == 0 ? S_OK : E_INVALIDARG;
  });
}

HRESULT RegistryCreateKey(RegistryHive hive, std::string_view key) {
  const auto written = WritePlace(hive, key);
  const RegistryHive place = written.first;
  const std::string& path = written.second;
  return WithRegistry(true, [&](json_t* root) {
    return Walk(json_object_get(root, HiveName(place)), path, true) ? S_OK : E_INVALIDARG;
  });
}

HRESULT RegistryDeleteValue(RegistryHive hive, std::string_view key, std::string_view name) {
  const auto written = WritePlace(hive, key);
  const RegistryHive place = written.first;
  const std::string& path = written.second;
  return WithRegistry(true, [&](json_t* root) {
    json_t* target = Walk(json_object_get(root, HiveName(place)), path, false);
    const char* existing = nullptr;
    // A missing key or value gives ERROR_FILE_NOT_FOUND, which the registrar treats as already
    // deleted.
    if (!target || !FindMember(json_object_get(target, "values"), name, &existing))
      return kNotFound;
    json_object_del(json_object_get(target, "values"), existing);
    return S_OK;
  });
}

HRESULT RegistryDeleteTree(RegistryHive hive, std::string_view key) {
  const auto written = WritePlace(hive, key);
  const RegistryHive place = written.first;
  const std::string& path = written.second;
  std::vector<std::string> names = SplitPath(path);
  if (names.empty()) return E_INVALIDARG;
  std::string parentPath;
  for (size_t i = 0; i + 1 < names.size(); ++i) parentPath += names[i] + "\\";
  return WithRegistry(true, [&](json_t* root) {
    json_t* parent = Walk(json_object_get(root, HiveName(place)), parentPath, false);
    const char* existing = nullptr;
    if (!parent || !FindMember(json_object_get(parent, "keys"), names.back(), &existing))
      return kNotFound;
    // Removing the member drops the whole subtree below it.
    json_object_del(json_object_get(parent, "keys"), existing);
    return S_OK;
  });
}

bool RegistryKeyExists(RegistryHive hive, std::string_view key) {
  HRESULT hr = WithRegistry(false, [&](json_t* root) {
    for (const auto& [place, path] : ReadPlaces(hive, key))
      if (Walk(json_object_get(root, HiveName(place)), path, false)) return S_OK;
    return kNotFound;
  });
  // Any failure, such as a corrupt file, reads as a missing key.
  return hr == S_OK;
}

std::vector<std::string> RegistrySubKeys(RegistryHive hive, std::string_view key) {
  std::vector<std::string> names;
  // The result is ignored: a registry that cannot be loaded gives an empty list.
  WithRegistry(false, [&](json_t* root) {
    for (const auto& [place, path] : ReadPlaces(hive, key)) {
      json_t* found = Walk(json_object_get(root, HiveName(place)), path, false);
      if (!found) continue;
      const char* name;
      json_t* member;
      json_object_foreach(json_object_get(found, "keys"), name, member) {
        // Names already listed in any case are skipped, so for ClassesRoot the user's spelling
        // wins over the machine's.
        bool seen = std::any_of(names.begin(), names.end(),
                                [&](const std::string& n) { return EqualsNoCase(name, n); });
        if (!seen) names.emplace_back(name);
      }
    }
    return S_OK;
  });
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return LowerText(a) < LowerText(b);
  });
  return names;
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId) {
  if (!progId) return E_INVALIDARG;
  *progId = nullptr;
  RegistryValue value;
  // Read through ClassesRoot, so a user registration is found before a machine one.
  std::string key = "CLSID\\" + GuidToString(clsid) + "\\ProgID";
  if (FAILED(RegistryGetValue(RegistryHive::ClassesRoot, key, "", &value)) ||
      value.type == RegistryValue::Type::Dword || value.text.empty())
    return REGDB_E_CLASSNOTREG;
  std::u16string text = Utf16FromUtf8(value.text);
  // The copy includes the terminator and comes from CoTaskMemAlloc, so the caller frees it with
  // CoTaskMemFree.
  auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(OLECHAR)));
  if (!copy) return E_OUTOFMEMORY;
  std::memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(OLECHAR));
  *progId = copy;
  return S_OK;
}
