// A stand-in for the image viewer: loads tovrik.dll by path, finds the eight
// entry points by name and calls them as a 32-bit host does. Records are read
// as raw bytes at their fixed offsets, never through the plug-in's own
// headers, so a layout that drifted on both sides still shows up here.
//
//   tovrik_wine_host check DLL
//       Every check, one line each, then "N passed, N failed". Expects the
//       settings that run-wine-tests writes under HKCU\Software\A\B.
//   tovrik_wine_host info DLL [--host COMPANY PRODUCT] FILE...
//       What GetImageInfo and GetPageInfo report for each file, after VSK_Init
//       with the given host names (A and B unless told). A refused file is
//       reported and the next one taken.
//   tovrik_wine_host pages DLL [--host COMPANY PRODUCT] [--times] OUT_DIR FILE...
//       Decodes every page of each file and writes it to OUT_DIR as a .bmp
//       file (the file header, then the block as the plug-in gave it), named
//       and reported as tests/native_pages/tovrik_dump_pages does for the
//       native build, so that run-wine-tests can compare the two. --times
//       ends with the wall time by phase, in the dumper's form, so that
//       bench/pages can set the DLL's phases beside the native build's.
#define _WIN32_WINNT 0x0600  // RegDeleteTreeA
#include <windows.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "page_bmp.h"

namespace {

// The status codes are spelled out here, like the record offsets, so a changed value in the
// plug-in's headers shows up as a failed check.
constexpr int32_t kOk = 0;
constexpr int32_t kFailed = -1;
// Expected from VSK_OpenImage when it refuses the data or the file name is missing.
constexpr int32_t kFormat = -6;
// Expected from VSK_GetPageInfo for a page past the last one.
constexpr int32_t kPage = -9;

// In a 32-bit process the callee of a __stdcall function removes the arguments from the stack, so
// both the convention and the number of parameters must match the DLL. Records pass as plain
// pointers, because their layout is checked byte by byte.
typedef int32_t(__stdcall* InitFn)(const void* host_info);
typedef int32_t(__stdcall* GetPlugInInfoFn)(const uint8_t** out);
typedef int32_t(__stdcall* ShowPlugInDialogFn)(void* parent_window);
typedef int32_t(__stdcall* OpenImageFn)(const void* source, void** image);
typedef int32_t(__stdcall* CloseImageFn)(void* image);
typedef int32_t(__stdcall* GetImageInfoFn)(void* image, void* info);
typedef int32_t(__stdcall* GetPageInfoFn)(void* image, int32_t page, void* info);
typedef int32_t(__stdcall* PageDecodeFn)(void* image, const void* params, void* result);

// The DLL and its entry points, filled in by LoadPlugIn. The DLL stays loaded until the process
// ends, so state that one VSK_Init leaves behind is seen by the next.
struct PlugIn {
  HMODULE module = nullptr;
  InitFn Init = nullptr;
  GetPlugInInfoFn GetPlugInInfo = nullptr;
  ShowPlugInDialogFn ShowPlugInDialog = nullptr;
  OpenImageFn OpenImage = nullptr;
  CloseImageFn CloseImage = nullptr;
  GetImageInfoFn GetImageInfo = nullptr;
  GetPageInfoFn GetPageInfo = nullptr;
  PageDecodeFn PageDecode = nullptr;
};

// Check alone changes these two counters. RunChecks derives its exit code from failed.
int passed = 0;
int failed = 0;
// What ReportCrash names as the place of a fault. This is a bare pointer and no copy, so the text
// behind it must live until the next step is set.
const char* current_step = "start";
bool print_passes = true;  // the info mode shows only what goes wrong in loading

void PrintSummary() { std::printf("%d passed, %d failed\n", passed, failed); }

// Hands the verdict back, so a caller can stop when the following checks would read through a bad
// pointer. A pass is counted even when it is not printed.
bool Check(bool ok, const char* format, ...) {
  ++(ok ? passed : failed);
  if (ok && !print_passes) return true;
  std::printf(ok ? "ok    " : "FAIL  ");
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::printf("\n");
  return ok;
}

// The received value is printed only on a mismatch, which keeps the line for a pass the same from
// run to run.
bool CheckStatus(int32_t got, int32_t expected, const char* what) {
  if (got == expected) return Check(true, "%s answers %d", what, expected);
  return Check(false, "%s answers %d (got %d)", what, expected, got);
}

// A fault inside the plug-in must still end in a summary line, not in a
// debugger waiting for input.
LONG WINAPI ReportCrash(EXCEPTION_POINTERS* exception) {
  // Recorded as a failed check, so the summary that follows counts the crash too.
  Check(false, "no crash (exception 0x%08lX during: %s)", exception->ExceptionRecord->ExceptionCode,
        current_step);
  PrintSummary();
  std::fflush(stdout);
  // Ends the process here, so the handler does not return to Windows. Code 3 sets a crash apart
  // from failed checks, 1, and wrong usage, 2.
  ExitProcess(3);
}

// ---- raw records ----

uint32_t WordAt(const uint8_t* record, int offset) {
  // Assembles the word from single bytes, lowest first, so the offset needs no alignment. The
  // bytes 4D 50 47 00 read as 0x0047504D.
  return static_cast<uint32_t>(record[offset]) | static_cast<uint32_t>(record[offset + 1]) << 8 |
         static_cast<uint32_t>(record[offset + 2]) << 16 |
         static_cast<uint32_t>(record[offset + 3]) << 24;
}

void PutWord(uint8_t* record, int offset, uint32_t value) {
  // The reverse of WordAt: the lowest byte goes to the lowest offset.
  for (int i = 0; i < 4; ++i) record[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

const uint8_t* AddressAt(const uint8_t* record, int offset) {
  // Reads a pointer field. An address fits in one word because this host is a 32-bit program, and
  // a zero word becomes a null pointer that callers test before following it.
  return reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(WordAt(record, offset)));
}

// Compares one word of a record. The line names record, offset and field, so a shifted layout can
// be located from the output alone.
void CheckWord(const uint8_t* record, const char* record_name, int offset, uint32_t expected,
               const char* field) {
  uint32_t got = WordAt(record, offset);
  if (got == expected)
    Check(true, "%s+%d %s = 0x%X", record_name, offset, field, expected);
  else
    Check(false, "%s+%d %s = 0x%X (got 0x%X)", record_name, offset, field, expected, got);
}

// A fixed-width text field: the text, its NUL, then zeros to the end.
void CheckText(const uint8_t* record, const char* record_name, int offset, int width,
               const char* expected, const char* field) {
  // The expected text must be shorter than width, because it is copied into a buffer of exactly
  // that size and its NUL has to fit as well.
  std::vector<uint8_t> want(width, 0);
  std::memcpy(want.data(), expected, std::strlen(expected));
  int first_wrong = -1;
  // Stops at the first differing byte. The message gives its offset within the record, not within
  // the field.
  for (int i = 0; i < width && first_wrong < 0; ++i)
    if (record[offset + i] != want[i]) first_wrong = i;
  if (first_wrong < 0) {
    Check(true, "%s+%d %s = \"%s\", zeros to +%d", record_name, offset, field, expected,
          offset + width);
  } else {
    Check(false, "%s+%d %s = \"%s\", zeros to +%d (byte +%d is 0x%02X, wanted 0x%02X)", record_name,
          offset, field, expected, offset + width, offset + first_wrong,
          record[offset + first_wrong], want[first_wrong]);
  }
}

// HostInfo: the company at 4 (40 bytes), the product at 44. The words the
// plug-in must not use hold noise.
std::vector<uint8_t> MakeHostInfo(const char* company, const char* product) {
  std::vector<uint8_t> record(4 + 40 + 256, 0);
  PutWord(record.data(), 0, 0xA5A5A5A5u);
  // At most 39 characters go into 40 bytes that are already zero, so a long name is cut and still
  // ends in a NUL. The product below is treated the same way, with 255 of 256.
  std::strncpy(reinterpret_cast<char*>(&record[4]), company, 39);
  std::strncpy(reinterpret_cast<char*>(&record[44]), product, 255);
  return record;
}

// ---- image sources ----

struct EnsureLog {
  // The host's side of the data callback: size is what it will report as available, and the other
  // fields record how the plug-in called it, for the checks to read afterwards.
  int calls = 0;
  uint32_t last_wanted = 0;
  uint32_t last_context_seen = 0;
  uint32_t size = 0;
};

int32_t __cdecl EnsureData(uint32_t context, uint32_t wanted, uint32_t* available) {
  // The context is the log's own address, put in the record by MakeImageSource. A wrong convention
  // or argument order would therefore not arrive here intact.
  EnsureLog* log = reinterpret_cast<EnsureLog*>(static_cast<uintptr_t>(context));
  ++log->calls;
  log->last_wanted = wanted;
  log->last_context_seen = context;
  *available = log->size;  // everything is in memory already
  return 0;
}

// ImageSource, 24 bytes: file name at 4, data at 8, size at 12, callback at
// 16, its context at 20.
std::vector<uint8_t> MakeImageSource(const char* file_name, const std::vector<uint8_t>& data,
                                     EnsureLog* log) {
  // The record holds bare addresses of the name, the data and the log. All three must outlive the
  // image opened from it, which is why the callers keep them as locals beside the handle.
  std::vector<uint8_t> record(24, 0);
  // Done here so that the callback and the size field in the record report the same number.
  log->size = static_cast<uint32_t>(data.size());
  // Noise in a word the plug-in has no business reading.
  PutWord(record.data(), 0, 0x5A5A5A5Au);
  PutWord(record.data(), 4, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(file_name)));
  PutWord(record.data(), 8, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data.data())));
  PutWord(record.data(), 12, log->size);
  // The callback is __cdecl while the entry points are __stdcall, so this also tests that the
  // plug-in keeps the two apart.
  PutWord(record.data(), 16, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&EnsureData)));
  PutWord(record.data(), 20, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(log)));
  return record;
}

