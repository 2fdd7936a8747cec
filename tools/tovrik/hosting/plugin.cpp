/*
 * Finds the plug-in library, loads it and fills a Plugin with its entry points. An explicit path
 * is the sole choice when given; otherwise fixed places relative to the running binary, then the
 * configured folder, are tried in order. Success means that every entry point was resolved, so
 * callers can use the pointers without testing each one.
 */
#include "plugin.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <vector>

#ifndef TOVRIK_PLUGIN_DIR
#define TOVRIK_PLUGIN_DIR "/usr/local/lib/tovrik"
#endif
#ifndef TOVRIK_PLUGIN_DIR_FROM_BINARY
#define TOVRIK_PLUGIN_DIR_FROM_BINARY "../lib/tovrik"
#endif

namespace {

constexpr char kLibraryName[] = "libtovrik.so";

template <typename Function>
bool Resolve(void* library, const char* name, Function* function, std::string* error) {
  void* symbol = dlsym(library, name);
  if (!symbol) {
    *error = "the plug-in has no entry point " + std::string(name);
    return false;
  }
  *function = reinterpret_cast<Function>(symbol);
  return true;
}

// The chain stops at the first name that is missing, so `error` names that one.
bool ResolveAll(void* library, Plugin* plugin, std::string* error) {
  return Resolve(library, "VSK_Init", &plugin->Init, error) &&
         Resolve(library, "VSK_GetPlugInInfo", &plugin->GetPlugInInfo, error) &&
         Resolve(library, "VSK_ShowPlugInDialog", &plugin->ShowPlugInDialog, error) &&
         Resolve(library, "VSK_OpenImage", &plugin->OpenImage, error) &&
         Resolve(library, "VSK_CloseImage", &plugin->CloseImage, error) &&
         Resolve(library, "VSK_GetImageInfo", &plugin->GetImageInfo, error) &&
         Resolve(library, "VSK_GetPageInfo", &plugin->GetPageInfo, error) &&
         Resolve(library, "VSK_PageDecode", &plugin->PageDecode, error);
}

bool LoadFrom(const std::string& path, Plugin* plugin, std::string* error) {
  // RTLD_NOW makes unresolved symbols fail here, where they can be reported, rather than at a
  // later call. RTLD_LOCAL keeps the plug-in's symbols from resolving those of libraries loaded
  // afterwards.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    // dlerror clears its message when called, so the one result is kept and tested.
    const char* reason = dlerror();
    *error = path + ": cannot load the plug-in: " + (reason ? reason : "unknown reason");
    return false;
  }
  plugin->library = library;
  plugin->path = path;
  if (ResolveAll(library, plugin, error)) return true;
  *error = path + ": " + *error;
  return false;
}

}  // namespace

std::string ExecutableFolder() {
  char path[PATH_MAX];
  // readlink adds no terminator; the byte held back leaves room for the one written below.
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return ".";
  path[length] = '\0';
  std::string full(path);
  size_t slash = full.rfind('/');
  return slash == std::string::npos ? "." : full.substr(0, slash);
}

bool LoadPlugin(const std::string& explicit_path, Plugin* plugin, std::string* error) {
  if (!explicit_path.empty()) {
    // A bare name would send dlopen searching the library path.
    std::string path =
        explicit_path.find('/') == std::string::npos ? "./" + explicit_path : explicit_path;
    if (access(path.c_str(), R_OK) != 0) {
      *error = explicit_path + ": cannot open: " + std::strerror(errno);
      return false;
    }
    return LoadFrom(path, plugin, error);
  }
  const std::string folder = ExecutableFolder();
  const std::vector<std::string> candidates = {
      folder + "/" + kLibraryName,
      folder + "/" + TOVRIK_PLUGIN_DIR_FROM_BINARY + "/" + kLibraryName,
      std::string(TOVRIK_PLUGIN_DIR) + "/" + kLibraryName,
  };
  for (const std::string& candidate : candidates) {
    // The first candidate that exists decides: if it fails to load, its error is returned and
    // later ones are not tried.
    if (access(candidate.c_str(), F_OK) == 0) return LoadFrom(candidate, plugin, error);
  }
  *error = std::string("cannot find ") + kLibraryName + " beside the binary or in " +
           TOVRIK_PLUGIN_DIR + " (try --plugin PATH)";
  return false;
}
