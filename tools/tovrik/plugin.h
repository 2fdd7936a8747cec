// The plug-in as a host sees it: loaded with dlopen, reached through its
// eight entry points by name.
#pragma once

#include <string>

#include "host/host_records.h"

struct Plugin {
  void* library = nullptr;
  decltype(&VSK_Init) Init = nullptr;
  decltype(&VSK_GetPlugInInfo) GetPlugInInfo = nullptr;
  decltype(&VSK_ShowPlugInDialog) ShowPlugInDialog = nullptr;
  decltype(&VSK_OpenImage) OpenImage = nullptr;
  decltype(&VSK_CloseImage) CloseImage = nullptr;
  decltype(&VSK_GetImageInfo) GetImageInfo = nullptr;
  decltype(&VSK_GetPageInfo) GetPageInfo = nullptr;
  decltype(&VSK_PageDecode) PageDecode = nullptr;
};

// Finds libtovrik.so at `explicit_path`, else beside the binary, else in the
// install prefix. False with a reason in `error` when it cannot be loaded.
bool LoadPlugin(const std::string& explicit_path, Plugin* plugin, std::string* error);

// The names under which this host keeps the plug-in's settings.
HostInfo TovrikHostInfo();