constexpr int kStreamWidth = 352;
constexpr int kStreamHeight = 240;
// More pictures than the highest count the settings cases allow, 99, so the stream's length does
// not limit the page count.
constexpr int kStreamPictures = 120;

// An MPEG-1 video elementary stream of headers only: one sequence header, one
// group of pictures, kStreamPictures picture headers (an I-picture every 12),
// and the sequence end. Enough for image info, which counts pictures and
// never decodes one; every start code sits on a 4-byte boundary.
std::vector<uint8_t> MakeHeaderOnlyStream() {
  std::vector<uint8_t> bytes;
  // Appends a word with its highest byte first, as MPEG streams order their bits. PutWord writes
  // the opposite order, for the records.
  auto put_word = [&bytes](uint32_t word) {
    for (int shift = 24; shift >= 0; shift -= 8)
      bytes.push_back(static_cast<uint8_t>(word >> shift));
  };
  put_word(0x000001B3);
  // 352 is 0x160 and 240 is 0xF0, each a field of 12 bits. Together with the low byte they make
  // the word 0x1600F013.
  put_word(static_cast<uint32_t>(kStreamWidth) << 20 | static_cast<uint32_t>(kStreamHeight) << 8 |
           0x13);        // aspect 1:1, 25 pictures per second
  put_word(0xFFFFE018);  // variable bit rate, marker, small VBV buffer, no matrices
  put_word(0x000001B8);
  put_word(0x00080000);  // time code 0 with its marker bit, open group
  for (int i = 0; i < kStreamPictures; ++i) {
    // The number restarts every 12 pictures, in step with the I-pictures.
    uint32_t temporal_reference = static_cast<uint32_t>(i % 12);
    uint32_t picture_coding_type = i % 12 == 0 ? 1 : 2;
    put_word(0x00000100);
    // The number goes in from bit 22, the type from bit 19 and sixteen one bits from bit 3. For i
    // = 13 the number is 1 and the type 2, which gives 0x0057FFF8.
    put_word(temporal_reference << 22 | picture_coding_type << 19 | 0xFFFFu << 3);
  }
  put_word(0x000001B7);
  return bytes;
}

// ---- the registry ----

constexpr char kCompany[] = "A";
constexpr char kSettingsProduct[] = "B";  // written by run-wine-tests
// RunChecks deletes this product's key first, so that VSK_Init finds nothing to read.
constexpr char kNoSettingsProduct[] = "NoSettings";

// The key the plug-in is expected to derive from the company and product in the host record.
std::string SettingsKey(const char* product) {
  return std::string("Software\\") + kCompany + "\\" + product + "\\PlugIns\\Tovrik";
}

void AppendHex(std::string* out, const uint8_t* bytes, DWORD count) {
  char pair[4];
  for (DWORD i = 0; i < count; ++i) {
    // Two digits and the NUL, so pair has room to spare.
    std::snprintf(pair, sizeof pair, "%02X", bytes[i]);
    *out += pair;
  }
}

