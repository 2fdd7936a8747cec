// The names under which this host keeps the plug-in's settings: the key is
// HKCU\Software\Tovrik\tovrik\PlugIns\Tovrik.
#pragma once

#include "host/host_records.h"

HostInfo TovrikHostInfo();
