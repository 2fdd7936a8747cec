// HKEY_CURRENT_USER in memory: the lines of the registry file in order, each
// parsed or kept as found, with the questions and changes the registry API
// asks of them. No files and no locks here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32.h"

using RegistryKeyPath = std::vector<std::string>;  // the names below HKEY_CURRENT_USER

enum class RegistryLineKind { kSection, kForeignSection, kValue, kVerbatim };

struct RegistryLine {
  RegistryLineKind kind = RegistryLineKind::kVerbatim;
  std::string text;     // kVerbatim and kForeignSection: the line exactly as read
  RegistryKeyPath key;  // kSection
  std::string name;     // kValue
  DWORD type = REG_NONE;
  std::vector<uint8_t> data;
};

// Values belong to the section header before them; lines before the first
// header and inside foreign sections (other roots) are verbatim.
using RegistryDocument = std::vector<RegistryLine>;

// ---- Names: matched ignoring ASCII case, as Windows matches key and value names.

bool SameRegistryName(std::string_view a, std::string_view b);

// Control characters: refused in key names, escaped in value names.
bool IsControlCharacter(char c);

// Splits "a\b\c" into its names; false when a name is empty or holds a
// control character, since a section header must stay on one line.
bool SplitKeyNames(std::string_view text, RegistryKeyPath* path);

// A sub-key as a caller passes it: null or empty names the key itself, and
// one trailing separator is accepted, as Windows accepts it.
bool SplitSubKey(const char* sub_key, RegistryKeyPath* path);

// ---- Questions and changes.

// A key exists when it has a section or lies on the path of one.
bool KeyExists(const RegistryDocument& document, const RegistryKeyPath& key);

// As a .reg import does, a later line of the same value wins. Null when absent.
const RegistryLine* FindValue(const RegistryDocument& document, const RegistryKeyPath& key,
                              std::string_view name);

// Adds a section for every missing key on the path; with `own_section`, also
// for the key itself when it so far exists only as the parent of others.
// Answers whether it added any.
bool AddMissingKeys(RegistryDocument* document, const RegistryKeyPath& key, bool own_section);

// Rewrites the value's winning line where it stands, dropping its other lines,
// or adds it at the end of its key's first section (making the key if need
// be); answers whether anything changed.
bool StoreValue(RegistryDocument* document, const RegistryKeyPath& key, const std::string& name,
                DWORD type, const std::vector<uint8_t>& data);
