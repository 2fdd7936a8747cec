// The one header through which plug-in code reaches Win32 names.
// On Windows it is the real API; elsewhere it declares the small subset the
// plug-in uses, implemented by us in src/platform/posix/.
#pragma once

#ifdef _WIN32

#include <windows.h>
#include <commctrl.h>
#include <prsht.h>

#else

#include <cstddef>
#include <cstdint>

typedef int BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef unsigned int UINT;
typedef size_t SIZE_T;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef void* LPVOID;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef intptr_t INT_PTR;
typedef DWORD REGSAM;
typedef void* HGLOBAL;
typedef struct HINSTANCE__* HINSTANCE;
typedef struct HWND__* HWND;
typedef struct HKEY__* HKEY;
typedef HKEY* PHKEY;

#define WINAPI
#define CALLBACK

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Global memory: GMEM_FIXED blocks, the handle being the address.
#define GMEM_FIXED 0x0000u
#define GMEM_ZEROINIT 0x0040u
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
LPVOID GlobalLock(HGLOBAL block);
BOOL GlobalUnlock(HGLOBAL block);
HGLOBAL GlobalFree(HGLOBAL block);  // null on success, as on Windows

// Registry: HKEY_CURRENT_USER only, kept in a text file of ours.
#define HKEY_CURRENT_USER ((HKEY)(uintptr_t)0x80000001u)
#define KEY_QUERY_VALUE 0x0001u
#define KEY_SET_VALUE 0x0002u
#define KEY_CREATE_SUB_KEY 0x0004u
#define KEY_READ 0x20019u
#define KEY_WRITE 0x20006u
#define REG_NONE 0u
#define REG_SZ 1u
#define REG_EXPAND_SZ 2u
#define REG_BINARY 3u
#define REG_DWORD 4u
#define REG_MULTI_SZ 7u
#define REG_QWORD 11u
#define REG_OPTION_NON_VOLATILE 0u
#define REG_CREATED_NEW_KEY 1u
#define REG_OPENED_EXISTING_KEY 2u
#define ERROR_SUCCESS 0L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_OUTOFMEMORY 14L
#define ERROR_WRITE_FAULT 29L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_MORE_DATA 234L

LONG RegOpenKeyExA(HKEY parent, LPCSTR sub_key, DWORD options, REGSAM access,
                   PHKEY result);
LONG RegCreateKeyExA(HKEY parent, LPCSTR sub_key, DWORD reserved, LPSTR key_class,
                     DWORD options, REGSAM access, void* security, PHKEY result,
                     DWORD* disposition);
LONG RegQueryValueExA(HKEY key, LPCSTR value_name, DWORD* reserved, DWORD* type,
                      BYTE* data, DWORD* data_size);
LONG RegSetValueExA(HKEY key, LPCSTR value_name, DWORD reserved, DWORD type,
                    const BYTE* data, DWORD data_size);
LONG RegCloseKey(HKEY key);

// Strings: our own string table, built from src/res/resource.h.
int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int buffer_max);

#endif