// Every key below path with its last-write time, and every value with its
// type and bytes: a rewrite of the same bytes still moves the time.
void SnapshotTree(const std::string& path, std::string* out) {
  // Turns a registry tree into one text, so that two states can be compared with a single ==. The
  // walk goes depth first and appends to out.
  HKEY key;
  // A key that cannot be opened adds nothing, so a missing tree gives an empty text. RunChecks
  // guards against that case.
  if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  FILETIME written = {};
  // The last-write time is the one answer wanted, so the other results are passed as null.
  RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr, nullptr, &written);
  char line[64];
  // The path is joined separately, because it may be longer than this small buffer.
  std::snprintf(line, sizeof line, "] %08lX%08lX\n", written.dwHighDateTime, written.dwLowDateTime);
  *out += "[" + path + line;
  for (DWORD index = 0;; ++index) {
    char name[256];
    // Both sizes are set again for each value: the call overwrites them with the lengths it found,
    // and a leftover short length would make the next value seem too large.
    DWORD name_size = sizeof name;
    BYTE data[512];
    DWORD data_size = sizeof data;
    DWORD type = 0;
    LONG result = RegEnumValueA(key, index, name, &name_size, nullptr, &type, data, &data_size);
    if (result == ERROR_NO_MORE_ITEMS) break;
    // A value that does not fit the buffers leaves a marker in the text. The loop still moves on
    // to the next index.
    if (result != ERROR_SUCCESS) {
      *out += "(unreadable value)\n";
      continue;
    }
    std::snprintf(line, sizeof line, "=%lu:", type);
    *out += name;
    *out += line;
    AppendHex(out, data, data_size);
    *out += "\n";
  }
  // The names are gathered first, so this key can be closed before the walk goes down into them.
  std::vector<std::string> children;
  for (DWORD index = 0;; ++index) {
    char name[256];
    DWORD name_size = sizeof name;
    if (RegEnumKeyExA(key, index, name, &name_size, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS)
      break;
    children.push_back(name);
  }
  RegCloseKey(key);
  for (const std::string& child : children) SnapshotTree(path + "\\" + child, out);
}

// Answers whether the key can be opened for reading, and creates nothing while asking.
bool KeyExists(const std::string& path) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return false;
  RegCloseKey(key);
  return true;
}

// True when type, length and bytes all agree. A value longer than the 64-byte buffer makes the
// query fail and so counts as different.
bool ValueIs(const std::string& path, const char* name, DWORD type, const uint8_t* bytes,
             DWORD count) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return false;
  BYTE data[64];
  DWORD data_size = sizeof data;
  DWORD got_type = 0;
  LONG result = RegQueryValueExA(key, name, nullptr, &got_type, data, &data_size);
  RegCloseKey(key);
  return result == ERROR_SUCCESS && got_type == type && data_size == count &&
         std::memcmp(data, bytes, count) == 0;
}

// A registry value to be written for a settings case. The type is part of it because some cases
// use REG_DWORD and others REG_BINARY.
struct StoredValue {
  const char* name;
  DWORD type;
  std::vector<uint8_t> bytes;
};

// The four bytes of a number as a 32-bit program stores it: -5 becomes FB FF FF FF.
std::vector<uint8_t> Le32(int32_t value) {
  std::vector<uint8_t> bytes(4);
  PutWord(bytes.data(), 0, static_cast<uint32_t>(value));
  return bytes;
}

bool WriteSettingsKey(const char* product, const std::vector<StoredValue>& values) {
  std::string company_product = std::string("Software\\") + kCompany + "\\" + product;
  // Clears what an earlier run left, so the key holds exactly the values given. The result is not
  // needed, as the key may simply not exist yet.
  RegDeleteTreeA(HKEY_CURRENT_USER, company_product.c_str());
  HKEY key;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, SettingsKey(product).c_str(), 0, nullptr, 0, KEY_WRITE,
                      nullptr, &key, nullptr) != ERROR_SUCCESS)
    return false;
  bool ok = true;
  // Goes through the whole list even after a failure, and answers false if one write did not
  // succeed.
  for (const StoredValue& value : values)
    ok &= RegSetValueExA(key, value.name, 0, value.type, value.bytes.data(),
                         static_cast<DWORD>(value.bytes.size())) == ERROR_SUCCESS;
  RegCloseKey(key);
  return ok;
}

// ---- loading ----

template <typename Fn>
bool FindExport(HMODULE module, const char* name, Fn* out) {
  // A missing export gives a null address, which is stored and counted as a failed check.
  FARPROC address = GetProcAddress(module, name);
  *out = reinterpret_cast<Fn>(reinterpret_cast<void*>(address));
  return Check(address != nullptr, "GetProcAddress finds %s", name);
}

bool LoadPlugIn(const char* path, PlugIn* plugin) {
  plugin->module = LoadLibraryA(path);
  // False here ends the loading early, since without a module there is nothing to search for
  // exports.
  if (!Check(plugin->module != nullptr, "LoadLibraryA(\"%s\") (error %lu)", path,
             plugin->module ? 0ul : GetLastError()))
    return false;
  // &= does not short-circuit, unlike &&, so the lookups all run and each missing name gets its
  // own line.
  bool ok = true;
  ok &= FindExport(plugin->module, "VSK_Init", &plugin->Init);
  ok &= FindExport(plugin->module, "VSK_GetPlugInInfo", &plugin->GetPlugInInfo);
  ok &= FindExport(plugin->module, "VSK_ShowPlugInDialog", &plugin->ShowPlugInDialog);
  ok &= FindExport(plugin->module, "VSK_OpenImage", &plugin->OpenImage);
  ok &= FindExport(plugin->module, "VSK_CloseImage", &plugin->CloseImage);
  ok &= FindExport(plugin->module, "VSK_GetImageInfo", &plugin->GetImageInfo);
  ok &= FindExport(plugin->module, "VSK_GetPageInfo", &plugin->GetPageInfo);
  ok &= FindExport(plugin->module, "VSK_PageDecode", &plugin->PageDecode);
  return ok;
}

// ---- the checks ----

void* const kUntouchedHandle = reinterpret_cast<void*>(0x13572468);
// A recognisable address that is compared but not followed. If it is still in the variable after a
// call, the plug-in left the pointer alone.
const uint8_t* const kUntouchedRecord = reinterpret_cast<const uint8_t*>(0x24681357);
// Fills output records before a call. A word that still holds it afterwards counts as not written.
constexpr uint32_t kUntouchedWord = 0xCCCCCCCCu;

// Has to run before the first VSK_Init of the process, because there is no call that puts the
// plug-in back into this state.
void CheckBeforeInit(const PlugIn& plugin) {
  current_step = "calls before VSK_Init";
  const uint8_t* info = kUntouchedRecord;
  CheckStatus(plugin.GetPlugInInfo(&info), kFailed, "VSK_GetPlugInInfo before VSK_Init");
  Check(info == kUntouchedRecord, "VSK_GetPlugInInfo before VSK_Init leaves the pointer");

  std::vector<uint8_t> data = MakeHeaderOnlyStream();
  EnsureLog log;
  std::vector<uint8_t> source = MakeImageSource("clip.mpg", data, &log);
  void* image = kUntouchedHandle;
  CheckStatus(plugin.OpenImage(source.data(), &image), kFailed, "VSK_OpenImage before VSK_Init");
  // The unchanged handle shows that nothing was stored, and the call count of zero that the host
  // was not asked for data.
  Check(image == kUntouchedHandle && log.calls == 0,
        "VSK_OpenImage before VSK_Init leaves the handle and reads nothing");
  CheckStatus(plugin.ShowPlugInDialog(nullptr), kFailed, "VSK_ShowPlugInDialog before VSK_Init");
}

