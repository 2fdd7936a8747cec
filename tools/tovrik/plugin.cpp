/*
 * Picks a shared library from a short list of paths, opens it and fills a table of function
 * pointers from its symbols. The first candidate that opens is final: a missing symbol there ends
 * the search with an error instead of trying the next path. The host's own names are filled in
 * separately.
 */
#include "plugin.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <vector>

#ifndef TOVRIK_PLUGIN_INSTALL_DIR
#define TOVRIK_PLUGIN_INSTALL_DIR "/usr/local/lib"
#endif

namespace {

std::string ExecutableFolder() {
  char path[PATH_MAX];
  // readlink writes no terminating zero, so one byte is held back for it.
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return ".";
  path[length] = '\0';
  std::string full(path);
  size_t slash = full.rfind('/');
  return slash == std::string::npos ? "." : full.substr(0, slash);
}

// Function is deduced from the field being filled, so the cast takes its signature from the
// header's declaration; dlsym itself checks only the name.
template <typename Function>
bool Resolve(void* library, const char* name, Function* function, std::string* error) {
  void* symbol = dlsym(library, name);
  if (!symbol) {
    *error = std::string("the plug-in has no entry point ") + name;
    return false;
  }
  *function = reinterpret_cast<Function>(symbol);
  return true;
}

}  // namespace

bool LoadPlugin(const std::string& explicit_path, Plugin* plugin, std::string* error) {
  std::vector<std::string> candidates;
  if (!explicit_path.empty()) {
    candidates.push_back(explicit_path);
  } else {
    candidates.push_back(ExecutableFolder() + "/libtovrik.so");
    candidates.push_back(std::string(TOVRIK_PLUGIN_INSTALL_DIR) + "/libtovrik.so");
  }
  std::string reasons;
  for (const std::string& candidate : candidates) {
    // An absent file is passed over without a reason, which keeps "cannot find" apart from "cannot
    // load" below.
    if (access(candidate.c_str(), F_OK) != 0) continue;
    // RTLD_NOW makes an unresolved function fail here, not at its first call.
    void* library = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
      reasons = dlerror();
      continue;
    }
    plugin->library = library;
    return Resolve(library, "VSK_Init", &plugin->Init, error) &&
           Resolve(library, "VSK_GetPlugInInfo", &plugin->GetPlugInInfo, error) &&
           Resolve(library, "VSK_ShowPlugInDialog", &plugin->ShowPlugInDialog, error) &&
           Resolve(library, "VSK_OpenImage", &plugin->OpenImage, error) &&
           Resolve(library, "VSK_CloseImage", &plugin->CloseImage, error) &&
           Resolve(library, "VSK_GetImageInfo", &plugin->GetImageInfo, error) &&
           Resolve(library, "VSK_GetPageInfo", &plugin->GetPageInfo, error) &&
           Resolve(library, "VSK_PageDecode", &plugin->PageDecode, error);
  }
  *error = reasons.empty() ? "cannot find libtovrik.so (try --plugin PATH)"
                           : "cannot load the plug-in: " + reasons;
  return false;
}

HostInfo TovrikHostInfo() {
  HostInfo host = {};
  // The record starts zeroed and the last byte is never copied to, so a name cut short still ends
  // in a zero.
  std::strncpy(host.host_company, "Tovrik", sizeof host.host_company - 1);
  std::strncpy(host.host_product, "tovrik", sizeof host.host_product - 1);
  return host;
}
