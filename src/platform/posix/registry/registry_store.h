// Where HKEY_CURRENT_USER's file lives and how it is read and replaced. Every
// change rewrites the whole file under a lock that all processes share,
// through a synced temporary file renamed over the old one: concurrent writers
// lose nothing and a crash leaves the old file whole. Readers take no lock:
// rename is atomic, so one read of the file is one writer's whole text.
#pragma once

#include <functional>
#include <string>

#include "platform/win32.h"

// The folder that holds the file "registry" and its lock "registry.lock",
// as the environment names it at this moment; empty when no home is known.
std::string RegistryFolder();

// The file's whole text; empty, and a success, when nothing is saved yet.
LONG ReadRegistryText(std::string* text);

// Read-modify-write of the whole file under the exclusive lock, in a private
// folder made if need be. `change` edits the text and answers whether it
// changed anything; if not, nothing is written.
LONG UpdateRegistryText(const std::function<bool(std::string* text)>& change);

// When set, a writer calls it after the new file is complete and synced and
// before that file replaces the old one: the moment a crash must not hurt.
extern void (*RegistryBeforeReplace)();
