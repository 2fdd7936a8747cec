// HKEY_CURRENT_USER on POSIX, kept in one text file in the form of a REGEDIT4
// export. Every change rewrites the whole file under a lock that all
// processes share, through a synced temporary file renamed over the old one:
// concurrent writers lose nothing and a crash leaves the old file whole.
// Readers take no lock (rename is atomic) and read the file afresh each call,
// since another process may have changed it.
#include "platform/win32.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/posix/registry_file.h"

using KeyPath = std::vector<std::string>;  // the names below HKEY_CURRENT_USER
using Bytes = std::vector<uint8_t>;

struct HKEY__ {
  KeyPath path;
  REGSAM access;
};

void (*RegistryBeforeReplace)() = nullptr;

namespace {

constexpr LONG kErrorReadFault = 30;     // ERROR_READ_FAULT
constexpr REGSAM kAllAccess = 0xF003Fu;  // KEY_ALL_ACCESS, what the root handle grants
constexpr std::string_view kHeaderLine = "REGEDIT4";
constexpr std::string_view kRootName = "HKEY_CURRENT_USER";
constexpr char kFileName[] = "registry";
constexpr char kLockName[] = "registry.lock";
constexpr std::string_view kTemporaryPrefix = "registry.tmp-";
constexpr size_t kWrapColumn = 78;
constexpr uint64_t kMaxValueBytes = 0xFFFFFFFFu;  // what a DWORD size can report

// ---- Names: matched ignoring ASCII case, as Windows matches key and value names.

char FoldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  }
  return true;
}

bool IsControl(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return u < 0x20 || u == 0x7f;
}

bool MatchesPrefix(const KeyPath& key, const KeyPath& wanted, size_t count) {
  if (key.size() < count || wanted.size() < count) return false;
  for (size_t i = 0; i < count; ++i) {
    if (!SameName(key[i], wanted[i])) return false;
  }
  return true;
}

bool SameKey(const KeyPath& a, const KeyPath& b) {
  return a.size() == b.size() && MatchesPrefix(a, b, a.size());
}

