/*
 * Turns the code lists of vlc_codes.h, written as strings of 0 and 1, into directly indexed lookup
 * tables while compiling. A string is parsed to a value and a length, then its entry is copied to
 * each index that begins with those bits, so a reader can peek a fixed number of bits and load
 * once. The flat tables share one builder, with variants for signed motion codes and for the
 * picture types. The DCT lists are used twice: for the two-part tables behind LookupDct and for
 * the first-look tables with premultiplied levels. Since the tables are constexpr, a throw reached
 * while building one stops compilation.
 */
#include "video/vlc_tables.h"

#include <cstddef>

#include "video/syntax.h"
#include "video/vlc_codes.h"

namespace {

struct CodeBits {
  uint32_t value;
  int32_t length;
};

// Reads the first character as the highest bit and skips spaces: "0010 1" gives value 5 and length
// 5. The length has to be kept beside the value, because leading zeros vanish from the number.
constexpr CodeBits ParseCode(const char* text) {
  CodeBits code{0, 0};
  for (; *text; ++text) {
    if (*text == ' ') continue;
    if (*text != '0' && *text != '1') throw "a code is written in 0 and 1";
    code.value = code.value * 2 + static_cast<uint32_t>(*text - '0');
    ++code.length;
  }
  return code;
}

// Fills every index whose first code.length bits are the code. Building at
// compile time turns a code that overlaps another (no prefix code) into a
// compile error.
template <size_t kSize>
constexpr void PlaceFlat(std::array<VlcEntry, kSize>& table, int32_t peek_bits, CodeBits code,
                         int32_t value) {
  if (code.length > peek_bits) throw "code longer than the table's peek";
  // With a peek of 6, the code 001 fills indices 8 to 15: whatever the three bits after it are,
  // the lookup finds it. The entry keeps the code's own length, 3, so that the reader skips no
  // more than that.
  uint32_t first = code.value << (peek_bits - code.length);
  uint32_t count = 1u << (peek_bits - code.length);
  for (uint32_t i = first; i < first + count; ++i) {
    if (table[i].length != 0) throw "codes overlap";
    table[i] = VlcEntry{static_cast<int8_t>(value), static_cast<uint8_t>(code.length)};
  }
}

template <int32_t kPeekBits, size_t kCount>
constexpr std::array<VlcEntry, (1u << kPeekBits)> BuildFlat(const VlcCode (&codes)[kCount]) {
  // Zeroed entries have length 0, which PlaceFlat takes as free and which a lookup later takes as
  // no code.
  std::array<VlcEntry, (1u << kPeekBits)> table{};
  for (const VlcCode& code : codes) PlaceFlat(table, kPeekBits, ParseCode(code.bits), code.value);
  return table;
}

// Table B-10 lists magnitudes; the sign bit after each code but the one for 0
// becomes part of the code here.
constexpr std::array<VlcEntry, (1u << kMotionCodePeekBits)> BuildMotionCodeTable() {
  std::array<VlcEntry, (1u << kMotionCodePeekBits)> table{};
  for (const VlcCode& entry : kMotionCodeCodes) {
    CodeBits code = ParseCode(entry.bits);
    // Zero has no sign bit, so its code is placed once and at its own length.
    if (entry.value == 0) {
      PlaceFlat(table, kMotionCodePeekBits, code, 0);
      continue;
    }
    // A code 01 for magnitude 1 becomes 010 for +1, at indices 512 to 767, and 011 for -1, at 768
    // to 1023.
    PlaceFlat(table, kMotionCodePeekBits, CodeBits{code.value * 2, code.length + 1}, entry.value);
    PlaceFlat(table, kMotionCodePeekBits, CodeBits{code.value * 2 + 1, code.length + 1},
              -entry.value);
  }
  return table;
}

constexpr std::array<std::array<VlcEntry, (1u << kMacroblockTypePeekBits)>, 8>
BuildMacroblockTypeTables() {
  std::array<std::array<VlcEntry, (1u << kMacroblockTypePeekBits)>, 8> tables{};
  tables[kIPicture] = BuildFlat<kMacroblockTypePeekBits>(kMacroblockTypeICodes);
  tables[kPPicture] = BuildFlat<kMacroblockTypePeekBits>(kMacroblockTypePCodes);
  tables[kBPicture] = BuildFlat<kMacroblockTypePeekBits>(kMacroblockTypeBCodes);
  tables[kDPicture] = BuildFlat<kMacroblockTypePeekBits>(kMacroblockTypeDCodes);
  return tables;
}

// The index of a 16-bit pattern in the layout that LookupDct reads, and how
// many of its low bits that index ignores.
struct DctSlot {
  uint32_t index;
  int32_t ignored_bits;
};

// Must agree with LookupDct. 0x0400 goes to index 4, while 0x03FF goes to 256 + 1023 = 1279, the
// table's last entry.
constexpr DctSlot DctSlotOf(uint32_t bits16) {
  if (bits16 >= kDctLongCodeLimit) return {bits16 >> 8, 8};
  return {kDctShortPartSize + bits16, 0};
}

constexpr DctEntry MakeDctEntry(const DctCode& entry, int32_t code_length) {
  if (entry.run == kDctEndOfBlock) {
    return DctEntry{kDctAdvanceEndOfBlock, 0, static_cast<uint8_t>(code_length)};
  }
  if (entry.run == kDctEscape) {
    return DctEntry{kDctAdvanceEscape, 0, static_cast<uint8_t>(code_length)};
  }
  // A run of 0 still moves the scan position by one, onto the coefficient itself.
  return DctEntry{static_cast<uint8_t>(entry.run + 1), static_cast<uint8_t>(entry.level),
                  static_cast<uint8_t>(code_length)};
}

template <size_t kCount>
constexpr std::array<DctEntry, kDctTableSize> BuildDctTable(const DctCode (&codes)[kCount]) {
  std::array<DctEntry, kDctTableSize> table{};
  // A zeroed entry would not do here: an advance of 0 leaves the position inside the block, while
  // this one takes it out.
  for (DctEntry& slot : table) slot = DctEntry{kDctAdvanceNoCode, 0, 0};
  for (const DctCode& entry : codes) {
    CodeBits code = ParseCode(entry.bits);
    if (code.length > 16) throw "DCT codes have at most 16 bits";
    uint32_t first = code.value << (16 - code.length);
    uint32_t last = first | ((1u << (16 - code.length)) - 1);
    int32_t ignored = DctSlotOf(first).ignored_bits;
    // In the part indexed by 8 bits, a longer code would differ from its neighbours only in bits
    // that the index drops.
    if (code.length > 16 - ignored) throw "code longer than its part of the table";
    // Steps from slot to slot. The code 011 covers 0x6000 to 0x7FFF and so fills indices 0x60 to
    // 0x7F; a step of 1 would meet each of those slots again and report an overlap.
    for (uint32_t bits = first; bits <= last; bits += 1u << ignored) {
      DctSlot slot = DctSlotOf(bits);
      if (table[slot.index].advance != kDctAdvanceNoCode) throw "codes overlap";
      table[slot.index] = MakeDctEntry(entry, code.length);
    }
  }
  return table;
}

// The codes of at most 10 bits, each with both sign bits after a (run,
// level); shift is that of the block kind's inverse quantisation, 4 for
// intra blocks and 5 for non-intra ones.
template <size_t kCount>
constexpr DctFirstTable BuildDctFirstTable(const DctCode (&codes)[kCount], bool intra, bool mpeg1) {
  constexpr int32_t kLongPrefixBits = 7;
  DctFirstTable table{};
  for (DctFirstEntry& slot : table) slot = DctFirstEntry{kDctAdvanceNoCode, 0, 0, 0};
  // Indices 0 to 15 are the 11-bit patterns that begin with seven zeros. Marking them first also
  // makes a short code placed there an overlap.
  for (uint32_t index = 0; index < (1u << (kDctFirstPeekBits - kLongPrefixBits)); ++index) {
    table[index] = DctFirstEntry{kDctAdvanceLongCode, 0, 0, 0};
  }
  const int32_t shift = intra ? 4 : 5;
  for (const DctCode& entry : codes) {
    CodeBits code = ParseCode(entry.bits);
    // One of the 11 bits is kept for the sign, so codes of 11 bits or more are left to the long
    // lookup. The check makes sure that their patterns do lead there.
    if (code.length > kDctFirstPeekBits - 1) {
      if (code.value >> (code.length - kLongPrefixBits) != 0)
        throw "a long code without seven zeros";
      continue;
    }
    // Neither of these has a sign bit, so the code alone decides the indices and the length.
    if (entry.run == kDctEndOfBlock || entry.run == kDctEscape) {
      uint8_t advance = entry.run == kDctEndOfBlock ? kDctAdvanceEndOfBlock : kDctAdvanceEscape;
      uint32_t first = code.value << (kDctFirstPeekBits - code.length);
      for (uint32_t i = first; i < first + (1u << (kDctFirstPeekBits - code.length)); ++i) {
        if (table[i].advance != kDctAdvanceNoCode) throw "codes overlap";
        table[i] = DctFirstEntry{advance, static_cast<uint8_t>(code.length), 0, 0};
      }
      continue;
    }
    int32_t magnitude = intra ? entry.level : 2 * entry.level + 1;
    // A code 011 for run 1, level 1 fills 768 to 895 with the positive level and 896 to 1023 with
    // the negative one, each with advance 2 and length 4.
    for (uint32_t sign = 0; sign < 2; ++sign) {
      int32_t length = code.length + 1;
      uint32_t first = ((code.value << 1) | sign) << (kDctFirstPeekBits - length);
      for (uint32_t i = first; i < first + (1u << (kDctFirstPeekBits - length)); ++i) {
        if (table[i].advance != kDctAdvanceNoCode) throw "codes overlap";
        // For intra blocks, a product of -20 gives (-20 + 15) >> 4 = -1, where the bare shift
        // would give -2. In MPEG-1, a product of 70 gives (70 - 16) >> 4 = 3, already odd, where
        // 70 / 16 is 4.
        int32_t rounding = sign ? (1 << shift) - 1 : mpeg1 ? -(1 << shift) : 0;
        table[i] = DctFirstEntry{static_cast<uint8_t>(entry.run + 1), static_cast<uint8_t>(length),
                                 static_cast<int8_t>(sign ? -magnitude : magnitude),
                                 static_cast<int8_t>(rounding)};
      }
    }
  }
  return table;
}

constexpr int32_t MaxMultiplier(const DctFirstTable& table) {
  int32_t highest = 0;
  for (const DctFirstEntry& entry : table) {
    int32_t magnitude = entry.multiplier < 0 ? -entry.multiplier : entry.multiplier;
    if (magnitude > highest) highest = magnitude;
  }
  return highest;
}

constexpr int32_t Larger(int32_t a, int32_t b) { return a > b ? a : b; }

}  // namespace