// PlugInInfo, the FormatInfo it points at and the extension list, as far as
// the addresses lead.
std::vector<uint8_t> RecordBytes(const uint8_t* plugin_info) {
  // Joins 60, 80 and 12 bytes into one copy, 152 in all when both addresses are set. RunChecks
  // compares such copies to see whether a later VSK_Init changed a record.
  std::vector<uint8_t> bytes(plugin_info, plugin_info + 60);
  const uint8_t* format_info = AddressAt(plugin_info, 56);
  // A null address ends the copy early, so the comparison itself cannot read through it.
  if (!format_info) return bytes;
  bytes.insert(bytes.end(), format_info, format_info + 80);
  const uint8_t* extensions = AddressAt(format_info, 56);
  if (extensions) bytes.insert(bytes.end(), extensions, extensions + 12);
  return bytes;
}

// PlugInInfo (60 bytes) and FormatInfo (80 bytes), field by field.
void CheckRecords(const uint8_t* plugin_info) {
  current_step = "reading PlugInInfo and FormatInfo";
  const char* pi = "PlugInInfo";
  CheckWord(plugin_info, pi, 0, 0, "reserved");
  CheckWord(plugin_info, pi, 4, 100, "version");
  CheckText(plugin_info, pi, 8, 40, "MPEG Image Import Library", "name");
  CheckWord(plugin_info, pi, 48, 0, "reserved");
  CheckWord(plugin_info, pi, 52, 1, "format_count");
  const uint8_t* format_info = AddressAt(plugin_info, 56);
  // The fields below are read through this address, so a null one ends the function.
  if (!Check(format_info != nullptr, "PlugInInfo+56 formats is an address")) return;

  const char* fi = "FormatInfo";
  CheckWord(format_info, fi, 0, 1, "format_kind");
  // Compared as bytes, so the order in memory is what counts. CheckHeaderOnlyStream reads the same
  // tag as a word.
  const uint8_t tag[4] = {'M', 'P', 'G', 0};
  Check(std::memcmp(format_info + 4, tag, 4) == 0, "FormatInfo+4 format_tag is the bytes M P G 0");
  CheckText(format_info, fi, 8, 40, "Motion Picture Experts Group", "description");
  CheckText(format_info, fi, 48, 8, "MPG", "short_name");
  const uint8_t* extensions = AddressAt(format_info, 56);
  // Each extension ends in a NUL and zeros fill the rest: 4 bytes for "MPG", 5 for "MPEG" and 3
  // more make 12.
  static const uint8_t kExtensions[12] = {'M', 'P', 'G', 0, 'M', 'P', 'E', 'G', 0, 0, 0, 0};
  if (Check(extensions != nullptr, "FormatInfo+56 extensions is an address"))
    Check(std::memcmp(extensions, kExtensions, 12) == 0,
          "extension list is the 12 bytes \"MPG\\0MPEG\\0\\0\\0\\0\"");
  CheckText(format_info, fi, 60, 8, "MPG", "default_extension");
  CheckWord(format_info, fi, 68, 0xC8640A, "capabilities");
  CheckWord(format_info, fi, 72, 0, "reserved");
  CheckWord(format_info, fi, 76, 0, "reserved");
}

// The cases separate content from name: text is refused under either file name, even one ending in
// .mpg, and a valid stream is refused when it comes without a name.
void CheckRefusals(const PlugIn& plugin) {
  current_step = "VSK_OpenImage on data that is not MPEG";
  auto text = [](const char* t) { return std::vector<uint8_t>(t, t + std::strlen(t)); };
  struct Case {
    const char* what;
    const char* file_name;
    std::vector<uint8_t> data;
  };
  const Case cases[] = {
      {"text in notes.txt", "notes.txt", text("This is plain text and no MPEG stream at all.")},
      {"text in fake.mpg", "fake.mpg", text("A name that looks right, and no sequence header.")},
      {"a stream without a file name", nullptr, MakeHeaderOnlyStream()},
  };
  for (const Case& c : cases) {
    EnsureLog log;
    std::vector<uint8_t> source = MakeImageSource(c.file_name, c.data, &log);
    // Starts out non-null, so a null afterwards proves that the plug-in cleared it. Before
    // VSK_Init the same handle is expected to stay untouched.
    void* image = kUntouchedHandle;
    int32_t status = plugin.OpenImage(source.data(), &image);
    Check(status == kFormat && image == nullptr,
          "VSK_OpenImage on %s answers -6 with a null handle (got %d, %s handle)", c.what, status,
          image ? "non-null" : "null");
    // An image opened against expectation is closed, so it does not linger into the checks that
    // follow.
    if (status == kOk && image) plugin.CloseImage(image);
  }
  current_step = "VSK_CloseImage(NULL)";
  CheckStatus(plugin.CloseImage(nullptr), kOk, "VSK_CloseImage(NULL)");
}

// The mode the settings select. kNeither is the state with both the Animate and the Frame flag at
// 0.
enum class Mode { kStill, kAnimation, kNeither };

// What the exports show of the settings: the mode, the page count and the
// frame delay. A range [low, high] stands for any value the plug-in may pick
// for a setting it had to correct.
struct Expected {
  // Equal bounds ask for one exact value. The delays count in kAnimation alone, and kNeither uses
  // neither range, so the zeros given there are fillers.
  Mode mode;
  int pages_low, pages_high;
  int delay_low, delay_high;
};

