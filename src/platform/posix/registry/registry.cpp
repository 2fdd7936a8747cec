// HKEY_CURRENT_USER on POSIX: the Win32 registry calls the plug-in makes,
// over the registry document (what the file says) and the store (the file).
//
// An opened key reads the file once, when it is opened, and every query
// through it answers from that one version; values set through it are seen
// through it at once and saved together, in one replacement of the file,
// when it is closed. So a process that loads a set of values (the
// settings' eight) while another saves its set gets one set or the other,
// never a mix, and a save costs one sync, not one for each value. The root
// handle, which is never opened or closed, reads and writes at each call.
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/posix/registry/registry_document.h"
#include "platform/posix/registry/registry_store.h"
#include "platform/posix/registry/registry_text.h"
#include "platform/win32.h"

struct RegistryValueSet {
  std::string name;
  DWORD type;
  std::vector<uint8_t> data;
};

struct HKEY__ {
  RegistryKeyPath path;
  REGSAM access;
  RegistryDocument view;                  // the store as opened, with the changes below
  std::vector<RegistryValueSet> unsaved;  // saved when the key is closed
};

namespace {

constexpr REGSAM kAllAccess = 0xF003Fu;  // KEY_ALL_ACCESS, what the root handle grants

LONG LoadDocument(RegistryDocument* document) {
  std::string text;
  LONG status = ReadRegistryText(&text);
  if (status == ERROR_SUCCESS) *document = ParseRegistryText(text);
  return status;
}

// Read-modify-write under the store's lock. `change` answers whether it
// changed the document; if not, nothing is written.
LONG UpdateDocument(const std::function<bool(RegistryDocument*)>& change) {
  return UpdateRegistryText([&](std::string* text) {
    RegistryDocument document = ParseRegistryText(*text);
    if (!change(&document)) return false;
    *text = SerialiseRegistryText(document);
    return true;
  });
}

// ---- Handles: heap records, known by a set so that a closed or foreign
// handle is answered, not followed.

std::mutex& HandleMutex() {
  static std::mutex mutex;
  return mutex;
}

std::set<const HKEY__*>& LiveHandles() {
  static std::set<const HKEY__*> handles;
  return handles;
}

bool ResolveKey(HKEY key, RegistryKeyPath* path, REGSAM* access) {
  if (key == HKEY_CURRENT_USER) {
    path->clear();
    *access = kAllAccess;
    return true;
  }
  std::lock_guard<std::mutex> guard(HandleMutex());
  if (LiveHandles().count(key) == 0) return false;
  *path = key->path;
  *access = key->access;
  return true;
}

HKEY NewHandle(RegistryKeyPath path, REGSAM access, RegistryDocument view) {
  std::unique_ptr<HKEY__> key(new HKEY__{std::move(path), access, std::move(view), {}});
  std::lock_guard<std::mutex> guard(HandleMutex());
  LiveHandles().insert(key.get());
  return key.release();
}

bool StoreValues(RegistryDocument* document, const RegistryKeyPath& path,
                 const std::vector<RegistryValueSet>& values) {
  bool changed = false;
  for (const RegistryValueSet& value : values) {
    changed |= StoreValue(document, path, value.name, value.type, value.data);
  }
  return changed;
}

// The full path of `sub_key` under `parent`, and the parent's access;
// `unsplittable` is the answer for a sub-key that cannot be split.
LONG SubKeyPath(HKEY parent, LPCSTR sub_key, LONG unsplittable, RegistryKeyPath* path,
                REGSAM* parent_access) {
  if (!ResolveKey(parent, path, parent_access)) return ERROR_INVALID_HANDLE;
  RegistryKeyPath relative;
  if (!SplitSubKey(sub_key, &relative)) return unsplittable;
  path->insert(path->end(), relative.begin(), relative.end());
  return ERROR_SUCCESS;
}

}  // namespace

LONG RegOpenKeyExA(HKEY parent, LPCSTR sub_key, DWORD /*options*/, REGSAM access, PHKEY result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  try {
    RegistryKeyPath path;
    REGSAM parent_access;
    // A sub-key that cannot be split names no key that can exist.
    LONG status = SubKeyPath(parent, sub_key, ERROR_FILE_NOT_FOUND, &path, &parent_access);
    if (status != ERROR_SUCCESS) return status;
    RegistryDocument document;
    status = LoadDocument(&document);
    if (status != ERROR_SUCCESS) return status;
    if (!KeyExists(document, path)) return ERROR_FILE_NOT_FOUND;
    *result = NewHandle(std::move(path), access, std::move(document));
    return ERROR_SUCCESS;
  } catch (...) {
    return ERROR_OUTOFMEMORY;
  }
}

