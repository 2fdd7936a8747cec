// The registry file's text: a REGEDIT4 export of HKEY_CURRENT_USER. Parsing
// keeps every line it cannot read in its place, so writing back loses none.
#pragma once

#include <string>
#include <string_view>

#include "platform/posix/registry/registry_document.h"

RegistryDocument ParseRegistryText(std::string_view text);

// The writer's own spacing: one blank line before each section, hex values
// carried over lines that end in a backslash when long.
std::string SerialiseRegistryText(const RegistryDocument& document);