// Takes one image through open, info, page info and close, and compares what comes back with the
// expected settings. The settings text labels the output and also serves as current_step.
void CheckHeaderOnlyStream(const PlugIn& plugin, const char* settings, const Expected& want) {
  current_step = settings;
  std::vector<uint8_t> data = MakeHeaderOnlyStream();
  EnsureLog log;
  std::vector<uint8_t> source = MakeImageSource("Z:\\header-only.mpg", data, &log);
  void* image = nullptr;
  int32_t status = plugin.OpenImage(source.data(), &image);
  if (!Check(status == kOk && image != nullptr, "%s: VSK_OpenImage answers 0 and a handle (got %d)",
             settings, status))
    return;
  // Read before VSK_GetImageInfo is called, so the single callback belongs to VSK_OpenImage. It
  // must have asked for the whole stream and passed the log's address back unchanged.
  Check(log.calls == 1 && log.last_wanted == data.size() &&
            log.last_context_seen == static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&log)),
        "%s: the cdecl data-ensure callback ran once with the context and %u bytes (%d calls, "
        "%u bytes)",
        settings, static_cast<unsigned>(data.size()), log.calls, log.last_wanted);

  // The record takes 28 bytes. The extra word at the end is a guard that shows a write past it.
  uint8_t info[32];
  for (int offset = 0; offset < 32; offset += 4) PutWord(info, offset, kUntouchedWord);
  CheckStatus(plugin.GetImageInfo(image, info), kOk, "VSK_GetImageInfo");
  uint32_t flags = WordAt(info, 0);
  int32_t pages = static_cast<int32_t>(WordAt(info, 24));
  // 0x47504D is the tag M P G 0 read as a word with its lowest byte first.
  bool sizes = WordAt(info, 4) == 0x47504D && WordAt(info, 8) == kStreamWidth &&
               WordAt(info, 12) == kStreamHeight && WordAt(info, 16) == 8 &&
               WordAt(info, 20) == 3 && WordAt(info, 28) == kUntouchedWord;
  Check(sizes, "%s: ImageInfo reads tag MPG, %dx%d, 8 bits, 3 samples, nothing past +28", settings,
        kStreamWidth, kStreamHeight);
  if (want.mode == Mode::kNeither) {
    // In this state success is answered although both words keep their filler, so a host has to
    // look at the words and not just at the status.
    Check(flags == kUntouchedWord && WordAt(info, 24) == kUntouchedWord,
          "%s: neither mode leaves image_flags and page_count (got 0x%X, 0x%X)", settings, flags,
          WordAt(info, 24));
  } else {
    // The flags expected are 3 for an animation and 0 for a still frame.
    uint32_t want_flags = want.mode == Mode::kAnimation ? 3 : 0;
    Check(flags == want_flags, "%s: image_flags %u (got 0x%X)", settings, want_flags, flags);
    bool in_range = pages >= want.pages_low && pages <= want.pages_high;
    // Exact values and ranges are worded differently, so the output says how strict the check was.
    if (want.pages_low == want.pages_high)
      Check(in_range, "%s: page_count %d (got %d)", settings, want.pages_low, pages);
    else
      Check(in_range, "%s: page_count within %d..%d (got %d)", settings, want.pages_low,
            want.pages_high, pages);
  }
  // Counting starts again from zero, so the test below sees the second call alone. The answer has
  // to come from what the plug-in already holds.
  log.calls = 0;
  plugin.GetImageInfo(image, info);
  Check(log.calls == 0, "%s: a second VSK_GetImageInfo does not call the host", settings);

  // With neither mode the count is still the filler, which is negative as a signed number, so page
  // 0 is asked for instead. A count of 10 gives page 9.
  int last_page = want.mode == Mode::kNeither || pages < 1 ? 0 : pages - 1;
  // 24 bytes of record and two guard words.
  uint8_t page_info[32];
  for (int offset = 0; offset < 32; offset += 4) PutWord(page_info, offset, kUntouchedWord);
  status = plugin.GetPageInfo(image, last_page, page_info);
  CheckStatus(status, kOk, "VSK_GetPageInfo on the last page");
  bool page_fields = WordAt(page_info, 0) == 1 && WordAt(page_info, 4) == kStreamWidth &&
                     WordAt(page_info, 8) == kStreamHeight && WordAt(page_info, 12) == 8 &&
                     WordAt(page_info, 16) == 3 && WordAt(page_info, 24) == kUntouchedWord &&
                     WordAt(page_info, 28) == kUntouchedWord;
  Check(page_fields, "%s: PageInfo reads 1, %dx%d, 8 bits, 3 samples, nothing past +24", settings,
        kStreamWidth, kStreamHeight);
  uint32_t delay = WordAt(page_info, 20);
  if (want.mode == Mode::kAnimation) {
    // Compared as signed, so a negative delay falls below the range and is not taken for a huge
    // one.
    int32_t signed_delay = static_cast<int32_t>(delay);
    bool in_range = signed_delay >= want.delay_low && signed_delay <= want.delay_high;
    if (want.delay_low == want.delay_high)
      Check(in_range, "%s: frame_delay %d ms (got %d)", settings, want.delay_low, signed_delay);
    else
      Check(in_range, "%s: frame_delay within %d..%d ms (got %d)", settings, want.delay_low,
            want.delay_high, signed_delay);
  } else {
    // Outside animation mode the word must keep its filler. A zero would count as written.
    Check(delay == kUntouchedWord, "%s: frame_delay left as it was (got 0x%X)", settings, delay);
  }
  if (want.mode != Mode::kNeither) {
    // Pages count from 0, so the page count itself is the first number out of range. With neither
    // mode there is no count to test against.
    status = plugin.GetPageInfo(image, pages, page_info);
    CheckStatus(status, kPage, "VSK_GetPageInfo one past the last page");
  }
  CheckStatus(plugin.CloseImage(image), kOk, "VSK_CloseImage");
}

// Settings the host writes for itself, one product name each, loaded in this
// order so that each case starts from what the one before left in memory.
struct SettingsCase {
  const char* product;
  std::vector<StoredValue> values;
  Expected expected;
};

// The order matters. Cases that leave Animate out rely on the animation mode loaded before them,
// and "Neither" comes last because it switches both modes off.
std::vector<SettingsCase> SettingsCases() {
  // The first four bytes read as 5. A plug-in that cut the value short would show 5 pages and 200
  // ms, where the case expects the earlier 12 and 100.
  std::vector<uint8_t> eight_bytes = {5, 0, 0, 0, 0, 0, 0, 0};
  // A speed of 10 pictures per second gives 1000 / 10 = 100 ms. The corrected cases accept what
  // speeds from 1 to 30 produce: 1000 / 30, which is 33 in whole numbers, up to 1000 ms.
  return {
      {"Dword",
       {{"Animate", REG_DWORD, Le32(1)},
        {"animate_pos", REG_DWORD, Le32(12)},
        {"animate_speed_pos", REG_DWORD, Le32(10)}},
       {Mode::kAnimation, 12, 12, 100, 100}},
      // Too long for their storage: the values of the case before stay.
      {"TooLong",
       {{"animate_pos", REG_BINARY, eight_bytes}, {"animate_speed_pos", REG_BINARY, eight_bytes}},
       {Mode::kAnimation, 12, 12, 100, 100}},
      {"Zero",
       {{"animate_pos", REG_BINARY, Le32(0)}, {"animate_speed_pos", REG_BINARY, Le32(0)}},
       {Mode::kAnimation, 1, 99, 1000 / 30, 1000}},
      {"High",
       {{"animate_pos", REG_BINARY, Le32(1000)}, {"animate_speed_pos", REG_BINARY, Le32(31)}},
       {Mode::kAnimation, 1, 99, 1000 / 30, 1000}},
      {"Negative",
       {{"animate_pos", REG_BINARY, Le32(-5)}, {"animate_speed_pos", REG_BINARY, Le32(-1)}},
       {Mode::kAnimation, 1, 99, 1000 / 30, 1000}},
      {"Neither",
       {{"Animate", REG_BINARY, Le32(0)}, {"Frame", REG_BINARY, Le32(0)}},
       {Mode::kNeither, 0, 0, 0, 0}},
  };
}

