/*
 * Looks up and edits the registry document, a flat list of lines in which each header opens a
 * section that runs to the next header. There is no tree of keys: a key exists when some section's
 * path equals it or lies below it. Lookups turn a key into section ranges and then into line
 * indices, which hold only until the document changes. StoreValue therefore searches again after
 * it has added sections.
 */
#include "platform/posix/registry/registry_document.h"

#include <cstddef>
#include <utility>

namespace {

char FoldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool MatchesPrefix(const RegistryKeyPath& key, const RegistryKeyPath& wanted, size_t count) {
  if (key.size() < count || wanted.size() < count) return false;
  for (size_t i = 0; i < count; ++i) {
    if (!SameRegistryName(key[i], wanted[i])) return false;
  }
  return true;
}

bool SameKey(const RegistryKeyPath& a, const RegistryKeyPath& b) {
  return a.size() == b.size() && MatchesPrefix(a, b, a.size());
}

bool IsHeader(const RegistryLine& line) {
  return line.kind == RegistryLineKind::kSection || line.kind == RegistryLineKind::kForeignSection;
}

// The [header, end) ranges of the sections of `key` itself, in file order
// (a hand-edited file may name a key twice).
std::vector<std::pair<size_t, size_t>> OwnSections(const RegistryDocument& document,
                                                   const RegistryKeyPath& key) {
  std::vector<std::pair<size_t, size_t>> sections;
  bool open = false;
  for (size_t i = 0; i < document.size(); ++i) {
    if (!IsHeader(document[i])) continue;
    if (open) sections.back().second = i;
    // A foreign section ends the one before it but never opens a range, so its lines belong to no
    // key.
    open = document[i].kind == RegistryLineKind::kSection && SameKey(document[i].key, key);
    // The end is provisional; the next header of either kind replaces it.
    if (open) sections.emplace_back(i, document.size());
  }
  return sections;
}

// The indices come out ascending, which StoreValue's erasing and the rule that the last duplicate
// wins both rely on.
std::vector<size_t> FindValueLines(const RegistryDocument& document, const RegistryKeyPath& key,
                                   std::string_view name) {
  std::vector<size_t> found;
  for (const auto& section : OwnSections(document, key)) {
    for (size_t i = section.first + 1; i < section.second; ++i) {
      const RegistryLine& line = document[i];
      if (line.kind == RegistryLineKind::kValue && SameRegistryName(line.name, name)) {
        found.push_back(i);
      }
    }
  }
  return found;
}

// A key keeps the spelling it was first created with; only names not yet
// in the file take the caller's.
RegistryKeyPath StoredSpelling(const RegistryDocument& document, const RegistryKeyPath& key) {
  RegistryKeyPath spelled = key;
  for (size_t level = 0; level < key.size(); ++level) {
    for (const RegistryLine& line : document) {
      // The whole path down to this level must match, not just the one name. With a section
      // Software\Abc in the file, software\abc\New becomes Software\Abc\New.
      if (line.kind == RegistryLineKind::kSection && MatchesPrefix(line.key, key, level + 1)) {
        spelled[level] = line.key[level];
        break;
      }
    }
  }
  return spelled;
}

void AppendSection(RegistryDocument* document, RegistryKeyPath key) {
  RegistryLine header;
  header.kind = RegistryLineKind::kSection;
  header.key = std::move(key);
  document->push_back(std::move(header));
}

}  // namespace

bool SameRegistryName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  }
  return true;
}

bool IsControlCharacter(char c) {
  // Where char is signed, bytes from 0x80 up are negative and would pass for control characters
  // without the cast.
  unsigned char u = static_cast<unsigned char>(c);
  return u < 0x20 || u == 0x7f;
}

// Appends to the path as it goes, so after a failure the names before the bad one are still in it.
bool SplitKeyNames(std::string_view text, RegistryKeyPath* path) {
  size_t start = 0;
  while (true) {
    size_t end = text.find('\\', start);
    std::string_view part =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (part.empty()) return false;
    for (char c : part) {
      if (IsControlCharacter(c)) return false;
    }
    path->emplace_back(part);
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

bool SplitSubKey(const char* sub_key, RegistryKeyPath* path) {
  path->clear();
  // No sub-key means the parent key itself, hence an empty path and success.
  if (!sub_key || !*sub_key) return true;
  std::string_view text(sub_key);
  if (text.front() == '\\') return false;
  // Only one trailing backslash is forgiven; a second leaves an empty last name, which
  // SplitKeyNames refuses.
  if (text.back() == '\\') text.remove_suffix(1);
  return SplitKeyNames(text, path);
}

bool KeyExists(const RegistryDocument& document, const RegistryKeyPath& key) {
  if (key.empty()) return true;
  for (const RegistryLine& line : document) {
    if (line.kind == RegistryLineKind::kSection && MatchesPrefix(line.key, key, key.size())) {
      return true;
    }
  }
  return false;
}

const RegistryLine* FindValue(const RegistryDocument& document, const RegistryKeyPath& key,
                              std::string_view name) {
  std::vector<size_t> found = FindValueLines(document, key, name);
  return found.empty() ? nullptr : &document[found.back()];
}

bool AddMissingKeys(RegistryDocument* document, const RegistryKeyPath& key, bool own_section) {
  RegistryKeyPath spelled = StoredSpelling(*document, key);
  bool changed = false;
  for (size_t level = 1; level <= spelled.size(); ++level) {
    RegistryKeyPath prefix(spelled.begin(), spelled.begin() + static_cast<std::ptrdiff_t>(level));
    if (KeyExists(*document, prefix)) continue;
    AppendSection(document, std::move(prefix));
    changed = true;
  }
  // The key may exist only through a deeper section such as A\B for A; values need a header of its
  // own to stand under.
  if (own_section && OwnSections(*document, key).empty()) {
    AppendSection(document, spelled);
    changed = true;
  }
  return changed;
}

bool StoreValue(RegistryDocument* document, const RegistryKeyPath& key, const std::string& name,
                DWORD type, const std::vector<uint8_t>& data) {
  std::vector<size_t> found = FindValueLines(*document, key, name);
  if (!found.empty()) {
    RegistryLine& kept = (*document)[found.back()];
    // Reporting no change lets the caller skip writing. Duplicates count as a change even when the
    // last one already holds this data, since they are removed below.
    if (found.size() == 1 && kept.type == type && kept.data == data) return false;
    kept.type = type;
    kept.data = data;
    found.pop_back();
    // Erasing from the back leaves the smaller indices still to be erased valid.
    for (auto it = found.rbegin(); it != found.rend(); ++it) {
      document->erase(document->begin() + static_cast<std::ptrdiff_t>(*it));
    }
    return true;
  }
  AddMissingKeys(document, key, true);
  RegistryLine value;
  value.kind = RegistryLineKind::kValue;
  value.name = name;
  value.type = type;
  value.data = data;
  // The call above guarantees at least one section. Its end is the next header or the document's
  // end, so the value lands last in the key's first section.
  size_t end = OwnSections(*document, key).front().second;
  document->insert(document->begin() + static_cast<std::ptrdiff_t>(end), std::move(value));
  return true;
}
