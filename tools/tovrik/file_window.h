// Positions across the whole of a long file: the plug-in only reads 4 MiB,
// so for a frame further in, the host hands it a window of the file that
// starts there (LoadedFile::OpenWindow) and asks for the window's first frame.
#pragma once

#include <string>

#include "plugin.h"

// `percent` when `input` is longer than the plug-in reads and `percent` is
// above 1, after starting the plug-in again in still-frame mode at its first
// frame; 0 otherwise, when the plug-in's own pages are the positions. Only
// for a worker, whose plug-in serves this one input.
int StartWindow(const Plugin& plugin, const std::string& input, int percent);
