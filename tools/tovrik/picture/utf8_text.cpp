#include "utf8_text.h"

namespace {

// The length of the sequence `lead` starts and the code point bits it
// holds; 0 for a byte that starts none.
size_t LeadLength(uint8_t lead, uint32_t* bits) {
  if (lead < 0x80) {
    *bits = lead;
    return 1;
  }
  if ((lead & 0xE0) == 0xC0) {
    *bits = lead & 0x1Fu;
    return 2;
  }
  if ((lead & 0xF0) == 0xE0) {
    *bits = lead & 0x0Fu;
    return 3;
  }
  if ((lead & 0xF8) == 0xF0) {
    *bits = lead & 0x07u;
    return 4;
  }
  return 0;
}

}  // namespace

size_t Utf8SequenceAt(const std::string& text, size_t i, uint32_t* point) {
  // The smallest code point each length may carry: below it, a form is overlong.
  constexpr uint32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
  const auto byte = [&text](size_t k) { return static_cast<uint8_t>(text[k]); };
  uint32_t value = 0;
  const size_t length = LeadLength(byte(i), &value);
  if (length == 0 || length > text.size() - i) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    value = value << 6 | (byte(i + k) & 0x3Fu);
  }
  if (value < kSmallest[length] || value > 0x10FFFF || (value >= 0xD800 && value < 0xE000)) {
    return 0;
  }
  *point = value;
  return length;
}
