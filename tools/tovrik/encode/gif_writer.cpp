#include "gif_writer.h"

#include <algorithm>
#include <cstring>

#include "uninitialized_vector.h"

namespace {

constexpr int kMinimumCodeSize = 8;  // 256 colours
constexpr int kClearCode = 1 << kMinimumCodeSize;
constexpr int kEndCode = kClearCode + 1;
constexpr int kFirstFreeCode = kClearCode + 2;
constexpr int kCodeLimit = 4096;  // codes are at most 12 bits
constexpr int kMaxSubBlock = 255;

void PutWord(int value, std::vector<uint8_t>* out) {
  out->push_back(static_cast<uint8_t>(value & 0xFF));
  out->push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}

// Codes least significant bit first, into one run of bytes that Finish
// cuts into sub-blocks of at most 255. Each code stores the next eight
// bytes whole and moves on by the ones it completed: no branch on how many
// there are, which a 9- to 12-bit code makes one or two at random.
class CodeWriter {
 public:
  // Room for `most_codes` codes of up to 12 bits, and the store past them.
  explicit CodeWriter(size_t most_codes) : bytes_((most_codes * 12 + 7) / 8 + 8) {}

  void Put(int value, int width) {
    bits_ |= static_cast<uint64_t>(value) << bit_count_;
    bit_count_ += width;
    uint8_t* at = bytes_.data() + length_;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::memcpy(at, &bits_, sizeof bits_);
#else
    for (int i = 0; i < 8; ++i) at[i] = static_cast<uint8_t>(bits_ >> (8 * i));
#endif
    const int whole = bit_count_ >> 3;
    length_ += static_cast<size_t>(whole);
    bits_ >>= 8 * whole;
    bit_count_ &= 7;
  }

  void Finish(std::vector<uint8_t>* out) {
    if (bit_count_ > 0) bytes_[length_++] = static_cast<uint8_t>(bits_);
    out->reserve(out->size() + length_ + length_ / kMaxSubBlock + 2);
    for (size_t from = 0; from < length_; from += kMaxSubBlock) {
      const size_t block = std::min<size_t>(kMaxSubBlock, length_ - from);
      out->push_back(static_cast<uint8_t>(block));
      out->insert(out->end(), bytes_.begin() + from, bytes_.begin() + from + block);
    }
    out->push_back(0);  // the empty block that ends the data
  }

 private:
  UninitializedVector<uint8_t> bytes_;
  size_t length_ = 0;
  uint64_t bits_ = 0;
  int bit_count_ = 0;
};

// The strings met so far, each a known code followed by one index: an open
// hash twice the size of the code space, emptied at every clear code. A slot
// holds the string (20 bits) above its code (12 bits) in one word, so that a
// probe reads one word and the table stays within the first-level cache. No
// string gets code 0, so 0 marks an empty slot.
class StringTable {
 public:
  StringTable() : slots_(kSlots) {}

  void Clear() { std::fill(slots_.begin(), slots_.end(), 0); }

  // The code of `prefix` followed by `index`, or -1; `*slot` is where it
  // goes when it is added.
  int Find(int prefix, int index, size_t* slot) const {
    const uint32_t key = (static_cast<uint32_t>(prefix) << 8) | static_cast<uint32_t>(index);
    size_t at = (key * 2654435761u) >> (32 - kSlotBits);
    for (uint32_t held; (held = slots_[at]) != 0; at = (at + 1) & (kSlots - 1)) {
      if ((held >> kCodeBits) == key) return static_cast<int>(held & ((1u << kCodeBits) - 1));
    }
    *slot = at;
    return -1;
  }

  void Add(size_t slot, int prefix, int index, int code) {
    const uint32_t key = (static_cast<uint32_t>(prefix) << 8) | static_cast<uint32_t>(index);
    slots_[slot] = (key << kCodeBits) | static_cast<uint32_t>(code);
  }

 private:
  static constexpr int kSlotBits = 13;
  static constexpr int kCodeBits = 12;
  static constexpr size_t kSlots = size_t{1} << kSlotBits;
  std::vector<uint32_t> slots_;
};

}  // namespace