// Tests the precondition of the A and B rounds, so that a missing setup is reported as such and
// not just as wrong page counts later.
void CheckWrittenSettingsPresent() {
  std::string key = SettingsKey(kSettingsProduct);
  struct Want {
    const char* name;
    uint8_t value;
  };
  const Want wants[] = {
      {"Animate", 1}, {"animate_pos", 10}, {"animate_speed_pos", 30}, {"frame_pos", 5}};
  bool ok = true;
  for (const Want& want : wants) {
    // The numbers are below 256, so the first byte carries the value and the other three are zero.
    const uint8_t bytes[4] = {want.value, 0, 0, 0};
    ok &= ValueIs(key, want.name, REG_BINARY, bytes, 4);
  }
  Check(ok,
        "HKCU\\%s holds Animate=1, animate_pos=10, animate_speed_pos=30, frame_pos=5 "
        "(written by run-wine-tests)",
        key.c_str());
}

// The order of the stages is part of the test: calls before VSK_Init, then a host without
// settings, then the stored settings, then the cases. Each VSK_Init starts from what the one
// before left in the DLL.
int RunChecks(const char* dll_path) {
  PlugIn plugin;
  current_step = "loading the DLL";
  if (!LoadPlugIn(dll_path, &plugin)) {
    PrintSummary();
    return 1;
  }
  CheckBeforeInit(plugin);

  current_step = "preparing the registry";
  CheckWrittenSettingsPresent();
  std::vector<SettingsCase> cases = SettingsCases();
  bool written = true;
  // The keys are all written before the first snapshot. From there on this program writes nothing
  // to the tree, so a difference at the end is the plug-in's doing.
  for (const SettingsCase& c : cases) written &= WriteSettingsKey(c.product, c.values);
  RegDeleteTreeA(HKEY_CURRENT_USER,
                 (std::string("Software\\") + kCompany + "\\" + kNoSettingsProduct).c_str());
  Check(written, "the host writes its own settings cases under HKCU\\Software\\%s", kCompany);
  std::string registry_before;
  SnapshotTree(std::string("Software\\") + kCompany, &registry_before);

  // A host that has never saved settings: the defaults, still-frame mode.
  current_step = "VSK_Init for a host without settings";
  std::vector<uint8_t> host = MakeHostInfo(kCompany, kNoSettingsProduct);
  CheckStatus(plugin.Init(host.data()), kOk, "VSK_Init (A, NoSettings)");
  // Looks at the product's own key, so a parent created on the way down would be noticed too.
  Check(!KeyExists(std::string("Software\\") + kCompany + "\\" + kNoSettingsProduct),
        "VSK_Init creates no key for a host without settings");
  // Two variables with the same filler, so equal results prove nothing until the filler itself has
  // been ruled out.
  const uint8_t* first = kUntouchedRecord;
  const uint8_t* second = kUntouchedRecord;
  CheckStatus(plugin.GetPlugInInfo(&first), kOk, "VSK_GetPlugInInfo");
  plugin.GetPlugInInfo(&second);
  if (!Check(first != kUntouchedRecord && first != nullptr && first == second,
             "VSK_GetPlugInInfo gives the same address on each call")) {
    // Gives up here, because the checks that follow read the records through this address.
    PrintSummary();
    return 1;
  }
  CheckRecords(first);
  // A copy taken now, since the records stay in the plug-in's memory and a later VSK_Init could
  // change them there.
  std::vector<uint8_t> records = RecordBytes(first);
  CheckRefusals(plugin);
  CheckHeaderOnlyStream(plugin, "defaults", {Mode::kStill, 1, 1, 0, 0});

  // The settings run-wine-tests wrote from outside, loaded twice.
  for (int round = 1; round <= 2; ++round) {
    current_step = "VSK_Init (A, B)";
    host = MakeHostInfo(kCompany, kSettingsProduct);
    CheckStatus(plugin.Init(host.data()), kOk,
                round == 1 ? "VSK_Init (A, B)" : "VSK_Init (A, B) again");
    const uint8_t* again = nullptr;
    plugin.GetPlugInInfo(&again);
    // The address is compared first. If it differs, && keeps RecordBytes from reading through it.
    Check(again == first && RecordBytes(again) == records,
          "after VSK_Init (A, B) the records sit at the same address with the same bytes");
    // 120 pictures, 10 frames wanted, 30 per second.
    CheckHeaderOnlyStream(plugin, "A\\B settings", {Mode::kAnimation, 10, 10, 33, 33});
  }

  for (const SettingsCase& c : cases) {
    current_step = c.product;
    host = MakeHostInfo(kCompany, c.product);
    // Kept in a local so that the pointer handed to CheckStatus stays valid for the call.
    std::string what = std::string("VSK_Init (A, ") + c.product + ")";
    CheckStatus(plugin.Init(host.data()), kOk, what.c_str());
    std::string label = std::string("A\\") + c.product + " settings";
    CheckHeaderOnlyStream(plugin, label.c_str(), c.expected);
  }

  current_step = "comparing the registry";
  std::string registry_after;
  SnapshotTree(std::string("Software\\") + kCompany, &registry_after);
  // Two empty snapshots would be equal as well, so the tree must also have held something.
  Check(registry_after == registry_before && !registry_before.empty(),
        "VSK_Init only reads: no key or value under HKCU\\Software\\%s was created or written",
        kCompany);

  PrintSummary();
  return failed == 0 ? 0 : 1;
}

// ---- info mode ----

bool ReadWholeFile(const char* path, std::vector<uint8_t>* bytes) {
  // Reads a file into memory in one piece. False means that bytes may hold partial data and must
  // not be used.
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD high = 0;
  DWORD size = GetFileSize(file, &high);
  // A file of 4 GB or more has a nonzero high part and is refused, as the record's size field has
  // 32 bits.
  bool ok = size != INVALID_FILE_SIZE && high == 0;
  if (ok) {
    bytes->resize(size);
    DWORD got = 0;
    // An empty file succeeds without a read. Otherwise fewer bytes than the stated size count as a
    // failure.
    ok = size == 0 || (ReadFile(file, bytes->data(), size, &got, nullptr) && got == size);
  }
  CloseHandle(file);
  return ok;
}

// Tells a field the plug-in skipped from one it set to 0, which a zeroed record could not show.
void PrintWordOrUnwritten(const char* name, uint32_t word) {
  if (word == kUntouchedWord)
    std::printf("  %s: not written\n", name);
  else
    std::printf("  %s: %d\n", name, static_cast<int32_t>(word));
}