// Key names may hold anything but the separator; control characters are
// refused too, since a section header must stay on one line.
bool SplitComponents(std::string_view text, KeyPath* path) {
  size_t start = 0;
  while (true) {
    size_t end = text.find('\\', start);
    std::string_view part =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (part.empty()) return false;
    for (char c : part) {
      if (IsControl(c)) return false;
    }
    path->emplace_back(part);
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

bool SplitSubKey(const char* sub_key, KeyPath* path) {
  path->clear();
  if (!sub_key || !*sub_key) return true;
  std::string_view text(sub_key);
  if (text.front() == '\\') return false;
  // Windows accepts one trailing separator.
  if (text.back() == '\\') text.remove_suffix(1);
  return SplitComponents(text, path);
}

// ---- The file in memory: its lines in order, each parsed or kept as found.

enum class LineKind { kSection, kForeignSection, kValue, kVerbatim };

struct Line {
  LineKind kind = LineKind::kVerbatim;
  std::string text;  // kVerbatim and kForeignSection: the line exactly as read
  KeyPath key;       // kSection
  std::string name;  // kValue
  DWORD type = REG_NONE;
  Bytes data;
};

// Values belong to the section header before them; lines before the first
// header and inside foreign sections (other roots) are verbatim.
using Document = std::vector<Line>;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view Trim(std::string_view s) {
  s = TrimRight(s);
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  return s;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ParseHexNumber(std::string_view text, size_t max_digits, uint32_t* value) {
  if (text.empty() || text.size() > max_digits) return false;
  uint32_t result = 0;
  for (char c : text) {
    int digit = HexDigit(c);
    if (digit < 0) return false;
    result = (result << 4) | static_cast<uint32_t>(digit);
  }
  *value = result;
  return true;
}

// True for any "[...]" line; `header` says whether it names one of our keys.
bool ParseSectionHeader(std::string_view line, Line* header) {
  if (line.size() < 2 || line.front() != '[' || line.back() != ']') return false;
  std::string_view inner = line.substr(1, line.size() - 2);
  header->kind = LineKind::kForeignSection;
  if (inner.size() < kRootName.size() || !SameName(inner.substr(0, kRootName.size()), kRootName)) {
    return true;
  }
  std::string_view rest = inner.substr(kRootName.size());
  if (rest.empty()) {
    header->kind = LineKind::kSection;
  } else if (rest.front() == '\\' && SplitComponents(rest.substr(1), &header->key)) {
    header->kind = LineKind::kSection;
  } else {
    header->key.clear();
  }
  return true;
}

// Reads "name" (with \" \\ \xHH escapes) or @ for the unnamed value; answers
// the position after it, or npos.
size_t ParseValueName(std::string_view line, std::string* name) {
  name->clear();
  if (StartsWith(line, "@")) return 1;
  if (!StartsWith(line, "\"")) return std::string_view::npos;
  for (size_t i = 1; i < line.size(); ++i) {
    char c = line[i];
    if (c == '"') return i + 1;
    if (c != '\\') {
      name->push_back(c);
      continue;
    }
    if (i + 1 >= line.size()) break;
    char escaped = line[i + 1];
    if (escaped == '\\' || escaped == '"') {
      name->push_back(escaped);
      i += 1;
    } else if (escaped == 'x' && i + 3 < line.size() && HexDigit(line[i + 2]) >= 0 &&
               HexDigit(line[i + 3]) >= 0) {
      name->push_back(static_cast<char>(HexDigit(line[i + 2]) * 16 + HexDigit(line[i + 3])));
      i += 3;
    } else {
      break;
    }
  }
  return std::string_view::npos;
}

bool ParseHexBytes(std::string_view body, Bytes* data) {
  data->clear();
  body = Trim(body);
  if (body.empty()) return true;
  size_t start = 0;
  while (true) {
    size_t comma = body.find(',', start);
    std::string_view token = Trim(body.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    uint32_t byte = 0;
    if (!ParseHexNumber(token, 2, &byte)) return false;
    data->push_back(static_cast<uint8_t>(byte));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return data->size() <= kMaxValueBytes;
}

bool EndsWithBackslash(std::string_view line) {
  line = TrimRight(line);
  return !line.empty() && line.back() == '\\';
}

bool IsHexContinuation(std::string_view line) {
  if (line.empty()) return false;
  if (line.back() == '\\') line.remove_suffix(1);
  for (char c : line) {
    if (HexDigit(c) < 0 && c != ',' && !IsBlank(c)) return false;
  }
  return true;
}

// Parses the value that starts at lines[index], hex bodies possibly going on
// over lines that end in a backslash; `used` is the number of lines it took.
bool ParseValue(const std::vector<std::string_view>& lines, size_t index, Line* value,
                size_t* used) {
  std::string_view line = TrimRight(lines[index]);
  size_t at = ParseValueName(line, &value->name);
  if (at == std::string_view::npos || at >= line.size() || line[at] != '=') return false;
  std::string_view rest = line.substr(at + 1);
  value->kind = LineKind::kValue;
  if (StartsWith(rest, "dword:")) {
    uint32_t number = 0;
    if (!ParseHexNumber(rest.substr(6), 8, &number)) return false;
    value->type = REG_DWORD;
    value->data = {static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8),
                   static_cast<uint8_t>(number >> 16), static_cast<uint8_t>(number >> 24)};
    *used = 1;
    return true;
  }
  if (StartsWith(rest, "hex:")) {
    value->type = REG_BINARY;
    rest.remove_prefix(4);
  } else if (StartsWith(rest, "hex(")) {
    size_t close = rest.find("):");
    uint32_t type = 0;
    if (close == std::string_view::npos || !ParseHexNumber(rest.substr(4, close - 4), 8, &type)) {
      return false;
    }
    value->type = type;
    rest.remove_prefix(close + 2);
  } else {
    return false;
  }
  std::string body(rest);
  size_t count = 1;
  while (!body.empty() && body.back() == '\\') {
    body.pop_back();
    if (index + count >= lines.size()) return false;
    std::string_view next = Trim(lines[index + count]);
    if (!IsHexContinuation(next)) return false;
    body.append(next);
    ++count;
  }
  if (!ParseHexBytes(body, &value->data)) return false;
  *used = count;
  return true;
}

Document ParseDocument(const std::string& text) {
  std::vector<std::string_view> lines;
  std::string_view all(text);
  while (!all.empty()) {
    size_t end = all.find('\n');
    lines.push_back(all.substr(0, end));
    if (end == std::string_view::npos) break;
    all.remove_prefix(end + 1);
  }
  Document document;
  size_t i = 0;
  if (!lines.empty() && TrimRight(lines[0]) == kHeaderLine) i = 1;
  bool in_our_section = false;
  while (i < lines.size()) {
    std::string_view raw = lines[i];
    std::string_view trimmed = Trim(raw);
    // Blank lines are spacing, which the writer puts back its own way; but one
    // after a backslash keeps the lines around it from joining into a value.
    if (trimmed.empty() && !(i > 0 && EndsWithBackslash(lines[i - 1]))) {
      ++i;
      continue;
    }
    Line line;
    if (ParseSectionHeader(trimmed, &line)) {
      if (line.kind == LineKind::kForeignSection) line.text = std::string(raw);
      in_our_section = line.kind == LineKind::kSection;
      document.push_back(std::move(line));
      ++i;
      continue;
    }
    size_t used = 0;
    if (in_our_section && ParseValue(lines, i, &line, &used)) {
      document.push_back(std::move(line));
      i += used;
      continue;
    }
    Line verbatim;
    verbatim.text = std::string(raw);
    document.push_back(std::move(verbatim));
    ++i;
  }
  return document;
}

void AppendHexByte(std::string* out, uint8_t byte) {
  static const char kDigits[] = "0123456789abcdef";
  out->push_back(kDigits[byte >> 4]);
  out->push_back(kDigits[byte & 15]);
}

void AppendHexNumber(std::string* out, uint32_t number, int min_digits) {
  static const char kDigits[] = "0123456789abcdef";
  char digits[8];
  int count = 0;
  do {
    digits[count++] = kDigits[number & 15];
    number >>= 4;
  } while (number != 0);
  while (count < min_digits) digits[count++] = '0';
  while (count > 0) out->push_back(digits[--count]);
}

void AppendValueName(std::string* out, const std::string& name) {
  if (name.empty()) {
    out->push_back('@');
    return;
  }
  out->push_back('"');
  for (char c : name) {
    if (c == '"' || c == '\\') {
      out->push_back('\\');
      out->push_back(c);
    } else if (IsControl(c)) {
      out->append("\\x");
      AppendHexByte(out, static_cast<uint8_t>(c));
    } else {
      out->push_back(c);
    }
  }
  out->push_back('"');
}

void AppendValue(std::string* out, const Line& value) {
  size_t line_start = out->size();
  AppendValueName(out, value.name);
  out->push_back('=');
  if (value.type == REG_DWORD && value.data.size() == 4) {
    uint32_t number =
        static_cast<uint32_t>(value.data[0]) | static_cast<uint32_t>(value.data[1]) << 8 |
        static_cast<uint32_t>(value.data[2]) << 16 | static_cast<uint32_t>(value.data[3]) << 24;
    out->append("dword:");
    AppendHexNumber(out, number, 8);
  } else {
    if (value.type == REG_BINARY) {
      out->append("hex:");
    } else {
      out->append("hex(");
      AppendHexNumber(out, value.type, 1);
      out->append("):");
    }
    for (size_t i = 0; i < value.data.size(); ++i) {
      if (i > 0) {
        out->push_back(',');
        if (out->size() - line_start + 3 > kWrapColumn) {
          out->append("\\\n  ");
          line_start = out->size() - 2;
        }
      }
      AppendHexByte(out, value.data[i]);
    }
  }
  out->push_back('\n');
}

std::string SerialiseDocument(const Document& document) {
  std::string out(kHeaderLine);
  out.push_back('\n');
  for (const Line& line : document) {
    switch (line.kind) {
      case LineKind::kSection:
        out.append("\n[");
        out.append(kRootName);
        for (const std::string& name : line.key) {
          out.push_back('\\');
          out.append(name);
        }
        out.append("]\n");
        break;
      case LineKind::kForeignSection:
        out.push_back('\n');
        out.append(line.text);
        out.push_back('\n');
        break;
      case LineKind::kValue:
        AppendValue(&out, line);
        break;
      case LineKind::kVerbatim:
        out.append(line.text);
        out.push_back('\n');
        break;
    }
  }
  return out;
}

// ---- Questions and changes on a document.

// A key exists when it has a section or lies on the path of one.
bool KeyExists(const Document& document, const KeyPath& key) {
  if (key.empty()) return true;
  for (const Line& line : document) {
    if (line.kind == LineKind::kSection && MatchesPrefix(line.key, key, key.size())) return true;
  }
  return false;
}

bool IsHeader(const Line& line) {
  return line.kind == LineKind::kSection || line.kind == LineKind::kForeignSection;
}

// The [header, end) ranges of the sections of `key` itself, in file order
// (a hand-edited file may name a key twice).
std::vector<std::pair<size_t, size_t>> OwnSections(const Document& document, const KeyPath& key) {
  std::vector<std::pair<size_t, size_t>> sections;
  bool open = false;
  for (size_t i = 0; i < document.size(); ++i) {
    if (!IsHeader(document[i])) continue;
    if (open) sections.back().second = i;
    open = document[i].kind == LineKind::kSection && SameKey(document[i].key, key);
    if (open) sections.emplace_back(i, document.size());
  }
  return sections;
}

std::vector<size_t> FindValueLines(const Document& document, const KeyPath& key,
                                   std::string_view name) {
  std::vector<size_t> found;
  for (const auto& section : OwnSections(document, key)) {
    for (size_t i = section.first + 1; i < section.second; ++i) {
      const Line& line = document[i];
      if (line.kind == LineKind::kValue && SameName(line.name, name)) found.push_back(i);
    }
  }
  return found;
}

// As a .reg import does, a later line of the same value wins.
const Line* FindValue(const Document& document, const KeyPath& key, std::string_view name) {
  std::vector<size_t> found = FindValueLines(document, key, name);
  return found.empty() ? nullptr : &document[found.back()];
}

// A key keeps the spelling it was first created with; only names not yet
// in the file take the caller's.
KeyPath StoredSpelling(const Document& document, const KeyPath& key) {
  KeyPath spelled = key;
  for (size_t level = 0; level < key.size(); ++level) {
    for (const Line& line : document) {
      if (line.kind == LineKind::kSection && MatchesPrefix(line.key, key, level + 1)) {
        spelled[level] = line.key[level];
        break;
      }
    }
  }
  return spelled;
}

void AppendSection(Document* document, KeyPath key) {
  Line header;
  header.kind = LineKind::kSection;
  header.key = std::move(key);
  document->push_back(std::move(header));
}

// Adds a section for every missing key on the path; with `own_section`, also
// for the key itself when it so far exists only as the parent of others.
bool AddMissingKeys(Document* document, const KeyPath& key, bool own_section) {
  KeyPath spelled = StoredSpelling(*document, key);
  bool changed = false;
  for (size_t level = 1; level <= spelled.size(); ++level) {
    KeyPath prefix(spelled.begin(), spelled.begin() + static_cast<std::ptrdiff_t>(level));
    if (KeyExists(*document, prefix)) continue;
    AppendSection(document, std::move(prefix));
    changed = true;
  }
  if (own_section && OwnSections(*document, key).empty()) {
    AppendSection(document, spelled);
    changed = true;
  }
  return changed;
}

bool StoreValue(Document* document, const KeyPath& key, const std::string& name, DWORD type,
                const Bytes& data) {
  std::vector<size_t> found = FindValueLines(*document, key, name);
  if (!found.empty()) {
    Line& kept = (*document)[found.back()];
    if (found.size() == 1 && kept.type == type && kept.data == data) return false;
    kept.type = type;
    kept.data = data;
    found.pop_back();
    for (auto it = found.rbegin(); it != found.rend(); ++it) {
      document->erase(document->begin() + static_cast<std::ptrdiff_t>(*it));
    }
    return true;
  }
  AddMissingKeys(document, key, true);
  Line value;
  value.kind = LineKind::kValue;
  value.name = name;
  value.type = type;
  value.data = data;
  size_t end = OwnSections(*document, key).front().second;
  document->insert(document->begin() + static_cast<std::ptrdiff_t>(end), std::move(value));
  return true;
}

// ---- The file.

struct ScopedFd {
  int fd;
  explicit ScopedFd(int descriptor) : fd(descriptor) {}
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;
  ~ScopedFd() {
    if (fd >= 0) close(fd);
  }
};

LONG WriteStatus(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
      return ERROR_ACCESS_DENIED;
    case ENOMEM:
      return ERROR_OUTOFMEMORY;
    default:
      return ERROR_WRITE_FAULT;
  }
}

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry;
  passwd* found = nullptr;
  int error;
  while ((error = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
         buffer.size() < (1u << 20)) {
    buffer.resize(buffer.size() * 2);
  }
  if (error != 0 || !found || !found->pw_dir || found->pw_dir[0] != '/') return std::string();
  return found->pw_dir;
}

// Answers 0 or the errno of the first folder that could not be made.
int CreateFolders(const std::string& folder) {
  for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    std::string part = folder.substr(0, slash);
    if (mkdir(part.c_str(), 0700) != 0) {
      int error = errno;
      struct stat info;
      if (stat(part.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return error;
    }
    if (slash == std::string::npos) return 0;
  }
}

LONG ReadWholeFile(const std::string& path, std::string* text) {
  text->clear();
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return ERROR_SUCCESS;  // nothing saved yet
    return (errno == EACCES || errno == EPERM) ? ERROR_ACCESS_DENIED : kErrorReadFault;
  }
  ScopedFd file(fd);
  char chunk[65536];
  while (true) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n == 0) return ERROR_SUCCESS;
    if (n < 0) {
      if (errno == EINTR) continue;
      return kErrorReadFault;
    }
    text->append(chunk, static_cast<size_t>(n));
  }
}

LONG LoadDocument(Document* document) {
  document->clear();
  std::string folder = RegistryFolder();
  if (folder.empty()) return ERROR_SUCCESS;
  std::string text;
  LONG status = ReadWholeFile(folder + "/" + kFileName, &text);
  if (status == ERROR_SUCCESS) *document = ParseDocument(text);
  return status;
}

int WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    done += static_cast<size_t>(n);
  }
  return 0;
}

