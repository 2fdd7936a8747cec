// Module state of the plug-in, process-wide.
#pragma once

#include <cstdint>

#include "host/host_records.h"
#include "platform/win32.h"

extern HINSTANCE module_instance;
extern int32_t initialised;
extern PlugInInfo plug_in_info;
extern FormatInfo format_info;
