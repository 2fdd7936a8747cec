// HKEY_CURRENT_USER on POSIX: the Win32 registry calls the plug-in makes,
// over the registry document (what the file says) and the store (the file).
// Handles name a key by its path; every call reads the file afresh, since
// another process may have changed it.
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/posix/registry_document.h"
#include "platform/posix/registry_store.h"
#include "platform/posix/registry_text.h"
#include "platform/win32.h"

// What an open handle stands for: a path from HKEY_CURRENT_USER and the rights asked for at
// opening. It holds nothing of the file, so it does not notice when the key disappears; a later
// RegSetValueExA would create the key again.
struct HKEY__ {
  RegistryKeyPath path;
  REGSAM access;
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
  // The text is parsed inside the callback, so `change` works on what the file says under the
  // lock, not on a document the caller loaded earlier.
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
  // A local static is built on first use, so the order in which other static objects are
  // initialised does not matter.
  static std::mutex mutex;
  return mutex;
}

std::set<const HKEY__*>& LiveHandles() {
  static std::set<const HKEY__*> handles;
  return handles;
}

// Copies path and rights out under the lock, so the caller can go on working if another thread
// closes the handle meanwhile. The root is no heap record: it has an empty path and full access.
bool ResolveKey(HKEY key, RegistryKeyPath* path, REGSAM* access) {
  if (key == HKEY_CURRENT_USER) {
    path->clear();
    *access = kAllAccess;
    return true;
  }
  std::lock_guard<std::mutex> guard(HandleMutex());
  // The pointer is only compared until it is found in the set; reading through a closed handle
  // would touch freed memory.
  if (LiveHandles().count(key) == 0) return false;
  *path = key->path;
  *access = key->access;
  return true;
}

HKEY NewHandle(RegistryKeyPath path, REGSAM access) {
  // The unique_ptr frees the record if the insertion throws. It lets go only once the set knows
  // the handle, and from then on RegCloseKey must free it.
  std::unique_ptr<HKEY__> key(new HKEY__{std::move(path), access});
  std::lock_guard<std::mutex> guard(HandleMutex());
  LiveHandles().insert(key.get());
  return key.release();
}

}  // namespace

LONG RegOpenKeyExA(HKEY parent, LPCSTR sub_key, DWORD /*options*/, REGSAM access, PHKEY result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  try {
    RegistryKeyPath path;
    REGSAM parent_access;
    if (!ResolveKey(parent, &path, &parent_access)) return ERROR_INVALID_HANDLE;
    // A null or empty sub-key leaves this path empty, which yields a second handle to the parent
    // key with its own rights.
    RegistryKeyPath relative;
    if (!SplitSubKey(sub_key, &relative)) return ERROR_FILE_NOT_FOUND;  // no such key can exist
    path.insert(path.end(), relative.begin(), relative.end());
    RegistryDocument document;
    LONG status = LoadDocument(&document);
    if (status != ERROR_SUCCESS) return status;
    if (!KeyExists(document, path)) return ERROR_FILE_NOT_FOUND;
    *result = NewHandle(std::move(path), access);
    return ERROR_SUCCESS;
  } catch (...) {
    // No exception may leave a Win32 call, so a failed allocation becomes an error code.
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
    if (!ResolveKey(parent, &path, &parent_access)) return ERROR_INVALID_HANDLE;
    RegistryKeyPath relative;
    if (!SplitSubKey(sub_key, &relative)) return ERROR_INVALID_PARAMETER;
    path.insert(path.end(), relative.begin(), relative.end());
    // An existing key is only opened, without touching the file or its folder.
    RegistryDocument document;
    LONG status = LoadDocument(&document);
    if (status != ERROR_SUCCESS) return status;
    bool existed = KeyExists(document, path);
    if (!existed) {
      // The right to create is needed only when the key is missing; opening an existing one
      // through the same call does not ask for it.
      if (!(parent_access & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
      status = UpdateDocument([&](RegistryDocument* current) {
        // Looked up again under the lock, because another process may have created the key since
        // the load above. Then nothing is added and the disposition reports an existing key.
        existed = KeyExists(*current, path);
        return AddMissingKeys(current, path, false);
      });
      if (status != ERROR_SUCCESS) return status;
    }
    *result = NewHandle(std::move(path), access);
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
    RegistryDocument document;
    LONG status = LoadDocument(&document);
    if (status != ERROR_SUCCESS) return status;
    // A null name means the key's default value, stored under the empty name. The pointer leads
    // into `document`, so the data must be copied out before this block ends.
    const RegistryLine* value = FindValue(document, path, value_name ? value_name : "");
    if (!value) return ERROR_FILE_NOT_FOUND;
    DWORD size = static_cast<DWORD>(value->data.size());
    if (type) *type = value->type;
    // Without a buffer the call only reports type and size, so a caller can ask first and allocate
    // afterwards.
    if (!data) {
      if (data_size) *data_size = size;
      return ERROR_SUCCESS;
    }
    // Nothing is copied in part. For a 12-byte value and an 8-byte buffer, the caller gets
    // ERROR_MORE_DATA and a size of 12, and the type has already been filled in.
    if (*data_size < size) {
      *data_size = size;
      return ERROR_MORE_DATA;
    }
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (size > 0) std::memcpy(data, value->data.data(), size);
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
    std::vector<uint8_t> bytes;
    if (data) bytes.assign(data, data + data_size);
    std::string name = value_name ? value_name : "";
    return UpdateDocument([&](RegistryDocument* document) {
      // StoreValue answers false when the same type and data are already there, so setting an
      // unchanged value does not rewrite the file.
      return StoreValue(document, path, name, type, bytes);
    });
  } catch (...) {
    return ERROR_OUTOFMEMORY;
  }
}

LONG RegCloseKey(HKEY key) {
  if (key == HKEY_CURRENT_USER) return ERROR_SUCCESS;
  {
    std::lock_guard<std::mutex> guard(HandleMutex());
    // Erasing under the lock decides who owns the record: if two threads close the same handle,
    // one gets ERROR_INVALID_HANDLE and the record is deleted once.
    if (LiveHandles().erase(key) == 0) return ERROR_INVALID_HANDLE;
  }
  delete key;
  return ERROR_SUCCESS;
}