// Leftovers of writers that died before their rename; safe to remove only
// while holding the lock, when no other writer can be midway.
void RemoveStaleTemporaries(const std::string& folder) {
  DIR* listing = opendir(folder.c_str());
  if (!listing) return;
  while (dirent* entry = readdir(listing)) {
    if (StartsWith(entry->d_name, kTemporaryPrefix)) unlinkat(dirfd(listing), entry->d_name, 0);
  }
  closedir(listing);
}

LONG ReplaceFile(const std::string& folder, const std::string& text) {
  const std::string final_path = folder + "/" + kFileName;
  std::string pattern = folder + "/" + std::string(kTemporaryPrefix) + "XXXXXX";
  std::vector<char> temporary(pattern.begin(), pattern.end());
  temporary.push_back('\0');
  int fd = mkstemp(temporary.data());
  if (fd < 0) return WriteStatus(errno);
  int error = 0;
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  // mkstemp's mode is narrowed by the umask; the file must be exactly 0600.
  if (fchmod(fd, 0600) != 0) error = errno;
  if (!error) error = WriteAll(fd, text);
  if (!error && fsync(fd) != 0) error = errno;
  if (close(fd) != 0 && !error) error = errno;
  if (!error && RegistryBeforeReplace) RegistryBeforeReplace();
  if (!error && rename(temporary.data(), final_path.c_str()) != 0) error = errno;
  if (error) {
    unlink(temporary.data());
    return WriteStatus(error);
  }
  // Makes the rename itself durable. The new file is in place whatever this
  // answers, and some file systems refuse to sync a folder, so it is not an error.
  int folder_fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd >= 0) {
    fsync(folder_fd);
    close(folder_fd);
  }
  return ERROR_SUCCESS;
}