void AppendGifStart(int width, int height, const uint8_t* palette_rgb, std::vector<uint8_t>* gif) {
  static const char kSignature[] = "GIF89a";
  gif->insert(gif->end(), kSignature, kSignature + 6);
  PutWord(width, gif);
  PutWord(height, gif);
  // A global table of 256 colours of 8 bits each, background 0, square pixels.
  gif->push_back(0xF7);
  gif->push_back(0);
  gif->push_back(0);
  gif->insert(gif->end(), palette_rgb, palette_rgb + 3 * 256);
  // The NETSCAPE2.0 block with a loop count of 0: play for ever.
  static const uint8_t kLoop[] = {0x21, 0xFF, 11,  'N', 'E', 'T', 'S', 'C', 'A', 'P',
                                  'E',  '2',  '.', '0', 3,   1,   0,   0,   0};
  gif->insert(gif->end(), kLoop, kLoop + sizeof kLoop);
}

std::vector<uint8_t> PackGifPixels(const uint8_t* indices, int stride, const GifArea& area) {
  std::vector<uint8_t> packed;
  packed.push_back(kMinimumCodeSize);
  // A code for every pixel at most, a clear code every few thousand, and
  // the first clear, the last string and the end.
  const size_t pixels = static_cast<size_t>(area.width) * area.height;
  CodeWriter writer(pixels + pixels / (kCodeLimit - kFirstFreeCode) + 3);
  StringTable table;
  table.Clear();
  int code_size = kMinimumCodeSize + 1;
  int next_code = kFirstFreeCode;
  writer.Put(kClearCode, code_size);
  // The decoder knows of each new code one code later than we do, so the
  // width grows once the code just made no longer fits.
  const auto made_code = [&] {
    ++next_code;
    if (next_code > (1 << code_size) && code_size < 12) ++code_size;
  };
  int current = -1;
  for (int y = area.top; y < area.top + area.height; ++y) {
    const uint8_t* row = indices + static_cast<size_t>(y) * stride + area.left;
    for (int x = 0; x < area.width; ++x) {
      const int index = row[x];
      if (current < 0) {
        current = index;
        continue;
      }
      size_t slot = 0;
      const int found = table.Find(current, index, &slot);
      if (found >= 0) {
        current = found;
        continue;
      }
      writer.Put(current, code_size);
      if (next_code < kCodeLimit) {
        table.Add(slot, current, index, next_code);
        made_code();
      } else {
        writer.Put(kClearCode, code_size);
        table.Clear();
        code_size = kMinimumCodeSize + 1;
        next_code = kFirstFreeCode;
      }
      current = index;
    }
  }
  if (current >= 0) {
    writer.Put(current, code_size);
    if (next_code < kCodeLimit) made_code();
  }
  writer.Put(kEndCode, code_size);
  writer.Finish(&packed);
  return packed;
}

void AppendGifFrame(const GifArea& area, int delay_cs, int transparent,
                    const std::vector<uint8_t>& packed, std::vector<uint8_t>* gif) {
  // The graphic control block: the frame is left in place (disposal 1).
  const bool clear_pixels = transparent != kGifNoTransparency;
  gif->insert(gif->end(), {0x21, 0xF9, 4});
  gif->push_back(static_cast<uint8_t>((1 << 2) | (clear_pixels ? 1 : 0)));
  PutWord(delay_cs, gif);
  gif->push_back(static_cast<uint8_t>(clear_pixels ? transparent : 0));
  gif->push_back(0);
  // The image descriptor, with no palette of its own and not interlaced.
  gif->push_back(0x2C);
  PutWord(area.left, gif);
  PutWord(area.top, gif);
  PutWord(area.width, gif);
  PutWord(area.height, gif);
  gif->push_back(0);
  gif->insert(gif->end(), packed.begin(), packed.end());
}

void AppendGifEnd(std::vector<uint8_t>* gif) { gif->push_back(0x3B); }
