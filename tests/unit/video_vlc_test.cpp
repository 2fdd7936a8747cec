#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "video/quant.h"
#include "video/vlc_codes.h"
#include "video/vlc_tables.h"

namespace {

struct Code {
  uint32_t bits;
  int32_t length;
};

Code Parse(const char* text) {
  Code code{0, 0};
  for (const char* c = text; *c; ++c) {
    if (*c == ' ') continue;
    code.bits = code.bits * 2 + static_cast<uint32_t>(*c - '0');
    ++code.length;
  }
  return code;
}

// The code left-aligned in `width` bits, the bits after it all zero or all one:
// a lookup must not depend on what follows a code.
uint32_t Peeked(Code code, int32_t width, bool ones_after) {
  uint32_t value = code.bits << (width - code.length);
  if (ones_after) value |= (1u << (width - code.length)) - 1;
  return value;
}

// Sum of 2^-length over the codes: 1 for a table that uses every bit pattern.
template <typename Entry, size_t kCount>
double KraftSum(const Entry (&codes)[kCount]) {
  double sum = 0;
  for (const Entry& entry : codes) {
    int32_t length = Parse(entry.bits).length;
    sum += 1.0 / static_cast<double>(1u << length);
  }
  return sum;
}

template <size_t kSize, size_t kCount>
void ExpectFlatTableDecodes(const std::array<VlcEntry, kSize>& table, int32_t peek_bits,
                            const VlcCode (&codes)[kCount]) {
  for (const VlcCode& entry : codes) {
    Code code = Parse(entry.bits);
    for (bool ones : {false, true}) {
      const VlcEntry& found = table[Peeked(code, peek_bits, ones)];
      EXPECT_EQ(found.value, entry.value) << entry.bits;
      EXPECT_EQ(found.length, code.length) << entry.bits;
    }
  }
}

TEST(VideoVlcTest, FlatTablesDecodeEveryCode) {
  ExpectFlatTableDecodes(kMacroblockAddressIncrementTable, kMbaPeekBits,
                         kMacroblockAddressIncrementCodes);
  ExpectFlatTableDecodes(kMacroblockTypeTables[1], kMacroblockTypePeekBits, kMacroblockTypeICodes);
  ExpectFlatTableDecodes(kMacroblockTypeTables[2], kMacroblockTypePeekBits, kMacroblockTypePCodes);
  ExpectFlatTableDecodes(kMacroblockTypeTables[3], kMacroblockTypePeekBits, kMacroblockTypeBCodes);
  ExpectFlatTableDecodes(kMacroblockTypeTables[4], kMacroblockTypePeekBits, kMacroblockTypeDCodes);
  ExpectFlatTableDecodes(kCodedBlockPatternTable, kCodedBlockPatternPeekBits,
                         kCodedBlockPatternCodes);
  ExpectFlatTableDecodes(kDmvectorTable, kDmvectorPeekBits, kDmvectorCodes);
  ExpectFlatTableDecodes(kDctDcSizeLuminanceTable, kDctDcSizePeekBits, kDctDcSizeLuminanceCodes);
  ExpectFlatTableDecodes(kDctDcSizeChrominanceTable, kDctDcSizePeekBits,
                         kDctDcSizeChrominanceCodes);
}

TEST(VideoVlcTest, TablesCoverTheCodeSpaceTheStandardsUse) {
  // Complete: every bit pattern starts a code.
  EXPECT_EQ(KraftSum(kDctDcSizeLuminanceCodes), 1.0);
  EXPECT_EQ(KraftSum(kDctDcSizeChrominanceCodes), 1.0);
  EXPECT_EQ(KraftSum(kDmvectorCodes), 1.0);
  // Only 0000 0000 0 is no coded_block_pattern (MPEG-2 gave it to 0). A code
  // followed by a sign bit stands for two codes one bit longer: the same share.
  EXPECT_EQ(KraftSum(kCodedBlockPatternCodes), 1.0 - 1.0 / 512);
  // 0000 0000, 0000 0010 and 0000 0001 001 to 0000 0001 110 are no increment.
  EXPECT_EQ(KraftSum(kMacroblockAddressIncrementCodes), 1.0 - 2.0 / 256 - 6.0 / 2048);
  // 0000 000 and 0000 0010 begin no motion code.
  EXPECT_EQ(KraftSum(kMotionCodeCodes), 1.0 - 1.0 / 128 - 1.0 / 256);
  // Table zero uses everything but twelve leading zeros; table one leaves
  // unused, besides, the long codes of table zero whose (run, level) it gives
  // a short code: seven of 12 bits and two of 13.
  EXPECT_EQ(KraftSum(kDctTableZeroCodes), 1.0 - 1.0 / 4096);
  EXPECT_EQ(KraftSum(kDctTableOneCodes), 1.0 - 1.0 / 4096 - 7.0 / 4096 - 2.0 / 8192);
  EXPECT_EQ(std::size(kDctTableZeroCodes), 113u);
  EXPECT_EQ(std::size(kDctTableOneCodes), 113u);
}

TEST(VideoVlcTest, MotionCodesCarryTheirSign) {
  for (const VlcCode& entry : kMotionCodeCodes) {
    Code code = Parse(entry.bits);
    if (entry.value == 0) {
      EXPECT_EQ(kMotionCodeTable[Peeked(code, kMotionCodePeekBits, true)].value, 0);
      continue;
    }
    for (int32_t sign = 0; sign < 2; ++sign) {
      Code signed_code{code.bits * 2 + static_cast<uint32_t>(sign), code.length + 1};
      const VlcEntry& found = kMotionCodeTable[Peeked(signed_code, kMotionCodePeekBits, !sign)];
      EXPECT_EQ(found.value, sign ? -entry.value : entry.value) << entry.bits;
      EXPECT_EQ(found.length, signed_code.length) << entry.bits;
    }
  }
}

TEST(VideoVlcTest, DctTablesDecodeEveryCode) {
  struct Case {
    const DctEntry* table;
    const DctCode* codes;
    size_t count;
  };
  const Case cases[] = {
      {kDctTableZero.data(), kDctTableZeroCodes, std::size(kDctTableZeroCodes)},
      {kDctTableOne.data(), kDctTableOneCodes, std::size(kDctTableOneCodes)},
  };
  for (const Case& c : cases) {
    for (size_t i = 0; i < c.count; ++i) {
      const DctCode& entry = c.codes[i];
      Code code = Parse(entry.bits);
      for (bool ones : {false, true}) {
        const DctEntry& found = LookupDct(c.table, Peeked(code, 16, ones));
        EXPECT_EQ(found.length, code.length) << entry.bits;
        if (entry.run == kDctEndOfBlock || entry.run == kDctEscape) {
          EXPECT_EQ(found.advance,
                    entry.run == kDctEndOfBlock ? kDctAdvanceEndOfBlock : kDctAdvanceEscape)
              << entry.bits;
        } else {
          EXPECT_EQ(found.advance, entry.run + 1) << entry.bits;
          EXPECT_EQ(found.level, entry.level) << entry.bits;
        }
      }
    }
    // Twelve leading zeros begin no code: a damaged block, not a coefficient.
    EXPECT_EQ(LookupDct(c.table, 0x000F).advance, kDctAdvanceNoCode);
    EXPECT_EQ(LookupDct(c.table, 0x0000).advance, kDctAdvanceNoCode);
  }
}

// The first look's entries carry the level signed for one kind of block:
// the product with any weight_scale, rounded by the entry and shifted (and in
// MPEG-1 given its last bit unless the value is zero), must be the inverse
// quantisation of the signed level; every longer code must be sent on to
// LookupDct.
TEST(VideoVlcTest, DctFirstTablesSignLevelsForTheirBlocks) {
  struct Case {
    const DctFirstTable& table;
    const DctCode* codes;
    size_t count;
    bool intra;
    bool mpeg1;
  };
  const Case cases[] = {
      {kDctFirstZeroIntra, kDctTableZeroCodes, std::size(kDctTableZeroCodes), true, false},
      {kDctFirstZeroNonIntra, kDctTableZeroCodes, std::size(kDctTableZeroCodes), false, false},
      {kDctFirstOneIntra, kDctTableOneCodes, std::size(kDctTableOneCodes), true, false},
      {kDctFirstZeroIntraMpeg1, kDctTableZeroCodes, std::size(kDctTableZeroCodes), true, true},
      {kDctFirstZeroNonIntraMpeg1, kDctTableZeroCodes, std::size(kDctTableZeroCodes), false, true},
  };
  const int32_t weight_scales[] = {1, 7, 16, 83 * 62, 255 * 112};
  int32_t largest = 0;
  for (const Case& c : cases) {
    for (size_t i = 0; i < c.count; ++i) {
      const DctCode& entry = c.codes[i];
      Code code = Parse(entry.bits);
      for (bool ones : {false, true}) {
        if (code.length >= kDctFirstPeekBits) {
          EXPECT_EQ(c.table[Peeked(code, 16, ones) >> (16 - kDctFirstPeekBits)].advance,
                    kDctAdvanceLongCode)
              << entry.bits;
          continue;
        }
        if (entry.run == kDctEndOfBlock || entry.run == kDctEscape) {
          const DctFirstEntry& found = c.table[Peeked(code, kDctFirstPeekBits, ones)];
          EXPECT_EQ(found.advance,
                    entry.run == kDctEndOfBlock ? kDctAdvanceEndOfBlock : kDctAdvanceEscape)
              << entry.bits;
          EXPECT_EQ(found.length, code.length) << entry.bits;
          continue;
        }
        for (uint32_t sign : {0u, 1u}) {
          Code signed_code{code.bits * 2 + sign, code.length + 1};
          const DctFirstEntry& found = c.table[Peeked(signed_code, kDctFirstPeekBits, ones)];
          EXPECT_EQ(found.advance, entry.run + 1) << entry.bits;
          EXPECT_EQ(found.length, signed_code.length) << entry.bits;
          int32_t level = sign ? -entry.level : entry.level;
          for (int32_t weight_scale : weight_scales) {
            int32_t value = (found.multiplier * weight_scale + found.rounding) >> (c.intra ? 4 : 5);
            if (c.mpeg1) value = value + (found.multiplier > 0) == 0 ? 0 : value | 1;
            int32_t expected =
                c.mpeg1 ? (c.intra ? InverseQuantiseIntraMpeg1(level, weight_scale, 1)
                                   : InverseQuantiseNonIntraMpeg1(level, weight_scale, 1))
                        : (c.intra ? InverseQuantiseIntraMpeg2(level, weight_scale, 1)
                                   : InverseQuantiseNonIntraMpeg2(level, weight_scale, 1));
            // The loop saturates these values itself where they can leave the range.
            EXPECT_EQ(SaturateCoefficient(value), expected) << entry.bits << " " << weight_scale;
          }
          largest = std::max(largest, found.multiplier < 0 ? -found.multiplier : found.multiplier);
        }
      }
    }
  }
  EXPECT_EQ(largest, kDctFirstMaxMultiplier);
}

TEST(VideoVlcTest, SpotChecksAgainstTheStandardsTables) {
  // A few entries straight from Annex B, independent of the lists above.
  EXPECT_EQ(kMacroblockAddressIncrementTable[0b00000001000].value, kMbaEscape);
  EXPECT_EQ(kMacroblockAddressIncrementTable[0b00000001111].value, kMbaStuffing);
  EXPECT_EQ(kMacroblockAddressIncrementTable[0b00000011000].value, 33);
  EXPECT_EQ(kMacroblockAddressIncrementTable[0b10000000000].value, 1);
  EXPECT_EQ(kMacroblockAddressIncrementTable[0b00000000111].length, 0);
  EXPECT_EQ(kMacroblockTypeTables[3][0b000010].value, kMbQuant | kMbMotionBackward | kMbPattern);
  EXPECT_EQ(kCodedBlockPatternTable[0b111000000].value, 60);
  EXPECT_EQ(kCodedBlockPatternTable[0b000000001].value, 0);
  EXPECT_EQ(kMotionCodeTable[0b00000011001].value, -16);
  EXPECT_EQ(kDctDcSizeLuminanceTable[0b1111111101].value, 10);
  EXPECT_EQ(kDctDcSizeChrominanceTable[0b1111111111].value, 11);
  // "0110" ends a block in table one but is (1, 1) and more in table zero.
  EXPECT_EQ(LookupDct(kDctTableOne.data(), 0x6000).advance, kDctAdvanceEndOfBlock);
  EXPECT_EQ(LookupDct(kDctTableZero.data(), 0x6000).advance, 2);   // run 1
  const DctEntry& last = LookupDct(kDctTableZero.data(), 0x001B);  // 0000 0000 0001 1011
  EXPECT_EQ(last.advance, 32);                                     // run 31
  EXPECT_EQ(last.level, 1);
  EXPECT_EQ(last.length, 16);
  const DctEntry& long_one = LookupDct(kDctTableOne.data(), 0xFF00);  // 1111 1111
  EXPECT_EQ(long_one.advance, 1);
  EXPECT_EQ(long_one.level, 15);
}

}  // namespace
