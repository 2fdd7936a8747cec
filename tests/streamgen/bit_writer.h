// Packs bits most significant first, as MPEG video streams are written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class BitWriter {
 public:
  // value's low `count` bits (0 to 32), most significant first.
  BitWriter& Put(uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) PutBit((value >> i) & 1);
    return *this;
  }
  // '0' and '1', spaces ignored: codes as the standards print them.
  BitWriter& PutCode(const char* text) {
    for (; *text; ++text) {
      if (*text != ' ') PutBit(*text == '1');
    }
    return *this;
  }
  // Zero bits up to the next byte boundary (next_start_code), then the code.
  BitWriter& StartCode(uint32_t code) {
    while (bit_count_ % 8 != 0) PutBit(0);
    return Put(code, 32);
  }
  void Append(const std::vector<uint8_t>& bytes) {
    while (bit_count_ % 8 != 0) PutBit(0);
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    bit_count_ += 8 * bytes.size();
  }
  const std::vector<uint8_t>& Bytes() {
    while (bit_count_ % 8 != 0) PutBit(0);
    return bytes_;
  }

 private:
  void PutBit(uint32_t bit) {
    if (bit_count_ % 8 == 0) bytes_.push_back(0);
    if (bit) bytes_.back() |= static_cast<uint8_t>(0x80 >> (bit_count_ % 8));
    ++bit_count_;
  }

  std::vector<uint8_t> bytes_;
  size_t bit_count_ = 0;
};
