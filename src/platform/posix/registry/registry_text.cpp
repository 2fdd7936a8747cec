/*
 * Turns REGEDIT4 text into a list of RegistryLine records and back again. Parsing cuts the text
 * into lines and walks them once, remembering whether the last header was one of our keys; each
 * line is tried as a section header, then inside our sections as a value, and otherwise kept word
 * for word. Serialising walks the records in order, rebuilding sections and values from their
 * parsed fields and copying the other lines from their stored text. The two directions must agree
 * on name escapes and hex forms, or a saved value would come back as a verbatim line.
 */
#include "platform/posix/registry/registry_text.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace {

constexpr std::string_view kHeaderLine = "REGEDIT4";
constexpr std::string_view kRootName = "HKEY_CURRENT_USER";
constexpr size_t kWrapColumn = 78;
constexpr uint64_t kMaxValueBytes = 0xFFFFFFFFu;  // what a DWORD size can report

// Lines are split at '\n' alone, so counting '\r' as blank lets files with CRLF endings parse like
// the rest.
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

// The digit limit also guards the shift: eight digits fill 32 bits exactly. "1f" gives (1 << 4) |
// 15 = 31. `value` is left untouched on failure.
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
bool ParseSectionHeader(std::string_view line, RegistryLine* header) {
  if (line.size() < 2 || line.front() != '[' || line.back() != ']') return false;
  std::string_view inner = line.substr(1, line.size() - 2);
  header->kind = RegistryLineKind::kForeignSection;
  // The root must be followed by nothing or a backslash, so "[HKEY_CURRENT_USERS]" is foreign, and
  // so is "[-HKEY_CURRENT_USER\a]", whose text starts with a dash.
  if (inner.size() < kRootName.size() ||
      !SameRegistryName(inner.substr(0, kRootName.size()), kRootName)) {
    return true;
  }
  std::string_view rest = inner.substr(kRootName.size());
  if (rest.empty()) {
    header->kind = RegistryLineKind::kSection;
  } else if (rest.front() == '\\' && SplitKeyNames(rest.substr(1), &header->key)) {
    header->kind = RegistryLineKind::kSection;
  } else {
    // A failed split may leave names behind; a foreign header carries none.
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
      // "\x41" gives 4 * 16 + 1 = 65, the letter A. Both digits are required.
      name->push_back(static_cast<char>(HexDigit(line[i + 2]) * 16 + HexDigit(line[i + 3])));
      i += 3;
    } else {
      // An unknown escape fails the whole name, so the line is kept as it stands instead of being
      // rewritten with a different name.
      break;
    }
  }
  return std::string_view::npos;
}

bool ParseHexBytes(std::string_view body, std::vector<uint8_t>* data) {
  data->clear();
  body = Trim(body);
  // "hex:" with nothing after it is a value of no bytes. An empty item between or after commas is
  // refused, since ParseHexNumber takes no empty text.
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

// Checked before joining, so that a stray backslash cannot swallow the header or value on the next
// line.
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
bool ParseValue(const std::vector<std::string_view>& lines, size_t index, RegistryLine* value,
                size_t* used) {
  // Only the right side is trimmed: a value that starts with a blank fails here and stays
  // verbatim.
  std::string_view line = TrimRight(lines[index]);
  size_t at = ParseValueName(line, &value->name);
  if (at == std::string_view::npos || at >= line.size() || line[at] != '=') return false;
  std::string_view rest = line.substr(at + 1);
  value->kind = RegistryLineKind::kValue;
  if (StartsWith(rest, "dword:")) {
    uint32_t number = 0;
    if (!ParseHexNumber(rest.substr(6), 8, &number)) return false;
    value->type = REG_DWORD;
    // The number is stored low byte first: dword:00000102 becomes 02 01 00 00.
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
    // In "hex(2):00" the closing "):" is at 5, so the type is the one character from 4, and the
    // body starts at 7.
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
  // Each round drops the backslash and appends the next line trimmed: "01,02,\" and "  03" join as
  // "01,02,03". A backslash on the last line means the value is incomplete, and nothing is taken.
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

void AppendHexByte(std::string* out, uint8_t byte) {
  static const char kDigits[] = "0123456789abcdef";
  out->push_back(kDigits[byte >> 4]);
  out->push_back(kDigits[byte & 15]);
}

// Digits are collected lowest first and then written in reverse. The buffer holds eight, so
// `min_digits` must not be greater.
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
    } else if (IsControlCharacter(c)) {
      // A raw newline in a name would split the line in two; it is written as \x0a, which
      // ParseValueName reads back.
      out->append("\\x");
      AppendHexByte(out, static_cast<uint8_t>(c));
    } else {
      out->push_back(c);
    }
  }
  out->push_back('"');
}

void AppendValue(std::string* out, const RegistryLine& value) {
  size_t line_start = out->size();
  AppendValueName(out, value.name);
  out->push_back('=');
  // A REG_DWORD of any other length cannot be written as dword: without changing its data, so it
  // takes the hex form with its type number.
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
        // A byte stays on the line while its two digits and a following comma fit in the wrap
        // column; the backslash may stand one past it. Breaking only after a comma keeps the
        // joined body well formed.
        if (out->size() - line_start + 3 > kWrapColumn) {
          out->append("\\\n  ");
          // The new line starts at its two-space indent, which counts towards its width.
          line_start = out->size() - 2;
        }
      }
      AppendHexByte(out, value.data[i]);
    }
  }
  out->push_back('\n');
}

}  // namespace

RegistryDocument ParseRegistryText(std::string_view text) {
  std::vector<std::string_view> lines;
  // A final newline adds no empty line: "a\n" yields just "a".
  std::string_view all = text;
  while (!all.empty()) {
    size_t end = all.find('\n');
    lines.push_back(all.substr(0, end));
    if (end == std::string_view::npos) break;
    all.remove_prefix(end + 1);
  }
  RegistryDocument document;
  size_t i = 0;
  // The format line is skipped because the writer puts its own first; anywhere but on the first
  // line it is kept as verbatim text.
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
    RegistryLine line;
    if (ParseSectionHeader(trimmed, &line)) {
      if (line.kind == RegistryLineKind::kForeignSection) line.text = std::string(raw);
      // A foreign header also switches value parsing off until the next header of ours.
      in_our_section = line.kind == RegistryLineKind::kSection;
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
    // A fresh record, because a failed ParseValue may already have filled the name, kind or type
    // of `line`.
    RegistryLine verbatim;
    verbatim.text = std::string(raw);
    document.push_back(std::move(verbatim));
    ++i;
  }
  return document;
}

// Parsing drops plain blank lines and this puts one before each section, so repeated saves do not
// make the spacing grow. The root is written in its standard spelling, whatever case was read.
std::string SerialiseRegistryText(const RegistryDocument& document) {
  std::string out(kHeaderLine);
  out.push_back('\n');
  for (const RegistryLine& line : document) {
    switch (line.kind) {
      case RegistryLineKind::kSection:
        out.append("\n[");
        out.append(kRootName);
        for (const std::string& name : line.key) {
          out.push_back('\\');
          out.append(name);
        }
        out.append("]\n");
        break;
      case RegistryLineKind::kForeignSection:
        out.push_back('\n');
        out.append(line.text);
        out.push_back('\n');
        break;
      case RegistryLineKind::kValue:
        AppendValue(&out, line);
        break;
      case RegistryLineKind::kVerbatim:
        out.append(line.text);
        out.push_back('\n');
        break;
    }
  }
  return out;
}
