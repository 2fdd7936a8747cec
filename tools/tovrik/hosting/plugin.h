// The plug-in as a host sees it: loaded with dlopen, reached through its
// eight entry points by name.
#pragma once

#include <string>

#include "host/host_records.h"
#include "host_names.h"

struct Plugin {
  void* library = nullptr;
  std::string path;
  decltype(&VSK_Init) Init = nullptr;
  decltype(&VSK_GetPlugInInfo) GetPlugInInfo = nullptr;
  decltype(&VSK_ShowPlugInDialog) ShowPlugInDialog = nullptr;
  decltype(&VSK_OpenImage) OpenImage = nullptr;
  decltype(&VSK_CloseImage) CloseImage = nullptr;
  decltype(&VSK_GetImageInfo) GetImageInfo = nullptr;
  decltype(&VSK_GetPageInfo) GetPageInfo = nullptr;
  decltype(&VSK_PageDecode) PageDecode = nullptr;
};

// Loads `explicit_path` when it is given; otherwise the first libtovrik.so
// found beside the binary (a build tree), in the plug-in folder of the
// install prefix that the binary sits in, or in the folder of the configured
// prefix. False with a reason in `error` when none can be loaded.
bool LoadPlugin(const std::string& explicit_path, Plugin* plugin, std::string* error);

// The folder of the running binary, "." when it cannot be told.
std::string ExecutableFolder();
