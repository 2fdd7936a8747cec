// Seams of the POSIX registry (HKEY_CURRENT_USER kept in one text file) for
// its tests.
#pragma once

#include <string>

// The folder that holds the file "registry" and its lock "registry.lock",
// as the environment names it at this moment; empty when no home is known.
std::string RegistryFolder();

// When set, a writer calls it after the new file is complete and synced and
// before that file replaces the old one: the moment a crash must not hurt.
extern void (*RegistryBeforeReplace)();