// Reports on one file and returns in all cases, so RunInfo can go on with the next. An image that
// was opened is closed at the end.
void PrintImage(const PlugIn& plugin, const char* path) {
  current_step = path;
  std::printf("%s\n", path);
  std::vector<uint8_t> data;
  if (!ReadWholeFile(path, &data)) {
    std::printf("  cannot read the file (error %lu)\n", GetLastError());
    return;
  }
  EnsureLog log;
  std::vector<uint8_t> source = MakeImageSource(path, data, &log);
  void* image = nullptr;
  int32_t status = plugin.OpenImage(source.data(), &image);
  std::printf("  open: %d\n", status);
  if (status != kOk || !image) {
    std::printf("  refused\n");
    return;
  }
  // No guard word here, unlike in the checks: this mode reports values and does not test for
  // overruns.
  uint8_t info[28];
  for (int offset = 0; offset < 28; offset += 4) PutWord(info, offset, kUntouchedWord);
  status = plugin.GetImageInfo(image, info);
  std::printf("  image_info: %d\n", status);
  PrintWordOrUnwritten("image_flags", WordAt(info, 0));
  std::printf("  format_tag: 0x%08X\n", WordAt(info, 4));
  PrintWordOrUnwritten("width", WordAt(info, 8));
  PrintWordOrUnwritten("height", WordAt(info, 12));
  PrintWordOrUnwritten("bits_per_sample", WordAt(info, 16));
  PrintWordOrUnwritten("samples_per_pixel", WordAt(info, 20));
  PrintWordOrUnwritten("page_count", WordAt(info, 24));
  // Without a page count, as with both modes off, one page is assumed so that there is something
  // to ask for.
  int32_t pages = WordAt(info, 24) == kUntouchedWord ? 1 : static_cast<int32_t>(WordAt(info, 24));
  // One page past the end shows how the range is kept.
  for (int32_t page = 0; page <= pages && page <= 1000; ++page) {
    uint8_t page_info[24];
    for (int offset = 0; offset < 24; offset += 4) PutWord(page_info, offset, kUntouchedWord);
    status = plugin.GetPageInfo(image, page, page_info);
    // A refused page prints its status alone, since its fields would still be filler.
    if (status != kOk) {
      std::printf("  page %d: %d\n", page, status);
      continue;
    }
    std::printf("  page %d: 0, flags %d, %dx%d, %d bits, %d samples, delay ", page,
                static_cast<int32_t>(WordAt(page_info, 0)),
                static_cast<int32_t>(WordAt(page_info, 4)),
                static_cast<int32_t>(WordAt(page_info, 8)),
                static_cast<int32_t>(WordAt(page_info, 12)),
                static_cast<int32_t>(WordAt(page_info, 16)));
    if (WordAt(page_info, 20) == kUntouchedWord)
      std::printf("not written\n");
    else
      std::printf("%d ms\n", static_cast<int32_t>(WordAt(page_info, 20)));
  }
  plugin.CloseImage(image);
}

int Usage() {
  std::printf(
      "usage: tovrik_wine_host check DLL\n"
      "       tovrik_wine_host info DLL [--host COMPANY PRODUCT] FILE...\n"
      "       tovrik_wine_host pages DLL [--host COMPANY PRODUCT] [--times] OUT_DIR FILE...\n");
  return 2;
}

// The host names after the DLL's path, A and B unless told; answers the
// index of the first argument after them.
int ParseHostNames(int argc, char** argv, const char** company, const char** product) {
  *company = kCompany;
  *product = kSettingsProduct;
  // More than five arguments guarantee that argv[4] and argv[5] exist before they are read.
  if (argc > 5 && std::strcmp(argv[3], "--host") == 0) {
    *company = argv[4];
    *product = argv[5];
    // The option and its two names take places 3 to 5, so the rest starts at 6. Without the option
    // it starts at 3, right after the DLL.
    return 6;
  }
  return 3;
}

// Loads the DLL and calls VSK_Init with the host names, printing its status.
// False when the DLL cannot be used.
bool LoadAndInit(const char* dll_path, const char* company, const char* product, PlugIn* plugin,
                 int32_t* init_status) {
  current_step = "loading the DLL";
  // From here on Check prints failures only, so the output holds the report and not a line for
  // each export.
  print_passes = false;
  if (!LoadPlugIn(dll_path, plugin)) {
    std::printf("cannot use %s\n", dll_path);
    return false;
  }
  std::vector<uint8_t> host = MakeHostInfo(company, product);
  // Printed before the call, so the names are in the output even when VSK_Init crashes.
  std::printf("host: %s, %s\n", company, product);
  current_step = "VSK_Init";
  *init_status = plugin->Init(host.data());
  std::printf("init: %d\n", *init_status);
  // True says that the DLL was loaded and called, not that VSK_Init succeeded. The status goes
  // back separately: RunPages stops on a bad one, while RunInfo carries on and shows what the
  // calls then answer.
  return true;
}

int RunInfo(int argc, char** argv) {
  const char* company;
  const char* product;
  int first_file = ParseHostNames(argc, argv, &company, &product);
  PlugIn plugin;
  int32_t init_status;
  if (!LoadAndInit(argv[2], company, product, &plugin, &init_status)) return 1;
  for (int i = first_file; i < argc; ++i) PrintImage(plugin, argv[i]);
  // Refused or unreadable files are part of the report and do not change the exit code.
  return 0;
}

// ---- pages mode ----

// Wall time by phase, in seconds, as tovrik_dump_pages keeps it: "map" is
// reading the file here.
struct PhaseTimes {
  // The members add up over all files of a run. The two page phases are kept apart so that the
  // cost of the first decode does not hide in the later ones.
  double map = 0;
  double open = 0;
  double first_page = 0;
  double later_pages = 0;
  double write = 0;
};

// Stopwatches add to this while WritePages runs, and RunPages prints it at the end if --times was
// given.
PhaseTimes phase_times;

// Measures the block it lives in: the clock starts in the constructor, and the destructor adds the
// elapsed seconds to the total, also when the block is left early. The total must outlive the
// object.
class Stopwatch {
 public:
  explicit Stopwatch(double* total) : total_(total) { QueryPerformanceCounter(&start_); }
  ~Stopwatch() {
    LARGE_INTEGER end, frequency;
    QueryPerformanceCounter(&end);
    QueryPerformanceFrequency(&frequency);
    *total_ += static_cast<double>(end.QuadPart - start_.QuadPart) /
               static_cast<double>(frequency.QuadPart);
  }

 private:
  double* total_;
  LARGE_INTEGER start_;
};

// A function of its own so that the clock covers the writing alone, although the call stands in a
// condition in WritePages.
bool TimedWritePageBmp(const char* path, const uint8_t* block, uint32_t block_size) {
  Stopwatch stopwatch(&phase_times.write);
  return WritePageBmp(path, block, block_size);
}