LONG RegCreateKeyExA(HKEY parent, LPCSTR sub_key, DWORD /*reserved*/, LPSTR /*key_class*/,
                     DWORD /*options*/, REGSAM access, void* /*security*/, PHKEY result,
                     DWORD* disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  try {
    RegistryKeyPath path;
    REGSAM parent_access;
    LONG status = SubKeyPath(parent, sub_key, ERROR_INVALID_PARAMETER, &path, &parent_access);
    if (status != ERROR_SUCCESS) return status;
    // An existing key is only opened, without touching the file or its folder.
    RegistryDocument document;
    status = LoadDocument(&document);
    if (status != ERROR_SUCCESS) return status;
    bool existed = KeyExists(document, path);
    if (!existed) {
      if (!(parent_access & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
      status = UpdateDocument([&](RegistryDocument* current) {
        existed = KeyExists(*current, path);
        bool added = AddMissingKeys(current, path, false);
        document = *current;
        return added;
      });
      if (status != ERROR_SUCCESS) return status;
    }
    *result = NewHandle(std::move(path), access, std::move(document));
    if (disposition) *disposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
    return ERROR_SUCCESS;
  } catch (...) {
    return ERROR_OUTOFMEMORY;
  }
}

LONG RegQueryValueExA(HKEY key, LPCSTR value_name, DWORD* reserved, DWORD* type, BYTE* data,
                      DWORD* data_size) {
  try {
    RegistryKeyPath path;
    REGSAM access;
    if (!ResolveKey(key, &path, &access)) return ERROR_INVALID_HANDLE;
    if (reserved || (data && !data_size)) return ERROR_INVALID_PARAMETER;
    if (!(access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    const std::string name = value_name ? value_name : "";
    RegistryLine value;
    if (key == HKEY_CURRENT_USER) {
      RegistryDocument document;
      LONG status = LoadDocument(&document);
      if (status != ERROR_SUCCESS) return status;
      const RegistryLine* found = FindValue(document, path, name);
      if (!found) return ERROR_FILE_NOT_FOUND;
      value = *found;
    } else {
      std::lock_guard<std::mutex> guard(HandleMutex());
      if (LiveHandles().count(key) == 0) return ERROR_INVALID_HANDLE;  // closed meanwhile
      const RegistryLine* found = FindValue(key->view, path, name);
      if (!found) return ERROR_FILE_NOT_FOUND;
      value = *found;
    }
    DWORD size = static_cast<DWORD>(value.data.size());
    if (type) *type = value.type;
    if (!data) {
      if (data_size) *data_size = size;
      return ERROR_SUCCESS;
    }
    if (*data_size < size) {
      *data_size = size;
      return ERROR_MORE_DATA;
    }
    if (size > 0) std::memcpy(data, value.data.data(), size);
    *data_size = size;
    return ERROR_SUCCESS;
  } catch (...) {
    return ERROR_OUTOFMEMORY;
  }
}

LONG RegSetValueExA(HKEY key, LPCSTR value_name, DWORD /*reserved*/, DWORD type, const BYTE* data,
                    DWORD data_size) {
  try {
    RegistryKeyPath path;
    REGSAM access;
    if (!ResolveKey(key, &path, &access)) return ERROR_INVALID_HANDLE;
    if (!(access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    if (!data && data_size > 0) return ERROR_INVALID_PARAMETER;
    RegistryValueSet value{value_name ? value_name : "", type, {}};
    if (data) value.data.assign(data, data + data_size);
    if (key == HKEY_CURRENT_USER) {
      return UpdateDocument([&](RegistryDocument* document) {
        return StoreValues(document, path, {value});
      });
    }
    std::lock_guard<std::mutex> guard(HandleMutex());
    if (LiveHandles().count(key) == 0) return ERROR_INVALID_HANDLE;  // closed meanwhile
    StoreValue(&key->view, path, value.name, value.type, value.data);
    key->unsaved.push_back(std::move(value));
    return ERROR_SUCCESS;
  } catch (...) {
    return ERROR_OUTOFMEMORY;
  }
}

// Answers whether the key's values could be saved; the handle is gone either way.
LONG RegCloseKey(HKEY key) {
  if (key == HKEY_CURRENT_USER) return ERROR_SUCCESS;
  {
    std::lock_guard<std::mutex> guard(HandleMutex());
    if (LiveHandles().erase(key) == 0) return ERROR_INVALID_HANDLE;
  }
  std::unique_ptr<HKEY__> closed(key);
  if (closed->unsaved.empty()) return ERROR_SUCCESS;
  try {
    // Onto the store as it is now, under its lock: what other processes
    // saved since this key was opened is kept.
    return UpdateDocument([&](RegistryDocument* document) {
      return StoreValues(document, closed->path, closed->unsaved);
    });
  } catch (...) {
    return ERROR_OUTOFMEMORY;
  }
}
