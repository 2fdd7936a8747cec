// LoadStringA over the plug-in's string table.
#include <cstring>

#include "platform/posix/sheet/dialog_templates.h"
#include "platform/win32.h"

int LoadStringA(HINSTANCE, UINT id, LPSTR buffer, int buffer_max) {
  if (!buffer || buffer_max <= 0) return 0;
  for (size_t i = 0; i < kResourceStringCount; ++i) {
    const StringResource& entry = kResourceStrings[i];
    if (entry.id != id) continue;
    size_t length = std::strlen(entry.text);
    // One byte is kept for the terminator: with a buffer of 4, "Hello" is stored as "Hel" and 3 is
    // returned.
    size_t room = static_cast<size_t>(buffer_max) - 1;
    if (length > room) length = room;
    std::memcpy(buffer, entry.text, length);
    buffer[length] = '\0';
    return static_cast<int>(length);
  }
  // An unknown id still leaves a valid empty string, which ResourceText relies on.
  buffer[0] = '\0';
  return 0;
}