// The extern declarations in the header give these constants external linkage; constexpr alone
// would keep them local to this source.
constexpr std::array<VlcEntry, 1 << kMbaPeekBits> kMacroblockAddressIncrementTable =
    BuildFlat<kMbaPeekBits>(kMacroblockAddressIncrementCodes);
constexpr std::array<std::array<VlcEntry, 1 << kMacroblockTypePeekBits>, 8> kMacroblockTypeTables =
    BuildMacroblockTypeTables();
constexpr std::array<VlcEntry, 1 << kCodedBlockPatternPeekBits> kCodedBlockPatternTable =
    BuildFlat<kCodedBlockPatternPeekBits>(kCodedBlockPatternCodes);
constexpr std::array<VlcEntry, 1 << kMotionCodePeekBits> kMotionCodeTable = BuildMotionCodeTable();
constexpr std::array<VlcEntry, 1 << kDmvectorPeekBits> kDmvectorTable =
    BuildFlat<kDmvectorPeekBits>(kDmvectorCodes);
constexpr std::array<VlcEntry, 1 << kDctDcSizePeekBits> kDctDcSizeLuminanceTable =
    BuildFlat<kDctDcSizePeekBits>(kDctDcSizeLuminanceCodes);
constexpr std::array<VlcEntry, 1 << kDctDcSizePeekBits> kDctDcSizeChrominanceTable =
    BuildFlat<kDctDcSizePeekBits>(kDctDcSizeChrominanceCodes);
