// Lookup tables for the variable-length codes of vlc_codes.h: peek a fixed
// number of bits, look up the entry, skip its length. An entry of length 0 is
// no code of the table (corrupt data).
#pragma once

#include <array>
#include <cstdint>

struct VlcEntry {
  int8_t value;
  uint8_t length;
};

// The DCT coefficient tables merge run, level and the code's length into one
// entry, laid out for the coefficient loop: it adds advance to the scan
// position, and any advance beyond 64 takes every position out of the block,
// so one test finds the end of block, the escape, a code that is none and a
// run past the block alike. Four bytes, so that an index scales in the
// address.
struct alignas(4) DctEntry {
  uint8_t advance;  // run + 1 (1 to 32), or one of the values below
  uint8_t level;    // 1 to 40
  uint8_t length;   // of the code, without the sign bit that follows a (run, level)
};

constexpr uint8_t kDctAdvanceEndOfBlock = 128;
constexpr uint8_t kDctAdvanceEscape = 129;
constexpr uint8_t kDctAdvanceNoCode = 130;  // length 0

// Bits peeked for each flat table, and its size.
constexpr int32_t kMbaPeekBits = 11;
constexpr int32_t kMacroblockTypePeekBits = 6;
constexpr int32_t kCodedBlockPatternPeekBits = 9;
constexpr int32_t kMotionCodePeekBits = 11;  // the sign bit included
constexpr int32_t kDmvectorPeekBits = 2;
constexpr int32_t kDctDcSizePeekBits = 10;  // both tables, the luminance one ignores the last

extern const std::array<VlcEntry, 1 << kMbaPeekBits> kMacroblockAddressIncrementTable;
// Indexed by picture_coding_type (kIPicture to kDPicture); entry 0 and the
// reserved types have no codes.
extern const std::array<std::array<VlcEntry, 1 << kMacroblockTypePeekBits>, 8>
    kMacroblockTypeTables;
extern const std::array<VlcEntry, 1 << kCodedBlockPatternPeekBits> kCodedBlockPatternTable;
extern const std::array<VlcEntry, 1 << kMotionCodePeekBits> kMotionCodeTable;  // signed values
extern const std::array<VlcEntry, 1 << kDmvectorPeekBits> kDmvectorTable;
extern const std::array<VlcEntry, 1 << kDctDcSizePeekBits> kDctDcSizeLuminanceTable;
extern const std::array<VlcEntry, 1 << kDctDcSizePeekBits> kDctDcSizeChrominanceTable;

// The DCT coefficient tables are laid out by the code's first six bits:
// every code with a 1 among them is at most 8 bits long and sits in a
// 256-entry part indexed by the first 8 bits; the longer codes, which all
// begin with six zeros and have at most 16 bits, sit in a 1024-entry part
// after it indexed by the ten bits that follow those zeros, so that one load
// finds any of them.
constexpr int32_t kDctShortPartSize = 256;
constexpr int32_t kDctTableSize = kDctShortPartSize + 1024;
// 16-bit patterns below this begin with six zeros.
constexpr uint32_t kDctLongCodeLimit = 0x0400;
extern const std::array<DctEntry, kDctTableSize> kDctTableZero;
extern const std::array<DctEntry, kDctTableSize> kDctTableOne;

// The coefficient loop's first look, by the next 11 bits: every code of at
// most 10 bits, a (run, level) with the sign bit after it, its level already
// signed for the inverse quantisation of one kind of block. The codes that
// begin with seven zeros, all longer, answer kDctAdvanceLongCode:
// LookupLongDct finds them. Eleven bits take in the 10-bit codes, a third of
// the long ones in the streams here, for 8 KiB a table.
struct alignas(4) DctFirstEntry {
  uint8_t advance;    // as in DctEntry
  uint8_t length;     // of the code, and of the sign bit after a (run, level)
  int8_t multiplier;  // level (intra) or 2 * level + 1 (non-intra), with the level's sign
  // Added to the product before the shift: 2^shift - 1 for a negative level,
  // so that the shift truncates toward zero as the standards divide. In the
  // MPEG-1 tables a positive level's is -2^shift, which leaves the value one
  // less: setting its last bit then gives MPEG-1's odd value toward zero for
  // either sign, wherever the value is not zero.
  int8_t rounding;
};

constexpr uint8_t kDctAdvanceLongCode = 131;  // length 0
constexpr int32_t kDctFirstPeekBits = 11;
using DctFirstTable = std::array<DctFirstEntry, 1 << kDctFirstPeekBits>;
// Table zero for intra and for non-intra blocks, table one for intra ones;
// MPEG-1 has table zero alone.
extern const DctFirstTable kDctFirstZeroIntra;
extern const DctFirstTable kDctFirstZeroNonIntra;
extern const DctFirstTable kDctFirstOneIntra;
extern const DctFirstTable kDctFirstZeroIntraMpeg1;
extern const DctFirstTable kDctFirstZeroNonIntraMpeg1;
// The largest magnitude of a multiplier in any of them: the coefficient loop
// knows from it when none can reconstruct a value beyond the coefficient range.
extern const int32_t kDctFirstMaxMultiplier;

// bits16: the next 16 bits of the stream, below kDctLongCodeLimit.
inline const DctEntry& LookupLongDct(const DctEntry* table, uint32_t bits16) {
  return table[kDctShortPartSize + bits16];
}

// bits16: the next 16 bits of the stream.
inline const DctEntry& LookupDct(const DctEntry* table, uint32_t bits16) {
  if (bits16 >= kDctLongCodeLimit) return table[bits16 >> 8];
  return LookupLongDct(table, bits16);
}
