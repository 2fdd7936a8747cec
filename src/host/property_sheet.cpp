#include "host/property_sheet.h"

void ShowPropertySheet(HWND) {}