// Read-modify-write of the whole file under the exclusive lock. `change`
// answers whether it changed the document; if not, nothing is written.
LONG UpdateRegistry(const std::function<bool(Document*)>& change) {
  std::string folder = RegistryFolder();
  if (folder.empty()) return ERROR_WRITE_FAULT;
  if (int error = CreateFolders(folder)) return WriteStatus(error);
  // The lock lives in a file of its own: the registry file is replaced by
  // rename, so a lock on it would guard a file that is no longer there.
  ScopedFd lock(open((folder + "/" + kLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (lock.fd < 0) return WriteStatus(errno);
  while (flock(lock.fd, LOCK_EX) != 0) {
    if (errno != EINTR) return WriteStatus(errno);
  }
  RemoveStaleTemporaries(folder);
  std::string text;
  LONG status = ReadWholeFile(folder + "/" + kFileName, &text);
  // Never write over a file that could not be read: its keys would be lost.
  if (status != ERROR_SUCCESS) return status == ERROR_ACCESS_DENIED ? status : ERROR_WRITE_FAULT;
  Document document = ParseDocument(text);
  if (!change(&document)) return ERROR_SUCCESS;
  return ReplaceFile(folder, SerialiseDocument(document));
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

bool ResolveKey(HKEY key, KeyPath* path, REGSAM* access) {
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

HKEY NewHandle(KeyPath path, REGSAM access) {
  std::unique_ptr<HKEY__> key(new HKEY__{std::move(path), access});
  std::lock_guard<std::mutex> guard(HandleMutex());
  LiveHandles().insert(key.get());
  return key.release();
}

}  // namespace

std::string RegistryFolder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string base;
  if (config && config[0] == '/') {
    base = config;
  } else {
    std::string home = HomeFolder();
    if (home.empty()) return std::string();
    base = home + "/.config";
  }
  return base + "/tovrik";
}

LONG RegOpenKeyExA(HKEY parent, LPCSTR sub_key, DWORD /*options*/, REGSAM access, PHKEY result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  try {
    KeyPath path;
    REGSAM parent_access;
    if (!ResolveKey(parent, &path, &parent_access)) return ERROR_INVALID_HANDLE;
    KeyPath relative;
    if (!SplitSubKey(sub_key, &relative)) return ERROR_FILE_NOT_FOUND;  // no such key can exist
    path.insert(path.end(), relative.begin(), relative.end());
    Document document;
    LONG status = LoadDocument(&document);
    if (status != ERROR_SUCCESS) return status;
    if (!KeyExists(document, path)) return ERROR_FILE_NOT_FOUND;
    *result = NewHandle(std::move(path), access);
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
    KeyPath path;
    REGSAM parent_access;
    if (!ResolveKey(parent, &path, &parent_access)) return ERROR_INVALID_HANDLE;
    KeyPath relative;
    if (!SplitSubKey(sub_key, &relative)) return ERROR_INVALID_PARAMETER;
    path.insert(path.end(), relative.begin(), relative.end());
    // An existing key is only opened, without touching the file or its folder.
    Document document;
    LONG status = LoadDocument(&document);
    if (status != ERROR_SUCCESS) return status;
    bool existed = KeyExists(document, path);
    if (!existed) {
      if (!(parent_access & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
      status = UpdateRegistry([&](Document* current) {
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
    KeyPath path;
    REGSAM access;
    if (!ResolveKey(key, &path, &access)) return ERROR_INVALID_HANDLE;
    if (reserved || (data && !data_size)) return ERROR_INVALID_PARAMETER;
    if (!(access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    Document document;
    LONG status = LoadDocument(&document);
    if (status != ERROR_SUCCESS) return status;
    const Line* value = FindValue(document, path, value_name ? value_name : "");
    if (!value) return ERROR_FILE_NOT_FOUND;
    DWORD size = static_cast<DWORD>(value->data.size());
    if (type) *type = value->type;
    if (!data) {
      if (data_size) *data_size = size;
      return ERROR_SUCCESS;
    }
    if (*data_size < size) {
      *data_size = size;
      return ERROR_MORE_DATA;
    }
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
    KeyPath path;
    REGSAM access;
    if (!ResolveKey(key, &path, &access)) return ERROR_INVALID_HANDLE;
    if (!(access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    if (!data && data_size > 0) return ERROR_INVALID_PARAMETER;
    Bytes bytes;
    if (data) bytes.assign(data, data + data_size);
    std::string name = value_name ? value_name : "";
    return UpdateRegistry(
        [&](Document* document) { return StoreValue(document, path, name, type, bytes); });
  } catch (...) {
    return ERROR_OUTOFMEMORY;
  }
}

LONG RegCloseKey(HKEY key) {
  if (key == HKEY_CURRENT_USER) return ERROR_SUCCESS;
  {
    std::lock_guard<std::mutex> guard(HandleMutex());
    if (LiveHandles().erase(key) == 0) return ERROR_INVALID_HANDLE;
  }
  delete key;
  return ERROR_SUCCESS;
}