constexpr std::array<DctEntry, kDctTableSize> kDctTableZero = BuildDctTable(kDctTableZeroCodes);
constexpr std::array<DctEntry, kDctTableSize> kDctTableOne = BuildDctTable(kDctTableOneCodes);
constexpr DctFirstTable kDctFirstZeroIntra = BuildDctFirstTable(kDctTableZeroCodes, true, false);
constexpr DctFirstTable kDctFirstZeroNonIntra =
    BuildDctFirstTable(kDctTableZeroCodes, false, false);
constexpr DctFirstTable kDctFirstOneIntra = BuildDctFirstTable(kDctTableOneCodes, true, false);
constexpr DctFirstTable kDctFirstZeroIntraMpeg1 =
    BuildDctFirstTable(kDctTableZeroCodes, true, true);
constexpr DctFirstTable kDctFirstZeroNonIntraMpeg1 =
    BuildDctFirstTable(kDctTableZeroCodes, false, true);
// The MPEG-1 tables need no look of their own: they come from the same codes, and the mpeg1 flag
// changes the rounding but not the multipliers.
constexpr int32_t kDctFirstMaxMultiplier =
    Larger(Larger(MaxMultiplier(kDctFirstZeroIntra), MaxMultiplier(kDctFirstZeroNonIntra)),
           MaxMultiplier(kDctFirstOneIntra));
