/*
 * Makes one pass over the text, copying whole UTF-8 sequences and escaping quotes, backslashes and
 * control characters.
 */
#include "json_text.h"

#include <cstdint>
#include <cstdio>

#include "utf8_text.h"

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      uint32_t point = 0;
      const size_t length = Utf8SequenceAt(text, i, &point);
      if (length == 0) {
        out += "\\ufffd";
        // Only one byte is skipped, so a valid sequence right after it is still kept.
        ++i;
      } else {
        out.append(text, i, length);
        i += length;
      }
      continue;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
    ++i;
  }
  return out + "\"";
}
