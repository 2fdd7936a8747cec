// The string table, built from the same definitions as the .rc file.
#include <cstring>

#include "platform/win32.h"
#include "res/resource.h"

namespace {

struct StringResource {
  UINT id;
  const char* text;
};

const StringResource kStringTable[] = {
    {IDS_PLUGIN_NAME, TEXT_PLUGIN_NAME},
    {IDS_OPTIONS_TITLE, TEXT_OPTIONS_TITLE},
    {IDS_ABOUT_TITLE, TEXT_ABOUT_TITLE},
};

}  // namespace

int LoadStringA(HINSTANCE, UINT id, LPSTR buffer, int buffer_max) {
  if (!buffer || buffer_max <= 0) return 0;
  for (const StringResource& entry : kStringTable) {
    if (entry.id != id) continue;
    size_t length = std::strlen(entry.text);
    size_t room = static_cast<size_t>(buffer_max) - 1;
    if (length > room) length = room;
    std::memcpy(buffer, entry.text, length);
    buffer[length] = '\0';
    return static_cast<int>(length);
  }
  buffer[0] = '\0';
  return 0;
}
