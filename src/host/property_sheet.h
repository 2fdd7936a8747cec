// The plug-in's modal property sheet: About and Options.
#pragma once

#include "platform/win32.h"

// Runs the sheet owned by `parent` until the user closes it.
void ShowPropertySheet(HWND parent);