// Answers the number of pages that failed, or -1 when the file itself did.
int WritePages(const PlugIn& plugin, const std::string& out_dir, const char* path, int* written) {
  current_step = path;
  std::printf("%s\n", path);
  std::vector<uint8_t> data;
  bool read;
  {
    // The inner block exists to stop this clock as soon as the file is read.
    Stopwatch stopwatch(&phase_times.map);
    read = ReadWholeFile(path, &data);
  }
  if (!read) {
    std::printf("  cannot read the file (error %lu)\n", GetLastError());
    return -1;
  }
  EnsureLog log;
  std::vector<uint8_t> source = MakeImageSource(path, data, &log);
  void* image = nullptr;
  uint8_t info[28];
  for (int offset = 0; offset < 28; offset += 4) PutWord(info, offset, kUntouchedWord);
  // Stays at failure if VSK_GetImageInfo is not reached.
  int32_t status = kFailed;
  int32_t open_status;
  {
    Stopwatch stopwatch(&phase_times.open);
    open_status = plugin.OpenImage(source.data(), &image);
    // Getting the image info counts as part of opening, and is tried only with a valid handle.
    if (open_status == kOk && image) status = plugin.GetImageInfo(image, info);
  }
  if (open_status != kOk || !image) {
    std::printf("  open: %d\n", open_status);
    return -1;
  }
  int32_t width = static_cast<int32_t>(WordAt(info, 8));
  int32_t height = static_cast<int32_t>(WordAt(info, 12));
  bool count_written = WordAt(info, 24) != kUntouchedWord;
  // Without a written count there is one page to decode. Taking the filler as a number would give
  // a negative count and no pages at all.
  int32_t pages = count_written ? static_cast<int32_t>(WordAt(info, 24)) : 1;
  std::printf("  open: 0, %dx%d, %d pages%s\n", width, height, pages,
              count_written ? "" : " (page_count not written)");
  // A failed image info counts as one failure, but the pages are still tried.
  int failures = status == kOk ? 0 : 1;
  for (int32_t page = 0; page < pages; ++page) {
    // PageDecodeParams: the page at 4. PageDecodeResult: the bitmap's handle
    // at 4.
    uint8_t params[8] = {};
    // Pages count from 0 in the parameters as well.
    PutWord(params, 4, static_cast<uint32_t>(page));
    // Zeroed, so a plug-in that stores no bitmap leaves a null handle, which the test below treats
    // as a failed page.
    uint8_t result[12] = {};
    current_step = "VSK_PageDecode";
    {
      // The target is chosen by page number, so each file adds one decode to first_page and the
      // rest to later_pages.
      Stopwatch stopwatch(page == 0 ? &phase_times.first_page : &phase_times.later_pages);
      status = plugin.PageDecode(image, params, result);
    }
    HGLOBAL bitmap = reinterpret_cast<HGLOBAL>(static_cast<uintptr_t>(WordAt(result, 4)));
    if (status != kOk || !bitmap) {
      std::printf("  page %d: %d\n", page, status);
      ++failures;
      continue;
    }
    // The bitmap arrives as a global memory handle. Locking it gives the address of the block.
    const uint8_t* block = static_cast<const uint8_t*>(GlobalLock(bitmap));
    SIZE_T allocated = GlobalSize(bitmap);
    PageBlockShape shape;
    char why[160] = "";
    char name[512];
    // The name comes from the file's path and the page number, so a file's pages do not overwrite
    // each other.
    PageBmpName(path, page, name, sizeof name);
    std::string bmp_path = out_dir + "\\" + name;
    // The conditions below build on one another. The shape is valid once this one has passed, and
    // the block's size is compared with what its header claims before that many bytes are written
    // out.
    if (!block || !ReadPageBlockShape(block, &shape, why, sizeof why)) {
      std::printf("  page %d: %s\n", page, block ? why : "GlobalLock failed");
      ++failures;
    } else if (shape.width != width || shape.height != height) {
      std::printf("  page %d: %dx%d, unlike the image's %dx%d\n", page, shape.width, shape.height,
                  width, height);
      // A page that disagrees with the image info is counted as failed and not written.
      ++failures;
    } else if (allocated < shape.block_size) {
      // GlobalSize may round up, so more memory than needed is accepted and less is not.
      std::printf("  page %d: the block holds %lu bytes, fewer than its header needs (%u)\n", page,
                  static_cast<unsigned long>(allocated), shape.block_size);
      ++failures;
    } else if (!TimedWritePageBmp(bmp_path.c_str(), block, shape.block_size)) {
      std::printf("  page %d: cannot write %s\n", page, bmp_path.c_str());
      ++failures;
    } else {
      std::printf("  page %d: %dx%d, %u bytes\n", page, shape.width, shape.height,
                  shape.block_size);
      ++*written;
    }
    // Reached with good and bad blocks alike, so a rejected page does not leak its memory. The
    // unlock comes before the free.
    GlobalUnlock(bitmap);
    GlobalFree(bitmap);  // the host's from the moment it was handed over
  }
  plugin.CloseImage(image);
  return failures;
}

int RunPages(int argc, char** argv) {
  const char* company;
  const char* product;
  int next = ParseHostNames(argc, argv, &company, &product);
  // The option is looked for behind the host names, so --host has to come before --times on the
  // command line.
  bool times = next < argc && std::strcmp(argv[next], "--times") == 0;
  if (times) ++next;
  // What remains must hold the output directory and at least one file.
  if (argc - next < 2) return Usage();
  std::string out_dir = argv[next];
  PlugIn plugin;
  int32_t init_status;
  // Unlike the info mode, this one needs a successful VSK_Init before it decodes.
  if (!LoadAndInit(argv[2], company, product, &plugin, &init_status) || init_status != kOk)
    return 1;
  int written = 0;
  int pages_failed = 0;
  for (int i = next + 1; i < argc; ++i) {
    int failures = WritePages(plugin, out_dir, argv[i], &written);
    // A file that could not be opened answers -1 and counts as one failure. Adding the -1 itself
    // would lower the total.
    pages_failed += failures < 0 ? 1 : failures;
  }
  std::printf("%d pages written, %d failed\n", written, pages_failed);
  if (times) {
    // The totals are in seconds, so 1e3 turns them into milliseconds.
    std::printf("ms: map %.2f, open %.2f, first page %.2f, later pages %.2f, write %.2f\n",
                phase_times.map * 1e3, phase_times.open * 1e3, phase_times.first_page * 1e3,
                phase_times.later_pages * 1e3, phase_times.write * 1e3);
  }
  return pages_failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // No message box may wait for a click that never comes.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  // Installed before the DLL is loaded, so a fault while it starts up is reported as well.
  SetUnhandledExceptionFilter(ReportCrash);
  // Without buffering, lines appear in order at once, and those printed before a crash are not
  // lost.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  // Exactly one argument after the mode, while the other modes take a list of files and check the
  // rest themselves.
  if (argc == 3 && std::strcmp(argv[1], "check") == 0) return RunChecks(argv[2]);
  if (argc >= 4 && std::strcmp(argv[1], "info") == 0) return RunInfo(argc, argv);
  if (argc >= 5 && std::strcmp(argv[1], "pages") == 0) return RunPages(argc, argv);
  return Usage();
}
